// The authors' archive tool: archives it creates are read by the engine, and
// list, test and extract give back what went in.
#include "archive_support.h"

#include "graphics/graphics_state.h"
#include "graphics/surface.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Runs the real archive tool as a child process on a small source tree, then reads its archives
// back through the engine in the test process. SetUp fills files_ with the expected contents and
// writes the same bytes below src, so a test compares results with file(). run() leaves the tool's
// output in out_, which the assertions print on failure. Before the engine reads another archive,
// a test resets the process-wide archive state, runs the statement that selects the archive kind
// and calls openArchives.
class Tool : public ArchiveTest {
protected:
    void SetUp() override {
        ArchiveTest::SetUp();
        tool_ = std::string(ORVANE_BINARY_DIR) + "/orvarc";
        ASSERT_TRUE(fs::exists(tool_)) << "build the orvarc target first";
        src_ = game_ + "/src";
        // The fixed seed gives the same noise on every run. Random bytes hardly compress, so
        // storing them is expected to be the smallest coding.
        std::mt19937 rng(1);
        std::vector<uint8_t> noise(5000);
        for (auto& b : noise) b = static_cast<uint8_t>(rng());
        std::string text;
        // Nine different lines repeated over 200 rows give LZSS plenty of matches.
        for (int i = 0; i < 200; ++i) text += "line " + std::to_string(i % 9) + "\n";
        files_ = {{"bg/Room.bmp", bmpFile(40, 30)}, {"bg/pal.bmp", paletteBmp()},
                  {"se/noise.wav", noise}, {"text.txt", bytes(text)}};
        for (auto& [name, data] : files_) write("src/" + name, data);
    }

    // Runs the tool in the game folder; returns its exit status, output in out_.
    int run(const std::string& args) {
        const std::string log = game_ + "/tool.log", rc = game_ + "/tool.rc";
        // The tool's exit status goes to a file through echo, so the status of std::system only
        // tells whether the shell part worked. A failed cd gives -1, which differs from a tool
        // that ran and reported an error.
        const std::string cmd = "cd '" + game_ + "' && { '" + tool_ + "' " + args + " > '" + log +
                                "' 2>&1; echo $? > '" + rc + "'; }";
        if (std::system(cmd.c_str()) != 0) return -1;
        auto raw = readAll(log);
        out_.assign(raw.begin(), raw.end());
        auto code = readAll(rc);
        // The tool is another process and may have created or replaced files that plat has cached.
        plat::invalidateFileCache();
        return code.empty() ? -1 : std::atoi(std::string(code.begin(), code.end()).c_str());
    }

    // An 8-bit BMP of 4 x 2 pixels with a two-colour palette.
    static std::vector<uint8_t> paletteBmp() {
        std::vector<uint8_t> f = {'B', 'M'};
        auto put32 = [&](uint32_t v) { for (int i = 0; i < 4; ++i) f.push_back(static_cast<uint8_t>(v >> (8 * i))); };
        auto put16 = [&](uint16_t v) { f.push_back(v & 255); f.push_back(v >> 8); };
        // File size 70 (54 bytes of headers, 8 of palette, 8 of pixels), with the pixels starting
        // at 62. A row is 4 pixels of one byte, already a multiple of four, so it needs no
        // padding.
        put32(54 + 8 + 8); put32(0); put32(54 + 8);
        put32(40); put32(4); put32(2); put16(1); put16(8);
        put32(0); put32(8); put32(0); put32(0); put32(2); put32(0);
        // Palette entries are blue, green, red and a zero: index 0 is red, index 1 is blue.
        for (uint8_t c : {0, 0, 255, 0, 255, 0, 0, 0}) f.push_back(c);
        for (uint8_t c : {0, 1, 0, 1, 1, 0, 1, 0}) f.push_back(c);
        return f;
    }

    const std::vector<uint8_t>& file(const std::string& name) {
        for (auto& f : files_)
            if (f.first == name) return f.second;
        // Static, so that the reference returned for an unknown name stays valid.
        static std::vector<uint8_t> none;
        return none;
    }

    std::string tool_, src_, out_;
    std::vector<std::pair<std::string, std::vector<uint8_t>>> files_;
};

TEST_F(Tool, OvaArchivesAreReadByTheEngine) {
    for (int prefix : {0, 1, 2}) {
        // Drops the archives opened for the previous prefix, so the index is built from the
        // archive about to be created.
        graphicsProcess().archives = Archives{};
        ASSERT_EQ(run("create -p " + std::to_string(prefix) + " -C src arc.ova bg se text.txt"), 0) << out_;
        runStatements(prefix == 0 ? "ova" : prefix == 1 ? "ov2" : "ov3");
        openArchives();
        // The folder arguments are expanded: two files from bg, one from se, and text.txt.
        ASSERT_EQ(graphicsProcess().archives.ovaIndex.size(), 4u);
        OvaFound e;
        // The smallest coding of each: SPB for the 24-bit picture, LZSS for
        // text, stored for noise; a palette picture is never SPB-coded.
        ASSERT_TRUE(findInOva("BG/room.bmp", e));
        EXPECT_EQ(e.kind, OvaSpb);
        std::vector<uint8_t> out;
        ASSERT_TRUE(readOvaEntry(e, out));
        // readOvaEntry hands back an SPB entry still coded, so the picture is decoded here. Its
        // BMP can be compared byte for byte because bmpFile built the source with the same
        // pictureToBmp.
        SpbPicture pic;
        ASSERT_TRUE(decodeSpb(out.data(), out.size(), pic));
        EXPECT_EQ(pictureToBmp(pic), file("bg/Room.bmp"));
        // Lookup accepts either separator and ignores case: BG/room.bmp above found the member
        // made from bg/Room.bmp.
        ASSERT_TRUE(findInOva("bg\\pal.bmp", e));
        EXPECT_NE(e.kind, OvaSpb);
        for (const char* name : {"bg/pal.bmp", "se/noise.wav", "text.txt"}) {
            ASSERT_TRUE(findInOva(name, e)) << name;
            ASSERT_TRUE(readOvaEntry(e, out));
            EXPECT_EQ(out, file(name)) << name;
        }
        ASSERT_TRUE(findInOva("text.txt", e));
        EXPECT_EQ(e.kind, OvaLzss);
        ASSERT_TRUE(findInOva("se/noise.wav", e));
        EXPECT_EQ(e.kind, OvaStored);

        // list finds the prefix by itself; test decodes every entry.
        ASSERT_EQ(run("list arc.ova"), 0) << out_;
        EXPECT_NE(out_.find("prefix " + std::to_string(prefix)), std::string::npos) << out_;
        EXPECT_NE(out_.find("bg\\room.bmp"), std::string::npos) << out_;
        ASSERT_EQ(run("test arc.ova"), 0) << out_;
        EXPECT_NE(out_.find("4 entries, 0 damaged"), std::string::npos) << out_;
    }
}

TEST_F(Tool, MethodsCanBeChosen) {
    // Stored applies even to text.txt, which the default choice would code with LZSS.
    ASSERT_EQ(run("create -m stored -C src arc.ova bg text.txt"), 0) << out_;
    runStatements("ova");
    openArchives();
    for (auto& [name, entry] : graphicsProcess().archives.ovaIndex) EXPECT_EQ(entry.kind, OvaStored) << name;
    graphicsProcess().archives = Archives{};
    ASSERT_EQ(run("create --no-spb -C src arc.ova bg/Room.bmp"), 0) << out_;
    runStatements("ova");
    openArchives();
    // Index keys are lower case with backslashes, so at() needs this spelling. Only SPB is ruled
    // out; the tool may still choose between the other codings.
    EXPECT_NE(graphicsProcess().archives.ovaIndex.at("bg\\room.bmp").kind, OvaSpb);
    // -m spb codes every picture, a palette one too (as 24 bits).
    graphicsProcess().archives = Archives{};
    ASSERT_EQ(run("create -m spb -C src arc.ova bg text.txt"), 0) << out_;
    runStatements("ova");
    openArchives();
    EXPECT_EQ(graphicsProcess().archives.ovaIndex.at("bg\\pal.bmp").kind, OvaSpb);
    // A file that is not a picture gets another coding under -m spb, and the command still
    // succeeds.
    EXPECT_NE(graphicsProcess().archives.ovaIndex.at("text.txt").kind, OvaSpb);
}

TEST_F(Tool, ExtractGivesBackTheFiles) {
    ASSERT_EQ(run("create -p 1 -C src arc.ova bg se text.txt"), 0) << out_;
    ASSERT_EQ(run("extract -o out arc.ova"), 0) << out_;
    for (auto& [name, data] : files_) {
        std::string lowered = name;
        // The unsigned char cast matters because tolower is undefined for negative char values
        // other than EOF.
        for (char& c : lowered) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        // Extraction writes lower-case names and turns SPB entries back into BMP files, so
        // bg/Room.bmp returns as bg/room.bmp with its original bytes.
        EXPECT_EQ(readAll(game_ + "/out/" + lowered), data) << name;
    }
    // The single quotes keep the shell from eating the backslash. The selected name matches
    // without regard to case, and its folder is recreated below the output folder.
    ASSERT_EQ(run("extract -o one arc.ova 'SE\\NOISE.WAV'"), 0) << out_;
    EXPECT_EQ(readAll(game_ + "/one/se/noise.wav"), file("se/noise.wav"));
    EXPECT_FALSE(fs::exists(game_ + "/one/text.txt"));
    EXPECT_NE(run("extract -o one arc.ova none.txt"), 0);
}

TEST_F(Tool, Ov2AndPlainArchives) {
    ASSERT_EQ(run("create -C src 00.ov2 bg"), 0) << out_;
    ASSERT_EQ(run("create -C src voices.dat se text.txt"), 0) << out_;
    // No statement comes first here, unlike the .ova tests: openArchives finds 00.ov2 on its own.
    openArchives();
    Ov2Found v;
    ASSERT_TRUE(findInOv2("bg/room.bmp", v));
    std::vector<uint8_t> out;
    // The bytes at the found position equal the source file, so this member lies in the .ov2
    // archive uncoded.
    ASSERT_TRUE(readArchiveBytes(v.archivePath, v.position, v.size, out));
    EXPECT_EQ(out, file("bg/Room.bmp"));
    graphicsProcess().archives.ov2InUse = false;   // extraction is refused while .ov2 is in use
    runStatements("arc \"orvunarc.dll|voices.dat\"");
    // extractToTemp replaces name with the path of the extracted copy, which is why readAll can
    // open it directly.
    std::string name = "se/noise.wav";
    ASSERT_TRUE(extractToTemp(name));
    EXPECT_EQ(readAll(name), file("se/noise.wav"));
    ASSERT_EQ(run("test 00.ov2"), 0) << out_;
    ASSERT_EQ(run("extract -t plain -o x voices.dat text.txt"), 0) << out_;
    EXPECT_EQ(readAll(game_ + "/x/text.txt"), file("text.txt"));
}

TEST_F(Tool, BadInput) {
    // A damaged archive fails its test.
    ASSERT_EQ(run("create -m lzss -C src arc.ova text.txt se"), 0) << out_;
    auto archive = readAll(game_ + "/arc.ova");
    archive.resize(archive.size() - 100);
    write("cut.ova", archive);
    // The prefix is passed explicitly, so the result does not depend on detecting it in a cut
    // file.
    EXPECT_NE(run("test -p 0 cut.ova"), 0) << out_;
    EXPECT_NE(out_.find("damaged"), std::string::npos) << out_;
    // Names that would leave the output folder are refused.
    write("evil.dat", buildPlainArchive({member("..\\evil.txt", bytes("x")), member("ok.txt", bytes("y"))}));
    // From sub, the first member would land in the game folder, where the next check looks. The
    // refusal makes the exit status nonzero, yet ok.txt is still extracted.
    EXPECT_NE(run("extract -o sub evil.dat"), 0);
    EXPECT_FALSE(fs::exists(game_ + "/evil.txt"));
    EXPECT_EQ(readAll(game_ + "/sub/ok.txt"), bytes("y"));
    EXPECT_NE(run("create arc.ova ../outside"), 0);
    EXPECT_NE(run("create -m spb -C src arc.ova missing.bmp"), 0);
    EXPECT_EQ(run("--help"), 0);
    EXPECT_NE(run("frobnicate x"), 0);
}

}  // namespace

namespace {

TEST_F(Tool, LooseSpbPicturesLoadLikeTheirBmp) {
    ASSERT_EQ(run("spb src/bg/Room.bmp room.spb"), 0) << out_;
    Picture fromSpb, fromBmp;
    Picture::load(fromSpb, "room.spb");
    Picture::load(fromBmp, "src/bg/Room.bmp");
    ASSERT_TRUE(fromSpb.live());
    ASSERT_EQ(fromSpb.width(), fromBmp.width());
    ASSERT_EQ(fromSpb.height(), fromBmp.height());
    // Compares width times 3 bytes a row, which leaves out any padding after the pixels.
    for (int y = 0; y < fromBmp.height(); ++y)
        ASSERT_EQ(std::memcmp(fromSpb.surface.row(y), fromBmp.surface.row(y), static_cast<size_t>(fromBmp.width()) * 3), 0) << "row " << y;
    // The spb command fails for input that is not a picture, and also when the output name is left
    // out.
    EXPECT_NE(run("spb src/text.txt bad.spb"), 0);
    EXPECT_NE(run("spb src/bg/Room.bmp"), 0);
}

}  // namespace
