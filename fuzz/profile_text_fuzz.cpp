// libFuzzer target: the profile (INI) reader, the registry store's lookup and
// the command-line splitter on arbitrary bytes. The first line of the input
// holds the section (or key path) and the key (or value name), separated by a
// tab; the rest is the file. Nothing may crash; values keep their limits.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/system.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    const size_t lineEnd = input.find('\n');
    const std::string head = input.substr(0, lineEnd);
    const std::string file = lineEnd == std::string::npos ? std::string() : input.substr(lineEnd + 1);
    const size_t tab = head.find('\t');
    const std::string section = head.substr(0, tab);
    const std::string key = tab == std::string::npos ? std::string() : head.substr(tab + 1);

    if (plat::profileString(file, section, key, "fallback").size() > 255) std::abort();
    std::string value;
    if (plat::registryValueIn(file, section, key, value) && value.size() > plat::kRegistryValueMax) std::abort();
    size_t total = 0;
    for (const std::string& argument : plat::splitCommandLine(input)) total += argument.size();
    if (total > input.size()) std::abort();
    return 0;
}
