// libFuzzer target: gloval.sav read into the global variables, written back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "fuzz_engine.h"
#include "persist/persistent_files.h"
#include "script/script_state.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    enterFuzzEngine();
    scriptProcess().firstGlobalVariable = size > 0 ? (data[0] % 16) * 256 : 200;
    readGlobals(data, size);
    const std::vector<uint8_t> again = writeGlobals();
    if (again.size() > size + 5 * 4096) std::abort();
    return 0;
}
