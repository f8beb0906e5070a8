// The graphics layer's records in the engine's lifetime groups.
#pragma once

#include "graphics/archive.h"
#include "graphics/drawing.h"
#include "graphics/file_commands.h"
#include "graphics/image_load.h"
#include "graphics/screen.h"
#include "graphics/sprite.h"
#include "graphics/transition.h"
#include "script/script_state.h"

struct GraphicsProcess : ScriptProcess {
    Archives archives;
    // The text pictures of the ":s" tag; the engine installs the text layer's.
    std::unique_ptr<TextPictures> textPictures = std::make_unique<TextPictures>();
    // The layer plug-ins behind "*n" sprites; silent until a plug-in part provides them.
    std::unique_ptr<LayerPlugins> layerPlugins = std::make_unique<LayerPlugins>();
    // The bar and number displays the composition draws; the engine installs
    // the buttons' ones.
    std::unique_ptr<ScreenOverlays> overlays = std::make_unique<ScreenOverlays>();
};

struct GraphicsSession : ScriptSession {
    ImageLoading imageLoading;
    ScreenSurfaces screen;
    ScreenLayers layers;
    TransitionSettings transitionSettings;
    TransitionScratch transitionScratch;
    DrawingState drawing;
    SpriteTable sprites;
    CsvFile csv;
};

struct GraphicsRun : ScriptRun {
    Scene scene;
    WindowLayer windowLayer;
};

inline GraphicsProcess& graphicsProcess() { return static_cast<GraphicsProcess&>(scriptProcess()); }
inline GraphicsSession& graphicsSession() { return static_cast<GraphicsSession&>(scriptSession()); }
inline GraphicsRun& graphicsRun() { return static_cast<GraphicsRun&>(scriptRun()); }
