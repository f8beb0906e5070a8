/*
 * Finds a module by linear search over the filled slots and loads it on a miss; addresses are not
 * cached, only handles.
 */
#include "core/dll_cache.h"

#include "platform/platform.h"

void* DllCache::getProc(const std::string& name, const std::string& entry) {
    for (int i = 0; i < used; ++i) {
        if (slots[i].name == name) {
            return slots[i].handle ? plat::findSymbol(slots[i].handle, entry) : nullptr;
        }
    }
    // With all 256 slots taken a new name gives nullptr, while names already in the table still
    // resolve.
    if (used == kSlots) return nullptr;
    Slot& slot = slots[used++];
    slot.name = name;
    slot.handle = plat::loadLibrary(name);  // a failure is remembered as a null handle
    return slot.handle ? plat::findSymbol(slot.handle, entry) : nullptr;
}

void DllCache::reset() {
    for (int i = 0; i < used; ++i) {
        if (slots[i].handle) plat::freeLibrary(slots[i].handle);
        slots[i] = Slot{};
    }
    used = 0;
}
