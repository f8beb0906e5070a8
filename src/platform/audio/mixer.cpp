// The mixer: 405 slots summed into 44100 Hz 16-bit stereo blocks, fed to an
// SDL audio device or produced on the headless virtual clock.
#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

#include "platform/audio.h"
#include "platform/audio/decoders.h"
#include "platform/platform.h"

namespace plat::audio {
namespace {

// ---------------------------------------------------------------- streams

// A decoder with a ring of decoded frames ahead of the mixer. On a device the
// decode-ahead thread fills the ring and the mixer only copies from it; on the
// virtual clock the mixer fills it itself, so the result never depends on
// thread timing.
class Stream {
public:
    Stream(std::unique_ptr<Decoder> decoder, bool threaded)
        : decoder_(std::move(decoder)), threaded_(threaded), ring_(kCapacity * 2) {}

    void setLoop(bool loop, int64_t loopFrame) {
        std::lock_guard lock(m_);
        loop_ = loop;
        loopFrame_ = loopFrame;
    }
    void requestRewind() {
        std::lock_guard lock(m_);
        rewind_ = true;
    }

    // The filler's side: decodes one piece when there is room; true when it
    // did some work.
    bool fill() {
        bool rewind, loop;
        int64_t loopFrame;
        {
            std::lock_guard lock(m_);
            rewind = rewind_;
            loop = loop_;
            loopFrame = loopFrame_;
            if (!rewind && (eof_ || kCapacity - count_ < kPiece)) return false;
        }
        if (rewind) {
            decoder_->seek(0);
            std::lock_guard lock(m_);
            head_ = count_ = 0;
            eof_ = false;
            rewind_ = false;
            return true;
        }
        size_t n = decoder_->read(piece_, kPiece);
        bool eof = false;
        if (n == 0) {
            // At the end: back to the loop point, unless the sound is empty
            // there too (then it has ended for good).
            if (!loop || emptyLoops_ >= 2 || !decoder_->seek(loopFrame)) eof = true;
            ++emptyLoops_;
        } else {
            emptyLoops_ = 0;
        }
        std::lock_guard lock(m_);
        if (rewind_) return true;   // a rewind came while decoding: drop the piece
        for (size_t i = 0; i < n; ++i) {
            size_t at = (head_ + count_ + i) % kCapacity;
            ring_[at * 2] = piece_[i * 2];
            ring_[at * 2 + 1] = piece_[i * 2 + 1];
        }
        count_ += n;
        if (eof) eof_ = true;
        return true;
    }

    // The mixer's side: never waits for decoding on a device.
    size_t pull(int16_t* out, size_t frames, bool& finished) {
        if (!threaded_) {
            for (;;) {
                {
                    std::lock_guard lock(m_);
                    if (!rewind_ && (count_ >= frames || eof_)) break;
                }
                fill();
            }
        }
        std::lock_guard lock(m_);
        finished = false;
        if (rewind_) return 0;
        size_t n = std::min(frames, count_);
        for (size_t i = 0; i < n; ++i) {
            size_t at = (head_ + i) % kCapacity;
            out[i * 2] = ring_[at * 2];
            out[i * 2 + 1] = ring_[at * 2 + 1];
        }
        head_ = (head_ + n) % kCapacity;
        count_ -= n;
        if (count_ == 0 && eof_) finished = true;
        else if (n < frames) underruns().fetch_add(1);
        return n;
    }

    static std::atomic<int64_t>& underruns() {
        static std::atomic<int64_t> count{0};
        return count;
    }

private:
    static constexpr size_t kCapacity = kRate * 2;   // two seconds ahead
    static constexpr size_t kPiece = 4096;
    std::unique_ptr<Decoder> decoder_;   // the filler's alone
    bool threaded_;
    std::mutex m_;
    std::vector<int16_t> ring_;
    size_t head_ = 0, count_ = 0;
    bool eof_ = false, rewind_ = false, loop_ = false;
    int64_t loopFrame_ = 0;
    int emptyLoops_ = 0;
    int16_t piece_[kPiece * 2];
};

// ---------------------------------------------------------------- slots

struct SlotState {
    PcmPtr pcm;
    std::shared_ptr<Stream> stream;
    std::shared_ptr<PullSource> pull;
    int64_t pos = 0;
    int64_t loopFrame = 0;
    bool playing = false, loop = false, ended = false;
    // Mixed since the last play: until then a new volume applies at once
    // (no ramp from what the slot played before).
    bool heard = false;
    int volume = 0;
    float gainNow = 1.0f;
    bool fading = false, fadeClose = false;
    int fadeFrom = 0, fadeTo = 0;
    int64_t fadeFrames = 0, fadeDone = 0;

    bool hasSource() const { return pcm || stream || pull; }
    void clear() {
        int keep = volume;
        *this = SlotState{};
        volume = keep;
        gainNow = gainOf(keep);
    }
    // The volume the fade stands at after `done` of its frames: linear in
    // decibels down to the quietest step of the engine's volume scale, and
    // silence only when the time is up.
    int fadeVolume(int64_t done) const {
        if (done >= fadeFrames) return fadeTo;
        int to = std::max(fadeTo, -2500);
        return fadeFrom + static_cast<int>((to - fadeFrom) * static_cast<double>(done) / fadeFrames);
    }
};

enum class Mode { Virtual, Device, Off };

struct Mixer {
    std::mutex m;
    SlotState slots[kSlotCount];
    Mode mode = Mode::Virtual;
    SDL_AudioDeviceID device = 0;
    bool capturing = false;
    std::vector<int16_t> capture;
    std::FILE* captureFile = nullptr;
    uint64_t captureFileBytes = 0;
    std::atomic<int64_t> mixed{0};
    // On a device: the silent blocks in a row, and whether the callback may
    // wait for a sound (false while the device closes).
    int silentBlocks = 0;
    bool mayIdle = false;
    std::condition_variable soundStarted;   // a slot plays, a capture starts, or the device closes
    std::vector<float> acc;
    std::vector<int16_t> scratch;

    // The virtual clock's sound thread.
    std::function<int()> pass;
    int64_t passDue = 0;   // ms
    int64_t lastMs = 0;
    bool inVirtual = false;
    // The sound thread on a device.
    std::thread thread;
    std::atomic<bool> threadStop{false};
    std::mutex threadM;
    std::condition_variable threadWake;

    // Decode-ahead thread for streams on a device.
    std::thread worker;
    std::atomic<bool> workerStop{false};
    std::mutex streamsM;
    std::vector<std::weak_ptr<Stream>> streams;
    std::condition_variable streamsAdded;   // or workerStop set
};

Mixer& mixer() {
    static Mixer instance;
    return instance;
}

bool threaded() { return mixer().mode == Mode::Device; }

void workerLoop() {
    Mixer& mx = mixer();
    while (!mx.workerStop.load()) {
        std::vector<std::shared_ptr<Stream>> live;
        {
            std::unique_lock lock(mx.streamsM);
            std::erase_if(mx.streams, [](const std::weak_ptr<Stream>& w) { return w.expired(); });
            // Without streams there is nothing to decode ahead: sleep until one comes.
            mx.streamsAdded.wait(lock, [&mx] { return mx.workerStop.load() || !mx.streams.empty(); });
            for (auto& w : mx.streams)
                if (auto s = w.lock()) live.push_back(std::move(s));
        }
        bool worked = false;
        for (auto& s : live) worked |= s->fill();
        live.clear();
        if (!worked) std::this_thread::sleep_for(std::chrono::milliseconds(3));
    }
}

void mixSlot(SlotState& s, float* acc, int16_t* tmp, int frames) {
    s.heard = true;
    float g0 = s.gainNow;
    if (s.fading) {
        s.fadeDone += frames;
        s.volume = s.fadeVolume(s.fadeDone);
        if (s.fadeDone >= s.fadeFrames) s.fading = false;
    }
    float g1 = gainOf(s.volume);
    s.gainNow = g1;
    int got = 0;
    if (s.pcm) {
        const int16_t* src = s.pcm->samples.data();
        int64_t total = static_cast<int64_t>(s.pcm->frames());
        while (got < frames) {
            if (s.pos >= total) {
                if (s.loop && s.loopFrame < total) {
                    s.pos = s.loopFrame;
                } else {
                    s.ended = true;
                    s.playing = false;
                    break;
                }
            }
            int n = static_cast<int>(std::min<int64_t>(frames - got, total - s.pos));
            std::memcpy(tmp + got * 2, src + s.pos * 2, static_cast<size_t>(n) * 4);
            s.pos += n;
            got += n;
        }
    } else if (s.stream) {
        bool finished = false;
        got = static_cast<int>(s.stream->pull(tmp, frames, finished));
        if (finished) {
            s.ended = true;
            s.playing = false;
        }
    } else if (s.pull) {
        got = static_cast<int>(s.pull->read(tmp, frames));
        if (got == 0 && s.pull->ended()) {
            s.ended = true;
            s.playing = false;
        }
    }
    if (g0 == 0.0f && g1 == 0.0f) return;
    if (g0 == g1) {
        for (int i = 0; i < got * 2; ++i) acc[i] += tmp[i] * g1;
    } else {
        float step = (g1 - g0) / frames;
        for (int i = 0; i < got; ++i) {
            float g = g0 + step * (i + 1);
            acc[i * 2] += tmp[i * 2] * g;
            acc[i * 2 + 1] += tmp[i * 2 + 1] * g;
        }
    }
}

bool anySlotPlaying(const Mixer& mx) {
    for (const SlotState& s : mx.slots)
        if (s.playing) return true;
    return false;
}

void mixLocked(Mixer& mx, int16_t* out, int frames) {
    if (!anySlotPlaying(mx)) {
        // Nothing plays: the block is silence.
        std::fill(out, out + static_cast<size_t>(frames) * 2, int16_t{0});
        if (mx.capturing) mx.capture.insert(mx.capture.end(), out, out + frames * 2);
        if (mx.captureFile) mx.captureFileBytes += std::fwrite(out, 4, static_cast<size_t>(frames), mx.captureFile) * 4;
        mx.mixed.fetch_add(frames);
        return;
    }
    mx.acc.assign(static_cast<size_t>(frames) * 2, 0.0f);
    mx.scratch.resize(static_cast<size_t>(frames) * 2);
    for (SlotState& s : mx.slots) {
        if (!s.playing) continue;
        mixSlot(s, mx.acc.data(), mx.scratch.data(), frames);
        if (!s.fading && s.fadeClose) s.clear();
    }
    for (int i = 0; i < frames * 2; ++i) {
        float v = std::nearbyint(mx.acc[i]);
        out[i] = static_cast<int16_t>(std::clamp(v, -32768.0f, 32767.0f));
    }
    if (mx.capturing) mx.capture.insert(mx.capture.end(), out, out + frames * 2);
    if (mx.captureFile) mx.captureFileBytes += std::fwrite(out, 4, static_cast<size_t>(frames), mx.captureFile) * 4;
    mx.mixed.fetch_add(frames);
}

// Silence for this long lets the device's thread sleep in the callback until
// a sound starts, instead of waking for every block. The device then runs dry
// and starts again with the first block mixed after the wait: the sound is
// heard as soon as it would have been otherwise.
constexpr int kIdleAfterBlocks = kRate / 4 / kBlockFrames;
// The longest such sleep: the device's thread still comes by now and then
// (SDL's own calls on the device wait for it).
constexpr auto kIdleNap = std::chrono::seconds(1);

bool soundWanted(const Mixer& mx) { return !mx.mayIdle || mx.capturing || mx.captureFile || anySlotPlaying(mx); }

void deviceCallback(void*, Uint8* stream, int len) {
    Mixer& mx = mixer();
    std::unique_lock lock(mx.m);
    if (soundWanted(mx)) mx.silentBlocks = 0;
    else if (mx.silentBlocks < kIdleAfterBlocks) ++mx.silentBlocks;
    else mx.soundStarted.wait_for(lock, kIdleNap, [&mx] { return soundWanted(mx); });
    mixLocked(mx, reinterpret_cast<int16_t*>(stream), len / 4);
}

// What a slot held, taken out under the lock and let go after it: freeing a
// decoder can take longer than the audio thread may wait.
struct OldSources {
    PcmPtr pcm;
    std::shared_ptr<Stream> stream;
    std::shared_ptr<PullSource> pull;
};

OldSources takeSources(SlotState& s) {
    OldSources old{std::move(s.pcm), std::move(s.stream), std::move(s.pull)};
    s.clear();
    return old;
}

SlotState* slotAt(int slot) {
    if (slot < 0 || slot >= kSlotCount) return nullptr;
    return &mixer().slots[slot];
}

}  // namespace

float gainOf(int hundredths) {
    if (hundredths <= kSilent) return 0.0f;
    if (hundredths >= 0) return 1.0f;
    return static_cast<float>(std::pow(10.0, hundredths / 2000.0));
}

bool ready() { return mixer().mode != Mode::Off; }

int64_t streamUnderruns() { return Stream::underruns().load(); }

void releaseAll() {
    Mixer& mx = mixer();
    std::vector<OldSources> old;
    std::lock_guard lock(mx.m);
    for (SlotState& s : mx.slots) {
        old.push_back(takeSources(s));
        s = SlotState{};
    }
}

void setSound(int slot, PcmPtr pcm) {
    OldSources old;
    std::lock_guard lock(mixer().m);
    SlotState* s = slotAt(slot);
    if (!s) return;
    old = takeSources(*s);
    s->pcm = std::move(pcm);
}

bool openStream(int slot, const std::string& path, Format format) {
    if (!slotAt(slot) || !ready()) return false;
    auto decoder = openDecoder(path, format);
    if (!decoder) return false;
    auto stream = std::make_shared<Stream>(std::move(decoder), threaded());
    if (threaded()) {
        // Start decoding before the mixer asks for it.
        stream->fill();
        {
            std::lock_guard lock(mixer().streamsM);
            mixer().streams.push_back(stream);
        }
        mixer().streamsAdded.notify_one();
    }
    OldSources old;
    std::lock_guard lock(mixer().m);
    SlotState* s = slotAt(slot);
    old = takeSources(*s);
    s->stream = std::move(stream);
    return true;
}

void setPullSource(int slot, std::shared_ptr<PullSource> source) {
    OldSources old;
    std::lock_guard lock(mixer().m);
    SlotState* s = slotAt(slot);
    if (!s) return;
    old = takeSources(*s);
    s->pull = std::move(source);
    s->playing = s->pull != nullptr && ready();
    if (s->playing) mixer().soundStarted.notify_all();
}

void play(int slot, bool loop, int64_t loopFrame) {
    std::lock_guard lock(mixer().m);
    SlotState* s = slotAt(slot);
    // Without a device nothing plays (and so nothing waits for an end).
    if (!s || !s->hasSource() || !ready()) return;
    s->loop = loop;
    s->loopFrame = std::max<int64_t>(0, loopFrame);
    s->ended = false;
    if (!s->playing) s->heard = false;
    s->playing = true;
    if (s->stream) s->stream->setLoop(loop, s->loopFrame);
    mixer().soundStarted.notify_all();
}

void rewind(int slot) {
    std::lock_guard lock(mixer().m);
    SlotState* s = slotAt(slot);
    if (!s) return;
    s->pos = 0;
    s->ended = false;
    if (s->stream) s->stream->requestRewind();
}

void release(int slot) {
    OldSources old;
    std::lock_guard lock(mixer().m);
    if (SlotState* s = slotAt(slot)) old = takeSources(*s);
}

bool loaded(int slot) {
    std::lock_guard lock(mixer().m);
    SlotState* s = slotAt(slot);
    return s && s->hasSource();
}

bool playing(int slot) {
    std::lock_guard lock(mixer().m);
    SlotState* s = slotAt(slot);
    return s && s->playing;
}

bool anyPlaying() {
    std::lock_guard lock(mixer().m);
    return anySlotPlaying(mixer());
}

bool ended(int slot) {
    std::lock_guard lock(mixer().m);
    SlotState* s = slotAt(slot);
    return s && s->ended;
}

void setVolume(int slot, int hundredths) {
    std::lock_guard lock(mixer().m);
    SlotState* s = slotAt(slot);
    if (!s) return;
    s->volume = std::clamp(hundredths, kSilent, 0);
    s->fading = false;
    s->fadeClose = false;
    if (!s->playing || !s->heard) s->gainNow = gainOf(s->volume);
}

int volume(int slot) {
    std::lock_guard lock(mixer().m);
    SlotState* s = slotAt(slot);
    return s ? s->volume : kSilent;
}

void fade(int slot, int from, int to, int ms, bool closeAtEnd) {
    std::lock_guard lock(mixer().m);
    SlotState* s = slotAt(slot);
    if (!s) return;
    s->fadeFrom = std::clamp(from, kSilent, 0);
    s->fadeTo = std::clamp(to, kSilent, 0);
    s->fadeFrames = std::max<int64_t>(1, static_cast<int64_t>(ms) * kRate / 1000);
    s->fadeDone = 0;
    s->fading = true;
    s->fadeClose = closeAtEnd;
    s->volume = s->fadeFrom;
    if (!s->playing || !s->heard) s->gainNow = gainOf(s->volume);
    if (ms <= 0) {
        s->volume = s->fadeTo;
        s->fading = false;
        if (closeAtEnd) s->clear();
    }
}

void traceSound(const std::vector<std::string>& fields) { plat::trace("sound", fields); }

// ---------------------------------------------------------------- sound thread

void startSoundThread(std::function<int()> pass) {
    stopSoundThread();
    Mixer& mx = mixer();
    if (mx.mode != Mode::Device) {
        mx.pass = std::move(pass);
        mx.passDue = static_cast<int64_t>(plat::ticks());
        return;
    }
    mx.threadStop = false;
    mx.thread = std::thread([&mx, pass = std::move(pass)] {
        while (!mx.threadStop.load()) {
            int ms = pass();
            std::unique_lock lock(mx.threadM);
            mx.threadWake.wait_for(lock, std::chrono::milliseconds(std::max(1, ms)), [&] { return mx.threadStop.load(); });
        }
    });
}

void stopSoundThread() {
    Mixer& mx = mixer();
    mx.pass = nullptr;
    if (mx.thread.joinable()) {
        {
            std::lock_guard lock(mx.threadM);
            mx.threadStop = true;
        }
        mx.threadWake.notify_all();
        mx.thread.join();
    }
}

// ---------------------------------------------------------------- backends

bool openDevice() {
    Mixer& mx = mixer();
    closeDevice();
    mx.mode = Mode::Off;
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
    SDL_AudioSpec want{}, have{};
    want.freq = kRate;
    want.format = AUDIO_S16SYS;
    want.channels = 2;
    want.samples = kBlockFrames;
    want.callback = deviceCallback;
    mx.device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (mx.device == 0) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return false;
    }
    mx.mode = Mode::Device;
    {
        // Only where the callback runs on SDL's own thread: a driver that
        // calls it from its sound server's loop must not be held up.
        const char* driver = SDL_GetCurrentAudioDriver();
        std::lock_guard lock(mx.m);
        mx.mayIdle = !driver || SDL_strcmp(driver, "pipewire") != 0;
        mx.silentBlocks = 0;
    }
    mx.workerStop = false;
    mx.worker = std::thread(workerLoop);
    SDL_PauseAudioDevice(mx.device, 0);
    return true;
}

void closeDevice() {
    Mixer& mx = mixer();
    stopSoundThread();
    if (mx.device) {
        {
            // SDL waits for its thread, which may be waiting in the callback.
            std::lock_guard lock(mx.m);
            mx.mayIdle = false;
        }
        mx.soundStarted.notify_all();
        SDL_CloseAudioDevice(mx.device);
        mx.device = 0;
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
    if (mx.worker.joinable()) {
        {
            std::lock_guard lock(mx.streamsM);
            mx.workerStop = true;
        }
        mx.streamsAdded.notify_all();
        mx.worker.join();
    }
    releaseAll();
    mx.mode = Mode::Virtual;
}

void virtualClock(int64_t ms) {
    Mixer& mx = mixer();
    if (mx.mode != Mode::Virtual || mx.inVirtual) return;
    mx.inVirtual = true;
    if (ms < mx.lastMs) {
        // A new clock (another headless backend): the mixer follows it.
        mx.mixed = ms * kRate / 1000 / kBlockFrames * kBlockFrames;
        mx.passDue = ms;
    }
    mx.lastMs = ms;
    int16_t block[kBlockFrames * 2];
    // A block is produced once the clock reaches its start, as a device asks
    // for the next block ahead: a sound started at t is heard from the first
    // block that starts after t.
    for (;;) {
        int64_t blockStart = mx.mixed.load();
        int64_t blockStartMs = blockStart * 1000 / kRate;
        // The sound thread's passes due before this block starts run first.
        if (mx.pass && mx.passDue <= ms && mx.passDue <= blockStartMs) {
            int64_t due = mx.passDue;
            auto pass = mx.pass;
            int sleep = pass();
            mx.passDue = due + std::max(1, sleep);
            continue;
        }
        if (blockStart * 1000 > ms * kRate) break;
        std::lock_guard lock(mx.m);
        if (mx.capturing || mx.captureFile || anySlotPlaying(mx)) {
            mixLocked(mx, block, kBlockFrames);
            continue;
        }
        // Silent blocks nobody records only move the mixer's clock: all of
        // them up to the clock or to the next pass due, whichever comes first.
        int64_t end = blockStart;
        const bool passWaits = mx.pass && mx.passDue <= ms;
        do {
            end += kBlockFrames;
        } while (end * 1000 <= ms * kRate && !(passWaits && mx.passDue <= end * 1000 / kRate));
        mx.mixed.store(end);
    }
    mx.inVirtual = false;
}

void startCapture() {
    std::lock_guard lock(mixer().m);
    mixer().capturing = true;
    mixer().capture.clear();
    mixer().soundStarted.notify_all();
}

std::vector<int16_t> takeCapture() {
    std::lock_guard lock(mixer().m);
    mixer().capturing = false;
    return std::move(mixer().capture);
}

int64_t mixedFrames() { return mixer().mixed.load(); }

void mixBlock(int16_t* out, int frames) {
    Mixer& mx = mixer();
    std::lock_guard lock(mx.m);
    mixLocked(mx, out, frames);
}

namespace {

void putWaveHeader(std::FILE* f, uint64_t dataBytes64) {
    uint32_t dataBytes = static_cast<uint32_t>(std::min<uint64_t>(dataBytes64, 0xFFFFFFF0u - 36));
    auto put32 = [&](uint32_t v) {
        uint8_t b[4] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
                        static_cast<uint8_t>(v >> 24)};
        std::fwrite(b, 1, 4, f);
    };
    auto put16 = [&](uint16_t v) {
        uint8_t b[2] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)};
        std::fwrite(b, 1, 2, f);
    };
    std::fwrite("RIFF", 1, 4, f);
    put32(36 + dataBytes);
    std::fwrite("WAVEfmt ", 1, 8, f);
    put32(16);
    put16(1);
    put16(2);
    put32(kRate);
    put32(kRate * 4);
    put16(4);
    put16(16);
    std::fwrite("data", 1, 4, f);
    put32(dataBytes);
}

}  // namespace

bool writeWaveFile(const std::string& path, const std::vector<int16_t>& samples) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    putWaveHeader(f, samples.size() * 2);
    std::fwrite(samples.data(), 2, samples.size(), f);
    return std::fclose(f) == 0;
}

bool startCaptureFile(const std::string& path) {
    Mixer& mx = mixer();
    std::lock_guard lock(mx.m);
    if (mx.captureFile) std::fclose(mx.captureFile);
    mx.captureFile = std::fopen(path.c_str(), "wb");
    mx.captureFileBytes = 0;
    if (!mx.captureFile) return false;
    putWaveHeader(mx.captureFile, 0);
    mx.soundStarted.notify_all();
    return true;
}

bool finishCaptureFile() {
    Mixer& mx = mixer();
    std::lock_guard lock(mx.m);
    if (!mx.captureFile) return false;
    std::fseek(mx.captureFile, 0, SEEK_SET);
    putWaveHeader(mx.captureFile, mx.captureFileBytes);
    bool ok = std::fclose(mx.captureFile) == 0;
    mx.captureFile = nullptr;
    return ok;
}

}  // namespace plat::audio
