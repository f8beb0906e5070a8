/*
 * Turns UTF-8 text into speech, either by handing it to a running speech-dispatcher or by
 * synthesizing it with espeak-ng. Both voices first cut the text with languageRuns, so each piece
 * is spoken in its own language. On the espeak-ng path say queues the text, a worker thread
 * synthesizes one text at a time into stereo samples, and the mixer pulls those from a
 * SpeechSource. The synthesizer's state is shared by the whole process under synthLock, while a
 * voice's queue has its own lock_.
 */
#include "platform/speech/speech.h"

#include <espeak-ng/speak_lib.h>
#include <libspeechd.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <thread>

#include "platform/audio.h"

namespace plat::speech {
namespace {

bool isAsciiWordByte(unsigned char c) { return (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z'); }

// ---------------------------------------------------------------- speech-dispatcher

class ServiceVoice final : public Voice {
public:
    explicit ServiceVoice(SPDConnection* c) : c_(c) {}
    ~ServiceVoice() override {
        spd_cancel(c_);
        spd_close(c_);
    }
    void say(const std::string& utf8, bool interrupt) override {
        if (interrupt) spd_cancel(c_);
        for (const Run& r : languageRuns(utf8)) {
            spd_set_language(c_, r.english ? "en" : "zh");
            spd_say(c_, SPD_TEXT, r.text.c_str());
        }
    }
    void stop() override { spd_cancel(c_); }
    const char* name() const override { return "speech-dispatcher"; }

private:
    SPDConnection* c_;
};

// ---------------------------------------------------------------- espeak-ng

// espeak-ng keeps one synthesizer per process: it is set up once and used
// only from the synthesis thread (or a test's thread before any voice).
std::mutex synthLock;
bool synthReady = false;
int synthRate = 22050;
// Atomic because stop and the destructor set it without synthLock, which the worker holds for the
// length of a synthesis.
std::atomic<bool> synthCancel{false};
std::vector<int16_t>* synthOut = nullptr;

// Called by espeak-ng from inside espeak_Synth, on the same thread, with a block of mono samples;
// returning 1 aborts the synthesis, 0 lets it go on. A null block carries no sound.
int collect(short* wav, int count, espeak_EVENT*) {
    if (synthCancel) return 1;
    if (!wav || !synthOut) return 0;
    // To the mixer's rate, both channels, by linear interpolation.
    const double step = static_cast<double>(synthRate) / audio::kRate;
    // At 22050 Hz the step is 0.5, so 100 samples give 200 frames; frame 1 sits at 0.5, halfway
    // between samples 0 and 1. The last sample has no successor in the block and is held.
    const size_t frames = static_cast<size_t>(count / step);
    for (size_t i = 0; i < frames; ++i) {
        double at = i * step;
        int k = static_cast<int>(at);
        double f = at - k;
        int a = wav[k], b = k + 1 < count ? wav[k + 1] : wav[k];
        auto s = static_cast<int16_t>(a + (b - a) * f);
        synthOut->push_back(s);
        synthOut->push_back(s);
    }
    return 0;
}

bool startSynth() {
    if (synthReady) return true;
    // Synchronous output hands the samples to collect instead of playing them. A failed start
    // leaves synthReady false, so the next call tries again.
    int rate = espeak_Initialize(AUDIO_OUTPUT_SYNCHRONOUS, 200, nullptr, espeakINITIALIZE_DONT_EXIT);
    if (rate <= 0) return false;
    synthRate = rate;
    espeak_SetSynthCallback(collect);
    synthReady = true;
    return true;
}

bool synthesizeLocked(const std::string& utf8, std::vector<int16_t>& stereo) {
    if (!startSynth()) return false;
    synthOut = &stereo;
    for (const Run& r : languageRuns(utf8)) {
        if (synthCancel) break;
        espeak_SetVoiceByName(r.english ? "en" : "cmn");
        espeak_Synth(r.text.c_str(), r.text.size() + 1, 0, POS_CHARACTER, 0, espeakCHARS_UTF8, nullptr, nullptr);
    }
    synthOut = nullptr;
    return true;
}

// What the mixer pulls: the samples synthesized so far.
class SpeechSource final : public audio::PullSource {
public:
    size_t read(int16_t* out, size_t frames) override {
        std::lock_guard<std::mutex> hold(lock_);
        size_t n = std::min(frames, samples_.size() / 2);
        for (size_t i = 0; i < n * 2; ++i) {
            out[i] = samples_.front();
            samples_.pop_front();
        }
        return n;
    }
    bool ended() const override { return false; }
    void add(const std::vector<int16_t>& s) {
        std::lock_guard<std::mutex> hold(lock_);
        samples_.insert(samples_.end(), s.begin(), s.end());
    }
    void clear() {
        std::lock_guard<std::mutex> hold(lock_);
        samples_.clear();
    }

private:
    std::mutex lock_;
    std::deque<int16_t> samples_;
};

class SynthVoice final : public Voice {
public:
    SynthVoice() : source_(std::make_shared<SpeechSource>()), worker_([this] { work(); }) {}
    ~SynthVoice() override {
        {
            std::lock_guard<std::mutex> hold(lock_);
            quit_ = true;
            queue_.clear();
        }
        synthCancel = true;
        wake_.notify_all();
        worker_.join();
        // The flag is process-wide; left up, it would silence a voice opened later.
        synthCancel = false;
        audio::release(audio::kSpeechSlot);
    }
    void say(const std::string& utf8, bool interrupt) override {
        // Before lock_ is taken, as stop takes it itself and the mutex is not recursive.
        if (interrupt) stop();
        if (!audio::loaded(audio::kSpeechSlot)) audio::setPullSource(audio::kSpeechSlot, source_);
        std::lock_guard<std::mutex> hold(lock_);
        queue_.push_back(utf8);
        wake_.notify_all();
    }
    void stop() override {
        std::unique_lock<std::mutex> hold(lock_);
        queue_.clear();
        if (busy_) {
            synthCancel = true;
            // The wait gives up lock_, which the worker needs to clear busy_. Only after that is
            // the flag lowered, or the cancelled text could still be finished.
            idle_.wait(hold, [this] { return !busy_; });
            synthCancel = false;
        }
        // Last, when the worker can no longer add samples of a text that was stopped.
        source_->clear();
    }
    const char* name() const override { return "espeak-ng"; }

private:
    void work() {
        std::unique_lock<std::mutex> hold(lock_);
        for (;;) {
            wake_.wait(hold, [this] { return quit_ || !queue_.empty(); });
            if (quit_) return;
            std::string text = std::move(queue_.front());
            queue_.pop_front();
            busy_ = true;
            hold.unlock();
            std::vector<int16_t> samples;
            {
                std::lock_guard<std::mutex> synth(synthLock);
                synthesizeLocked(text, samples);
            }
            if (!synthCancel) source_->add(samples);
            hold.lock();
            busy_ = false;
            idle_.notify_all();
        }
    }

    std::shared_ptr<SpeechSource> source_;
    std::mutex lock_;
    std::condition_variable wake_, idle_;
    std::deque<std::string> queue_;
    bool busy_ = false;
    bool quit_ = false;
    // Declared last, so the thread starts after the lock, the queue and the flags it uses exist.
    std::thread worker_;
};

}  // namespace

// The runs joined give the input back: "Hi, 你好!" becomes "Hi, " in English and "你好!" in Mandarin.
// An empty text gives no runs.
std::vector<Run> languageRuns(const std::string& utf8) {
    std::vector<Run> runs;
    size_t i = 0;
    while (i < utf8.size()) {
        unsigned char c = static_cast<unsigned char>(utf8[i]);
        // The lead byte gives the length: 0xE4 >> 4 is 14, so three bytes. A stray continuation
        // byte counts as one, and a character cut off by the end of the text is clamped.
        size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 1;
        len = std::min(len, utf8.size() - i);
        const std::string piece = utf8.substr(i, len);
        i += len;
        if (c < 0x80 && !isAsciiWordByte(c)) {
            // Blanks and punctuation go with the run before them.
            if (runs.empty()) runs.push_back({"", false});
            runs.back().text += piece;
            continue;
        }
        const bool english = c < 0x80;
        if (runs.empty() || runs.back().english != english) {
            // A run made only of blanks and punctuation takes the language of what follows.
            bool onlyPunct = !runs.empty();
            // In "(Hi" the bracket opens a run marked not English; the H finds no word in it and
            // turns that run English instead of starting another.
            if (onlyPunct)
                for (unsigned char b : runs.back().text)
                    if (b >= 0x80 || isAsciiWordByte(b)) onlyPunct = false;
            if (onlyPunct) runs.back().english = english;
            else runs.push_back({"", english});
        }
        runs.back().text += piece;
    }
    return runs;
}

bool synthesize(const std::string& utf8, std::vector<int16_t>& stereo) {
    std::lock_guard<std::mutex> synth(synthLock);
    return synthesizeLocked(utf8, stereo);
}

std::unique_ptr<Voice> openSynthVoice() {
    {
        std::lock_guard<std::mutex> synth(synthLock);
        if (!startSynth()) return nullptr;
    }
    return std::make_unique<SynthVoice>();
}

std::unique_ptr<Voice> openVoice() {
    // Only a service that already runs: starting one is the desktop's business.
    char* error = nullptr;
    SPDConnection* c = spd_open2("orvane", "main", nullptr, SPD_MODE_THREADED, nullptr, 0, &error);
    std::free(error);
    if (c) return std::make_unique<ServiceVoice>(c);
    return openSynthVoice();
}

}  // namespace plat::speech
