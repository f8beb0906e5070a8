// The text layer's records in the engine's lifetime groups.
#pragma once

#include <vector>

#include "graphics/graphics_state.h"
#include "text/glyph.h"
#include "text/glyph_cache.h"
#include "text/lookback.h"
#include "text/text_display.h"
#include "text/text_window.h"

struct TextProcess : GraphicsProcess {
    // Rendered glyph coverage, kept for the process; only grows.
    GlyphCache glyphCache;
    // The waits of the display loop; the engine installs the interaction layer's.
    std::unique_ptr<PlayerWaits> playerWaits = std::make_unique<PlayerWaits>();
};

struct TextSession : GraphicsSession {
    TextFaces textFaces;
    TextDisplay textDisplay;
    GlyphSettings glyphSettings;
    LookbackViewer lookbackViewer;
    // Script offset of each byte of the segment being displayed; empty when
    // the segment has no script source (puttext).
    std::vector<int32_t> segmentSource;
};

struct TextRun : GraphicsRun {
    TextWindow textWindow;
    DisplayState display;
    LookbackStore lookback;
};

inline TextProcess& textProcess() { return static_cast<TextProcess&>(graphicsProcess()); }
inline TextSession& textSession() { return static_cast<TextSession&>(graphicsSession()); }
inline TextRun& textRun() { return static_cast<TextRun&>(graphicsRun()); }
