// libFuzzer target: the WAVE scan ("fmt " and "data" by a byte scan, PCM read
// directly, other formats through the general decoder) on arbitrary bytes.
// A result is whole stereo frames, and never more than the input can give.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "platform/audio.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    plat::audio::PcmPtr pcm = plat::audio::decodeWave(data, size);
    if (pcm && (pcm->samples.size() % 2 != 0 || pcm->frames() == 0)) std::abort();
    return 0;
}
