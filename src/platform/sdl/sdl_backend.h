// Access to the sdl backend's window for the parts of the platform layer that
// draw over the picture (menu bar, dialogs). Only valid while it is active.
#pragma once

#include <SDL.h>

#include <functional>

namespace plat::sdl {

// Null while the sdl backend is not active or has no window.
SDL_Window* window();
SDL_Renderer* renderer();
// Sees every SDL event first; returning true consumes it (pollEvent then
// reports an event of type None).
void setEventHook(std::function<bool(const SDL_Event&)> hook);
// Drawn after the picture and before the frame is shown.
void setOverlay(std::function<void()> overlay);
// Window pixels kept free above the picture (a menu bar); the window grows by
// that much so that the picture keeps its size.
void setTopInset(int pixels);

}  // namespace plat::sdl
