// Cost of the mixer: 200 sound channels playing at once, one second of
// 44100 Hz stereo mixed in blocks of 512 frames (target: below 2 % of one
// core, 20 ms per second of sound), with constant volumes and with every
// channel's volume changing each block; and the latency from a play request
// to its first sample leaving the mixer.
#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

#include "app/engine.h"
#include "bench_timing.h"
#include "platform/audio.h"

namespace audio = plat::audio;
using bench::timeIt;

int main() {
    auto engine = std::make_unique<Engine>();
    audio::releaseAll();
    auto tone = std::make_shared<audio::Pcm>();
    tone->samples.resize(static_cast<size_t>(audio::kRate) * 2);
    for (size_t i = 0; i < tone->frames(); ++i)
        tone->samples[i * 2] = tone->samples[i * 2 + 1] =
            static_cast<int16_t>(3000 * std::sin(2 * M_PI * 441.0 * static_cast<double>(i) / audio::kRate));
    for (int ch = 0; ch < 200; ++ch) {
        audio::setSound(ch, tone);
        audio::setVolume(ch, -25 * (ch % 40));
        audio::play(ch, true);
    }
    std::vector<int16_t> block(audio::kBlockFrames * 2);
    const int blocksPerSecond = (audio::kRate + audio::kBlockFrames - 1) / audio::kBlockFrames;
    auto second = [&] {
        for (int b = 0; b < blocksPerSecond; ++b) audio::mixBlock(block.data(), audio::kBlockFrames);
    };
    const double steady = timeIt(second, 300);
    int step = 0;
    auto changing = [&] {
        for (int b = 0; b < blocksPerSecond; ++b) {
            ++step;
            for (int ch = 0; ch < 200; ++ch) audio::setVolume(ch, -25 * ((ch + step) % 40));
            audio::mixBlock(block.data(), audio::kBlockFrames);
        }
    };
    const double ramping = timeIt(changing, 300);
    audio::releaseAll();

    // Latency: a sound set up between two blocks is heard from the first
    // frame of the next block.
    auto click = std::make_shared<audio::Pcm>();
    click->samples.assign(64, 10000);
    audio::mixBlock(block.data(), audio::kBlockFrames);
    audio::setSound(1, click);
    audio::play(1, false);
    audio::mixBlock(block.data(), audio::kBlockFrames);
    int first = -1;
    for (int i = 0; i < audio::kBlockFrames; ++i)
        if (block[i * 2] != 0) {
            first = i;
            break;
        }
    std::printf("200 channels, 1 s of sound, constant volumes  %7.2f ms  %5.2f %% of one core (target < 2 %%)\n",
                steady, steady / 10);
    std::printf("200 channels, 1 s of sound, volumes changing  %7.2f ms  %5.2f %% of one core\n", ramping,
                ramping / 10);
    std::printf("mixer block %d frames (%.1f ms); play to first sample: at most one block, first sample at frame %d "
                "of the next block\n",
                audio::kBlockFrames, audio::kBlockFrames * 1000.0 / audio::kRate, first);
    return 0;
}
