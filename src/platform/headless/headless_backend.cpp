// The headless backend: no window or device, a virtual clock, scripted input,
// snapshots of the presented picture and a trace of what happened.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <set>

#include "platform/audio.h"
#include "platform/backend.h"
#include "platform/common/files.h"
#include "platform/common/png_file.h"
#include "platform/headless/input_script.h"
#include "platform/headless/trace_line.h"
#include "platform/player_extras.h"

namespace plat::headless {

// Works byte by byte on UTF-8, where the bytes of a multi-byte character all lie above 127 and so
// match none of these cases. The backslash is doubled as well, so a reader can tell a real tab
// (written as \t) from the two characters backslash and t (written as \\t).
std::string escapeField(const std::string& utf8) {
    std::string out;
    out.reserve(utf8.size());
    for (char c : utf8) {
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        default: out += c;
        }
    }
    return out;
}

// Converts each field to UTF-8 before escaping it. The second byte of a GBK character can have the
// value of a backslash, so escaping the GBK bytes would break such characters. The line has no
// newline yet; trace() adds it.
std::string traceLine(int64_t ms, const std::string& kind, const std::vector<std::string>& fieldsGbk) {
    std::string line = std::to_string(ms) + "\t" + escapeField(gbkToUtf8(kind));
    for (const std::string& field : fieldsGbk) line += "\t" + escapeField(gbkToUtf8(field));
    return line;
}

namespace {

// Virtual milliseconds left to the cleanup code after the time limit has thrown once; see
// checkLimit.
constexpr int64_t kTimeLimitGrace = 10000;

const char* answerName(int result) {
    switch (result) {
    case ResultOk: return "ok";
    case ResultCancel: return "cancel";
    case ResultYes: return "yes";
    case ResultNo: return "no";
    }
    return "?";
}

// Time here is now_, which moves in three places: a poll that finds no event, sleepMs and
// passQuietTime. Each of them also passes the new time to the audio, so sound and input stay on
// the same clock.
class HeadlessBackend final : public Backend {
public:
    explicit HeadlessBackend(const Options& options) : options_(options) {
        limit_ = options.maxTime;
        scale_ = options.scale > 0 ? options.scale : 1;
        selfVoicing_ = options.selfVoicing;
        screenshotKey_ = options.screenshotKey;
        screenshotMod_ = options.screenshotMod;
        const char* check = std::getenv("ORVANE_CHECK_PRESENT");
        checkPresents_ = check && std::string(check) == "1";
        const char* step = std::getenv("ORVANE_STEP_CLOCK");
        stepClock_ = step && std::string(step) == "1";
    }
    // The trace is closed here and not in shutdown(), so calls made between the two still get
    // their lines written.
    ~HeadlessBackend() override {
        if (traceFile_) std::fclose(traceFile_);
    }

    // Stops at the first step that fails. The input script is parsed before the trace is opened,
    // because opening with "w" empties the file: a script with an error leaves an earlier trace as
    // it was.
    bool start(std::string& error) {
        if (!options_.inputFile.empty()) {
            std::vector<uint8_t> bytes;
            if (!readWholeFile(options_.inputFile, bytes)) {
                error = "cannot read the input script " + options_.inputFile;
                return false;
            }
            InputScript script;
            std::string why;
            if (!parseInputScript(std::string(bytes.begin(), bytes.end()), script, why)) {
                error = options_.inputFile + ": " + why;
                return false;
            }
            input_.load(std::move(script));
        }
        if (!options_.traceFile.empty()) {
            traceFile_ = std::fopen(options_.traceFile.c_str(), "w");
            if (!traceFile_) {
                error = "cannot write the trace " + options_.traceFile;
                return false;
            }
        }
        if (!options_.audioOut.empty() && !audio::startCaptureFile(options_.audioOut)) {
            error = "cannot write the sound to " + options_.audioOut;
            return false;
        }
        if (!options_.snapshotDir.empty() && !makeFolders(options_.snapshotDir)) {
            error = "cannot create the snapshot folder " + options_.snapshotDir;
            return false;
        }
        return true;
    }

    void setCaption(const std::string& gbk) override {
        caption_ = gbk;
        trace("caption", {gbk});
    }

    void present(const PictureView& picture) override {
        if (!picture.bits || picture.width <= 0 || picture.height <= 0) return;
        keepPicture(picture);
        ++frames_;
    }

    // keepChanged returns false when the partial update was not taken over; the whole picture is
    // kept then. Both ways count as one frame.
    void presentChanged(const PictureView& picture, const PresentRect& changed) override {
        if (!picture.bits || picture.width <= 0 || picture.height <= 0) return;
        if (!keepChanged(picture, changed, checkPresents_)) keepPicture(picture);
        ++frames_;
    }

    // The pointer moves at once, so pointerPosition already agrees, while the MouseMove waits in
    // injected_ and is delivered before further script events.
    void warpMouse(int x, int y) override {
        input_.setPointer(x, y);
        Event e;
        e.type = EventType::MouseMove;
        e.x = x;
        e.y = y;
        injected_.push_back(e);
    }

    // Hands out one event per call, injected ones first. A poll without an event moves the clock 1
    // ms, so a loop that does nothing but poll still reaches the next action: with now_ at 3 and
    // an action due at 5, two polls return false and the third delivers it.
    bool pollEvent(Event& event) override {
        checkLimit();
        event = Event{};
        if (!injected_.empty()) {
            event = injected_.front();
            injected_.erase(injected_.begin());
        } else if (!input_.next(now_, event)) {
            ++now_;
            audio::virtualClock(now_);
            return false;
        }
        // Held keys and buttons change when an event is delivered, not when it is queued, so
        // keyHeld and buttonHeld match what the caller has seen so far.
        switch (event.type) {
        case EventType::MouseDown: buttons_.insert(event.button); break;
        case EventType::MouseUp: buttons_.erase(event.button); break;
        case EventType::KeyDown:
            // The modifiers have to match exactly. The caller gets an event of type None instead
            // of the key, and the key is not entered as held.
            if (screenshotKey_ && event.key == screenshotKey_ && event.mod == screenshotMod_) {
                takeScreenshot();
                event = Event{};
                break;
            }
            keys_.insert(event.key);
            break;
        case EventType::KeyUp: keys_.erase(event.key); break;
        case EventType::None:
            // Events of type None carry commands for the backend itself in their text. The text is
            // cleared below, so the caller sees an empty event.
            if (event.text == kDebugStepOn || event.text == kDebugStepOff) {
                if (debugOpen_) debugStep_ = event.text == kDebugStepOn;
                trace("debugbox", {debugOpen_ ? (debugStep_ ? "checked" : "unchecked") : "no window"});
            } else if (event.text == kDebugClose) {
                debugOpen_ = false;
                trace("debugbox", {"closed"});
            } else if (event.text == kPadDown || event.text == kPadUp) {
                std::vector<Event> out;
                padButton(event.button, event.text == kPadDown, out);
                // The events made from the pad button go to the front of the queue in their order
                // and pass through this switch on the next polls, which keeps the held keys right
                // for them too.
                injected_.insert(injected_.begin(), out.begin(), out.end());
            }
            event.text.clear();
            break;
        default: break;
        }
        return true;
    }

    // Fills in x and y even when it returns false; the result tells whether the point lies inside
    // the picture, with width_ and height_ themselves outside.
    bool pointerPosition(int& x, int& y) override {
        x = input_.pointerX();
        y = input_.pointerY();
        return x >= 0 && y >= 0 && x < width_ && y < height_;
    }
    bool keyHeld(int key) override { return keys_.count(key) != 0; }
    bool buttonHeld(int button) override { return buttons_.count(button) != 0; }

    uint32_t ticks() override {
        checkLimit();
        return static_cast<uint32_t>(now_);
    }
    // Takes no real time. The second check catches a sleep that runs past the limit: with a limit
    // of 1000, sleeping 20 ms at 990 gives 1010 and throws.
    void sleepMs(uint32_t ms) override {
        checkLimit();
        now_ += ms;
        audio::virtualClock(now_);
        checkLimit();
    }

    // How far the clock may jump without skipping an event; 0 means the caller has to go on
    // polling. With now_ 100, the next action due at 350 and a limit of 300, the result is 201,
    // which leads to 301, the first time that throws.
    int64_t quietFor() override {
        if (stepClock_ || !injected_.empty() || debugOpen_) return 0;
        int64_t due = input_.nextDue(now_);
        // Every time up to the limit itself is safe; the first one past it throws.
        if (limit_ >= 0) due = std::min(due, limit_ + 1);
        return std::max<int64_t>(due - now_, 0);
    }
    // Does not check the limit itself; the next poll, sleep or ticks() call does.
    void passQuietTime(uint32_t ms) override {
        now_ += ms;
        audio::virtualClock(now_);
    }

    int messageBox(const std::string& titleGbk, const std::string& textGbk, BoxButtons buttons,
                   BoxIcon) override {
        // A box with more than an OK button is a branch with two options. It has no fingerprint,
        // hence the "-".
        if (buttons != BoxOk && options_.traceBranches) trace("branch", {"box", "-", "2"});
        int answer = input_.takeAnswer(buttons);
        trace("msgbox", {titleGbk, textGbk, answerName(answer)});
        if (!traceFile_)   // without a trace the box would go unseen
            std::fprintf(stderr, "orvane: %s: %s\n", gbkToUtf8(titleGbk).c_str(), gbkToUtf8(textGbk).c_str());
        return answer;
    }
    // The answer's values go to the controls in order: a number for a slider
    // (clamped) or a list (the index), the text for an edit field.
    bool runDialog(Dialog& dialog, DialogChanged changed) override {
        // Values are matched to controls by position, so a disabled control still uses up its
        // value. After a cancel the controls stay as they are, but their values are traced all the
        // same.
        DialogAnswer answer = input_.takeDialogAnswer();
        std::vector<std::string> fields{dialog.title, answer.ok ? "ok" : "cancel"};
        for (size_t i = 0; i < dialog.controls.size(); ++i) {
            DialogControl& c = dialog.controls[i];
            if (answer.ok && i < answer.values.size() && (c.enabled || c.kind == DialogControl::Text)) {
                const std::string& v = answer.values[i];
                if (c.kind == DialogControl::Text) {
                    c.text = utf8ToGbk(v);
                } else {
                    char* end = nullptr;
                    long n = std::strtol(v.c_str(), &end, 10);
                    bool slider = c.kind == DialogControl::Slider;
                    long low = slider ? c.min : 0;
                    long high = slider ? c.max : static_cast<long>(c.choices.size()) - 1;
                    // The whole word must be a number, otherwise the control keeps its value. An
                    // empty list has high = -1, and std::clamp must not be called with high below
                    // low. In a list of three choices the answer 5 becomes index 2.
                    if (end != v.c_str() && *end == 0 && high >= low)
                        c.value = static_cast<int>(std::clamp(n, low, high));
                    if (changed && c.kind == DialogControl::Slider) changed(static_cast<int>(i), c.value);
                }
            }
            fields.push_back(c.kind == DialogControl::Text ? c.text : std::to_string(c.value));
        }
        trace("dialog", fields);
        return answer.ok;
    }
    bool openDebugWindow(int screenHeight) override {
        if (debugOpen_) return true;
        Backend::openDebugWindow(screenHeight);
        trace("debugbox", {"opened"});
        return true;
    }
    void setDebugWindowText(const std::string& gbk) override { trace("debug", {gbk}); }

    void speak(const std::string& gbk, bool) override {
        speaking_ = true;
        trace("speak", {gbk});
    }
    void stopSpeech() override {
        // A stop is traced as a "speak" line without a field, and just once until something is
        // spoken again.
        if (speaking_) trace("speak", {});
        speaking_ = false;
    }

    void setClipboardText(const std::string& gbk) override { clipboard_ = gbk; }
    std::string clipboardText() override { return clipboard_; }

    void trace(const std::string& kind, const std::vector<std::string>& fields) override {
        if (!traceFile_) return;
        std::string line = traceLine(now_, kind, fields) + "\n";
        std::fwrite(line.data(), 1, line.size(), traceFile_);
        // Flushed after each line, so the trace is complete up to the last event even if the
        // program ends abruptly.
        std::fflush(traceFile_);
    }

    // The fingerprint is written as 16 hex digits, or as "-" when it is 0. The options go to the
    // input queue whether or not branches are traced; -1 from there means that no option was
    // picked.
    int noteBranch(const std::string& kind, const std::vector<BranchOption>& options, uint64_t fingerprint) override {
        char fp[24] = "-";
        if (fingerprint) std::snprintf(fp, sizeof fp, "%016llx", static_cast<unsigned long long>(fingerprint));
        if (options_.traceBranches) trace("branch", {kind, fp, std::to_string(options.size())});
        return input_.takeChoose(options);
    }

    void noteWait(const std::string& kind) override {
        trace("wait", {kind});
        // Counted even without a snapshot folder. The first wait gives 00001.png, so the number of
        // a picture is the number of its "wait" line in the trace.
        ++waits_;
        char name[32];
        std::snprintf(name, sizeof name, "%05d.png", waits_);
        snapshot(name);
        input_.noteWait(now_, kind);
    }

    void shutdown() override {
        // Lifts the limit first, so that clock calls from here on cannot throw TimeLimitReached.
        limit_ = -1;
        snapshot("exit.png");
        if (!options_.audioOut.empty() && !audio::finishCaptureFile())
            std::fprintf(stderr, "orvane: cannot write %s\n", options_.audioOut.c_str());
    }

private:
    // The limit itself is still allowed. It is moved before the throw, so code that unwinds can
    // use the clock without throwing again at once: a limit of 5000 passed at 5001 becomes 15001.
    // A negative limit means none.
    void checkLimit() {
        if (limit_ >= 0 && now_ > limit_) {
            limit_ = now_ + kTimeLimitGrace;
            throw TimeLimitReached{};
        }
    }

    void snapshot(const std::string& name) {
        if (options_.snapshotDir.empty()) return;
        std::string path = options_.snapshotDir + "/" + name;
        savePicture(path);
    }

    Options options_;
    InputQueue input_;
    std::vector<Event> injected_;
    std::set<int> keys_, buttons_;
    int64_t now_ = 0;
    int64_t limit_ = -1;
    std::FILE* traceFile_ = nullptr;
    std::string clipboard_;
    int waits_ = 0;
    bool speaking_ = false;
    bool checkPresents_ = false;
    bool stepClock_ = false;   // never jump: every empty poll moves 1 ms
};

}  // namespace
}  // namespace plat::headless

namespace plat {

// Returns null with error set when start() fails; the half-started backend is destroyed then,
// which closes a trace that was already open.
std::unique_ptr<Backend> makeHeadlessBackend(const Options& options, std::string& error) {
    auto backend = std::make_unique<headless::HeadlessBackend>(options);
    if (!backend->start(error)) return nullptr;
    return backend;
}

}  // namespace plat
