// Script commands that choose the archives: ova, ov2, ov3, ovadir, addovadir, arc.
#include <string>

#include "graphics/archive.h"
#include "graphics/graphics_state.h"
#include "script/commands.h"
#include "script/error.h"
#include "script/lexer.h"

namespace {

// Lowers ASCII letters, leaving two-byte characters whole.
void lowerText(std::string& s) {
    for (size_t i = 0; i < s.size(); ++i) {
        // The second byte of a two-byte character can have the same value as an ASCII capital, so
        // the extra step jumps over it; lowering it would turn the character into a different one.
        if (isLeadByte(s[i])) ++i;
        else if (s[i] >= 'A' && s[i] <= 'Z') s[i] = static_cast<char>(s[i] - 'A' + 'a');
    }
}

// Shared by ova, ov2 and ov3. Each call overwrites the prefix, so the last of these commands to
// run decides it for every OVA file.
void useOva(int prefix) {
    graphicsProcess().archives.ovaInUse = true;
    graphicsProcess().archives.ovaPrefix = prefix;
}

void cmdOva() { useOva(0); }
void cmdOv2() { useOva(1); }
void cmdOv3() { useOva(2); }

void cmdOvadir() {
    std::string folder;
    readString(folder);
    // The length is counted in bytes and before a trailing '\' is dropped, so that '\' counts
    // towards the 255 allowed.
    if (folder.size() > kMaxArchiveFolderLength) scriptError("错误", "目录太长。");
    if (!folder.empty() && folder.back() == '\\') folder.pop_back();
    graphicsProcess().archives.ovaFolder = folder;
}

void cmdAddovadir() {
    std::string folder;
    readString(folder);
    if (folder.size() > kMaxArchiveFolderLength) scriptError("错误", "数据夹名称过长");
    // An empty string is accepted and replaces an earlier folder.
    graphicsProcess().archives.additionalFolder = folder;
}

void cmdArc() {
    std::string entry;
    readString(entry);
    // Lowering comes before the search, so entries that differ only in ASCII case count as the
    // same one.
    lowerText(entry);
    // The define block runs again after definereset: a repeated entry is
    // already there and takes no further place.
    for (const std::string& known : graphicsProcess().archives.plugins)
        if (known == entry) return;
    // Tested after the search for repeats, so a known entry is still accepted when the list is
    // full. The 50th entry fits, the 51st is refused.
    if (static_cast<int>(graphicsProcess().archives.plugins.size()) >= kMaxArchivePlugins)
        scriptError("错误", "SPI设定太多。");
    graphicsProcess().archives.plugins.push_back(entry);
}

}  // namespace

std::span<const CommandRow> archiveCommandRows() {
    constexpr CommandGroup B = CommandGroup::Both, D = CommandGroup::DefineOnly;
    static constexpr CommandRow rows[] = {
        {"addovadir", B, "archives", "s", "Sets the additional folder searched for one more arc.ova", cmdAddovadir},
        {"ova", D, "archives", "", "Uses the OVA archives (arc.ova, arc1.ova ...)", cmdOva},
        {"ov2", D, "archives", "", "Uses the OVA archives, each with a 1-byte prefix", cmdOv2},
        {"ov3", D, "archives", "", "Uses the OVA archives, each with a 2-byte prefix", cmdOv3},
        {"ovadir", D, "archives", "s", "Sets the folder that holds the OVA archives", cmdOvadir},
        {"arc", D, "archives", "s", "Registers an archive plug-in as \"dllfile|archivefile\"", cmdArc},
    };
    // The table is static, so the returned span stays valid after the call.
    return rows;
}
