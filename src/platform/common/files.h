// File helpers shared by the platform layer.
#pragma once

#include <string>

namespace plat {

std::string normaliseSeparators(const std::string& name);
// Resolves `name` component by component (exact, then any letter case, then the
// UTF-8 spelling of a GBK name). With lastMayBeMissing a missing last component
// is kept (in UTF-8) so that the path can be created.
std::string resolvePath(const std::string& name, bool lastMayBeMissing);

// Creates a folder and its parents; true when it exists afterwards.
bool makeFolders(const std::string& path);

}  // namespace plat
