// The text-mode save and load menu.
#include <algorithm>
#include <cstdio>

#include "interaction/choice.h"
#include "persist/persist_state.h"
#include "persist/savepoint.h"
#include "platform/platform.h"
#include "text/glyph.h"

namespace {

const char* const kWideDigits[] = {"０", "１", "２", "３", "４", "５", "６", "７", "８", "９"};

// Works for zero and above only, because every character of the decimal text indexes kWideDigits:
// 12 becomes １２.
std::string wideNumber(int n) {
    std::string out;
    for (char c : std::to_string(n)) out += kWideDigits[c - '0'];
    return out;
}

// Digits to full-width digits, blanks to full-width blanks.
std::string widen(const std::string& ascii) {
    std::string out;
    for (size_t i = 0; i < ascii.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(ascii[i]);
        // A byte from 0x81 to 0xFE is copied together with the byte after it, and i++ steps over
        // the pair, so the second byte is not tested as a digit or blank.
        if (c >= 0x81 && c <= 0xFE && i + 1 < ascii.size()) {
            out += ascii.substr(i++, 2);
        } else if (c >= '0' && c <= '9') {
            out += kWideDigits[c - '0'];
        } else if (c == ' ') {
            out += "　";
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

void refreshScreen() {
    // The flag must be set before composing, and the display is copied from the finished
    // composition before it is presented.
    graphicsRun().windowLayer.shown = true;
    composeScreen();
    Surface& d = graphicsSession().screen.display;
    if (d.live()) d.blitFrom(0, 0, coreProcess().screenWidth, coreProcess().screenHeight, &graphicsSession().screen.composition, 0, 0);
    presentDisplay();
}

}  // namespace

std::string saveMenuLine(const std::string& prefix, int n, int count, const plat::FileTime* saved) {
    // A single-digit number gets a blank before it when the menu runs past 9, keeping the columns
    // level: slot 3 of 10 is padded, slot 3 of 9 is not.
    std::string line = prefix + (count > 9 && n < 10 ? std::string("　") : std::string()) + wideNumber(n) + "　";
    if (!saved) return line + "－－－－－－－－－－－－";
    char date[64];
    // %2d pads with a blank that widen turns into a full-width one, so one-digit and two-digit
    // months take equal room.
    std::snprintf(date, sizeof date, "%2d月%2d日%2d時%02d分", saved->month, saved->day, saved->hour, saved->minute);
    return line + widen(date);
}

int32_t saveLoadMenu(bool save, std::string& label) {
    const SaveSettings& s = persistSession().saveSettings;
    const int count = std::clamp(s.slotCount, 0, kSaveMenuMaxSlots);
    std::vector<std::string> lines, labels;
    std::vector<bool> present;
    MenuSelection menu = defaultMenuSelection(textRun().textWindow.pitchX, textRun().textWindow.pitchY);
    for (int n = 1; n <= count; ++n) {
        plat::FileTime t;
        const std::string file = findSaveFile(n);
        // This one result decides the time or dashes, the line's colour and whether the slot can
        // be loaded.
        const bool exists = !file.empty() && plat::fileModified(file, t);
        lines.push_back(saveMenuLine(s.slotPrefix, n, count, exists ? &t : nullptr));
        labels.push_back(s.slotPrefix + wideNumber(n));
        present.push_back(exists);
        menu.itemColours.push_back(exists ? menu.normalColour : interactionSession().choiceState.menuEmptyColour);
    }
    // Each round redraws everything, since picking an empty slot for loading comes back here.
    for (;;) {
        refreshScreen();
        const std::string& title = save ? s.saveTitle : s.loadTitle;
        StringLayout l = menu.layout;
        l.pitchX = menu.pitchX;
        l.pitchY = menu.pitchY;
        l.vertical = false;
        l.menu = true;
        // Half the title's width, counting two bytes to a glyph: 4 bytes at pitch 24 move it 24
        // left of centre.
        const int64_t tx = coreProcess().screenWidth / 2 - int64_t(title.size()) * menu.pitchX / 4;
        const int64_t ty = coreProcess().screenHeight / 2 - int64_t(count / 2 + 2) * menu.pitchY;
        int column = -static_cast<int>(std::max<int64_t>(1, tx)), row = -static_cast<int>(std::max<int64_t>(1, ty));
        drawString(title, column, row, textRun().textWindow.textColour, l);
        const int chosen = selectInMenu(lines, menu);
        // Leaves label untouched.
        if (scriptProcess().executor.quitRequested || chosen < 0 || chosen >= count) return -1;
        if (!save && !present[chosen]) continue;   // an empty slot cannot be loaded
        label = labels[chosen];
        plat::trace("savemenu", {save ? "save" : "load", std::to_string(chosen + 1)});
        return chosen;
    }
}
