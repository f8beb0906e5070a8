// Every row of the command table, run in each of its phases with arguments
// made from its signature: no parameter error, and the handler reads exactly
// those arguments (a statement written right after them on the same line
// runs). A command of one phase is refused in the other.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/command_table.h"
#include "core/engine_exit.h"
#include "core/engine_state.h"
#include "ext/lua_bridge.h"
#include "graphics/bmp.h"
#include "graphics/screen.h"
#include "graphics/surface.h"
#include "platform/platform.h"
#include "script/command_signature.h"
#include "script/executor.h"
#include "script/flow.h"
#include "script/script_state.h"
#include "script/source.h"
#include "support/test_engine.h"

namespace {

// Where the run must get to after the command's statement.
enum class Reach {
    Next,     // the statement after it on its line: %4095 = 1
    Target,   // the jump target *t, or what the fixture names: %4094 = 1
              // (with %4093 = 1 the target returns from a call)
    End,      // the command ends the define block or the engine
};

// What a command needs beyond the generated arguments.
struct Fixture {
    const char* define = "";    // statements at the top of the define block
    const char* setup = "";     // statements just before the command, in its phase
    const char* after = "";     // lines after the command's line
    const char* number = "1";   // the value of n
    const char* string = "\"p.bmp\"";
    const char* condition = "1==1";
    const char* input = "";     // the headless input script
    Reach reach = Reach::Next;
    plat::EndReason end = plat::EndReason::Ended;   // how the run ends
    bool array = true;          // declare ?1[1] when the signature takes an element
    std::vector<std::string> arguments = {};   // given in place of the generated ones
};

const Fixture& fixtureFor(const std::string& name) {
    static const std::map<std::string, Fixture> fixtures = {
        // Control flow: each leaves its line for a target that notes its arrival.
        {"goto", {.reach = Reach::Target}},
        {"gosub", {.setup = "mov %4093,1"}},   // the target returns
        {"tablegoto", {.number = "0", .reach = Reach::Target}},
        {"jumpf", {.reach = Reach::Target}},
        {"jumpb", {.setup = "goto *c\n~goto *t", .reach = Reach::Target}},
        {"skip", {.after = "mov %4094,1:end", .reach = Reach::Target}},
        {"return", {.setup = "gosub *c:mov %4094,1:end", .reach = Reach::Target}},
        {"noreturn", {.setup = "gosub *c"}},
        {"next", {.setup = "for %2=1 to 1"}},
        {"break", {.setup = "for %2=1 to 1", .after = "next:mov %4094,1:end", .reach = Reach::Target}},
        {"notif", {.condition = "1==0"}},
        {"timertrap", {.number = "1000"}},   // not due before the run ends
        {"getparam", {.define = "defsub c"}},   // called as c with matching arguments (below)
        {"game", {.reach = Reach::End}},
        {"end", {.reach = Reach::End}},
        {"menu_end", {.reach = Reach::End, .end = plat::EndReason::Closed}},   // the player said yes
        // Variables.
        {"dim", {.array = false}},
        {"movl", {.define = "dim ?1[1][1]", .array = false, .arguments = {"?1[1],1,1"}}},
        // Effect slots start at 2.
        {"effect", {.number = "2"}},
        // Commands that need an earlier one.
        {"insertmenu", {.define = "resetmenu"}},
        {"msp", {.setup = "lsp 1,\"p.bmp\",1,1"}},
        {"amsp", {.setup = "lsp 1,\"p.bmp\",1,1"}},
        {"msp2", {.setup = "lsp2 1,\"p.bmp\",1,1,100,100,0"}},
        {"amsp2", {.setup = "lsp2 1,\"p.bmp\",1,1,100,100,0"}},
        {"spstr", {.string = "\"C1\""}},
        // Choices jump to the chosen label, csel to *customsel.
        {"select", {.reach = Reach::Target}},
        {"selgosub", {.setup = "mov %4093,1"}},
        {"csel", {.reach = Reach::Target}},
        // The input dialogs: no length limit, and an answer for the one without a default.
        {"input", {.number = "0"}},
        {"inputstr", {.number = "0", .input = "dialog ok word\n"}},
        // The recorder writes into a recording opened before.
        {"aviwrite", {.setup = "aviwriteopen \"r.avi\",10,2"}},
        // Sounds: an empty name stops; CD track 2 of a game without CD tracks is silence.
        {"wave", {.string = "\"\""}},
        {"waveloop", {.string = "\"\""}},
        {"dwave", {.string = "\"\""}},
        {"dwaveloop", {.string = "\"\""}},
        {"dwaveload", {.string = "\"\""}},
        {"play", {.string = "\"*2\""}},
        {"playonce", {.string = "\"*2\""}},
        // Data and system commands.
        {"definereset", {.reach = Reach::End, .end = plat::EndReason::Closed}},   // the engine starts again
        {"winexec", {.number = "0"}},   // no wait
        {"testfunc", {.reach = Reach::End, .end = plat::EndReason::ErrorBox}},
        {"split", {.string = "\",\""}},
        {"splitnum", {.string = "\",\""}},
        {"csvopen", {.arguments = {"\"t.csv\",\"w\""}}},
        {"csvread", {.setup = "csvopen \"r.csv\",\"w\":csvwrite 1,2:csvclose:csvopen \"r.csv\",\"r\""}},
        {"csvwrite", {.setup = "csvopen \"w.csv\",\"w\""}},
        // reset starts the run again at *start: the second time it goes on to *t.
        {"reset", {.setup = "if %4000==1 goto *t\nmov %4000,1", .reach = Reach::Target}},
        // Lua and plug-ins: the folder's system.lua defines OVCOM_t; testplug.so is a plug-in.
        {"luastr", {.arguments = {"return"}}},
        {"exec_dll", {.string = "\"testplug.dll/x\""}},
        {"layermessage", {.define = "setlayer 1,0,\"testplug.dll\""}},
    };
    static const Fixture plain;
    auto it = fixtures.find(name);
    return it == fixtures.end() ? plain : it->second;
}

// ---------------------------------------------------------------- arguments

using Texts = std::vector<std::string>;

// Argument lists stay few: each product of two parts keeps evenly spaced picks.
constexpr size_t kMaxLists = 12;

Texts thin(const Texts& all) {
    if (all.size() <= kMaxLists) return all;
    Texts picked;
    for (size_t i = 0; i < kMaxLists; ++i) picked.push_back(all[i * all.size() / kMaxLists]);
    return picked;
}

Texts unite(Texts a, const Texts& b) {
    for (const std::string& t : b)
        if (std::find(a.begin(), a.end(), t) == a.end()) a.push_back(t);
    return a;
}

Texts product(const Texts& a, const Texts& b) {
    Texts out;
    for (const std::string& x : a)
        for (const std::string& y : b) out.push_back(x + y);
    return thin(unite({}, out));
}

Texts atomTexts(char atom, const Fixture& f) {
    switch (atom) {
    case 'n': return {f.number};
    case 's': return {f.string};
    case 'c': return {"#ff8000"};
    case '%': return {"%1"};
    case '$': return {"$1"};
    case 'v': return {"%1", "$1"};
    case '?': return {"?1[1]"};
    case 'l': return {"*t"};
    case 'w': return {"t"};
    case 'e':
    case 'k': return {"1", "10,1", "15,1,\"p.bmp\""};
    case 'x': return {f.condition};
    }
    ADD_FAILURE() << "no value for atom " << atom;
    return {""};
}

Texts sequenceTexts(const SignatureSequence& seq, const Fixture& f);

// Every alternative, each optional part with and without it, repetitions
// none, once and twice; keywords by their first word.
Texts itemTexts(const SignatureItem& item, const Fixture& f) {
    using Kind = SignatureItem::Kind;
    switch (item.kind) {
    case Kind::Atom: return atomTexts(item.atom, f);
    case Kind::Keywords:
    case Kind::Literal: return {item.words[0]};
    case Kind::Optional: return unite({""}, sequenceTexts(item.parts[0], f));
    case Kind::Repeat: {
        Texts once = sequenceTexts(item.parts[0], f);
        return unite(unite({""}, once), product(once, once));
    }
    case Kind::Choice: {
        Texts all;
        for (const SignatureSequence& part : item.parts) all = unite(all, sequenceTexts(part, f));
        return all;
    }
    }
    return {""};
}

Texts sequenceTexts(const SignatureSequence& seq, const Fixture& f) {
    Texts out = {""};
    for (const SignatureItem& item : seq.items) {
        const char* separator = item.before == Separator::Comma ? "," : item.before == Separator::Blank ? " " : "";
        Texts texts;
        for (const std::string& t : itemTexts(item, f)) texts.push_back(t.empty() ? t : separator + t);
        out = product(out, texts);
    }
    return out;
}

// The caller's arguments that a getparam list reads.
std::string callerArguments(const std::string& getparamArguments) {
    const std::map<std::string, std::string> passed = {
        {"%1", "1"}, {"$1", "\"p.bmp\""}, {"i%1", "%1"}, {"s%1", "$1"}};
    std::string out, item;
    for (size_t i = 0; i <= getparamArguments.size(); ++i) {
        if (i < getparamArguments.size() && getparamArguments[i] != ',') {
            item += getparamArguments[i];
            continue;
        }
        out += (out.empty() ? "" : ",") + passed.at(item);
        item.clear();
    }
    return out;
}

// ---------------------------------------------------------------- running

// A game folder with a small picture, the headless backend on it and a fresh
// engine for each run.
class GameFolder {
public:
    GameFolder() {
        char pattern[] = "/tmp/orvane-commands-XXXXXX";
        if (mkdtemp(pattern)) folder_ = pattern;
        previous_ = std::filesystem::current_path();
        Surface picture;
        picture.create(8, 8, 24);
        write("p.bmp", writeBmp(picture));
        const std::string lua = "function OVCOM_t() end\n";
        write("system.lua", std::vector<uint8_t>(lua.begin(), lua.end()));
        std::filesystem::copy_file(std::filesystem::path(ORVANE_BINARY_DIR) / "plugins" / "orv_test_plugin.so",
                                   folder_ + "/testplug.so");
    }
    ~GameFolder() {
        plat::quit();
        std::filesystem::current_path(previous_);
        std::filesystem::remove_all(folder_);
    }

    // Runs `script` from *define to its end with the headless input `input`.
    EngineExit run(const std::string& script, const std::string& input) {
        plat::quit();
        freshTestEngine();
        plat::Options options;
        options.headless = true;
        options.gameDir = folder_;
        options.traceFile = folder_ + "/trace.txt";
        options.maxTime = 120000;
        if (!input.empty()) {
            write("input.txt", std::vector<uint8_t>(input.begin(), input.end()));
            options.inputFile = folder_ + "/input.txt";
        }
        std::string error;
        if (!plat::init(options, error)) {
            ADD_FAILURE() << error;
            return {plat::EndReason::Closed, {}, error, error};
        }
        try {
            plat::createWindow(coreProcess().screenWidth, coreProcess().screenHeight);
            startLuaBridge();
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
            return {plat::EndReason::TimeLimit, {}, "the time limit", "the time limit"};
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

// The script around one statement of the command, placed in `phase`.
std::string scriptAround(const std::string& statement, const Fixture& f, bool arrayElement, int phase) {
    std::string part = std::string(f.setup) + "\n*c\n" + statement + ":mov %4095,1\n" + f.after + "\n";
    std::string s = "*define\n";
    if (arrayElement && f.array) s += "dim ?1[1]\n";
    s += std::string(f.define) + "\n";
    if (phase == 1) s += part;
    s += "game\n*start\n";
    if (phase == 0) s += part;
    return s + "end\n*t\n*customsel\n~mov %4094,1\nif %4093==1 return\nend\n";
}

int number(int n) { return scriptSession().variables.numVariables[n]; }

const char* reasonName(plat::EndReason r) {
    switch (r) {
    case plat::EndReason::Ended: return "ended";
    case plat::EndReason::Closed: return "closed";
    case plat::EndReason::ErrorBox: return "error box";
    case plat::EndReason::TimeLimit: return "time limit";
    }
    return "?";
}

struct Case {
    CommandRow row;
    int phase;   // 1 define, 0 run
};

std::vector<Case> cases() {
    std::vector<Case> out;
    for (const CommandRow& row : commandTable()) {
        if (row.phase != CommandGroup::RunOnly) out.push_back({row, 1});
        if (row.phase != CommandGroup::DefineOnly) out.push_back({row, 0});
    }
    return out;
}

void PrintTo(const Case& c, std::ostream* os) { *os << c.row.name << (c.phase == 1 ? " (define)" : " (run)"); }

class CommandSignatureTest : public ::testing::TestWithParam<Case> {};

TEST_P(CommandSignatureTest, ReadsExactlyWhatItsSignatureSays) {
    const CommandRow& row = GetParam().row;
    const int phase = GetParam().phase;
    const Fixture& f = fixtureFor(row.name);
    SignatureSequence signature;
    std::string error;
    ASSERT_TRUE(parseSignature(row.signature, signature, error)) << error;
    Texts lists = f.arguments.empty() ? sequenceTexts(signature, f) : f.arguments;

    GameFolder folder;
    for (const std::string& arguments : lists) {
        std::string statement = std::string(row.name) + (arguments.empty() ? "" : " " + arguments);
        SCOPED_TRACE(statement);
        // getparam runs in the routine of the user command c, called with matching arguments.
        Fixture withCall = f;
        std::string call = std::string(row.name) == "getparam" ? "c " + callerArguments(arguments) : "";
        if (!call.empty()) withCall.setup = call.c_str();
        EngineExit e = folder.run(scriptAround(statement, withCall, std::strchr(row.signature, '?') != nullptr, phase), f.input);
        EXPECT_STREQ(reasonName(e.reason), reasonName(f.end)) << plat::gbkToUtf8(e.text);
        if (f.reach == Reach::Next) {
            EXPECT_EQ(number(4095), 1) << "the statement after the arguments did not run";
        } else if (f.reach == Reach::Target) {
            EXPECT_EQ(number(4094), 1) << "the run did not reach the jump target";
        }
    }

    // In the phase it does not belong to, the command is unknown.
    if (row.phase != CommandGroup::Both) {
        std::string wrong = phase == 1 ? "*define\ngame\n*start\n" + std::string(row.name) + "\nend\n"
                                       : "*define\n" + std::string(row.name) + "\ngame\n*start\nend\n";
        EngineExit e = folder.run(wrong, "");
        EXPECT_STREQ(reasonName(e.reason), "error box");
        // In the run phase, a word starting with v, dv or mv is a voice file.
        std::string name = row.name;
        const char* voice = phase == 0 ? nullptr
                            : name[0] == 'v' ? "voice\\%s.wav"
                            : name.rfind("dv", 0) == 0 ? "voice\\%s.wav"
                            : name.rfind("mv", 0) == 0 ? "voice\\%s.mp3" : nullptr;
        if (voice) {
            char file[256];
            std::snprintf(file, sizeof file, voice, name.c_str() + (name[0] == 'v' ? 1 : 2));
            EXPECT_EQ(e.title, "读取错误");
            EXPECT_EQ(e.message, "无法开启档案" + std::string(file) + "。");
        } else {
            EXPECT_EQ(e.title, "语法错误");
            EXPECT_EQ(e.message, "不正确的指令\"" + std::string(row.name) + "\"。");
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Table, CommandSignatureTest, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             return std::string(info.param.row.name) + (info.param.phase == 1 ? "_define" : "_run");
                         });

}  // namespace
