// Process-wide state of the platform layer shared by its parts.
#pragma once

#include <string>

#include "platform/platform.h"

namespace plat {

// Absolute path of the game folder (no trailing '/'); the current folder until init.
std::string gameFolder();
// Whether a folder holds a script: 0.txt, 00.txt, ovscript.dat, ovscript.zat
// or any <number>.txt (any letter case).
bool holdsScript(const std::string& folder);
// The game folder chosen without GAME_DIR: the executable's folder when it holds
// a script, else the current folder.
std::string defaultGameFolder();

// dataFolder for a game folder that is or is not writable.
std::string dataFolderFor(const std::string& game, bool writable);

void removeTempFolder();
std::string instanceLockPath();

extern const char* const kVersion;

}  // namespace plat
