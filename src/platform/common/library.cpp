// Shared objects in place of the DLLs games name.
#include <dlfcn.h>

#include <cctype>

#include "platform/common/files.h"
#include "platform/platform.h"

namespace plat {
namespace {

std::string lastError;

bool endsWithDll(const std::string& name) {
    if (name.size() < 4) return false;
    std::string tail = name.substr(name.size() - 4);
    for (char& c : tail) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return tail == ".dll";
}

// A name with a folder is taken relative to the game folder (any letter case);
// a bare name is looked for in the game folder first, then by the system.
void* open(const std::string& name) {
    std::string found = findFile(name);
    if (!found.empty()) {
        std::string path = found[0] == '/' ? found : "./" + found;
        if (void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) return handle;
        lastError = ::dlerror();
        return nullptr;
    }
    if (name.find('/') != std::string::npos) {
        lastError = name + ": not found";
        return nullptr;
    }
    if (void* handle = ::dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL)) return handle;
    lastError = ::dlerror();
    return nullptr;
}

}  // namespace

void* loadLibrary(const std::string& name) {
    std::string path = normaliseSeparators(name);
    if (path.empty()) return nullptr;
    if (endsWithDll(path)) {
        if (void* handle = open(path.substr(0, path.size() - 4) + ".so")) return handle;
        std::string soError = lastError;
        if (void* handle = open(path)) return handle;
        lastError = soError + "; " + lastError;
        return nullptr;
    }
    return open(path);
}

void* findSymbol(void* library, const std::string& entry) {
    return library ? ::dlsym(library, entry.c_str()) : nullptr;
}

void freeLibrary(void* library) {
    if (library) ::dlclose(library);
}

const std::string& lastLibraryError() { return lastError; }

}  // namespace plat
