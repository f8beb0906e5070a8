// The authors' debug window: a second window below the game window with a
// read-only text field and the step check box "步实行". Headless: its text
// goes to the trace (kind "debug"); the input script's `debugstep on|off`
// works the check box and `debugclose` its close box.
#pragma once

#include <string>

namespace plat {

// Opens the window (nothing when it is open): its left edge at the game
// window's, its top screenHeight + 40 pixels below the game window's top.
// Empty text, box unchecked. False when it cannot be created.
bool openDebugWindow(int screenHeight);
// Closes it from the engine's side.
void closeDebugWindow();
// False once the player closed it (or before it was opened).
bool debugWindowOpen();
// Replaces the text of its field (GBK).
void setDebugWindowText(const std::string& gbk);
bool debugStepChecked();

}  // namespace plat
