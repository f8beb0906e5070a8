// Member names that point out of a folder ("..", a root, a drive letter):
// neither the engine's extraction to the temporary folder nor
// `orvarc extract` writes anything outside its folder, for each archive kind.
#include "archive_support.h"

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

const std::vector<std::string> kUnsafe = {"..\\evil.txt", "a\\..\\..\\evil.txt", "\\evil.txt", "/evil.txt",
                                          "C:\\evil.txt", "c:evil.txt", "a\\..", "..", "sub\\"};

class UnsafeNames : public ArchiveTest {
protected:
    std::vector<ArchiveMember> members() {
        std::vector<ArchiveMember> out;
        for (const std::string& n : kUnsafe) out.push_back(member(n, bytes("bad")));
        out.push_back(member("ok\\good.txt", bytes("good")));
        return out;
    }

    // Every file below `root`, relative to it.
    static std::vector<std::string> filesBelow(const fs::path& root) {
        std::vector<std::string> out;
        std::error_code ec;
        for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
             it.increment(ec))
            if (!it->is_directory()) out.push_back(fs::relative(it->path(), root).generic_string());
        return out;
    }

    int orvarc(const std::string& args) {
        const std::string rc = game_ + "/rc";
        const std::string cmd = "cd '" + game_ + "/run/here' && { '" + std::string(ORVANE_BINARY_DIR) + "/orvarc' " +
                                args + " > /dev/null 2>&1; echo $? > '" + rc + "'; }";
        if (std::system(cmd.c_str()) != 0) return -1;
        const std::vector<uint8_t> code = readAll(rc);
        return code.empty() ? -1 : std::atoi(std::string(code.begin(), code.end()).c_str());
    }
};

TEST_F(UnsafeNames, OrvarcExtractWritesOnlyTheSafeMemberInsideItsFolder) {
    // The tool runs two folders down, so that ".." and "../.." land in the game folder.
    fs::create_directories(game_ + "/run/here");
    write("run/here/a.ova", buildOva(members(), 0));
    write("run/here/a.ov2", buildOv2(members()));
    write("run/here/a.dat", buildPlainArchive(members()));
    for (const char* archive : {"a.ova", "a.ov2", "a.dat"}) {
        SCOPED_TRACE(archive);
        const std::string out = std::string("out-") + archive;
        EXPECT_EQ(orvarc("extract -o " + out + " " + archive), 1) << "the unsafe names are reported";
        EXPECT_EQ(filesBelow(game_ + "/run/here/" + out), std::vector<std::string>{"ok/good.txt"});
        // Selecting an unsafe name by itself writes nothing either.
        EXPECT_EQ(orvarc(std::string("extract -o sel ") + archive + " '..\\evil.txt'"), 1);
        EXPECT_FALSE(fs::exists(game_ + "/run/here/sel"));
    }
    for (const std::string& f : filesBelow(game_))
        EXPECT_EQ(f.find("evil"), std::string::npos) << f << " was written";
    EXPECT_FALSE(fs::exists("/evil.txt"));
}

TEST_F(UnsafeNames, ExtractionToTheTemporaryFolderStaysInIt) {
    write("arc.ova", buildOva(members(), 0));
    write("data.arc", buildPlainArchive(members()));
    const fs::path temp = fs::path(plat::tempFolder());
    // OVA entries: each one found goes to the temporary folder under its base
    // name; a name whose base name is "." or ".." is not written at all.
    runStatements("ova");
    openArchives();
    for (const std::string& n : kUnsafe) {
        SCOPED_TRACE(n);
        std::string name = n;
        const std::string base = archiveBaseName(n);
        if (base.empty() || base == "..") {
            EXPECT_SCRIPT_ERROR(extractToTemp(name), "错误", "无法打开" + n + "。");
            continue;
        }
        ASSERT_TRUE(extractToTemp(name));
        EXPECT_EQ(name, plat::tempFolder() + base);
        EXPECT_EQ(fs::path(name).parent_path(), temp.parent_path()) << name;
        removeTempFile(name);
    }
    // The built-in reader of the plain format.
    graphicsProcess().archives = Archives{};
    runStatements("arc \"orvunarc.dll|data.arc\"");
    for (const std::string& n : {std::string("a\\.."), std::string("..")}) {
        std::string name = n;
        EXPECT_FALSE(extractToTemp(name)) << n;
    }
    std::string name = "..\\evil.txt";
    ASSERT_TRUE(extractToTemp(name));
    EXPECT_EQ(name, plat::tempFolder() + "evil.txt");
    EXPECT_EQ(readAll(name), bytes("bad"));
    removeTempFile(name);
    EXPECT_EQ(filesBelow(temp), std::vector<std::string>{});
    for (const std::string& f : filesBelow(game_)) EXPECT_EQ(f.find("evil.txt"), std::string::npos) << f;
}

}  // namespace
