// The player's settings files in the configuration folder: "key=value" lines,
// one setting each; writing one key keeps the others.
#pragma once

#include <string>

namespace plat {

// The value of `key` in configFolder() + file; `fallback` when missing.
std::string settingValue(const std::string& file, const std::string& key, const std::string& fallback = {});
// Sets `key` (replacing its line or adding one). False when it cannot be written.
bool saveSetting(const std::string& file, const std::string& key, const std::string& value);

}  // namespace plat
