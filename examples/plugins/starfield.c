/* A layer plug-in: a field of stars drifting to the left.
 *
 *   setlayer 0,40,"starfield.dll/80"   ; 80 stars, moved every 40 ms
 *   lsp 30,"*0"                        ; the stars are drawn where sprite 30 stands in the sprite order
 */
#include <orvane/plugin.h>

#include <stdlib.h>

/* Keeps up to MAX_STARS stars in static arrays and draws each as one grey pixel. Initialize() has
   to run first: it sets the count, positions and speeds that Timer() moves and Draw() reads, and
   Finalize() empties the field by zeroing the count. */
#define MAX_STARS 512

static int starCount;
static int width, height;
static int starX[MAX_STARS], starY[MAX_STARS], speed[MAX_STARS];
static unsigned seed = 12345;

/* `range` must be above 0, as it is the divisor. The fixed start seed gives the same field on each
   load. */
static int nextRandom(int range) {
    seed = seed * 1103515245u + 12345u;
    return (int)((seed >> 16) % (unsigned)range);
}

void Initialize(const char* parameters) {
    starCount = atoi(parameters);
    if (starCount <= 0) starCount = 60;
    if (starCount > MAX_STARS) starCount = MAX_STARS;
    OrvGetWindowSize(&width, &height);
    for (int i = 0; i < starCount; ++i) {
        starX[i] = nextRandom(width);
        starY[i] = nextRandom(height);
        speed[i] = 1 + nextRandom(4);
    }
}

void Finalize(void) { starCount = 0; }

void Draw(OrvSurface* target, const OrvRect* clip) {
    for (int i = 0; i < starCount; ++i) {
        int x = starX[i], y = starY[i];
        if (x < clip->left || x > clip->right || y < clip->top || y > clip->bottom) continue;
        if (x >= target->width || y >= target->height) continue;
        /* Rows are stored bottom-up, so y = 0 lies in the last row, at three bytes per pixel. */
        uint8_t* pixel = target->bits + (size_t)target->stride * (target->height - 1 - y) + (size_t)x * 3;
        /* Speeds run from 1 to 4, giving levels 138 to 252: faster stars are brighter and the
           value still fits a byte. */
        uint8_t level = (uint8_t)(100 + speed[i] * 38);
        pixel[0] = pixel[1] = pixel[2] = level;
    }
}

int Timer(int interval) {
    (void)interval;
    for (int i = 0; i < starCount; ++i) {
        starX[i] -= speed[i];
        if (starX[i] < 0) {
            starX[i] = width - 1;
            starY[i] = nextRandom(height);
        }
    }
    return 1;
}

int Message(const char* message, int* returnCode, char* returnString) {
    (void)returnString;
    if (message[0] == 'c') *returnCode = starCount;
    return 0;
}
