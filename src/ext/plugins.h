// Native plug-ins: the functions the engine exports to them (C linkage, from
// the executable), exec_dll, the 32 layer plug-ins drawn by "*n" sprites and
// the sound-press table. The C interface is include/orvane/plugin.h.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "graphics/sprite.h"
#include "script/command_row.h"

// The layer entries behind "*n" sprites.
class PluginLayers : public LayerPlugins {
public:
    void draw(int layer, Surface& target, const ClipRect& r) override;
    bool tick(int layer, uint32_t now) override;
};

// Initialize of every layer (the define block ended).
void initializePluginLayers();
// Finalize of every layer, once per layer.
void finalizePluginLayers();

// exec_dll, setlayer, layermessage, soundpressplgin.
std::span<const CommandRow> pluginCommandRows();
