/* A small effect plug-in: its Effect entry records how it was called and
   paints the rectangle of the display picture grey, so that the engine's
   completion copy shows. */
#include <stdint.h>
#include <string.h>

typedef struct {
    int32_t left, top, right, bottom;
} EffectRect;

static int calls;
static EffectRect lastRect;
static char lastParameter[256];
static int32_t lastDuration;
static int sameDisplay;

int32_t Effect(void* windowDC, void* displayDC, void* compositionDC, uint8_t* displayBits,
               uint8_t* compositionBits, const EffectRect* rect, const char* parameter,
               int32_t duration) {
    (void)compositionDC;
    (void)compositionBits;
    ++calls;
    lastRect = *rect;
    strncpy(lastParameter, parameter ? parameter : "", sizeof lastParameter - 1);
    lastDuration = duration;
    sameDisplay = windowDC == displayDC && displayBits != 0;
    if (displayBits) displayBits[0] = 0x80;
    return 0;
}

int effect_calls(void) { return calls; }
const EffectRect* effect_rect(void) { return &lastRect; }
const char* effect_parameter(void) { return lastParameter; }
int32_t effect_duration(void) { return lastDuration; }
int effect_window_is_display(void) { return sameDisplay; }
