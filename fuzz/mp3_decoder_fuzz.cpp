// libFuzzer target: the MP3 decode of music and voices on arbitrary bytes,
// whole and as a stream that is read, sought back and read again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/audio.h"
#include "platform/audio/decoders.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    plat::audio::PcmPtr pcm = plat::audio::decodeMp3(data, size);
    if (pcm && pcm->samples.size() % 2 != 0) std::abort();
    if (auto d = plat::audio::mp3Decoder(std::vector<uint8_t>(data, data + size))) {
        int16_t out[2048 * 2];
        for (int i = 0; i < 64 && d->read(out, 2048) > 0; ++i) {
        }
        d->seek(0);
        d->read(out, 2048);
    }
    return 0;
}
