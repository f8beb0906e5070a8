// The engine's sound output: one mixer of our own (44100 Hz, 16-bit stereo)
// with numbered slots, the decoders behind them, and the sound thread.
//
// The sdl backend feeds an SDL audio device from the mixer on SDL's audio
// thread; without a device the mixer stays off and every call is silent. The
// headless backend mixes on the virtual clock: each block of kBlockFrames is
// produced when the clock reaches its start, so a run always sounds the same
// and --audio-out can write it. Volumes are hundredths of a decibel (0 full,
// -10000 and below silent).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace plat::audio {

constexpr int kRate = 44100;
constexpr int kBlockFrames = 512;
constexpr int kSilent = -10000;

// Slots of the mixer. Channel slots hold whole decoded sounds; the others
// usually hold a stream.
enum Slot : int {
    kChannelSlots = 0,     // 200 sound channels
    kPlayerSlots = 200,    // 200 channels of the built-in Ogg player
    kWaveSlot = 400,       // the wave channel
    kMusicSlot = 401,      // streamed music that the Ogg player does not take
    kMidiSlot = 402,
    kCdSlot = 403,
    kMovieSlot = 404,
    kSpeechSlot = 405,     // the text read aloud
    kSlotCount = 406,
};

// A whole decoded sound: interleaved stereo frames at kRate.
struct Pcm {
    std::vector<int16_t> samples;
    size_t frames() const { return samples.size() / 2; }
};
using PcmPtr = std::shared_ptr<const Pcm>;

// Whole decodes, resampled to kRate stereo. Null when the bytes are not such
// a sound (or hold no samples).
// A RIFF WAVE file: a byte scan for "fmt " and "data"; PCM 8 and 16 bits
// directly, any other format through the general decoder.
PcmPtr decodeWave(const uint8_t* data, size_t size);
PcmPtr decodeOgg(const uint8_t* data, size_t size);
PcmPtr decodeMp3(const uint8_t* data, size_t size);
// Reads a file and decodes it as the named format.
enum class Format { Wave, Ogg, Mp3, Midi, Any };
PcmPtr decodeFile(const std::string& path, Format format);
// The largest "fmt " chunk the WAVE scan accepts.
constexpr uint32_t kMaxWaveFormat = 4096;

// Mixing blocks and the fixed gain: gain = 10^(hundredths/2000).
float gainOf(int hundredths);

// A source the mixer pulls from (movie sound). read must not block; fewer
// frames than asked means nothing more is ready yet.
class PullSource {
public:
    virtual ~PullSource() = default;
    virtual size_t read(int16_t* out, size_t frames) = 0;
    virtual bool ended() const = 0;
};

// ---------------------------------------------------------------- mixer

// Whether the mixer produces sound (headless: always; sdl: an audio device
// was opened). Without it no slot ever plays.
bool ready();
// Frees every slot (a fresh engine starts with a silent mixer).
void releaseAll();

// Puts a whole sound into a slot, stopped at its start; a null sound empties it.
void setSound(int slot, PcmPtr pcm);
// Opens a file as a stream in a slot, decoded ahead of the mixer (MIDI
// through the synthesizer). False when it cannot be opened or decoded.
bool openStream(int slot, const std::string& path, Format format);
// Mixes a pull source in a slot (playing at once).
void setPullSource(int slot, std::shared_ptr<PullSource> source);
// Starts a loaded slot from where it stands; looping goes back to
// loopFrame at the end.
void play(int slot, bool loop, int64_t loopFrame = 0);
// Back to the start (and playing on, if it plays).
void rewind(int slot);
// Stops and empties the slot.
void release(int slot);
bool loaded(int slot);
// Playing and not at its end.
bool playing(int slot);
// Whether any slot plays.
bool anyPlaying();
// A one-shot play reached the end of the sound.
bool ended(int slot);
void setVolume(int slot, int hundredths);
int volume(int slot);
// Ramps the slot's volume from `from` to `to` (hundredths) over `ms`, linear
// in decibels; with closeAtEnd the slot is emptied when the ramp ends.
void fade(int slot, int from, int to, int ms, bool closeAtEnd);

// ---------------------------------------------------------------- trace

// One line of the headless trace about sound ("sound" kind).
void traceSound(const std::vector<std::string>& fields);

// ---------------------------------------------------------------- sound thread

// Runs `pass` again and again until stopSoundThread; each call returns how
// many ms to sleep before the next. sdl: a thread of its own; headless: run
// on the virtual clock between mixer blocks (never inside another pass).
void startSoundThread(std::function<int()> pass);
void stopSoundThread();

// ---------------------------------------------------------------- backends

// sdl: opens the default audio device; false (and the mixer off) when there
// is none.
bool openDevice();
void closeDevice();
// headless: the virtual clock stands at `ms`: produces the blocks that start
// at or before it and runs the sound thread's passes that are due.
void virtualClock(int64_t ms);
// Keeps everything mixed from now on (tests) until takeCapture hands it over.
void startCapture();
std::vector<int16_t> takeCapture();
// --audio-out: everything mixed from now on goes to a WAVE file as it is
// mixed; finishCaptureFile completes its header and closes it.
bool startCaptureFile(const std::string& path);
bool finishCaptureFile();
// Writes samples as a 16-bit stereo WAVE file.
bool writeWaveFile(const std::string& path, const std::vector<int16_t>& samples);
// Times a stream had fewer frames decoded than the mixer asked for.
int64_t streamUnderruns();
// Frames mixed so far (headless: since the process started).
int64_t mixedFrames();
// Mixes `frames` frames into out (interleaved stereo); what the device
// callback and the virtual clock call. Exposed for benchmarks.
void mixBlock(int16_t* out, int frames);

}  // namespace plat::audio
