// libFuzzer target: a file or label log read, written and read again to the
// same entries.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "fuzz_engine.h"
#include "persist/persistent_files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    enterFuzzEngine();
    NameLog log;
    readLogText(data, size, log);
    if (log.entries.size() > kLogEntryLimit) std::abort();
    const std::string text = writeLogText(log);
    NameLog back;
    readLogText(reinterpret_cast<const uint8_t*>(text.data()), text.size(), back);
    if (back.entries != log.entries) std::abort();
    return 0;
}
