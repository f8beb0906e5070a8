/*
 * Reads and writes single settings in "key=value" files by going through the whole file each time;
 * nothing is cached between calls. Both public functions find their line with isKeyLine, and
 * saving rebuilds the full text before handing it to replaceFile, so other lines keep their order
 * and wording.
 */
#include "platform/common/player_settings.h"

#include <fstream>
#include <sstream>
#include <vector>

#include "platform/platform.h"

namespace plat {
namespace {

std::vector<std::string> readLines(const std::string& path) {
    std::vector<std::string> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The '=' must follow the key directly, so "scale" does not match "scaleMode=2".
bool isKeyLine(const std::string& line, const std::string& key) {
    return line.size() > key.size() && line.compare(0, key.size(), key) == 0 && line[key.size()] == '=';
}

}  // namespace

std::string settingValue(const std::string& file, const std::string& key, const std::string& fallback) {
    std::string value = fallback;
    // The last of several lines with the same key wins.
    for (const std::string& line : readLines(configFolder() + file))
        if (isKeyLine(line, key)) value = line.substr(key.size() + 1);
    return value;
}

bool saveSetting(const std::string& file, const std::string& key, const std::string& value) {
    const std::string path = configFolder() + file;
    std::ostringstream out;
    bool replaced = false;
    for (const std::string& line : readLines(path)) {
        if (isKeyLine(line, key)) {
            // Further lines with this key are dropped, leaving one value.
            if (replaced) continue;
            out << key << '=' << value << '\n';
            replaced = true;
        } else {
            out << line << '\n';
        }
    }
    if (!replaced) out << key << '=' << value << '\n';
    const std::string text = out.str();
    return replaceFile(path, text.data(), text.size(), false);
}

}  // namespace plat
