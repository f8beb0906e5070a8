// The whole engine through its command line, on the headless backend.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "platform/platform.h"
#include "support/run_game.h"

namespace {

std::string runCommand(const std::string& cmd, int& status) {
    std::string out;
    if (std::FILE* p = popen(cmd.c_str(), "r")) {
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
        status = pclose(p);
    }
    return out;
}

TEST(EngineRun, HelpListsTheOptions) {
    int status = -1;
    std::string out = runCommand(std::string("'") + ORVANE_BIN + "' --help", status);
    EXPECT_EQ(status, 0);
    for (const char* option : {"--headless", "--input", "--snapshot-dir", "--trace", "--max-time",
                               "--dump-vars", "--scale", "--help", "--version"}) {
        EXPECT_NE(out.find(option), std::string::npos) << option;
    }
}

TEST(EngineRun, FolderWithoutScriptShowsTheMissingDefineBox) {
    GameRun run = runGame({{"readme.md", "no script here"}});
    EXPECT_EQ(run.status, 1);
    ASSERT_TRUE(run.hadMsgbox);
    EXPECT_EQ(run.msgboxTitleGbk(), "标签错误");
    // The buffer is 100 newlines and the label scan leaves the cursor at its end,
    // after the newline of file 99, which does not exist.
    EXPECT_EQ(run.msgboxTextGbk(), "标签*define不存在\n\n099.txt line:2\n\n|\n|\n>");
    EXPECT_EQ(run.fieldsOf("exit"), std::vector<std::string>{"errorbox"});
}

// The player who started the wrong folder is told why on stderr, before the box.
TEST(EngineRun, FolderWithoutScriptIsNamedOnStderr) {
    GameRun run = runGame({{"readme.md", "no script here"}}, {});
    const size_t line = run.stdErr.find("no script file");
    ASSERT_NE(line, std::string::npos) << run.stdErr;
    const size_t eol = run.stdErr.find('\n', line);
    EXPECT_NE(run.stdErr.substr(line, eol - line).find("orvane-run-"), std::string::npos) << "names the folder: " << run.stdErr;
    GameRun fine = runGame({{"0.txt", "*define\ngame\n*start\nend\n"}});
    EXPECT_EQ(fine.stdErr.find("no script file"), std::string::npos) << fine.stdErr;
}

// A window run without a display says so and fails at once, instead of running
// on without a window; so does a game folder that does not exist.
TEST(EngineRun, NoDisplayOrNoFolderFailsAtOnce) {
    const std::string bin = std::string("'") + ORVANE_BIN + "'";
    const std::string dir = ::testing::TempDir() + "orvane_no_display";
    std::system(("rm -rf '" + dir + "'; mkdir -p '" + dir + "/game' '" + dir + "/rt'; chmod 700 '" + dir + "/rt'").c_str());
    std::ofstream(dir + "/game/0.txt") << "*define\ngame\n*start\nwait 100000\nend\n";
    const std::string env = "env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER XDG_RUNTIME_DIR='" + dir + "/rt' ";
    // No DISPLAY; a DISPLAY whose server is gone; a missing folder.
    const struct {
        std::string display, folder;
        const char* says;
    } cases[] = {{"", dir + "/game", "no display"},
                 {"DISPLAY=:987 ", dir + "/game", "no display"},
                 {"", dir + "/missing", "game folder not found"}};
    for (const auto& c : cases) {
        int status = -1;
        std::string out =
            runCommand(env + c.display + "timeout 20 " + bin + " '" + c.folder + "' 2>&1; echo status=$?", status);
        EXPECT_NE(out.find("status=1"), std::string::npos) << c.display << c.folder << ": " << out;
        EXPECT_NE(out.find(c.says), std::string::npos) << out;
    }
    std::system(("rm -rf '" + dir + "'").c_str());
}

TEST(EngineRun, EndsAtEndClosesOnRequestAndStopsAtTheTimeLimit) {
    const std::string script = "*define\ngame\n*start\nmov %1,7\nwait 1000\nmov %2,8\nend\n";
    GameRun ended = runGame({{"0.txt", script}});
    EXPECT_EQ(ended.status, 0);
    EXPECT_EQ(ended.num(1), 7);
    EXPECT_EQ(ended.num(2), 8);
    EXPECT_EQ(ended.fieldsOf("exit"), std::vector<std::string>{"ended"});

    GameRunOptions closeEarly;
    closeEarly.input = "at 700 close\n";
    GameRun closed = runGame({{"0.txt", script}}, closeEarly);
    EXPECT_EQ(closed.status, 0);
    EXPECT_EQ(closed.num(1), 7);
    EXPECT_EQ(closed.num(2), 0);
    EXPECT_EQ(closed.fieldsOf("exit"), std::vector<std::string>{"closed"});

    GameRunOptions limit;
    limit.maxTime = 800;
    GameRun timedOut = runGame({{"0.txt", script}}, limit);
    EXPECT_EQ(timedOut.status, 2);
    EXPECT_EQ(timedOut.num(2), 0);
    EXPECT_EQ(timedOut.fieldsOf("exit"), std::vector<std::string>{"timelimit"});
}

TEST(EngineRun, DemoGameRunsToItsEnd) {
    int status = -1;
    std::string cmd = std::string("'") + ORVANE_BIN + "' --headless --max-time 600000 '" + ORVANE_BINARY_DIR +
                      "/demo' >/dev/null 2>&1";
    runCommand(cmd, status);
    EXPECT_EQ(status, 0);
}

}  // namespace

namespace {

TEST(EngineRun, SecondInstanceOnTheSameGameIsRefused) {
    // The first instance runs in real time on SDL's offscreen video driver.
    GameRunOptions keep;
    keep.keepFolder = true;
    GameRun prepared = runGame({{"0.txt", "*define\ngame\n*start\nwait 1500\nmov %1,1\nend\n"}}, keep);
    ASSERT_EQ(prepared.status, 0);
    const std::string dir = prepared.folder;
    const std::string bin = std::string("'") + ORVANE_BIN + "'";
    // The second starts once the first holds its instance lock, which both
    // keep in a runtime folder of their own. A script file, so that $! and $?
    // are the inner shell's.
    std::string script =
        "rt='" + dir + "/runtime'; mkdir -m 700 \"$rt\"; export XDG_RUNTIME_DIR=\"$rt\"\n"
        "SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy ASAN_OPTIONS=detect_leaks=0 " + bin + " --dump-vars '" + dir +
        "/first.vars' '" + dir + "' & first=$!\n"
        "held() { for f in \"$rt\"/*.lock; do [ -e \"$f\" ] && grep -q \":$(stat -c %i \"$f\") \" /proc/locks && return; done; "
        "return 1; }\n"
        "i=0; until held || ! kill -0 $first 2>/dev/null || [ $i -ge 1500 ]; do sleep 0.02; i=$((i + 1)); done\n" +
        bin + " --headless --trace '" + dir + "/second.trace' '" + dir + "'; echo second=$?; wait $first; echo first=$?\n";
    std::ofstream(dir + "/instances.sh") << script;
    int status = -1;
    std::string out = runCommand("sh '" + dir + "/instances.sh'", status);
    EXPECT_NE(out.find("second=1"), std::string::npos) << out;   // refused: not a success
    EXPECT_NE(out.find("first=0"), std::string::npos) << out;
    std::FILE* f = std::fopen((dir + "/second.trace").c_str(), "rb");
    ASSERT_NE(f, nullptr);
    char buf[4096] = {};
    std::fread(buf, 1, sizeof buf - 1, f);
    std::fclose(f);
    auto trace = parseTrace(buf);
    ASSERT_FALSE(trace.empty());
    EXPECT_EQ(trace[0].kind, "msgbox");
    ASSERT_GE(trace[0].fields.size(), 2u);
    EXPECT_EQ(plat::utf8ToGbk(trace[0].fields[0]), "启动错误");
    EXPECT_EQ(plat::utf8ToGbk(trace[0].fields[1]), "请勿同时执行两个本程序。");
    std::FILE* v = std::fopen((dir + "/first.vars").c_str(), "rb");
    ASSERT_NE(v, nullptr);
    char vars[256] = {};
    std::fread(vars, 1, sizeof vars - 1, v);
    std::fclose(v);
    EXPECT_STREQ(vars, "%1=1\n");
    std::system(("rm -rf '" + dir + "'").c_str());
}

}  // namespace
