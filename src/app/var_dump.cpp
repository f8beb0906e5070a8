/*
 * Two passes over the variable tables, numbers first and then strings, write only the entries that
 * are not 0 or empty, so a variable missing from a complete dump holds its default.
 */
#include "app/var_dump.h"

#include <cstdio>

#include "platform/platform.h"
#include "script/script_state.h"
#include "script/variables.h"

namespace {

// Backslash, double quote and line ends are escaped so each value stays on its line.
std::string quoted(const std::string& utf8) {
    std::string out = "\"";
    for (char c : utf8) {
        switch (c) {
            case '\\': out += "\\\\"; break;
            case '"': out += "\\\""; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            default: out += c;
        }
    }
    return out + "\"";
}

}  // namespace

bool writeVariableDump(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    for (int n = 0; n < kVariableCount; ++n) {
        if (scriptSession().variables.numVariables[n] != 0) std::fprintf(f, "%%%d=%d\n", n, scriptSession().variables.numVariables[n]);
    }
    for (int n = 0; n < kVariableCount; ++n) {
        if (!scriptSession().variables.strVariables[n].empty()) {
            // Conversion comes before escaping: the second byte of a GBK character can be 0x5C,
            // the backslash, and escaping the raw bytes would break that character.
            std::fprintf(f, "$%d=%s\n", n, quoted(plat::gbkToUtf8(scriptSession().variables.strVariables[n])).c_str());
        }
    }
    return std::fclose(f) == 0;
}
