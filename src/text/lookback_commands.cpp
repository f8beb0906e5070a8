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

void cmdLookbackOn() { textRun().lookback.recording = true; }
void cmdLookbackOff() { textRun().lookback.recording = false; }
void cmdLookbackFlush() { clearLookback(); }

// A maximum below 0 keeps no page, like 0.
void cmdMaxKaisouPage() { textSession().lookbackViewer.maxPages = std::max(readNumber(), 0); }

void cmdLookbackColor() { textSession().lookbackViewer.colour = readColour(); }

// up hovered, up normal, down hovered, down normal.
void cmdLookbackButton() {
    LookbackViewer& v = textSession().lookbackViewer;
    const int order[kLookbackButtonCount] = {UpHovered, UpNormal, DownHovered, DownNormal};
    for (int i = 0; i < kLookbackButtonCount; ++i) {
        if (i > 0) expectComma();
        readString(v.buttonNames[order[i]]);
    }
    v.buttonsLoaded = false;
    loadLookbackButtons();
}

void cmdLookbackSp() {
    textSession().lookbackViewer.sprites[0] = readNumber();
    expectComma();
    textSession().lookbackViewer.sprites[1] = readNumber();
}

}  // namespace

void registerLookbackCommands() {
    registerCommand("lookbackon", CommandGroup::RunOnly, cmdLookbackOn);
    registerCommand("lookbackoff", CommandGroup::RunOnly, cmdLookbackOff);
    registerCommand("lookbackflush", CommandGroup::RunOnly, cmdLookbackFlush);
    registerCommand("maxkaisoupage", CommandGroup::DefineOnly, cmdMaxKaisouPage);
    registerCommand("lookbackcolor", CommandGroup::DefineOnly, cmdLookbackColor);
    registerCommand("lookbackbutton", CommandGroup::DefineOnly, cmdLookbackButton);
    registerCommand("lookbacksp", CommandGroup::DefineOnly, cmdLookbackSp);
}
