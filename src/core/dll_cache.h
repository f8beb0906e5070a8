// The one table through which every extension shared object is loaded, at most
// once per process (kept across re-initialisations, released with the engine).
#pragma once

#include <string>

struct DllCache {
    static constexpr int kSlots = 256;
    struct Slot {
        std::string name;
        void* handle = nullptr;
    };
    Slot slots[kSlots];
    int used = 0;

    // Address of `entry` in the shared object `name`, loading it on first use;
    // nullptr when it cannot be loaded (remembered) or has no such entry.
    void* getProc(const std::string& name, const std::string& entry);
    // Frees every loaded module and empties the table.
    void reset();
    ~DllCache() { reset(); }
};
