// libFuzzer target: envdata read, written and read again to the same fields.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "fuzz_engine.h"
#include "persist/persistent_files.h"

// Parses arbitrary bytes as an EnvData, aborts if one of its three strings is longer than 255
// bytes, then writes and parses it again and aborts if the font, save folder, auto-mode time or
// music volume changed.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    enterFuzzEngine();
    EnvData e;
    parseEnvData(data, size, e);
    if (e.font.size() > 255 || e.cdDrive.size() > 255 || e.saveFolder.size() > 255) std::abort();
    const std::vector<uint8_t> bytes = writeEnvData(e);
    EnvData back;
    parseEnvData(bytes.data(), bytes.size(), back);
    if (back.font != e.font || back.saveFolder != e.saveFolder || back.autoModeTime != e.autoModeTime ||
        back.musicVolume != e.musicVolume)
        std::abort();
    return 0;
}
