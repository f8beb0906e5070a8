// libFuzzer target: the script checker on arbitrary script text. Every input
// is walked to its end (or refused by the loader's header check) without a
// crash, and every finding names a line of the script.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "app/tools/script_check.h"
#include "core/engine_exit.h"
#include "fuzz_engine.h"
#include "script/source.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    enterFuzzEngine();
    std::string text(reinterpret_cast<const char*>(data), size);
    try {
        loadScriptFromText(text);
        CheckReport report = checkLoadedScript(CheckOptions{false});
        for (const CheckFinding& f : report.findings)
            if (f.line < 1 || f.file.empty()) std::abort();
    } catch (const EngineExit&) {
    }
    return 0;
}
