// The media libraries behind the movie decoder, loaded by its first open.
#pragma once

namespace plat {

// Unloads them when no decoder holds them (the sdl backend, in a quiet wait).
void unloadUnusedMediaLibraries();

}  // namespace plat
