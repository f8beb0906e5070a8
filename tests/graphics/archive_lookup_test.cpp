// Finding and reading entries of OVA and .ov2 archives, the indexes, the
// general media lookup and the archive commands.
#include "archive_support.h"

#include <random>
#include <string>
#include <vector>

#include "graphics/graphics_state.h"
#include "graphics/lzss.h"

namespace {

using Lookup = ArchiveTest;

// Both ways of searching OVA archives: the scan used before the index is
// built (define phase) and the index.
enum class Search { Scan, Index };
// For the scan there is nothing to do. Loops over both ways must take Scan first, because an index
// that has been built stays in use until the archives are reset.
void prepare(Search s) {
    if (s == Search::Index) openArchives();
}

// Each kind is read both ways. The archives are reset in every round, so the scan round cannot
// profit from an index and the index round starts afresh.
TEST_F(Lookup, EachOvaKindIsFoundAndRead) {
    const auto text = bytes(std::string(3000, 'a') + "tail");
    const auto bmp = ArchiveTest::bmpFile(21, 13);
    write("arc.ova", buildOva({member("plain.txt", bytes("stored bytes")),
                               member("long.txt", text, PackMethod::Lzss),
                               member("pic.bmp", bmp, PackMethod::Spb)},
                              0));
    for (Search s : {Search::Scan, Search::Index}) {
        graphicsProcess().archives = Archives{};
        runStatements("ova");
        prepare(s);
        OvaFound e;
        ASSERT_TRUE(findInOva("plain.txt", e));
        EXPECT_EQ(e.archivePath, "arc.ova");
        EXPECT_EQ(e.kind, OvaStored);
        std::vector<uint8_t> out;
        ASSERT_TRUE(readOvaEntry(e, out));
        EXPECT_EQ(out, bytes("stored bytes"));

        ASSERT_TRUE(findInOva("long.txt", e));
        EXPECT_EQ(e.kind, OvaLzss);
        EXPECT_EQ(e.unpackedSize, text.size());
        // The text is 3004 bytes, so fewer than 375 may be stored. This shows that the entry
        // really is packed and that storedSize is not just the unpacked size.
        EXPECT_LT(e.storedSize, text.size() / 8);
        ASSERT_TRUE(readOvaEntry(e, out));
        EXPECT_EQ(out, text);

        ASSERT_TRUE(findInOva("pic.bmp", e));
        EXPECT_EQ(e.kind, OvaSpb);
        ASSERT_TRUE(readOvaEntry(e, out));
        SpbPicture pic, expected;
        std::string error;
        // readOvaEntry hands Spb data over still packed, unlike Lzss data, so the test decodes it
        // and compares pixels instead of file bytes.
        ASSERT_TRUE(decodeSpb(out.data(), out.size(), pic));
        ASSERT_TRUE(bmpToPicture(bmp.data(), bmp.size(), expected, error));
        EXPECT_EQ(pic.bits, expected.bits);

        EXPECT_FALSE(findInOva("missing.txt", e));
    }
}

// An arc.ova in the folder is not enough: without the ova command openArchives builds no index and
// the scan looks at nothing.
TEST_F(Lookup, NothingIsFoundUntilOvaIsInUse) {
    write("arc.ova", buildOva({member("a.txt", bytes("x"))}, 0));
    OvaFound e;
    EXPECT_FALSE(findInOva("a.txt", e));
    openArchives();
    EXPECT_FALSE(graphicsProcess().archives.ovaIndexBuilt);
    EXPECT_FALSE(findInOva("a.txt", e));
}

// The three commands expect 0, 1 or 2 extra bytes at the front of the archive, and all positions
// have to move with them. The contents are read as well, since a wrong position could still be off
// by a consistent amount.
TEST_F(Lookup, PrefixCommandsShiftEveryPosition) {
    struct Case {
        const char* command;
        int prefix;
    };
    uint64_t base = 0;
    for (Case c : {Case{"ova", 0}, Case{"ov2", 1}, Case{"ov3", 2}}) {
        graphicsProcess().archives = Archives{};
        write("arc.ova", buildOva({member("a.txt", bytes("first")), member("b.txt", bytes("second"))}, c.prefix));
        runStatements(c.command);
        EXPECT_EQ(graphicsProcess().archives.ovaPrefix, c.prefix);
        for (Search s : {Search::Scan, Search::Index}) {
            prepare(s);
            OvaFound e;
            ASSERT_TRUE(findInOva("b.txt", e)) << c.command;
            // The case without a prefix comes first in the list and sets the reference for the
            // other two: with ov3, b.txt must lie at base + 2.
            if (c.prefix == 0) base = e.position;
            EXPECT_EQ(e.position, base + c.prefix) << c.command;
            std::vector<uint8_t> out;
            ASSERT_TRUE(readOvaEntry(e, out));
            EXPECT_EQ(out, bytes("second")) << c.command;
        }
    }
}

TEST_F(Lookup, NamesMatchWithEitherSeparatorAndAnyCase) {
    write("arc.ova", buildOva({member("bg\\a.bmp", bytes("A")), member("SE/Door.WAV", bytes("B"))}, 0));
    runStatements("ova");
    for (Search s : {Search::Scan, Search::Index}) {
        prepare(s);
        OvaFound e;
        for (const char* name : {"bg/a.bmp", "BG\\A.BMP", "bg\\a.bmp", "se\\door.wav", "Se/DOOR.wav"})
            EXPECT_TRUE(findInOva(name, e)) << name;
        // Separators are interchangeable but not ignored.
        EXPECT_FALSE(findInOva("bga.bmp", e));
    }
    // Second bytes of two-byte characters are not letters: 0x81 0x41 and
    // 0x81 0x61 are different characters.
    EXPECT_EQ(normaliseArchiveName("\x81\x41/A"), std::string("\x81\x41\\a"));
    // The last byte 0x5C belongs to the two-byte character before it, so the name is split at the
    // earlier backslash. Splitting at the last one would leave just .bmp.
    EXPECT_EQ(archiveBaseName("dir\\\x81\x5c.bmp"), std::string("\x81\x5c.bmp"));
}

// Archives are numbered arc, arc1, arc2 and so on, and the first gap ends the search. arc2.ova is
// out of reach until arc1.ova exists, even though it was in the folder all along.
TEST_F(Lookup, AMissingArchiveEndsTheSeries) {
    write("arc.ova", buildOva({member("zero.txt", bytes("0"))}, 0));
    write("arc2.ova", buildOva({member("two.txt", bytes("2"))}, 0));
    runStatements("ova");
    for (Search s : {Search::Scan, Search::Index}) {
        prepare(s);
        OvaFound e;
        EXPECT_TRUE(findInOva("zero.txt", e));
        EXPECT_FALSE(findInOva("two.txt", e));
    }
    // Drops the index built in the loop above, which would otherwise hide the new arc1.ova.
    graphicsProcess().archives = Archives{};
    write("arc1.ova", buildOva({member("one.txt", bytes("1"))}, 0));
    runStatements("ova");
    for (Search s : {Search::Scan, Search::Index}) {
        prepare(s);
        OvaFound e;
        ASSERT_TRUE(findInOva("two.txt", e));
        EXPECT_EQ(e.archivePath, "arc2.ova");
    }
}

TEST_F(Lookup, DamagedOvaTablesEndTheListSilently) {
    // An unreadable header ends the list; so does an entry cut short, after
    // the complete entries before it.
    std::vector<uint8_t> cut = buildOva({member("ok.txt", bytes("fine")), member("cut.txt", bytes("lost"))}, 0);
    // Keeps 31 bytes: 6 before the first entry, 7 for the name ok.txt with its end byte, 13 for
    // the rest of that entry, and 5 of the next. The cut therefore falls inside the name cut.txt.
    cut.resize(6 + 7 + 13 + 5);
    for (bool header : {true, false}) {
        graphicsProcess().archives = Archives{};
        write("arc.ova", header ? buildOva({member("ok.txt", bytes("fine"))}, 0) : cut);
        // In the first round arc1.ova is the damaged one, in the second it is intact but follows a
        // damaged arc.ova. Both ways arc2.ova must stay unseen.
        write("arc1.ova", header ? std::vector<uint8_t>{0x00} : buildOva({member("one.txt", bytes("1"))}, 0));
        write("arc2.ova", buildOva({member("two.txt", bytes("2"))}, 0));
        runStatements("ova");
        for (Search s : {Search::Scan, Search::Index}) {
            prepare(s);
            OvaFound e;
            EXPECT_TRUE(findInOva("ok.txt", e)) << header;
            EXPECT_FALSE(findInOva("cut.txt", e)) << header;
            EXPECT_FALSE(findInOva("one.txt", e)) << header;
            EXPECT_FALSE(findInOva("two.txt", e)) << header;
        }
        // Only arc.ova counts in either round: an archive with an unreadable header is left out,
        // while one with a broken table is kept for its complete entries.
        EXPECT_EQ(graphicsProcess().archives.ovaArchives.size(), 1u);
    }
    // An entry whose data lies past the end is found but cannot be read.
    graphicsProcess().archives = Archives{};
    std::vector<uint8_t> lying = buildOva({member("big.txt", bytes("12345678"))}, 0);
    // Leaves 4 of the 8 data bytes. Finding uses the table alone, so the shortage is noticed only
    // when the entry is read.
    lying.resize(lying.size() - 4);
    write("arc.ova", lying);
    runStatements("ova");
    openArchives();
    OvaFound e;
    ASSERT_TRUE(findInOva("big.txt", e));
    std::vector<uint8_t> out;
    EXPECT_FALSE(readOvaEntry(e, out));
}

// Lower numbers win here, the opposite of the .ov2 archives, where a later one replaces the
// earlier entry.
TEST_F(Lookup, TheFirstArchiveHoldingANameWins) {
    write("arc.ova", buildOva({member("same.txt", bytes("from arc"))}, 0));
    write("arc1.ova", buildOva({member("same.txt", bytes("from arc1"))}, 0));
    runStatements("ova");
    for (Search s : {Search::Scan, Search::Index}) {
        prepare(s);
        OvaFound e;
        ASSERT_TRUE(findInOva("same.txt", e));
        EXPECT_EQ(e.archivePath, "arc.ova");
    }
}

// Twelve archives in the main folder go past arc9.ova, where the two ways of searching part. The
// folder is created as data but named DATA in the script, so folder names must match in any case.
TEST_F(Lookup, ArchiveFolderHasNoUpperBound) {
    for (int a = 0; a <= 11; ++a) {
        const std::string file = a == 0 ? "data/arc.ova" : "data/arc" + std::to_string(a) + ".ova";
        write(file, buildOva({member("n" + std::to_string(a) + ".txt", bytes(std::to_string(a)))}, 0));
    }
    write("extra/arc.ova", buildOva({member("extra.txt", bytes("E"))}, 0));
    runStatements("ova:ovadir \"DATA\\\":addovadir \"extra\"");
    // The separator at the end is removed, so that paths joined later do not get two.
    EXPECT_EQ(graphicsProcess().archives.ovaFolder, "DATA");
    for (Search s : {Search::Scan, Search::Index}) {
        prepare(s);
        OvaFound e;
        ASSERT_TRUE(findInOva("n9.txt", e));
        EXPECT_EQ(e.archivePath, "DATA\\arc9.ova");
        std::vector<uint8_t> out;
        ASSERT_TRUE(readOvaEntry(e, out));
        EXPECT_EQ(out, bytes("9"));
        // The scan stops after arc9.ova; the index goes on.
        EXPECT_EQ(findInOva("n10.txt", e), s == Search::Index);
        if (s == Search::Index) {
            // arc10.ova of the archive folder is not the additional folder's archive.
            EXPECT_EQ(e.archivePath, "DATA\\arc10.ova");
            ASSERT_TRUE(readOvaEntry(e, out));
            EXPECT_EQ(out, bytes("10"));
        }
        ASSERT_TRUE(findInOva("extra.txt", e));
        EXPECT_EQ(e.archivePath, "extra\\arc.ova");
    }
}

TEST_F(Lookup, AdditionalFolder) {
    // Without an archive folder the additional arc.ova is archive 10 of the
    // index, after a complete arc.ova .. arc9.ova.
    for (int a = 0; a <= 9; ++a) {
        const std::string file = a == 0 ? "arc.ova" : "arc" + std::to_string(a) + ".ova";
        write(file, buildOva({member("n" + std::to_string(a) + ".txt", bytes("x"))}, 0));
    }
    write("more/arc.ova", buildOva({member("more.txt", bytes("M"))}, 0));
    write("more/arc1.ova", buildOva({member("more1.txt", bytes("M1"))}, 0));
    runStatements("ova:addovadir \"more\"");
    openArchives();
    // Ten archives from the game folder and one from the additional folder. Only that folder's
    // arc.ova joins the index, so more1.txt in its arc1.ova does not.
    EXPECT_EQ(graphicsProcess().archives.ovaArchives.size(), 11u);
    EXPECT_EQ(graphicsProcess().archives.ovaIndex.count("more.txt"), 1u);
    EXPECT_EQ(graphicsProcess().archives.ovaIndex.count("more1.txt"), 0u);
    OvaFound e;
    // Names outside the index are looked up in the additional folder's series.
    ASSERT_TRUE(findInOva("more1.txt", e));
    EXPECT_EQ(e.archivePath, "more\\arc1.ova");
    // addovadir works in the run phase too, after the index was built.
    write("late/arc.ova", buildOva({member("late.txt", bytes("L"))}, 0));
    EXPECT_FALSE(findInOva("late.txt", e));
    // The 0 runs the statement in the run phase. The index is not rebuilt, so late.txt is found
    // through the search that follows a miss in the index.
    runStatements("addovadir \"late\"", 0);
    ASSERT_TRUE(findInOva("late.txt", e));
    EXPECT_EQ(e.archivePath, "late\\arc.ova");
}

// The second openArchives has to keep the first index, although the file behind it has changed.
// Code that swaps archives must reset the state itself.
TEST_F(Lookup, TheOvaIndexIsBuiltOnce) {
    write("arc.ova", buildOva({member("old.txt", bytes("x"))}, 0));
    runStatements("ova");
    openArchives();
    write("arc.ova", buildOva({member("new.txt", bytes("y"))}, 0));
    openArchives();   // a later reset
    OvaFound e;
    EXPECT_TRUE(findInOva("old.txt", e));
    EXPECT_FALSE(findInOva("new.txt", e));
}

// The .ov2 archives need no command, only openArchives. There is no 01.ov2, and 02.ov2 is still
// read, so a gap in the numbers does not end this series.
TEST_F(Lookup, Ov2Archives) {
    const auto pic = ArchiveTest::bmpFile(4, 4);
    write("00.ov2", buildOv2({member("a.bmp", pic), member("Same.PNG", bytes("old"))}));
    write("02.ov2", buildOv2({member("same.png", bytes("newer")), member("sub/b.jpg", bytes("jpeg"))}));
    Ov2Found v;
    EXPECT_FALSE(findInOv2("a.bmp", v));   // not read before the game starts
    openArchives();
    EXPECT_TRUE(graphicsProcess().archives.ov2InUse);
    ASSERT_TRUE(findInOv2("A.BMP", v));
    EXPECT_EQ(v.archivePath, "00.ov2");
    std::vector<uint8_t> out;
    ASSERT_TRUE(readArchiveBytes(v.archivePath, v.position, v.size, out));
    EXPECT_EQ(out, pic);
    // The higher-numbered archive's entry replaces the earlier one.
    ASSERT_TRUE(findInOv2("same.png", v));
    EXPECT_EQ(v.archivePath, "02.ov2");
    ASSERT_TRUE(readArchiveBytes(v.archivePath, v.position, v.size, out));
    EXPECT_EQ(out, bytes("newer"));
    ASSERT_TRUE(findInOv2("SUB/B.JPG", v));
    ASSERT_TRUE(readArchiveBytes(v.archivePath, v.position, v.size, out));
    EXPECT_EQ(out, bytes("jpeg"));
    // Read again at every reset.
    write("02.ov2", buildOv2({member("c.bmp", bytes("c"))}));
    openArchives();
    EXPECT_TRUE(findInOv2("c.bmp", v));
    ASSERT_TRUE(findInOv2("same.png", v));
    // The rewritten 02.ov2 has no same.png any more, so the older entry shows again. An index that
    // was merely added to would still point into 02.ov2.
    EXPECT_EQ(v.archivePath, "00.ov2");
}

// Without 00.ov2 the others are ignored, even though gaps after it are allowed.
TEST_F(Lookup, Ov2IsInUseOnlyWith00) {
    write("01.ov2", buildOv2({member("a.bmp", bytes("x"))}));
    openArchives();
    EXPECT_FALSE(graphicsProcess().archives.ov2InUse);
    Ov2Found v;
    EXPECT_FALSE(findInOv2("a.bmp", v));
}

TEST_F(Lookup, DamagedOv2Archives) {
    std::vector<uint8_t> good = buildOv2({member("a.bmp", bytes("x"))});
    struct Case {
        const char* what;
        std::vector<uint8_t> file;
    };
    std::vector<uint8_t> badByte = good;
    // Byte 4 is the quote that opens the first name, just behind the 4-byte start of the file.
    badByte[4] = '\'';
    // Seven bytes reach two letters into a.bmp: 4 at the start, the quote, then a and the dot.
    std::vector<uint8_t> cutName(good.begin(), good.begin() + 7);
    std::vector<uint8_t> noEnd(good.begin(), good.begin() + 4 + 1 + 5 + 4);
    for (Case c : {Case{"byte other than a quote", badByte}, Case{"end inside a name", cutName},
                   Case{"end without 'e'", noEnd}}) {
        // An intact 00.ov2 is needed, or 03.ov2 would not be looked at. It also shows that the
        // message names the damaged archive and not the first one.
        write("00.ov2", good);
        write("03.ov2", c.file);
        EXPECT_SCRIPT_ERROR(openArchives(), "错误", "archive\"03.ov2\"损坏！");
    }
}

TEST_F(Lookup, GarbageTablesAreReadSafely) {
    // The fixed seed makes each run use the same data, so a failure can be repeated.
    std::mt19937 rng(9);
    for (int round = 0; round < 100; ++round) {
        std::vector<uint8_t> junk(1 + rng() % 200);
        for (auto& b : junk) b = static_cast<uint8_t>(rng());
        if (round % 2) junk[0] = 0, junk[1] = static_cast<uint8_t>(rng() % 8);   // small counts
        std::FILE* f = std::tmpfile();
        ASSERT_TRUE(f);
        std::fwrite(junk.data(), 1, junk.size(), f);
        std::vector<ArchiveTableEntry> table;
        readOvaTable(f, round % 3, table);
        // An entry takes at least 14 bytes, so 200 bytes can give no more than 15. A reader that
        // believed a huge count in the header would exceed this.
        EXPECT_LE(table.size(), junk.size() / 14 + 1);
        std::rewind(f);
        readOv2Table(f, table);
        std::rewind(f);
        readPlainTable(f, table);
        std::fclose(f);
    }
}

// The three places are asked in the order folder, .ov2, OVA. Each name is present in one place
// fewer than the last, so the source reported for it shows which place comes next.
TEST_F(Lookup, MediaLookupOrder) {
    write("a.txt", bytes("folder"));
    write("00.ov2", buildOv2({member("a.txt", bytes("ov2")), member("b.txt", bytes("ov2 b"))}));
    write("arc.ova", buildOva({member("a.txt", bytes("ova")), member("b.txt", bytes("ova b")),
                               member("c.txt", bytes(std::string(500, 'c')), PackMethod::Lzss)},
                              0));
    runStatements("ova");
    openArchives();
    std::vector<uint8_t> out;
    MediaEntry m;
    ASSERT_TRUE(findMedia("A.TXT", m));
    EXPECT_EQ(m.from, MediaFrom::Folder);
    ASSERT_TRUE(loadMedia("a.txt", out));
    EXPECT_EQ(out, bytes("folder"));
    ASSERT_TRUE(findMedia("b.txt", m));
    EXPECT_EQ(m.from, MediaFrom::Ov2);
    ASSERT_TRUE(readMedia(m, out));
    EXPECT_EQ(out, bytes("ov2 b"));
    ASSERT_TRUE(findMedia("c.txt", m));
    EXPECT_EQ(m.from, MediaFrom::Ova);
    EXPECT_EQ(m.kind, OvaLzss);
    ASSERT_TRUE(readMedia(m, out));
    EXPECT_EQ(out, bytes(std::string(500, 'c')));
    // An open source positioned at the stored bytes.
    FilePtr f = openMedia(m);
    ASSERT_TRUE(f);
    std::vector<uint8_t> stored(m.storedSize);
    ASSERT_EQ(std::fread(stored.data(), 1, stored.size(), f.get()), stored.size());
    // The opened file gives the packed bytes, so the caller has to know kind and storedSize and
    // unpack them itself.
    EXPECT_EQ(decodeLzss(stored.data(), stored.size(), m.size), bytes(std::string(500, 'c')));
    EXPECT_FALSE(findMedia("none.txt", m));
    // A failed search also clears the result, which still described c.txt from the search before.
    EXPECT_EQ(m.from, MediaFrom::None);
}

// The longest folder name allowed is 255 bytes, and one more is an error. addovadir works in both
// phases, while ova and arc outside the define phase are reported as unknown commands.
TEST_F(Lookup, CommandErrorsAndPhases) {
    const std::string longest(255, 'd');
    runStatements("ovadir \"" + longest + "\"");
    EXPECT_EQ(graphicsProcess().archives.ovaFolder, longest);
    EXPECT_SCRIPT_ERROR(runStatements("ovadir \"" + longest + "x\""), "错误", "目录太长。");
    runStatements("addovadir \"" + longest + "\"");
    EXPECT_EQ(graphicsProcess().archives.additionalFolder, longest);
    EXPECT_SCRIPT_ERROR(runStatements("addovadir \"" + longest + "x\"", 0), "错误", "数据夹名称过长");
    EXPECT_SCRIPT_ERROR(runStatements("ova", 0), "语法错误", "不正确的指令\"ova\"。");
    EXPECT_SCRIPT_ERROR(runStatements("arc \"a.dll|b.arc\"", 0), "语法错误", "不正确的指令\"arc\"。");

    // Fills the list to its limit with names that differ only in their number. They are stored in
    // lower case, which is what lets the repeated entry below be recognised.
    std::string fifty;
    for (int i = 0; i < kMaxArchivePlugins; ++i) fifty += "arc \"P" + std::to_string(i) + ".DLL|Data.ARC\"\n";
    runStatements(fifty);
    ASSERT_EQ(graphicsProcess().archives.plugins.size(), 50u);
    EXPECT_EQ(graphicsProcess().archives.plugins[0], "p0.dll|data.arc");
    // The list is full, so this passes only if a repeated entry is noticed before the limit is
    // checked.
    runStatements("arc \"p7.dll|DATA.arc\"");   // already registered
    EXPECT_SCRIPT_ERROR(runStatements("arc \"x.dll|y.arc\""), "错误", "SPI设定太多。");
}

}  // namespace
