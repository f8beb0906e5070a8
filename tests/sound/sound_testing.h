// Sounds made for the sound tests, and what a mix is measured with.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace soundtest {

// The rate of the generated files and of the measured mixes alike; frameAt depends on the two
// being equal.
constexpr int kRate = 44100;

// Low byte first whatever the host's order, as WAVE needs: 0x1234 becomes 34 12.
inline void put16(std::string& s, uint16_t v) {
    s += static_cast<char>(v & 0xff);
    s += static_cast<char>(v >> 8);
}
inline void put32(std::string& s, uint32_t v) {
    put16(s, static_cast<uint16_t>(v));
    put16(s, static_cast<uint16_t>(v >> 16));
}

// A 16-bit PCM WAVE file of interleaved samples.
inline std::string waveFile(const std::vector<int16_t>& samples, int channels = 2, int rate = kRate) {
    // The header is 44 bytes long. The tests patch it by offset: the fmt size is at 16, the
    // channel count at 22, the data size at 40.
    std::string s = "RIFF";
    // The RIFF size leaves out its own first 8 bytes: 36 bytes of header and the data.
    put32(s, static_cast<uint32_t>(36 + samples.size() * 2));
    s += "WAVEfmt ";
    put32(s, 16);
    put16(s, 1);
    put16(s, static_cast<uint16_t>(channels));
    put32(s, static_cast<uint32_t>(rate));
    put32(s, static_cast<uint32_t>(rate * channels * 2));
    put16(s, static_cast<uint16_t>(channels * 2));
    put16(s, 16);
    s += "data";
    put32(s, static_cast<uint32_t>(samples.size() * 2));
    for (int16_t v : samples) put16(s, static_cast<uint16_t>(v));
    return s;
}

// A stereo sine of `frames` frames.
inline std::vector<int16_t> sine(double hz, int frames, double amplitude) {
    std::vector<int16_t> out(static_cast<size_t>(frames) * 2);
    for (int i = 0; i < frames; ++i) {
        // Both channels get the same value, so measuring the left one is enough. Frame 0 is 0,
        // which makes firstSound find frame 1.
        auto v = static_cast<int16_t>(std::lround(amplitude * std::sin(2 * M_PI * hz * i / kRate)));
        out[i * 2] = out[i * 2 + 1] = v;
    }
    return out;
}

inline std::string toneFile(double hz, double seconds, double amplitude = 16000) {
    return waveFile(sine(hz, static_cast<int>(seconds * kRate), amplitude));
}

// A type-0 MIDI file: one note after another on a piano.
inline std::string midiFile(int notes = 4, int ticksPerNote = 240) {
    std::string track;
    // A MIDI variable-length number: seven bits a byte, highest first, bit 7 set on all but the
    // last. The bytes are collected from the low end and added in reverse: 240 becomes 81 70.
    auto delta = [&](uint32_t v) {
        char bytes[4];
        int n = 0;
        bytes[n++] = static_cast<char>(v & 0x7f);
        while (v >>= 7) bytes[n++] = static_cast<char>(0x80 | (v & 0x7f));
        while (n) track += bytes[--n];
    };
    delta(0);
    // The length is passed because the string holds a zero byte, which would otherwise end it.
    track += std::string("\xC0\x00", 2);
    for (int i = 0; i < notes; ++i) {
        delta(0);
        track += '\x90';
        track += static_cast<char>(60 + i * 2);
        track += '\x64';
        // 240 of 480 ticks are half a quarter note. With no tempo event MIDI's default of 120
        // beats a minute holds, so a note lasts 0.25 s and four last 1 s.
        delta(static_cast<uint32_t>(ticksPerNote));
        track += '\x80';
        track += static_cast<char>(60 + i * 2);
        track += '\x40';
    }
    delta(0);
    track += std::string("\xFF\x2F\x00", 3);
    // Big-endian header: format 0, one track, 480 ticks per quarter note.
    std::string s = std::string("MThd\0\0\0\6\0\0\0\1\x01\xe0", 14) + "MTrk";
    // The track length is big-endian, unlike the sizes in a WAVE file.
    s += static_cast<char>(track.size() >> 24);
    s += static_cast<char>(track.size() >> 16);
    s += static_cast<char>(track.size() >> 8);
    s += static_cast<char>(track.size());
    return s + track;
}

// A file that cannot be opened gives an empty string.
inline std::string readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The left channel of a 16-bit stereo WAVE file written by --audio-out.
inline std::vector<int16_t> leftChannel(const std::string& path) {
    std::string bytes = readBytes(path);
    std::vector<int16_t> out;
    if (bytes.size() < 44) return out;
    // Four bytes are one stereo frame, left sample first; an incomplete frame at the end is
    // dropped.
    for (size_t i = 44; i + 3 < bytes.size(); i += 4)
        out.push_back(static_cast<int16_t>(static_cast<uint8_t>(bytes[i]) | static_cast<uint8_t>(bytes[i + 1]) << 8));
    return out;
}

inline std::vector<int16_t> leftOf(const std::vector<int16_t>& stereo) {
    std::vector<int16_t> out;
    for (size_t i = 0; i + 1 < stereo.size(); i += 2) out.push_back(stereo[i]);
    return out;
}

inline double rms(const std::vector<int16_t>& s, size_t from, size_t count) {
    double sum = 0;
    size_t n = 0;
    for (size_t i = from; i < from + count && i < s.size(); ++i, ++n) sum += double(s[i]) * s[i];
    // Divides by the samples really read, so a window past the end of s is shortened, and an empty
    // one gives 0.
    return n ? std::sqrt(sum / n) : 0;
}

inline double decibels(double ratio) { return 20 * std::log10(ratio); }

// Rounds down: 100 ms is frame 4410.
inline size_t frameAt(double ms) { return static_cast<size_t>(ms * kRate / 1000); }

// First and last frame whose sample is not 0, from `from` on; npos when none.
inline size_t firstSound(const std::vector<int16_t>& s, size_t from = 0) {
    for (size_t i = from; i < s.size(); ++i)
        if (s[i] != 0) return i;
    return std::string::npos;
}
inline size_t lastSound(const std::vector<int16_t>& s) {
    // Testing before the decrement lets the unsigned index reach 0 without wrapping, also for an
    // empty s.
    for (size_t i = s.size(); i-- > 0;)
        if (s[i] != 0) return i;
    return std::string::npos;
}

}  // namespace soundtest
