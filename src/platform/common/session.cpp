// Command line, backend selection, start and end of the platform layer, and
// the free functions that forward to the active backend.
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "platform/audio.h"
#include "platform/backend.h"
#include "platform/common/session.h"
#include "platform/headless/input_script.h"
#include "platform/debug_window.h"
#include "platform/video.h"
#include "platform/system.h"

namespace plat {

const char* const kVersion = "0.1.0";

const char* engineVersion() { return kVersion; }

namespace {

Options currentOptions;
std::string currentGameFolder;
// Owned here; the free functions reach it through backend().
std::unique_ptr<Backend> activeBackend;
int64_t statementsStarted = 0;
// The area presented since the last markPresented: `whole`, or else one rectangle around the
// changes.
PresentedRegion presented;
const uint8_t* lastPresented = nullptr;   // the pixels of the picture presented last
// Negative means no limit.
int64_t statementLimit = -1;
// Statements allowed after the limit was reported before it is reported again.
constexpr int64_t kStatementGrace = 100000;

// parseCommandLine applies this to the paths before init changes the current folder, so they stay
// relative to where the program was started. "a/../b" is shortened by its text alone, without
// following links. On an error the path comes back unchanged.
std::string absolute(const std::string& path) {
    if (path.empty()) return path;
    std::error_code ec;
    std::filesystem::path p = std::filesystem::absolute(path, ec);
    return ec ? path : p.lexically_normal().string();
}

// The whole text must be a number within low and high: "12x" is refused. `out` is written only on
// success.
bool parseInt(const std::string& text, int64_t low, int64_t high, int64_t& out) {
    if (text.empty()) return false;
    char* end = nullptr;
    // strtoll sets errno on overflow but does not clear it, so an older error would be mistaken
    // for one.
    errno = 0;
    long long value = std::strtoll(text.c_str(), &end, 10);
    if (errno != 0 || *end != '\0' || value < low || value > high) return false;
    out = value;
    return true;
}

const char* const kUsage =
    "Usage: orvane [OPTION]... [GAME_DIR]\n"
    "Run the game in GAME_DIR (default: the program's folder when it holds a\n"
    "script, else the current folder).\n"
    "\n"
    "  --scale N            window size: N times the game's screen (1-16)\n"
    "  --dump-vars FILE     write the non-empty variables to FILE at exit\n"
    "  --self-voicing       read the text, the choices and text buttons aloud\n"
    "  --screenshot-key KEY the key that saves a screenshot (for example f12)\n"
    "  --headless           run without window and sound, on a virtual clock\n"
    "  --input FILE         (headless) scripted input: events and box answers\n"
    "  --snapshot-dir DIR   (headless) PNG of the picture at each wait and at exit\n"
    "  --trace FILE         (headless) write what happened to FILE\n"
    "  --max-time MS        (headless) stop after MS milliseconds of virtual time\n"
    "  --coverage FILE      (headless) write the lines that ran to FILE and FILE.html\n"
    "  --audio-out FILE     (headless) write the mixed sound to FILE (WAVE)\n"
    "  --date WHEN          (headless) local date at the start: YYYY-MM-DD[THH:MM:SS]\n"
    "  --max-statements N   (headless) stop after N statements\n"
    "  --branches           (headless) trace the choices, button waits and yes/no boxes\n"
    "  -h, --help           show this help and exit\n"
    "  -V, --version        show the version and exit\n"
    "\n"
    "Exit status: 0 when the game ended or was closed, 1 after an error box;\n"
    "headless runs: 2 when the time limit was reached.\n"
    "\n"
    "Authors' tools (orvane TOOL --help for each):\n"
    "  orvane check GAME_DIR       find broken labels, commands, parameters and files\n"
    "  orvane explore GAME_DIR     play every route headless and report the faulty ones\n"
    "  orvane coverage GAME_DIR FILE...  merge the coverage of several runs\n";

}  // namespace

// Three outcomes: true with exitNow set, when message holds the help or version text; plain true
// to go on with `out`; false with the error in message. Arguments are handled from left to right,
// so --help wins over a mistake after it but not over one before it.
bool parseCommandLine(int argc, char** argv, Options& out, std::string& message, bool& exitNow) {
    out = Options{};
    message.clear();
    exitNow = false;
    // Returns false itself so that each error can be left with a single return.
    auto fail = [&](const std::string& what) {
        message = "orvane: " + what + "\nTry 'orvane --help' for more information.\n";
        return false;
    };
    bool optionsEnded = false;
    std::vector<std::string> positional;
    // Only noted in the loop and judged after it, because --headless may follow the options that
    // need it. With several of them the error names the last.
    bool headlessOnlyUsed = false;
    std::string headlessOnlyName;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        // A lone "-" and an empty argument count as folder names, and so does everything after
        // "--".
        if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
            positional.push_back(arg);
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        if (arg == "-h" || arg == "--help") {
            message = kUsage;
            exitNow = true;
            return true;
        }
        if (arg == "-V" || arg == "--version") {
            message = std::string("orvane ") + kVersion + "\n";
            exitNow = true;
            return true;
        }
        if (arg == "--headless") {
            out.headless = true;
            continue;
        }
        if (arg == "--self-voicing") {
            out.selfVoicing = true;
            continue;
        }
        if (arg == "--branches") {
            out.traceBranches = true;
            headlessOnlyUsed = true;
            headlessOnlyName = arg;
            continue;
        }
        std::string name = arg, value;
        bool inlineValue = false;
        // Only the long form can carry its value after '=', and the first '=' divides:
        // "--trace=a=b" gives the value "a=b". A short "-x=1" stays whole and is refused as
        // unknown.
        if (size_t eq = arg.find('='); arg.rfind("--", 0) == 0 && eq != std::string::npos) {
            name = arg.substr(0, eq);
            value = arg.substr(eq + 1);
            inlineValue = true;
        }
        static const char* const kValued[] = {"--input",     "--snapshot-dir",   "--trace",    "--max-time",
                                              "--dump-vars", "--scale",          "--coverage", "--audio-out",
                                              "--date",      "--max-statements", "--screenshot-key"};
        // Checked before a value is fetched, so an unknown option is reported itself and does not
        // swallow the next argument.
        if (std::find(std::begin(kValued), std::end(kValued), name) == std::end(kValued))
            return fail("unrecognized option '" + arg + "'");
        if (!inlineValue) {
            if (i + 1 >= argc) return fail("option '" + name + "' requires an argument");
            // The next argument is taken even when it begins with '-': "--max-time -5" reads -5 as
            // the time, which the range check then refuses.
            value = argv[++i];
        }
        // Catches "--trace=" as well as an empty argument from the shell.
        if (value.empty()) return fail("option '" + name + "' requires a non-empty argument");
        int64_t number = 0;
        if (name == "--input") out.inputFile = absolute(value);
        else if (name == "--snapshot-dir") out.snapshotDir = absolute(value);
        else if (name == "--trace") out.traceFile = absolute(value);
        else if (name == "--dump-vars") out.dumpVarsFile = absolute(value);
        else if (name == "--coverage") out.coverageFile = absolute(value);
        else if (name == "--audio-out") out.audioOut = absolute(value);
        else if (name == "--max-time") {
            if (!parseInt(value, 0, INT64_MAX, number)) return fail("invalid time for --max-time: '" + value + "'");
            out.maxTime = number;
        } else if (name == "--date") {
            LocalTime when;
            // The parsed time serves only as a check; the option keeps the text.
            if (!parseLocalTime(value, when)) return fail("invalid date for --date: '" + value + "' (YYYY-MM-DD[THH:MM:SS])");
            out.date = value;
        } else if (name == "--max-statements") {
            if (!parseInt(value, 0, INT64_MAX, number))
                return fail("invalid count for --max-statements: '" + value + "'");
            out.maxStatements = number;
        } else if (name == "--scale") {
            if (!parseInt(value, 1, 16, number)) return fail("invalid factor for --scale: '" + value + "' (1-16)");
            out.scale = static_cast<int>(number);
        } else if (name == "--screenshot-key") {
            if (!headless::parseKeyName(value, out.screenshotKey, out.screenshotMod))
                return fail("invalid key for --screenshot-key: '" + value + "'");
        }
        // These three valued options work with a window too; the remaining valued ones need
        // --headless.
        if (name != "--dump-vars" && name != "--scale" && name != "--screenshot-key") {
            headlessOnlyUsed = true;
            headlessOnlyName = name;
        }
    }
    if (positional.size() > 1) return fail("too many arguments: '" + positional[1] + "'");
    if (headlessOnlyUsed && !out.headless) return fail("option '" + headlessOnlyName + "' requires --headless");
    if (!positional.empty()) out.gameDir = absolute(positional[0]);
    return true;
}

// True at the first file name that looks like a script, in any letter case. A folder that cannot
// be read yields no entries and so false.
bool holdsScript(const std::string& folder) {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
        std::string name = entry.path().filename().string();
        for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (name == "ovscript.dat" || name == "ovscript.zat") return true;
        // Only digits may stand before ".txt": "0.txt" and "12.txt" count, "readme.txt" does not.
        // The length test keeps out a bare ".txt", whose empty stem would pass all_of.
        if (name.size() > 4 && name.compare(name.size() - 4, 4, ".txt") == 0 &&
            std::all_of(name.begin(), name.end() - 4, [](char c) { return c >= '0' && c <= '9'; }))
            return true;
    }
    return false;
}

// The program's own folder wins only when it holds a script; a failed look at the link leads to
// the current folder.
std::string defaultGameFolder() {
    std::error_code ec;
    std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (!ec && holdsScript(exe.parent_path().string())) return exe.parent_path().string();
    return absolute(".");
}

// Before init has entered a folder this is the current one.
std::string gameFolder() { return currentGameFolder.empty() ? absolute(".") : currentGameFolder; }

// The order matters: the folder is made absolute, entered and remembered before the temporary
// folder and the backend are set up. Each failure returns false, and the new backend is installed
// only once it exists. The options and the statement count are already replaced by then, even if a
// later step fails.
bool init(const Options& options, std::string& error) {
    error.clear();
    currentOptions = options;
    statementsStarted = 0;
    // A limit given without --headless has no effect here.
    statementLimit = options.headless ? options.maxStatements : -1;
    std::string folder = options.gameDir.empty() ? defaultGameFolder() : absolute(options.gameDir);
    std::error_code ec;
    if (!std::filesystem::is_directory(folder, ec)) {
        error = "game folder not found: " + folder;
        // A player started from a desktop launcher sees no terminal.
        if (!options.headless) showStartupErrorBox(options, "启动错误", "找不到游戏文件夹：" + utf8ToGbk(folder));
        return false;
    }
    // From here on relative names mean files in the game folder.
    if (::chdir(folder.c_str()) != 0) {
        error = "cannot enter the game folder: " + folder;
        return false;
    }
    currentGameFolder = folder;
    // The current folder has changed, so file lookups remembered from before may no longer hold.
    invalidateFileCache();
    // Only a warning; the start goes on.
    if (!holdsScript(folder))
        std::fprintf(stderr, "orvane: no script file (0.txt ... 99.txt, ovscript.dat) found in the game folder %s\n",
                     folder.c_str());
    if (tempFolder().empty()) {
        error = "cannot create a temporary folder";
        return false;
    }
    // Both makers receive `error`, which init passes on when no backend comes back.
    std::unique_ptr<Backend> next =
        options.headless ? makeHeadlessBackend(options, error) : makeSdlBackend(options, error);
    if (!next) return false;
    setBackend(std::move(next));
    return true;
}

// The backend is shut down while the object still exists and destroyed only after the sound is
// closed; the temporary folder goes last. A free function called after this would make backend()
// create a new headless one.
void quit() {
    if (activeBackend) activeBackend->shutdown();
    // The sound device and the sound thread go before the backend.
    audio::closeDevice();
    activeBackend.reset();
    releaseInstanceLock();
    removeTempFolder();
}

const Options& options() { return currentOptions; }

// With a limit of 3, three statements pass and the fourth throws.
void countStatement() {
    if (statementLimit < 0 || ++statementsStarted <= statementLimit) return;
    // Raised before the throw, so that statements run while the game is being ended do not throw
    // at once. In the example the limit becomes 100004: the next 100000 statements pass and the
    // one after them throws again.
    statementLimit = statementsStarted + kStatementGrace;
    throw TimeLimitReached{};
}

// A time limit gives 2 only in headless runs; endings without a case of their own give 0.
int exitStatus(EndReason reason) {
    switch (reason) {
    case EndReason::ErrorBox: return 1;
    case EndReason::TimeLimit: return currentOptions.headless ? 2 : 0;
    default: return 0;
    }
}

// Creates a headless backend with default options on first use when none is set, so the forwarding
// functions also work before init. The reference holds only until setBackend or quit destroys the
// object.
Backend& backend() {
    if (!activeBackend) {
        std::string ignored;
        activeBackend = makeHeadlessBackend(Options{}, ignored);
    }
    return *activeBackend;
}

// Destroys the previous backend, if any, without calling its shutdown.
void setBackend(std::unique_ptr<Backend> next) { activeBackend = std::move(next); }

// Yes for a yes/no box, OK for the others.
int defaultBoxResult(BoxButtons buttons) { return buttons == BoxYesNo ? ResultYes : ResultOk; }

// Records only the state. The size kept here is what savePicture and padButton work with.
void Backend::createWindow(int w, int h) {
    windowExists_ = true;
    width_ = w;
    height_ = h;
}

// The size stays recorded after the window is gone.
void Backend::destroyWindow() { windowExists_ = false; }

// ------------------------------------------------------------ forwarding

void createWindow(int w, int h) { backend().createWindow(w, h); }
// Like its neighbours this goes through backend(), so even a plain question creates the headless
// backend when none is set.
bool windowExists() { return backend().windowExists(); }
void destroyWindow() { backend().destroyWindow(); }
void setCaption(const std::string& gbk) { backend().setCaption(gbk); }
std::string caption() { return backend().caption(); }
void resizeWindow(int w, int h) { backend().resizeWindow(w, h); }
void showWindow() { backend().showWindow(); }
void minimizeWindow() { backend().minimizeWindow(); }
void present(const PictureView& picture) {
    // A full present overrides the collected rectangle until markPresented resets it.
    presented.whole = true;
    // Only the address is kept, to be compared with the next picture; it is never read through.
    lastPresented = picture.bits;
    presentPicture(picture);
}
void present(const PictureView& picture, const PresentRect& changed) {
    // A rectangle is a change of the picture presented before: another
    // picture (the drawing canvas after the display, say) goes whole.
    if (picture.bits != lastPresented) return present(picture);
    // An empty rectangle adds nothing to the region, yet the picture is still passed on below.
    if (changed.width > 0 && changed.height > 0) {
        // The right and bottom edges are inclusive: x 10 with width 5 ends at 14. The sum is taken
        // in 64 bits and capped, so a huge width cannot wrap round to a negative edge.
        const int right = static_cast<int>(std::min<int64_t>(int64_t{changed.x} + changed.width - 1, INT32_MAX));
        const int bottom = static_cast<int>(std::min<int64_t>(int64_t{changed.y} + changed.height - 1, INT32_MAX));
        // The first rectangle sets the edges outright, as there are none to merge with. Later ones
        // widen them: columns 10 to 14 and then 30 to 39 give 10 to 39, the gap included.
        if (!presented.any) {
            presented.left = changed.x, presented.top = changed.y, presented.right = right, presented.bottom = bottom;
        } else {
            presented.left = std::min(presented.left, changed.x), presented.top = std::min(presented.top, changed.y);
            presented.right = std::max(presented.right, right), presented.bottom = std::max(presented.bottom, bottom);
        }
        presented.any = true;
    }
    // With a video layer active the picture goes through presentPicture in full, so the region
    // must be marked whole, whatever rectangle was given.
    if (videoLayerActive()) {
        presented.whole = true;
        presentPicture(picture);
    } else {
        backend().presentChanged(picture, changed);
    }
}
// Starts a new collection; presentedSinceMark then returns a copy of what has been presented
// since.
void markPresented() { presented = PresentedRegion{}; }
PresentedRegion presentedSinceMark() { return presented; }
bool checkingCompose() {
    // The variable is read once, at the first call, and later changes to it go unnoticed. Unset,
    // empty and "0" mean off; other values mean on.
    static const bool on = [] {
        const char* v = std::getenv("ORVANE_CHECK_COMPOSE");
        return v && *v && std::string(v) != "0";
    }();
    return on;
}
void repaint() { backend().repaint(); }
void setCursorVisible(bool visible) { backend().setCursorVisible(visible); }
void setCursorImage(const uint8_t* rgba, int w, int h, int hotX, int hotY) {
    backend().setCursorImage(rgba, w, h, hotX, hotY);
}
void setFullScreen(bool on) { backend().setFullScreen(on); }
bool isFullScreen() { return backend().isFullScreen(); }
void warpMouse(int x, int y) { backend().warpMouse(x, y); }
uint64_t presentedFrames() { return backend().presentedFrames(); }
void setWindowScale(int scale) { backend().setWindowScale(scale); }
int windowScale() { return backend().windowScale(); }
int largestFittingScale() { return backend().largestFittingScale(); }

bool pollEvent(Event& event) { return backend().pollEvent(event); }
// The coordinates come back through the references, as in padButton, which starts from 0,0 and
// does not look at the returned bool.
bool pointerPosition(int& x, int& y) { return backend().pointerPosition(x, y); }
bool keyHeld(int key) { return backend().keyHeld(key); }
bool buttonHeld(int button) { return backend().buttonHeld(button); }
void startTextInput() { backend().startTextInput(); }
void stopTextInput() { backend().stopTextInput(); }

uint32_t ticks() { return backend().ticks(); }
void sleepMs(uint32_t ms) { backend().sleepMs(ms); }
int64_t quietFor() { return backend().quietFor(); }
void passQuietTime(uint32_t ms) { backend().passQuietTime(ms); }
uint32_t wakingNapLimit() { return backend().wakingNapLimit(); }
void napUntilInput(uint32_t ms) { backend().napUntilInput(ms); }

int messageBox(const std::string& titleGbk, const std::string& textGbk, BoxButtons buttons, BoxIcon icon) {
    return backend().messageBox(titleGbk, textGbk, buttons, icon);
}
// The dialog is passed by reference, so whatever the backend changes in it is changed in the
// caller's object.
bool runDialog(Dialog& dialog, DialogChanged changed) { return backend().runDialog(dialog, changed); }
void setMenuBar(const std::vector<MenuItem>& items) { backend().setMenuBar(items); }
void showMenuBar(bool shown) { backend().showMenuBar(shown); }
bool menuBarShown() { return backend().menuBarShown(); }
void setClipboardText(const std::string& gbk) { backend().setClipboardText(gbk); }
std::string clipboardText() { return backend().clipboardText(); }

void trace(const std::string& kind, const std::vector<std::string>& fields) { backend().trace(kind, fields); }
void noteWait(const std::string& kind) { backend().noteWait(kind); }
int noteBranch(const std::string& kind, const std::vector<BranchOption>& options, uint64_t fingerprint) {
    return backend().noteBranch(kind, options, fingerprint);
}

bool openDebugWindow(int screenHeight) { return backend().openDebugWindow(screenHeight); }
void closeDebugWindow() { backend().closeDebugWindow(); }
bool debugWindowOpen() { return backend().debugWindowOpen(); }
void setDebugWindowText(const std::string& gbk) { backend().setDebugWindowText(gbk); }
bool debugStepChecked() { return backend().debugStepChecked(); }

}  // namespace plat
