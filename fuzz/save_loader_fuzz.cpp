// libFuzzer target: a save file taken apart for a script with a given border
// and array size (first two bytes), then its position looked up in a small
// script and its sidecar read (border 200 for a first byte below 0x80). A parsed save holds exactly its section counts.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "fuzz_engine.h"
#include "persist/savepoint.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    enterFuzzEngine();
    if (size < 2) return 0;
    SaveShape shape;
    shape.border = data[0] < 0x80 ? 200 : (data[0] - 0x80) * 32;
    shape.arrayElements = data[1] * 7;
    static const char script[] = "*start\nmov %0,1:mov %1,2\n*next\ntext@\nend\n";
    const int32_t length = sizeof script - 1;
    shape.scriptLength = length;
    SaveData d;
    if (parseSaveFile(data + 2, size - 2, shape, d)) {
        if (d.sprites.size() != 1000 || d.sprites2.size() != 256 || d.numbers.size() != static_cast<size_t>(shape.border) ||
            d.arrayElements.size() != static_cast<size_t>(shape.arrayElements) || d.stack.size() > 1000)
            std::abort();
        const int32_t at = savepointOffset(script, length, d.line, d.colons);
        if (at > length) std::abort();
    }
    SaveSidecar side;
    if (parseSidecar(data, size, side)) {
        static const char script[] = "*a\nx:y\n*b\n\nz\n";
        const int32_t at = relocateBySidecar(script, sizeof script - 1, side, -1);
        if (at > static_cast<int32_t>(sizeof script - 1)) std::abort();
    }
    return 0;
}
