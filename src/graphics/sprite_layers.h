// The sprite families as the screen composition sees them. The sprite part
// implements these over its tables; until it does, sprite_layers.cpp serves
// an empty table.
#pragma once

#include "graphics/surface.h"

// Draws plain sprites `from` down to `to` (from >= to) into target, clipped to
// r, each when it has a name, is visible and is outside the hidden range; a
// name starting with '*' hands target's pixels and r to its layer plug-in.
void drawSpriteRange(Surface& target, const ClipRect& r, int from, int to);
// Draws the second-family sprites 255 down to 0 unless all of them are hidden.
void drawSecondSprites(Surface& target, const ClipRect& r);
// Whether all plain sprites are hidden (allsphide).
bool allSpritesHidden();
// Whether a plain sprite numbered `lowest` or above that this refresh draws
// covers the whole screen opaquely (named, visible, not in the hidden range,
// a drawable 24-bit or 8-bit picture in COPY mode with alpha 255, top-left at
// or above and left of (0, 0), reaching the right and bottom edges).
bool spriteCoversScreen(int lowest);
