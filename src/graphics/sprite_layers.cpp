// The sprite layers before the sprite tables exist: no sprite to draw.
#include "graphics/sprite_layers.h"

void drawSpriteRange(Surface&, const ClipRect&, int, int) {}
void drawSecondSprites(Surface&, const ClipRect&) {}
bool allSpritesHidden() { return false; }
bool spriteCoversScreen(int) { return false; }
