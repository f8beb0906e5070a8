// What typing produces, shared by both backends' keyboard handling.
#pragma once

#include <string>
#include <vector>

namespace plat {

// The characters of GBK text (a byte 0x81-0xFE starts a two-byte character).
std::vector<std::string> gbkCharacters(const std::string& gbk);
// The character a key press types as a window's character message would carry
// it: CR, BS, TAB, ESC for those keys; with `printable`, also the printable
// ASCII keys (shift gives capitals). Nothing while Ctrl or Alt is held.
std::string typedCharacter(int key, unsigned mod, bool printable);

}  // namespace plat
