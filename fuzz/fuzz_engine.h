// The engine every fuzz target runs against: one for the whole run.
#pragma once

#include <memory>

#include "app/engine.h"

inline void enterFuzzEngine() {
    static std::unique_ptr<Engine> engine = std::make_unique<Engine>();
}
