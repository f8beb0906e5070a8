#include "platform/common/display_choice.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/platform.h"

namespace plat {
namespace {
std::string choiceFile() { return configFolder() + "display.ini"; }
}  // namespace

int loadScaleChoice(int fallback) {
    std::FILE* f = std::fopen(choiceFile().c_str(), "r");
    if (!f) return fallback;
    int scale = fallback;
    char line[64];
    while (std::fgets(line, sizeof line, f)) {
        if (std::strncmp(line, "scale=", 6) != 0) continue;
        char* end = nullptr;
        long n = std::strtol(line + 6, &end, 10);
        if (end != line + 6 && n >= 0 && n <= 16) scale = static_cast<int>(n);
    }
    std::fclose(f);
    return scale;
}

void saveScaleChoice(int scale) {
    std::FILE* f = std::fopen(choiceFile().c_str(), "w");
    if (!f) return;
    std::fprintf(f, "scale=%d\n", scale);
    std::fclose(f);
}

}  // namespace plat
