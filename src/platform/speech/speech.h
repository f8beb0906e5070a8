// Reading text aloud for the sdl backend: through the desktop's speech
// service (speech-dispatcher) when one runs, else synthesized with espeak-ng
// and mixed into the engine's sound like any other slot.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace plat::speech {

class Voice {
public:
    virtual ~Voice() = default;
    // Text in UTF-8; queued after what is being read unless `interrupt`.
    virtual void say(const std::string& utf8, bool interrupt) = 0;
    virtual void stop() = 0;
    virtual const char* name() const = 0;
};

// The speech service's voice when a service is running, else espeak-ng's;
// null when neither can speak.
std::unique_ptr<Voice> openVoice();
// espeak-ng rendering into the mixer, whether or not a service runs.
std::unique_ptr<Voice> openSynthVoice();

// A piece of text in one language: ASCII words are read with the English
// voice, everything else with the Mandarin one. Blanks and punctuation stay
// with the piece they follow.
struct Run {
    std::string text;   // UTF-8
    bool english = false;
};
std::vector<Run> languageRuns(const std::string& utf8);

// Synthesizes a text with espeak-ng into 44100 Hz stereo samples (for tests
// and the mixer source). False when espeak-ng cannot start.
bool synthesize(const std::string& utf8, std::vector<int16_t>& stereo);

}  // namespace plat::speech
