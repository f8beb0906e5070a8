// Decoders behind the mixer: each gives 44100 Hz interleaved stereo frames.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/audio.h"

namespace plat::audio {

// A sound read piece by piece (streams and whole decodes alike).
class Decoder {
public:
    virtual ~Decoder() = default;
    // Writes up to `frames` frames; 0 at the end (or on a decoding error).
    virtual size_t read(int16_t* out, size_t frames) = 0;
    // Goes to a frame counted at kRate; false when the source cannot seek.
    virtual bool seek(int64_t frame) = 0;
};

// Opens a file as the named format (Any: Ogg, MP3 or MIDI by content, else
// the general decoder). Null when it is not such a sound.
std::unique_ptr<Decoder> openDecoder(const std::string& path, Format format);
// Decoders over bytes in memory; the bytes are kept by the decoder.
std::unique_ptr<Decoder> oggDecoder(std::vector<uint8_t> bytes);
std::unique_ptr<Decoder> mp3Decoder(std::vector<uint8_t> bytes);
std::unique_ptr<Decoder> generalDecoder(std::vector<uint8_t> bytes);

// The SoundFont MIDI renders with: $ORVANE_SOUNDFONT, else the General MIDI
// font of the system.
std::string soundFontPath();

}  // namespace plat::audio
