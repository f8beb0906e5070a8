// Buttons: the button table and the button wait with its hover looks, text
// buttons recorded by the text display, the command strings of cell-sprite
// buttons, the b-command family that reports by name, and the number and bar
// displays drawn into the composition.
#pragma once

#include <cstdint>
#include <limits>
#include <span>
#include <string>
#include <vector>

#include "graphics/screen.h"
#include "graphics/picture.h"
#include "script/command_row.h"

constexpr size_t kMaxButtons = 512;       // the 512th definition is refused
constexpr size_t kMaxBButtons = 256;
constexpr int kDisplaySlots = 100;        // prnum and bar slots each
constexpr int32_t kDeletedButtonX = 999;  // delbtn moves a button here

enum class ButtonKind { Image, Sprite, CellSprite, String };

struct Button {
    int32_t number = 0;                   // what the wait returns for it
    int32_t x = 0, y = 0, width = 0, height = 0;
    ButtonKind kind = ButtonKind::Image;
    int32_t sourceX = 0, sourceY = 0;     // image button: hover picture in the button image
    int32_t sprite = -1;                  // sprite and cell-sprite buttons
    std::string command;                  // cell-sprite button: run on hover
    std::string text;                     // string button: the item string

    bool contains(int px, int py) const {
        return px >= x && py >= y && int64_t{px} < int64_t{x} + width && int64_t{py} < int64_t{y} + height;
    }
};

// One button of the b-commands: a sprite and its three command strings.
struct BButton {
    int32_t sprite = 0;
    std::string normal, hover, pressed;
};

struct NumberSlot {
    bool used = false;
    int32_t value = 0, x = 0, y = 0, width = 0, height = 0, colour = 0;
};

struct BarSlot {
    bool used = false;
    int32_t value = 0, x = 0, y = 0, width = 0, height = 0, maximum = 0, colour = 0;
    // The filled width: width x value / maximum (0 for a maximum of 0).
    int64_t filled() const { return maximum == 0 ? 0 : int64_t{width} * value / maximum; }
};

// The wait settings that btndef puts back.
struct ButtonWaitSettings {
    int32_t timeout = -1;                 // ms; -1 none
    bool timeoutWaitsVoice = false;       // btntime2
    int32_t areaLimit = 0;                // btnarea
    int32_t pressDecides = 0;             // btndown
    bool pressOnNothing = false;          // btn0down
    int32_t mask = std::numeric_limits<int32_t>::min();   // maskbtn: numbers <= mask are not hit
    bool transparencyTest = false;        // transbtn
    int32_t hoverMin = 1, hoverMax = 0;   // getmouseover; empty range: none
    bool getCursor = false, getEnter = false, getTab = false, getFunction = false;
    bool getPage = false, getPageUp = false, getInsert = false, getZxc = false;
    bool getMiddleClick = false, getSkipOff = false, spaceClicks = false;
    bool escapeMovesPointer = false;      // escoutcursor
    int32_t escapeX = 0, escapeY = 0;
    std::string defaultCommand;           // exbtn_d
};

// The b-commands' own table and settings.
struct BButtonTable {
    std::vector<BButton> buttons;
    std::string noHoverCommand;           // bdef
    int32_t timeout = -1;                 // btime
    bool timeoutWaitsVoice = false;
    bool transparencyTest = false;        // btrans
    bool pressDecides = false;            // bdown
    bool cursorKeys = false;              // bcursor: the arrow keys are reported
    void reset() { *this = BButtonTable{}; }
};

enum class ButtonWaitMode { Plain, Text, Select };

struct ButtonState {
    std::vector<Button> table;
    Picture image;                        // btndef: hover pictures of image buttons
    std::string imageName;                // for the save file
    ButtonWaitSettings settings;
    bool textButtonsOn = true;            // btndef on, textbtnoff off
    std::vector<std::pair<int32_t, std::string>> textButtonCommands;   // textexbtn
    int32_t lastTextButton = -1;          // index of the last clicked text button
    int32_t lastWaitTime = 0;             // ms of the last button wait (getbtntimer)
    // F10 and Enter are reported as button results (getfunction, getenter).
    bool reportFunctionKeys = false;
    bool reportEnter = false;


    BButtonTable b;
    NumberSlot numbers[kDisplaySlots];
    BarSlot bars[kDisplaySlots];

};


// btndef's clearing: the table and the wait settings, text buttons on.
void clearButtonTable();
// Appends a button; the 512th definition is the overflow error.
void addButton(const Button& button);
// A string button (a custom choice item) of the given rectangle, drawn in
// the choice colours.
void addStringButton(int32_t number, int x, int y, int width, int height, const std::string& text);

// The button wait; returns its result (a button number, 0, or one of the
// negative and key codes). Notes the wait as "button" for the player.
int32_t buttonWait(ButtonWaitMode mode);

// The b-commands' wait: the result name ("S3", "LCLICK", "TIMEOUT", "F5", ...)
// and in `number` the button's sprite number after "S", else -1.
std::string bExecWait(int32_t& number);

// Draws the number and bar displays over r of the target (for the composition).
void drawButtonDisplays(Surface& target, const ClipRect& r);
// The displays as the screen composition draws them.
class ButtonDisplays final : public ScreenOverlays {
public:
    void drawBarsAndNumbers(Surface& target, const ClipRect& r) override { drawButtonDisplays(target, r); }
};

// Redraws the last clicked text button in the link colour.
void eraseLastTextButton();

// Copies the current page text with a line end to the clipboard (Shift+C).
void copyPageTextToClipboard();


// Every button command, blt, tal, usewheel and useescspc.
std::span<const CommandRow> buttonCommandRows();
