// The player's display choices, remembered in the configuration folder
// (display.ini: "scale=N", 0 meaning fit the desktop; "smooth=1" for linear
// filtering).
#pragma once

namespace plat {

// The remembered scale; `fallback` when nothing valid is stored.
int loadScaleChoice(int fallback);
void saveScaleChoice(int scale);
bool loadSmoothChoice();
void saveSmoothChoice(bool smooth);

}  // namespace plat
