// Movies made by the tests: AVI files of uncompressed frames whose colour
// counts the frame, written with the engine's own recorder.
#pragma once

#include <cstdint>
#include <string>

// Frame k of a counter movie: blue 10 k, green 200, red 250 - 10 k, with k
// white marks of 2 x 4 pixels along the top row.
uint32_t counterColour(int k);   // 0xRRGGBB
// An AVI of `frames` frames of w x h at `fps`, as file bytes.
std::string counterMovie(int w, int h, int frames, int fps);
