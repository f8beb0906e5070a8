// The player's window scale, remembered in the configuration folder
// (display.ini, "scale=N"; 0 means fit the desktop).
#pragma once

namespace plat {

// The remembered scale; `fallback` when nothing valid is stored.
int loadScaleChoice(int fallback);
void saveScaleChoice(int scale);

}  // namespace plat
