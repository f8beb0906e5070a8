// Saved games: the savepoint image (the engine's state captured at a
// savepoint), the save files it is written to and read back from, the
// sidecar that finds the savepoint again in an updated script, and the
// text-mode save and load menu.
#pragma once

#include <array>
#include <climits>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "sound/sound_save.h"

constexpr size_t kSaveImageSize = 204800;
constexpr int kSaveMenuMaxSlots = 20;
constexpr int32_t kErrorSaveSlot = 999;

struct SavepointImage {
    std::vector<uint8_t> bytes;      // sections A to G, then the tail once added
    bool taken = false;              // a savepoint exists
    bool tailAdded = false;
    int32_t savepointPos = 0;        // script offset of the savepoint
};

struct SaveSettings {
    std::string folder;              // savedir; empty: the game's own folder
    std::string saveTitle = "存档";
    std::string loadTitle = "读取";
    std::string slotPrefix = "存档";
    int32_t slotCount = 10;          // savenumber
    std::string loadGosubLabel;      // loadgosub
    bool loadGosubOn = false;
};

// A save file taken apart (every field of sections A to G and the tail).
struct SavedSprite {
    std::string name;
    int32_t x = 0, y = 0, visible = 0, cell = 0, alpha = 0;
};
struct SavedSprite2 {
    std::string name;
    int32_t x = 0, y = 0, xScale = 0, yScale = 0, rotation = 0, visible = 0, alpha = 0, blend = 0;
};
struct SavedBar {
    int32_t value = 0, x = -1, y = 0, width = 0, height = 0, maximum = 0, colour = 0;
};
struct SavedNumber {
    int32_t value = 0, x = -1, y = 0, width = 0, height = 0, colour = 0;
};

struct SaveData {
    // A
    int32_t marker = 1, bold = 0, shadow = 0, pageLength = 0, rightClickMode = 1;
    int32_t textRed = 0, textBlue = 0, textGreen = 0;
    std::string cursorImage[2];
    int32_t windowEffect = 0, windowEffectTime = 0;
    std::string windowEffectImage;
    int32_t textLeft = 0, textTop = 0, columns = 0, rows = 0, glyphWidth = 0, glyphHeight = 0, pitchX = 0,
            pitchY = 0, windowColour = 0, textSpeed = 0, windowLeft = 0, windowTop = 0, windowRight = 0,
            windowBottom = 0;
    std::string windowImage;
    int32_t cursorRelative[2] = {}, cursorX[2] = {}, cursorY[2] = {};
    // B
    std::string background;
    std::string standing[3];
    int32_t standingX[3] = {}, standingY[3] = {}, standingCell[3] = {}, standingAlpha[3] = {};
    // C
    std::vector<SavedSprite> sprites;    // 1000
    // D
    std::vector<int32_t> numbers;        // border N
    std::vector<std::string> strings;
    std::vector<int32_t> stack;
    // E
    int32_t monochrome = 0, monoRed = 0, monoGreen = 0, monoBlue = 0, nega = 0;
    SoundSaveState sound;
    int32_t eraseWindow = 0, textMode = 0;
    // F (marker > 0)
    std::vector<SavedBar> bars;          // 100
    std::vector<SavedNumber> numberDisplays;   // 100
    // G
    int32_t allHidden = 0, lookbackOn = 0;
    std::string buttonImage;
    std::vector<int32_t> arrayElements;
    int32_t effectSpeed = 0, eraseMode2 = 0;
    int32_t rubyOn = 0, rubyWidth = 0, rubyHeight = 0, rubyMode2 = 0;
    std::string rubyFace;
    std::vector<SavedSprite2> sprites2; // 256
    int32_t pageCounter = 0, tagDone = 0, lookbackColumn = 0, allSecondHidden = 0;
    int32_t effectSkipOff = 0;
    int32_t centreLine[3] = {}, baseLine = 0;
    // Tail
    std::vector<std::string> pages, tags;
    int32_t line = 0, colons = 0;
    bool hasTail = false;
};

// What a save file's reading needs to know of the script.
struct SaveShape {
    int32_t border = 200;                // the global-variable border
    int64_t arrayElements = 0;           // all arrays' elements together
    int32_t scriptLength = INT32_MAX;    // the stack's offsets lie within it
};

// Takes a save file apart. False when it cannot be a save of a script of this
// shape: too short for its sections, counts beyond what the file holds.
bool parseSaveFile(const uint8_t* data, size_t size, const SaveShape& shape, SaveData& out);

// Where a tail's line and colon count put the cursor in the script (-1: past
// the script's end, the file does not fit the script).
int32_t savepointOffset(const char* script, int32_t length, int32_t line, int32_t colons);
// The line and colon count of a script offset.
void savepointLineAndColons(const char* script, int32_t offset, int32_t& line, int32_t& colons);

// The sidecar beside a save file: the savepoint's nearest label above it, the
// line offset from that label and a hash of the statement's text.
struct SaveSidecar {
    std::string label;                   // lower case; empty: the script's start
    int32_t lineOffset = 0;
    uint32_t statementHash = 0;
    int32_t colons = 0;
    int32_t line = 0;                    // the save's own line and colon count, to know it belongs to it
};
// The sidecar's file name beside "save%d.dat".
constexpr const char* kSidecarPattern = "save%d.pos";
std::vector<uint8_t> writeSidecar(const SaveSidecar& sidecar);
bool parseSidecar(const uint8_t* data, size_t size, SaveSidecar& out);
// The sidecar of the savepoint at `offset`.
SaveSidecar sidecarFor(const char* script, int32_t length, int32_t offset);
// Where the sidecar finds its statement (-1: nowhere). `expected` is the
// offset the line and colon count gave; it is kept when its statement matches.
int32_t relocateBySidecar(const char* script, int32_t length, const SaveSidecar& sidecar, int32_t expected);

// The file names of slot n ("save%d.dat", "save%d.ss", the sidecar) in the
// save folder, as they are written, and as they are found for reading.
std::string saveFileName(int32_t slot, const char* pattern = "save%d.dat");
std::string findSaveFile(int32_t slot, const char* pattern = "save%d.dat");

// The savepoint: captures sections A to G into the image.
void takeSavepointNow();
// Writes the savepoint to slot n (with a savegame2 trailer when given); false
// on failure. Sets the getret code: 1 when the file could not be written.
bool saveGame(int32_t slot, const std::string* trailer = nullptr, bool sync = true);
// Loads slot n; false when the file does not exist. A damaged file ends in
// the error box before the engine's state is touched.
bool loadGame(int32_t slot);

// The line of slot n in a menu of `count` slots: the prefix, the full-width
// number, and the save's time or a row of dashes (saved: null).
namespace plat {
struct FileTime;
}
std::string saveMenuLine(const std::string& prefix, int n, int count, const plat::FileTime* saved);
// The text-mode save or load menu: the chosen slot index (0-based) or -1,
// with its label.
int32_t saveLoadMenu(bool save, std::string& label);
