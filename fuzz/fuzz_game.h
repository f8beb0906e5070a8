// Shared by the fuzz targets that read files: a headless platform over an
// empty temporary game folder (the current directory once it is set up), and
// a way to put an input there as a game file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "fuzz_engine.h"
#include "platform/platform.h"

inline char fuzzGameFolder[] = "/tmp/orvane-fuzz-XXXXXX";

// True once the game folder is ready; set up on the first call. The folder
// is removed when the process exits normally.
inline bool enterFuzzGame() {
    static const bool ready = [] {
        char* folder = fuzzGameFolder;
        if (!mkdtemp(folder)) std::abort();
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(fuzzGameFolder, ec);
        });
        plat::Options options;
        options.headless = true;
        options.gameDir = folder;
        std::string error;
        return plat::init(options, error);
    }();
    enterFuzzEngine();
    return ready;
}

// Writes `size` bytes as the game file `name`; false when it cannot be written.
inline bool writeGameFile(const std::string& name, const uint8_t* data, size_t size) {
    std::FILE* f = std::fopen(name.c_str(), "wb");
    if (!f) return false;
    const bool ok = std::fwrite(data, 1, size, f) == size;
    std::fclose(f);
    plat::invalidateFileCache();
    return ok;
}
