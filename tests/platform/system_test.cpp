// Command-line splitting, the profile reader, the registry store's lookup and
// the fixed clock.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/platform.h"
#include "platform/system.h"

namespace {

using Args = std::vector<std::string>;

// Each row compares the whole vector, so a stray empty argument fails as surely as a wrong one:
// blanks at either end must yield nothing, yet an explicit pair of quotes yields one empty
// argument. Quotes only switch grouping on and off inside a word, which is why a"b c"d becomes the
// single argument ab cd. Inside a quoted part a doubled quote stands for one literal quote.
TEST(SystemCommandLine, SplitsAsTheWindowsRuntimeDoes) {
    const struct {
        const char* line;
        Args expected;
    } cases[] = {
        {"prog a b", {"prog", "a", "b"}},
        {"  prog\t a  ", {"prog", "a"}},
        {"", {}},
        {"\"C:\\Program Files\\x.exe\" arg", {"C:\\Program Files\\x.exe", "arg"}},
        {"p \"a b\" c", {"p", "a b", "c"}},
        {"p a\"b c\"d", {"p", "ab cd"}},
        {"p \\\"a", {"p", "\"a"}},                 // an odd run of backslashes escapes the quote
        {"p \\\\\"a b\"", {"p", "\\a b"}},         // an even run halves and the quote groups
        {"p a\\\\b", {"p", "a\\\\b"}},             // backslashes before no quote stay
        {"p \"say \"\"hi\"\"\"", {"p", "say \"hi\""}},
        {"p \"\"", {"p", ""}},
        {"p ;|$(x)`y`&&z", {"p", ";|$(x)`y`&&z"}},   // nothing a shell would read is special
        {"p \x81\\\"a b\"", {"p", "\x81\\a b"}},   // the second byte of a GBK character escapes nothing
        {"\"un closed", {"un closed"}},
    };
    for (const auto& c : cases) EXPECT_EQ(plat::splitCommandLine(c.line), c.expected) << c.line;
}

TEST(SystemProfile, ReadsAsTheProfileReaderDoes) {
    // The text sets several traps at once: a byte order mark before the first line, CRLF endings,
    // blanks around the header and the equals sign, a repeated key, and two sections whose names
    // differ only in case.
    const std::string ini =
        "\xEF\xBB\xBF; comment\r\n"
        "[Other]\r\n"
        "key=other\r\n"
        "  [ Main ]  \r\n"
        "  Name  =  \"Quoted value\"  \r\n"
        "single='one'\r\n"
        "half=\"open\r\n"
        "empty=\r\n"
        "key=first\r\n"
        "key=second\r\n"
        "[main]\r\n"
        "late=in a later section of the same name\r\n";
    // The first match wins for sections and for keys: "key" gives "first", and "late" gives the
    // fallback because the second [main] is not searched. A key that is present but empty gives
    // "", not the fallback. Quotes are stripped only as a pair, so the half-open value keeps its
    // quote.
    const struct {
        const char* section;
        const char* key;
        std::string expected;
    } cases[] = {
        {"main", "NAME", "Quoted value"},
        {"MAIN", "single", "one"},
        {"Main", "half", "\"open"},
        {"Main", "empty", ""},
        {"Main", "key", "first"},
        {"Other", "key", "other"},
        {"Main", "late", "fallback"},
        {"Missing", "key", "fallback"},
        {"Main", "missing", "fallback"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(plat::profileString(ini, c.section, c.key, "fallback"), c.expected) << c.section << "/" << c.key;

    // Values are cut to 255 bytes: 300 go in, 255 come out.
    EXPECT_EQ(plat::profileString("[s]\nk=" + std::string(300, 'v') + "\n", "s", "k"), std::string(255, 'v'));
    // The explicit length of 18 is needed because the text begins with a zero byte; without it the
    // string would be empty and the lookups would test nothing.
    const std::string garbage("\0\xff[\x81\n=\0]]\r\r==\xfe[s\nk", 18);
    EXPECT_EQ(plat::profileString(garbage, "s", "k"), "");
    EXPECT_EQ(plat::profileString(garbage, "", ""), "");
}

TEST(SystemRegistry, OneSectionPerKeyPath) {
    // The first header carries the root key and the second does not, has forward slashes and ends
    // in one. The lookups below leave out the root and must reach both sections.
    const std::string file =
        "[HKEY_CURRENT_USER\\Software\\Maker\\Game]\n"
        "Path = /opt/game\n"
        "@=default\n"
        "Long=" + std::string(256, 'x') + "\n"
        "Fits=" + std::string(255, 'x') + "\n"
        "[Software/Maker/Other/]\n"
        "Path=other\n";
    // A path must match in full: Software\Maker finds nothing although two sections lie beneath
    // it. An empty name asks for the "@" entry. A value of 256 bytes counts as not found rather
    // than being cut as a profile string is; 255 still fits.
    const struct {
        const char* key;
        const char* name;
        bool found;
        std::string value;
    } cases[] = {
        {"Software\\Maker\\Game", "Path", true, "/opt/game"},
        {"software\\maker\\game", "PATH", true, "/opt/game"},
        {"Software/Maker/Game", "Path", true, "/opt/game"},
        {"Software\\Maker\\Game", "", true, "default"},
        {"Software\\Maker\\Game", "Long", false, ""},
        {"Software\\Maker\\Game", "Fits", true, std::string(255, 'x')},
        {"Software\\Maker\\Other", "Path", true, "other"},
        {"Software\\Maker", "Path", false, ""},
        {"Software\\Maker\\Game", "Missing", false, ""},
    };
    for (const auto& c : cases) {
        std::string out;
        EXPECT_EQ(plat::registryValueIn(file, c.key, c.name, out), c.found) << c.key << " " << c.name;
        // The output string is checked only after a hit, so the test sets no rule for what a
        // failed lookup leaves in it.
        if (c.found) {
            EXPECT_EQ(out, c.value) << c.key << " " << c.name;
        }
    }
}

TEST(SystemRegistry, Utf8FilesAreConvertedAndOthersTakenAsGbk) {
    std::string out;
    ASSERT_TRUE(plat::registryValueIn("[k]\nname=\xE5\xB0\x8F\xE6\x98\x8E\n", "k", "name", out));
    EXPECT_EQ(out, "小明");   // the test's literals are GBK
    ASSERT_TRUE(plat::registryValueIn("[k]\nname=" + std::string("小明") + "\n", "k", "name", out));
    EXPECT_EQ(out, "小明");
    // C3 opens a two-byte UTF-8 sequence that the end of the text cuts off, so the text is not
    // valid UTF-8. It also shows that a last line without a newline is read.
    ASSERT_TRUE(plat::registryValueIn("[k]\nname=abc\xC3", "k", "name", out));   // cut UTF-8: GBK bytes as they are
    EXPECT_EQ(out, "abc\xC3");
}

// The start lies two seconds before midnight, so three seconds of sleep must carry through
// seconds, minutes, hours and the day: 23:59:58 on the 5th becomes 00:00:01 on the 6th.
TEST(SystemClock, AFixedStartRunsOnWithTheClock) {
    plat::LocalTime start;
    ASSERT_TRUE(plat::parseLocalTime("2009-03-05T23:59:58", start));
    plat::setLocalTimeStart(start);
    plat::LocalTime t = plat::localTime();
    EXPECT_EQ(t.year, 2009);
    EXPECT_EQ(t.month, 3);
    EXPECT_EQ(t.day, 5);
    EXPECT_EQ(t.second, 58);
    plat::sleepMs(3000);   // virtual on the headless backend of the tests
    t = plat::localTime();
    EXPECT_EQ(t.day, 6);
    EXPECT_EQ(t.hour, 0);
    EXPECT_EQ(t.second, 1);

    plat::LocalTime bad;
    // The rejected texts cover a month above 12, hour 24, trailing characters after a date or a
    // time, and text that is no date.
    for (const char* text : {"2009-13-01", "2009-03-05T24:00:00", "2009-3-5x", "yesterday", "2009-03-05T1:2:3junk"})
        EXPECT_FALSE(plat::parseLocalTime(text, bad)) << text;
    // A date without a time is accepted.
    EXPECT_TRUE(plat::parseLocalTime("2009-03-05", bad));
}

}  // namespace
