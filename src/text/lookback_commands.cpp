// Commands of the lookback: the recording switch and the store, and the
// viewer's settings.
#include <algorithm>
#include <string>

#include "script/commands.h"
#include "script/lexer.h"
#include "text/lookback.h"
#include "text/text_display.h"
#include "text/text_state.h"

namespace {

// appendPageText and storePage test this flag. While it is off no text is collected and no page is
// stored, but stored pages stay and can still be viewed.
void cmdLookbackOn() { textRun().lookback.recording = true; }
void cmdLookbackOff() { textRun().lookback.recording = false; }
// This also empties the page being collected, and it leaves the recording switch as it is.
void cmdLookbackFlush() { clearLookback(); }

// A maximum below 0 keeps no page, like 0.
void cmdMaxKaisouPage() { textSession().lookbackViewer.maxPages = std::max(readNumber(), 0); }

void cmdLookbackColor() { textSession().lookbackViewer.colour = readColour(); }

// up hovered, up normal, down hovered, down normal.
void cmdLookbackButton() {
    LookbackViewer& v = textSession().lookbackViewer;
    // Maps the script's order of names to that of LookbackButton: the first string goes to slot 1,
    // the second to 0, the third to 3 and the fourth to 2.
    const int order[kLookbackButtonCount] = {UpHovered, UpNormal, DownHovered, DownNormal};
    for (int i = 0; i < kLookbackButtonCount; ++i) {
        if (i > 0) expectComma();
        readString(v.buttonNames[order[i]]);
    }
    // The flag has to fall first, since loadLookbackButtons returns at once while it is set.
    v.buttonsLoaded = false;
    loadLookbackButtons();
}

void cmdLookbackSp() {
    // The numbers are stored unchecked; closeViewer passes over one for which plainSprite finds no
    // sprite.
    textSession().lookbackViewer.sprites[0] = readNumber();
    expectComma();
    textSession().lookbackViewer.sprites[1] = readNumber();
}

}  // namespace

std::span<const CommandRow> lookbackCommandRows() {
    constexpr CommandGroup D = CommandGroup::DefineOnly, R = CommandGroup::RunOnly;
    static constexpr CommandRow rows[] = {
        {"lookbackon", R, "lookback", "", "Resumes recording pages into the lookback", cmdLookbackOn},
        {"lookbackoff", R, "lookback", "", "Stops recording pages into the lookback", cmdLookbackOff},
        {"lookbackflush", R, "lookback", "", "Empties the lookback", cmdLookbackFlush},
        {"maxkaisoupage", D, "lookback", "n", "Sets how many pages the lookback keeps", cmdMaxKaisouPage},
        {"lookbackcolor", D, "lookback", "c", "Sets the colour of lookback text", cmdLookbackColor},
        {"lookbackbutton", D, "lookback", "s,s,s,s",
         "Sets the lookback buttons: up hovered, up normal, down hovered, down normal", cmdLookbackButton},
        {"lookbacksp", D, "lookback", "n,n", "Sets the two sprites hidden while the lookback is shown", cmdLookbackSp},
    };
    return rows;
}
