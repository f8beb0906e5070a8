// libFuzzer target: the whole Ogg Vorbis decode of a channel's sound, and the
// stream decoder that music uses, read to its end and sought back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/audio.h"
#include "platform/audio/decoders.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    plat::audio::PcmPtr pcm = plat::audio::decodeOgg(data, size);
    if (pcm && pcm->samples.size() % 2 != 0) std::abort();
    if (auto d = plat::audio::oggDecoder(std::vector<uint8_t>(data, data + size))) {
        int16_t out[2048 * 2];
        for (int i = 0; i < 64 && d->read(out, 2048) > 0; ++i) {
        }
        d->seek(0);
        d->read(out, 2048);
    }
    return 0;
}
