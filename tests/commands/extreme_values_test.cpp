// Extreme numbers (the int limits) in every parameter of every command that
// takes coordinates or sizes, followed by a text line and a refresh, so that
// the arithmetic on the stored values runs. Under the sanitizer build any
// overflow stops the test binary; in every build the run ends normally, at a
// limit or in the error box. The scripts that once overflowed are checked
// one by one, with the values the engine keeps.
#include <algorithm>
#include <climits>
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/command_table.h"
#include "core/coords.h"
#include "core/engine_exit.h"
#include "core/engine_state.h"
#include "graphics/bmp.h"
#include "graphics/graphics_state.h"
#include "graphics/screen.h"
#include "graphics/surface.h"
#include "platform/platform.h"
#include "script/command_signature.h"
#include "script/executor.h"
#include "script/flow.h"
#include "script/script_state.h"
#include "script/source.h"
#include "support/test_engine.h"
#include "text/text_state.h"

namespace {

// A game folder with two pictures, the headless backend on it and a fresh
// engine for each run.
class GameFolder {
public:
    GameFolder() {
        char pattern[] = "/tmp/orvane-extremes-XXXXXX";
        if (mkdtemp(pattern)) folder_ = pattern;
        previous_ = std::filesystem::current_path();
        Surface picture;
        picture.create(8, 8, 24);
        write("p.bmp", writeBmp(picture));
        picture.create(40, 60, 24);
        write("chara.bmp", writeBmp(picture));
    }
    ~GameFolder() {
        plat::quit();
        std::filesystem::current_path(previous_);
        std::filesystem::remove_all(folder_);
    }

    EngineExit run(const std::string& script) {
        plat::quit();
        freshTestEngine();
        plat::Options options;
        options.headless = true;
        options.gameDir = folder_;
        options.maxTime = 60000;
        options.maxStatements = 100000;
        std::string error;
        if (!plat::init(options, error)) {
            ADD_FAILURE() << error;
            return {plat::EndReason::Closed, {}, error, error};
        }
        try {
            plat::createWindow(coreProcess().screenWidth, coreProcess().screenHeight);
            loadScriptFromText(script);
            createScreenSurfaces();
            buildLabelTable();
            coreProcess().inDefinePhase = 1;
            runExecutor(1);
            startRun();
            runExecutor(0);
            return {plat::EndReason::Closed, {}, "the run returned", "the run returned"};
        } catch (const EngineExit& e) {
            return e;
        } catch (const plat::TimeLimitReached&) {
            return {plat::EndReason::TimeLimit, {}, "the limit", "the limit"};
        }
    }

private:
    std::string folder_;
    std::filesystem::path previous_;

    void write(const std::string& name, const std::vector<uint8_t>& bytes) {
        std::FILE* f = std::fopen((folder_ + "/" + name).c_str(), "wb");
        if (!f) return;
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
};

// A run phase around `statements`: two sprites to work on, then a text line
// and a refresh.
std::string game(const std::string& statements, const std::string& define = "") {
    return "*define\ndim ?1[1]\n" + define + "\ngame\n*start\nlsp 1,\":a;chara.bmp\",10,10\n"
           "lsp2 2,\"chara.bmp\",100,100,100,100,0\n" + statements +
           "\nあいう\\\nprint 1\nend\n*t\nend\n";
}

// ---------------------------------------------------------------- the scripts that overflowed

struct Found {
    const char* script;
    void (*check)();
};

TEST(ExtremeValues, TheScriptsThatOverflowed) {
    const Found found[] = {
        {"humanpos 0,2147483647,0:ld c,\"chara.bmp\",1",
         [] {
             EXPECT_EQ(graphicsSession().layers.centreLine[1], INT_MAX);
             EXPECT_EQ(graphicsRun().scene.standing[1].x, INT_MAX - 20);
         }},
        {"setwindow 0,0,2147483647,4,24,24,0,4,30,1,1,#303060,0,0,639,479",
         [] { EXPECT_EQ(textRun().textWindow.columns, INT_MAX); }},
        {"setwindow 30,330,22,4,24,24,0,4,30,1,1,#303060,10,320,2147483647,469",
         [] { EXPECT_EQ(graphicsRun().windowLayer.x2, INT_MAX); }},
        {"drawbg2 -2147483648,0,100,100,0", nullptr},
        {"drawsp2 1,0,255,-2147483648,240,100,100,0", nullptr},
        {"drawsp3 2,0,255,-2147483648,10,1000,0,0,1000", nullptr},
        {"setwindow 30,330,22,4,24,2147483647,0,1,30,1,1,#303060,10,320,629,469",
         [] {
             // The pitch is the spacing plus the glyph size, held at the limit.
             EXPECT_EQ(textRun().textWindow.pitchY, INT_MAX);
             EXPECT_EQ(textRun().textWindow.glyphHeight, INT_MAX);
         }},
        {"textfield $0,2147483647,10,100,40,16,16,0", nullptr},
    };
    GameFolder folder;
    for (const Found& f : found) {
        SCOPED_TRACE(f.script);
        EngineExit e = folder.run(game(f.script));
        // At `end`, or at the error box when the text no longer fits its window.
        EXPECT_TRUE(e.reason == plat::EndReason::Ended || e.reason == plat::EndReason::ErrorBox)
            << plat::gbkToUtf8(e.text);
        if (f.check) f.check();
    }
}

// What the game fuzzer found (docs/fuzzing.md), reduced to the statements
// that mattered.
TEST(ExtremeValues, GameFuzzerFindings) {
    struct Finding {
        const char* define;
        const char* run;
    };
    const Finding found[] = {
        // A picture text whose glyph width and spacing add up past the limit.
        {"lookbackbutton \"a\",\":s/2147483647,2147483647,2147483647;#ff0000abc\",\"p.bmp\",\"p.bmp\"", ""},
        {"", "lsp 3,\":s/2147483647,24,2147483647;#ffffffabc\",0,0"},
        // The background area's far edges.
        {"bgalia 479,479,100,2147483647", "bg \"p.bmp\",1"},
        {"bgalia 3,999999999999,2147483647,10", "bg \"p.bmp\",1"},
        // A ruby glyph size at the limit: the ruby's extent and the base's spreading.
        {"", "rubyon2 -2147483648,255,\"#zz\"\n漢字(かんじ/カンジ)を\\"},
        {"", "rubyon2 2147483647,2147483647,\"#zz\"\n漢字(かんじ/カンジ)を\\"},
        // A folder named as a file: it opened and claimed the largest size.
        {"", "chainbmp \"\\\""},
        {"", "chainbmp \".\""},
    };
    GameFolder folder;
    for (const Finding& f : found) {
        SCOPED_TRACE(std::string(f.define) + " / " + f.run);
        EngineExit e = folder.run(game(f.run, f.define));
        EXPECT_TRUE(e.reason == plat::EndReason::Ended || e.reason == plat::EndReason::ErrorBox)
            << plat::gbkToUtf8(e.text);
    }
    EXPECT_EQ(plat::openFile(".", "rb"), nullptr);
    EXPECT_EQ(plat::openFile("\\", "rb"), nullptr);
}

TEST(ExtremeValues, CoordinateHelpersSaturate) {
    EXPECT_EQ(coords::add(INT_MAX, 2), INT_MAX);
    EXPECT_EQ(coords::add(INT_MIN, -1), INT_MIN);
    EXPECT_EQ(coords::add(INT_MAX, INT_MAX, 1), INT_MAX);
    EXPECT_EQ(coords::sub(0, INT_MIN), INT_MAX);
    EXPECT_EQ(coords::sub(-5, INT_MAX), INT_MIN);
    EXPECT_EQ(coords::mul(24, INT_MAX - 1), INT_MAX);
    EXPECT_EQ(coords::mul(-3, INT_MAX), INT_MIN);
    EXPECT_EQ(coords::neg(INT_MIN), INT_MAX);
    EXPECT_EQ(coords::last(INT_MAX, 10), INT_MAX);
    EXPECT_EQ(coords::last(10, 5), 14);
    EXPECT_EQ(coords::mid(INT_MAX, INT_MAX), INT_MAX);
    EXPECT_EQ(coords::mid(INT_MIN, INT_MIN), INT_MIN);
    EXPECT_EQ(coords::add(100, -30), 70);   // ordinary values are untouched
}

// ---------------------------------------------------------------- every coordinate-taking command

// The parts of the engine whose commands take positions, sizes and counts.
const std::set<std::string>& coordinateOwners() {
    static const std::set<std::string> owners = {
        "screen", "sprites", "text window", "drawing", "text display", "text sprites", "buttons", "dialogs",
        "choices", "ruby and glyphs", "lookback", "transitions", "right-click menu", "pictures", "author tools"};
    return owners;
}

// Fixtures: commands that need another one first.
std::string setupFor(const std::string& name, std::string& define) {
    if (name == "insertmenu") define = "resetmenu";
    return "";
}

// The argument lists of a signature with every optional part given, each
// repetition once and each alternative once; numbers are '#' placeholders.
using Texts = std::vector<std::string>;

Texts sequenceTexts(const SignatureSequence& seq);

Texts itemTexts(const SignatureItem& item) {
    using Kind = SignatureItem::Kind;
    switch (item.kind) {
    case Kind::Atom:
        switch (item.atom) {
        case 'n': return {"#"};
        case 's': return {"\"p.bmp\""};
        case 'c': return {"#ff8000"};
        case '%': return {"%1"};
        case '$': return {"$1"};
        case 'v': return {"%1"};
        case '?': return {"?1[1]"};
        case 'l': return {"*t"};
        case 'w': return {"t"};
        case 'e':
        case 'k': return {"#", "10,#"};
        case 'x': return {"1==1"};
        }
        return {""};
    case Kind::Keywords:
    case Kind::Literal: return {item.words[0]};
    case Kind::Optional:
    case Kind::Repeat: return sequenceTexts(item.parts[0]);
    case Kind::Choice: {
        Texts all;
        for (const SignatureSequence& part : item.parts)
            for (const std::string& t : sequenceTexts(part)) all.push_back(t);
        return all;
    }
    }
    return {""};
}

Texts sequenceTexts(const SignatureSequence& seq) {
    Texts out = {""};
    for (const SignatureItem& item : seq.items) {
        const char* separator = item.before == Separator::Comma ? "," : item.before == Separator::Blank ? " " : "";
        Texts next;
        for (const std::string& head : out)
            for (const std::string& t : itemTexts(item)) next.push_back(head + (t.empty() ? t : separator + t));
        out = next.size() > 8 ? Texts(next.begin(), next.begin() + 8) : next;
    }
    return out;
}

// Each '#' in turn takes the extreme value; the others stay 1.
Texts withExtreme(const std::string& arguments, const char* value) {
    Texts out;
    for (size_t at = arguments.find('#'); at != std::string::npos; at = arguments.find('#', at + 1)) {
        std::string t;
        for (size_t i = 0; i < arguments.size(); ++i)
            t += arguments[i] != '#' ? std::string(1, arguments[i]) : i == at ? std::string(value) : std::string("1");
        out.push_back(t);
    }
    return out;
}

std::vector<CommandRow> coordinateRows() {
    std::vector<CommandRow> out;
    for (const CommandRow& row : commandTable())
        if (coordinateOwners().count(row.owner) &&
            std::string(row.signature).find('n') != std::string::npos)
            out.push_back(row);
    return out;
}

class ExtremeArguments : public ::testing::TestWithParam<CommandRow> {};

TEST_P(ExtremeArguments, EndNormally) {
    const CommandRow& row = GetParam();
    SignatureSequence signature;
    std::string error;
    ASSERT_TRUE(parseSignature(row.signature, signature, error)) << error;
    GameFolder folder;
    for (const std::string& arguments : sequenceTexts(signature)) {
        for (const char* value : {"2147483647", "-2147483648"}) {
            for (const std::string& args : withExtreme(arguments, value)) {
                const std::string statement = std::string(row.name) + " " + args;
                SCOPED_TRACE(statement);
                std::string define;
                const std::string setup = setupFor(row.name, define);
                // A define-block command stands in the define block, the run still draws.
                EngineExit e = row.phase == CommandGroup::DefineOnly ? folder.run(game("", define + "\n" + statement))
                                                                     : folder.run(game(setup + statement, define));
                EXPECT_NE(e.reason, plat::EndReason::Closed) << plat::gbkToUtf8(e.text);
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Table, ExtremeArguments, ::testing::ValuesIn(coordinateRows()),
                         [](const ::testing::TestParamInfo<CommandRow>& info) { return std::string(info.param.name); });

}  // namespace
