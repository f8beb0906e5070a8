/*
 * Stores the display choices as text settings in one file and checks them when they are read back.
 */
#include "platform/common/display_choice.h"

#include <cstdlib>

#include "platform/common/player_settings.h"

namespace plat {
namespace {
const char* const kFile = "display.ini";
}  // namespace

int loadScaleChoice(int fallback) {
    std::string text = settingValue(kFile, "scale");
    char* end = nullptr;
    long n = std::strtol(text.c_str(), &end, 10);
    // Rejects missing text, trailing characters and values outside 0 to 16: "2x" and "17" both
    // give the fallback.
    if (text.empty() || *end != 0 || n < 0 || n > 16) return fallback;
    return static_cast<int>(n);
}

void saveScaleChoice(int scale) { saveSetting(kFile, "scale", std::to_string(scale)); }

bool loadSmoothChoice() { return settingValue(kFile, "smooth") == "1"; }

void saveSmoothChoice(bool smooth) { saveSetting(kFile, "smooth", smooth ? "1" : "0"); }

}  // namespace plat
