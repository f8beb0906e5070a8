// The lookback viewer: stored pages of text shown again one at a time in the
// text window, with buttons, the wheel and keys to page through them. The
// page store itself (LookbackStore, storePage, lookbackPage) lives with the
// text display (text/text_display.h).
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "graphics/picture.h"
#include "script/command_row.h"

// The four button pictures.
enum LookbackButton : int { UpNormal = 0, UpHovered = 1, DownNormal = 2, DownHovered = 3 };
constexpr int kLookbackButtonCount = 4;
extern const char* const kDefaultLookbackButtonNames[kLookbackButtonCount];

// Repeat interval of a held paging key.
constexpr uint32_t kLookbackKeyRepeat = 125;

struct LookbackViewer {
    int32_t colour = 0xFFFF40;                          // lookbackcolor, 0xRRGGBB
    std::string buttonNames[kLookbackButtonCount] = {   // lookbackbutton
        kDefaultLookbackButtonNames[0], kDefaultLookbackButtonNames[1], kDefaultLookbackButtonNames[2],
        kDefaultLookbackButtonNames[3]};
    Picture buttons[kLookbackButtonCount];
    bool buttonsLoaded = false;
    int32_t sprites[2] = {-1, -1};                      // lookbacksp; -1: none
    int32_t maxPages = 16;                              // maxkaisoupage: pages kept

    // The viewer's scratch pictures: the display before it opened, the shown
    // page before its buttons were drawn, the composition while the window
    // look is drawn.
    Surface savedDisplay;
    Surface pagePicture;
    Surface savedComposition;

};


// Loads the button pictures from their names when they are not loaded yet.
// The default pictures are loaded tolerantly: a missing one becomes blank.
void loadLookbackButtons();

// Draws stored page n (1 the newest) onto the display as the viewer shows it:
// the window look, the page text in the lookback colour with its ruby, the
// up button when an older page is held and the down button when n > 1 (in
// their hovered pictures when the flags say so). The composition is left as
// it was. False when the store does not hold page n.
bool drawLookbackPage(int32_t n, bool upHovered = false, bool downHovered = false);

// The viewer: pages through the store until the player leaves, then restores
// the screen. False (after the empty-lookback sound) when no page is stored.
bool runLookbackViewer();


// lookbackon, lookbackoff, lookbackflush, maxkaisoupage, lookbacksp,
// lookbackbutton, lookbackcolor.
std::span<const CommandRow> lookbackCommandRows();
