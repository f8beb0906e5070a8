#include "app/var_dump.h"

#include <cstdio>

#include "platform/platform.h"
#include "script/variables.h"

bool writeVariableDump(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    for (int n = 0; n < kVariableCount; ++n) {
        if (variables.numVariables[n] != 0) std::fprintf(f, "%%%d=%d\n", n, variables.numVariables[n]);
    }
    for (int n = 0; n < kVariableCount; ++n) {
        if (!variables.strVariables[n].empty()) {
            std::fprintf(f, "$%d=\"%s\"\n", n, plat::gbkToUtf8(variables.strVariables[n]).c_str());
        }
    }
    return std::fclose(f) == 0;
}
