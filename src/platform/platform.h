// The engine's only view of the operating system. Everything above src/platform
// talks to the window, input, clock, dialogs, files and shared objects through
// these declarations; the active backend (sdl or headless) is chosen once at
// start-up by plat::init.
//
// Text crossing this interface is in the engine's code page (GBK) unless a
// parameter says UTF-8; the backends convert at the boundary.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace plat {

// ---------------------------------------------------------------- options

struct Options {
    bool headless = false;
    std::string gameDir;        // empty: decided by plat::init (see resolveGameDir)
    std::string inputFile;      // headless: scripted input
    std::string snapshotDir;    // headless: PNG of the display at each wait and at exit
    std::string traceFile;      // headless: event trace
    std::string dumpVarsFile;   // variables written at exit
    std::string coverageFile;   // headless: the statements that ran, written at exit
    std::string audioOut;       // headless: everything the mixer produced, as a WAVE file
    bool traceBranches = false; // headless: "branch" lines in the trace
    int64_t maxTime = -1;       // headless: virtual time limit in ms (-1: none)
    int64_t maxStatements = -1; // headless: limit on the statements the executor starts (-1: none)
    int scale = 0;              // window scale factor (0: the player's remembered choice)
    std::string date;           // headless: the local date and time at virtual 0 (YYYY-MM-DD[THH:MM:SS])
    bool selfVoicing = false;   // read the text aloud from the start
    int screenshotKey = 0;      // the key that takes a screenshot (0: none) with these modifiers
    unsigned screenshotMod = 0;
};

// Parses the command line. Returns false and fills `message` (UTF-8) on a usage
// error; sets `exitNow` for --help and --version (message holds their output).
bool parseCommandLine(int argc, char** argv, Options& out, std::string& message, bool& exitNow);

// Selects and starts the backend, makes the game folder the current directory
// and creates the private temporary folder. Returns false if the backend
// cannot start (message in `error`, UTF-8).
bool init(const Options& options, std::string& error);
// Releases the backend (headless: writes the final snapshot), the temporary
// folder and the instance lock.
void quit();
const Options& options();
// The engine's version ("0.1.0").
const char* engineVersion();

// Exit status for the way the run ended: headless 0 ended/closed, 1 error box,
// 2 time limit; sdl 1 for an error box, else 0.
enum class EndReason { Ended, Closed, ErrorBox, TimeLimit };
int exitStatus(EndReason reason);

// Thrown by the headless backend from ticks, sleepMs and pollEvent once the
// virtual time has passed --max-time. The application catches it at the top.
// After the throw the limit moves 10 s of virtual time on, so the orderly end
// can still sleep and pump; a run that goes on past that throws again.
struct TimeLimitReached {};

// Called by the executor before each statement. With --max-statements N the
// statement after the N-th throws TimeLimitReached, whether or not the
// virtual clock moves; the orderly end then has 100000 statements of its own.
void countStatement();

// ---------------------------------------------------------------- window

// A 24-bit picture: BGR pixels, rows bottom-up, each row padded to 4 bytes.
struct PictureView {
    const uint8_t* bits = nullptr;
    int width = 0;
    int height = 0;
    int stride = 0;   // bytes per row
};

// Creates the main window (not shown) with a client area of w x h logical pixels.
void createWindow(int w, int h);
bool windowExists();
void destroyWindow();
void setCaption(const std::string& gbk);
std::string caption();                       // GBK
// New logical client size; the window stays centred on the desktop.
void resizeWindow(int w, int h);
void showWindow();
void minimizeWindow();
// Shows a picture of the logical size in the window, scaled and letterboxed.
void present(const PictureView& picture);
// The part of a presented picture that differs from the picture presented
// before it (logical coordinates, top-down; clipped to the picture).
struct PresentRect {
    int x = 0, y = 0, width = 0, height = 0;
};
// Presents a picture that changed only inside `changed` since the last
// present. The headless backend copies only that part; with the environment
// variable ORVANE_CHECK_PRESENT=1 it first checks that the rest is unchanged
// and aborts the run when it is not.
void present(const PictureView& picture, const PresentRect& changed);
// What was presented since the last markPresented(): `whole` when a picture
// was presented without a rectangle, else the union of the rectangles
// (`any` false: none).
struct PresentedRegion {
    bool whole = false, any = false;
    int left = 0, top = 0, right = -1, bottom = -1;   // inclusive
};
void markPresented();
PresentedRegion presentedSinceMark();
// The environment variable ORVANE_CHECK_COMPOSE=1: the engine checks each
// partial recomposition against a whole one, says so on stderr, and aborts at
// the first difference.
bool checkingCompose();
// Repaints from the last presented picture (after exposure, resizing).
void repaint();
void setCursorVisible(bool visible);
// A picture as the mouse pointer over the window: top-down RGBA with straight
// alpha, w * 4 bytes per row, and its hot spot. Null pixels give the arrow back.
void setCursorImage(const uint8_t* rgba, int w, int h, int hotX, int hotY);
void setFullScreen(bool on);
bool isFullScreen();
// Moves the pointer to a position in logical client coordinates.
void warpMouse(int x, int y);
// Number of distinct pictures presented so far (for frame-rate measurements).
uint64_t presentedFrames();
// The player's window scale factor (client area = logical size x scale); a
// --scale option wins over it. Takes effect at the next create or resize.
// 0 fits the desktop; the sdl backend remembers the choice in the player's
// configuration folder.
void setWindowScale(int scale);
int windowScale();
// The largest whole factor at which the window fits the desktop (16 when
// there is no desktop to fit).
int largestFittingScale();

// ---------------------------------------------------------------- input

enum class EventType {
    None,
    MouseDown,     // button, x, y
    MouseUp,       // button, x, y
    MouseMove,     // x, y
    Wheel,         // wheel: kWheelNotch per notch, + away from the user; x, y
    KeyDown,       // key, mod, repeat
    KeyUp,         // key, mod
    Text,          // text (GBK; one character)
    CloseRequest,  // the player asked to close the window
    Expose,        // the window needs repainting
    FocusGained,
    FocusLost,
    MenuCommand,   // the player chose a menu entry: key holds its id
};

constexpr int kWheelNotch = 120;

enum MouseButton { ButtonLeft = 1, ButtonMiddle = 2, ButtonRight = 3 };

// Key codes: printable ASCII keys use their lower-case character; the rest:
enum Key {
    KeyUnknown = 0,
    KeyBackspace = 8, KeyTab = 9, KeyReturn = 13, KeyEscape = 27, KeySpace = 32,
    KeyDelete = 127,
    KeyUp = 0x100, KeyDown, KeyLeft, KeyRight, KeyPageUp, KeyPageDown, KeyHome, KeyEnd,
    KeyInsert, KeyShift, KeyControl, KeyAlt,
    KeyF1 = 0x120, KeyF2, KeyF3, KeyF4, KeyF5, KeyF6, KeyF7, KeyF8, KeyF9, KeyF10, KeyF11, KeyF12,
};
enum KeyMod { ModShift = 1, ModControl = 2, ModAlt = 4 };

struct Event {
    EventType type = EventType::None;
    int x = 0, y = 0;      // logical client coordinates; outside the picture: x or y < 0 or >= size
    int button = 0;
    int wheel = 0;
    int key = 0;
    unsigned mod = 0;
    bool repeat = false;
    std::string text;
};

// Takes one event off the queue. Never blocks. An event of no use to the engine
// (or taken by the menu bar) comes back as type None with true. Headless: when
// nothing is due, the virtual clock moves on by one millisecond and false is
// returned.
bool pollEvent(Event& event);
// Current pointer position in logical client coordinates, and whether it is
// inside the picture.
bool pointerPosition(int& x, int& y);
// Whether a key is held down now.
bool keyHeld(int key);
bool buttonHeld(int button);
void startTextInput();
void stopTextInput();

// ---------------------------------------------------------------- clock

uint32_t ticks();            // milliseconds (virtual on headless)
void sleepMs(uint32_t ms);
// Headless: the number of ms from now during which no event can arrive and
// the time limit is not passed (0 on a real clock, or while an event waits);
// passQuietTime(ms) with ms below it moves the clock on as that many ms of
// empty polls and sleeps would.
int64_t quietFor();
void passQuietTime(uint32_t ms);
// Real windows only: the longest nap that input ends at once (0: naps are
// plain sleeps), and such a nap, which returns early when input arrives.
uint32_t wakingNapLimit();
void napUntilInput(uint32_t ms);

// ---------------------------------------------------------------- dialogs

enum BoxButtons { BoxOk, BoxOkCancel, BoxYesNo };
enum BoxIcon { IconNone, IconError, IconWarning, IconInformation, IconQuestion };
// Results, numbered like the classic message-box ids.
enum BoxResult { ResultOk = 1, ResultCancel = 2, ResultYes = 6, ResultNo = 7 };
int messageBox(const std::string& titleGbk, const std::string& textGbk,
               BoxButtons buttons = BoxOk, BoxIcon icon = IconNone);

// A modal dialog of sliders, drop-down lists and edit fields with OK and
// Cancel. `changed` sees each slider move (control index, value). Returns true
// for OK with the controls' values updated. Headless: answered from the input
// script (`dialog ok|cancel [VALUE]...`), else OK as it stands; traced.
struct DialogControl {
    enum Kind { Slider, Choice, Text };
    Kind kind = Slider;
    std::string label;                  // GBK
    int min = 0, max = 100, value = 0;  // Slider; Choice: value is the index
    bool enabled = true;
    std::vector<std::string> choices;   // Choice (GBK)
    std::string text;                   // Text (GBK)
};
struct Dialog {
    std::string title;                  // GBK
    std::vector<DialogControl> controls;
};
using DialogChanged = void (*)(int control, int value);
bool runDialog(Dialog& dialog, DialogChanged changed = nullptr);

// ---------------------------------------------------------------- menu bar

// An entry of the menu bar: a command (id >= 0), a separator (no text, not a
// submenu) or a submenu (submenu set; items may be empty).
struct MenuItem {
    std::string text;   // GBK
    int id = 0;
    bool checked = false;
    bool enabled = true;   // false: shown grey, cannot be chosen
    bool submenu = false;
    std::vector<MenuItem> items;
};
// The menu bar drawn above the picture; a chosen entry comes back from
// pollEvent as a MenuCommand event. Headless: never drawn; the input script's
// `menu ID` chooses an entry.
void setMenuBar(const std::vector<MenuItem>& items);
// Attaches or detaches the menu bar. Attached in window display it takes
// kMenuBarHeight window pixels above the picture; in full screen it lies over
// the top of the screen.
void showMenuBar(bool shown);
bool menuBarShown();
constexpr int kMenuBarHeight = 20;

// Names (GBK) of the installed fixed-pitch fonts that hold Chinese characters.
std::vector<std::string> fixedPitchChineseFonts();

void setClipboardText(const std::string& gbk);
std::string clipboardText();   // GBK

// ---------------------------------------------------------------- observation

// One line in the trace (headless --trace; nothing on sdl). Fields are GBK and
// are escaped and converted to UTF-8 by the backend.
void trace(const std::string& kind, const std::vector<std::string>& fields);
// The engine waits for the player (kind such as "click", "page", "time");
// headless writes a snapshot and a trace line.
void noteWait(const std::string& kind);
// A point where the story branches, met just before the wait that answers it:
// a choice's items (no position) or a button wait's defined buttons (option 0
// plain: the usual click, then each button's centre). `fingerprint` sums up the
// script's state (0: none). Headless: traced as "branch" (with --branches); when the input is
// used up and a `choose` answer is left, returns it (0-based, clamped into
// the options) and the next wait's automatic answer takes that option: a
// click at its position, or Return for an option without one (the caller
// highlights it). Returns -1 otherwise, and always with a window.
struct BranchOption {
    int x = -1, y = -1;
    bool plain = false;   // the wait's usual automatic answer
};
int noteBranch(const std::string& kind, const std::vector<BranchOption>& options, uint64_t fingerprint);

// ---------------------------------------------------------------- processes

// Starts the program `argv[0]` (a path) with `argv`, its standard output and
// error going to `outputFile` (created), and `environment` entries
// ("NAME=value") replacing or adding to the engine's own. Returns its process
// id, or -1.
int startProcess(const std::vector<std::string>& argv, const std::string& outputFile,
                 const std::vector<std::string>& environment);
// Waits until one started process ends, at most `timeoutMs` (-1: without a
// limit); returns its id and sets its exit status (128 + signal when it was
// killed), 0 when the time ran out, or -1 when none is running.
int waitProcess(int& status, int timeoutMs = -1);
// Kills a started process (it is still reaped by waitProcess).
void killProcess(int pid);
// The path of the running executable.
std::string executablePath();

// ---------------------------------------------------------------- files

// Resolves a game file name (any letter case, '\' or '/') relative to the
// current folder to the path of an existing file; empty when there is none.
std::string findFile(const std::string& name);
bool fileExists(const std::string& name);
// Opens a game file through findFile; for writing, names that do not exist are
// created with '\' turned into '/'.
std::FILE* openFile(const std::string& name, const char* mode);
// Reads a whole file through findFile; false when it cannot be read.
bool readWholeFile(const std::string& name, std::vector<uint8_t>& out);
// Forgets cached folder listings (after the engine itself created or removed files).
void invalidateFileCache();
// Folder where save files and other persistent files go (the game folder when
// writable, else the player's data folder), with a trailing '/'.
std::string dataFolder();
// Replaces the whole file `name` (created when missing) with `data`: written to
// a temporary file in the same folder, flushed (and with `sync` synced to the
// disk), then renamed over the old one. False on any failure; the old file is
// then left as it was.
bool replaceFile(const std::string& name, const void* data, size_t size, bool sync = true);
// Deletes a file found by findFile; false when there was none or it stayed.
bool removeFile(const std::string& name);
// Local modification time of a file: year counted from 1900, month 1..12.
struct FileTime {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0;
};
bool fileModified(const std::string& name, FileTime& out);
// Creates a folder with its parents; true when it exists afterwards.
bool ensureFolder(const std::string& name);
// Whether files can be created in the folder ("" the current folder).
bool folderWritable(const std::string& name);
// The private temporary folder (trailing '/'), removed at exit.
const std::string& tempFolder();
// The player's configuration folder for this engine (trailing '/').
std::string configFolder();

// Single-instance lock on the game folder. False when another instance holds it.
bool acquireInstanceLock();
void releaseInstanceLock();

// ---------------------------------------------------------------- shared objects

// A name "x.dll" is tried as "x.so" beside it first, then as given; '\' becomes '/'.
void* loadLibrary(const std::string& name);
void* findSymbol(void* library, const std::string& entry);
void freeLibrary(void* library);
// Why the last loadLibrary failed (UTF-8, for logs).
const std::string& lastLibraryError();

// ---------------------------------------------------------------- processor

// The vector instructions the pixel kernels may use.
enum VectorLevel { VectorNone = 0, VectorSsse3 = 1, VectorAvx2 = 2 };
// The best level the processor has, or the level a test or benchmark forced.
int vectorLevel();
// Forces a level at most the processor's (-1: back to the best); false when
// the processor lacks it.
bool limitVectorLevel(int level);

// ---------------------------------------------------------------- text

std::string gbkToUtf8(const std::string& gbk);
std::string utf8ToGbk(const std::string& utf8);

}  // namespace plat
