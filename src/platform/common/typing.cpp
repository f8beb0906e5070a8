/*
 * Splits GBK text into single characters and turns key presses into the text they type; both
 * functions keep no state between calls.
 */
#include "platform/common/typing.h"

#include "platform/platform.h"

namespace plat {

std::vector<std::string> gbkCharacters(const std::string& gbk) {
    std::vector<std::string> out;
    for (size_t i = 0; i < gbk.size();) {
        unsigned char c = static_cast<unsigned char>(gbk[i]);
        // A lead byte at the very end has no partner and stands as a one-byte character.
        size_t n = (c >= 0x81 && c <= 0xFE && i + 1 < gbk.size()) ? 2 : 1;
        out.push_back(gbk.substr(i, n));
        i += n;
    }
    return out;
}

std::string typedCharacter(int key, unsigned mod, bool printable) {
    if (mod & (ModControl | ModAlt)) return {};
    switch (key) {
    case KeyReturn: return "\r";
    case KeyBackspace: return "\b";
    case KeyTab: return "\t";
    case KeyEscape: return "\x1b";
    default: break;
    }
    if (!printable || key < 32 || key > 126) return {};
    char c = static_cast<char>(key);
    // Shift changes letters only; other keys give their own code.
    if ((mod & ModShift) && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return std::string(1, c);
}

}  // namespace plat
