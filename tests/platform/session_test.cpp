/*
 * Covers what surrounds a game run: the command line becomes Options, init enters the game folder,
 * the data, settings and temporary folders are worked out, and the reason for the end becomes an
 * exit status. The command line tests only parse and need no session. The session tests work on
 * real folders, and those that call init follow it with quit, because init changes state of the
 * whole process, such as the current folder.
 */
#include <cstdlib>

#include "platform/common/session.h"
#include "platform/platform.h"
#include "platform_testing.h"

namespace {

// With ok and exitNow both set there is nothing to run, only message to show, as for --help. With
// ok false, message holds the usage error.
struct ParseResult {
    bool ok;
    bool exitNow;
    plat::Options options;
    std::string message;
};

// The parser takes its arguments the way main does, so a program name goes in front. args is a
// copy that lives until the return, which keeps the pointers in argv valid during the call.
ParseResult parse(std::vector<std::string> args) {
    args.insert(args.begin(), "orvane");
    std::vector<char*> argv;
    // The pointers are taken only once args is complete, since another insertion could move the
    // strings and leave them dangling.
    for (std::string& a : args) argv.push_back(a.data());
    ParseResult r;
    r.ok = plat::parseCommandLine(static_cast<int>(argv.size()), argv.data(), r.options, r.message, r.exitNow);
    return r;
}

TEST(CommandLine, AcceptsEveryOptionInBothForms) {
    // A value may follow its option as the next argument or after an equals sign, and the one bare
    // argument is the game folder. The paths are absolute because relative ones would come back
    // rewritten.
    ParseResult r = parse({"--headless", "--input", "/in.txt", "--snapshot-dir=/snaps", "--trace", "/t.tsv",
                           "--max-time", "60000", "--dump-vars=/vars.txt", "--scale", "2", "--date", "2009-03-05",
                           "/games/one"});
    ASSERT_TRUE(r.ok) << r.message;
    EXPECT_FALSE(r.exitNow);
    EXPECT_TRUE(r.options.headless);
    EXPECT_EQ(r.options.inputFile, "/in.txt");
    EXPECT_EQ(r.options.snapshotDir, "/snaps");
    EXPECT_EQ(r.options.traceFile, "/t.tsv");
    EXPECT_EQ(r.options.maxTime, 60000);
    EXPECT_EQ(r.options.dumpVarsFile, "/vars.txt");
    EXPECT_EQ(r.options.scale, 2);
    EXPECT_EQ(r.options.date, "2009-03-05");
    EXPECT_EQ(r.options.gameDir, "/games/one");

    ParseResult plain = parse({});
    ASSERT_TRUE(plain.ok);
    EXPECT_FALSE(plain.options.headless);
    // Both defaults, a negative time and scale 0, are values of a kind the command line refuses,
    // so they cannot be confused with a choice of the user.
    EXPECT_EQ(plain.options.maxTime, -1);
    EXPECT_EQ(plain.options.scale, 0);
    EXPECT_EQ(plain.options.gameDir, "");
}

TEST(CommandLine, ThePlayersExtrasNeedNoHeadlessAndTheScreenshotKeyIsAKeyName) {
    ParseResult r = parse({"--self-voicing", "--screenshot-key", "ctrl+f12"});
    ASSERT_TRUE(r.ok) << r.message;
    EXPECT_TRUE(r.options.selfVoicing);
    EXPECT_EQ(r.options.screenshotKey, plat::KeyF12);
    EXPECT_EQ(r.options.screenshotMod, unsigned{plat::ModControl});
    ParseResult plain = parse({});
    EXPECT_FALSE(plain.options.selfVoicing);
    EXPECT_EQ(plain.options.screenshotKey, 0);
    ParseResult bad = parse({"--screenshot-key", "nokey"});
    EXPECT_FALSE(bad.ok);
    EXPECT_NE(bad.message.find("--screenshot-key"), std::string::npos) << bad.message;
}

TEST(CommandLine, RelativePathsBecomeAbsolute) {
    ParseResult r = parse({"--headless", "--trace", "out/t.tsv", "game"});
    ASSERT_TRUE(r.ok);
    // Relative paths are fixed against the folder the program was started in. init later moves
    // into the game folder, where "out/t.tsv" would name another place.
    EXPECT_EQ(r.options.traceFile, (std::filesystem::current_path() / "out/t.tsv").string());
    EXPECT_EQ(r.options.gameDir, (std::filesystem::current_path() / "game").string());
    // After "--" a name that looks like an option is the game folder.
    ParseResult dashed = parse({"--", "/g/--odd"});
    ASSERT_TRUE(dashed.ok);
    EXPECT_EQ(dashed.options.gameDir, "/g/--odd");
}

TEST(CommandLine, HelpListsEveryOptionAndVersionNamesTheProgram) {
    ParseResult help = parse({"--help"});
    EXPECT_TRUE(help.ok && help.exitNow);
    for (const char* option : {"--headless", "--input", "--snapshot-dir", "--trace", "--max-time", "--dump-vars",
                               "--scale", "--date", "--self-voicing", "--screenshot-key", "--help", "--version"})
        EXPECT_NE(help.message.find(option), std::string::npos) << option;
    ParseResult version = parse({"--version"});
    EXPECT_TRUE(version.ok && version.exitNow);
    EXPECT_EQ(version.message.rfind("orvane ", 0), 0u);
}

TEST(CommandLine, UsageErrors) {
    // A number has to be digits to its end, so "12ms" is refused although it starts with 12. The
    // scales 0 and 17 lie outside the accepted range, and a second bare name is an error because
    // there is only one game folder.
    const std::vector<std::vector<std::string>> bad = {
        {"--bogus"},
        {"--trace"},                        // value missing
        {"--headless", "--max-time", "-5"},
        {"--headless", "--max-time", "12ms"},
        {"--scale", "0"},
        {"--scale", "17"},
        {"--trace", "/t"},                  // headless only
        {"--headless", "a", "b"},
        {"--input="},
        {"--headless", "--date", "2009-02-30x"},
        {"--date", "2009-03-05"},           // headless only
    };
    for (const auto& args : bad) {
        ParseResult r = parse(args);
        EXPECT_FALSE(r.ok) << args[0];
        EXPECT_NE(r.message.find("--help"), std::string::npos) << r.message;
    }
}

using SessionTest = ScratchFolderTest;

TEST_F(SessionTest, ScriptFolderDetection) {
    EXPECT_FALSE(plat::holdsScript(root_.string()));
    write("readme.txt");
    // Begins like a numbered script, but a letter among the digits rules it out.
    write("1a.txt");
    EXPECT_FALSE(plat::holdsScript(root_.string()));
    for (const char* name : {"0.txt", "00.TXT", "ovscript.dat", "OVSCRIPT.ZAT", "12.txt"}) {
        write(name);
        EXPECT_TRUE(plat::holdsScript(root_.string())) << name;
        // Removed again so that the next name is judged alone; a script left behind would make the
        // later checks pass whatever their name.
        std::filesystem::remove(name);
    }
}

TEST_F(SessionTest, InitEntersGameFolderAndQuitRemovesTempFolder) {
    write("game/0.txt");
    plat::Options options;
    options.headless = true;
    options.gameDir = (root_ / "game").string();
    std::string error;
    ASSERT_TRUE(plat::init(options, error)) << error;
    EXPECT_EQ(std::filesystem::current_path(), root_ / "game");
    EXPECT_EQ(plat::options().gameDir, options.gameDir);
    EXPECT_EQ(plat::dataFolder(), (root_ / "game").string() + "/");

    std::string temp = plat::tempFolder();
    ASSERT_FALSE(temp.empty());
    EXPECT_EQ(temp.back(), '/');
    EXPECT_TRUE(std::filesystem::is_directory(temp));
    // The final slash of the folder lets a name be appended directly. The nested file makes quit
    // remove a folder that is not empty.
    write(temp + "sub/file.wav");
    plat::quit();
    EXPECT_FALSE(std::filesystem::exists(temp));

    options.gameDir = (root_ / "absent").string();
    EXPECT_FALSE(plat::init(options, error));
    EXPECT_NE(error.find("absent"), std::string::npos);
    // quit must also cope with an init that failed.
    plat::quit();
}

TEST_F(SessionTest, ExitStatusFollowsTheBackend) {
    plat::Options options;
    options.headless = true;
    options.gameDir = root_.string();
    std::string error;
    ASSERT_TRUE(plat::init(options, error)) << error;
    EXPECT_EQ(plat::exitStatus(plat::EndReason::Ended), 0);
    EXPECT_EQ(plat::exitStatus(plat::EndReason::Closed), 0);
    EXPECT_EQ(plat::exitStatus(plat::EndReason::ErrorBox), 1);
    // The time limit has a status of its own, so a caller can tell a run cut short from one that
    // stopped at an error.
    EXPECT_EQ(plat::exitStatus(plat::EndReason::TimeLimit), 2);
    plat::quit();
}

TEST_F(SessionTest, ReadOnlyGameFolderSavesToXdgDataHome) {
    ::setenv("XDG_DATA_HOME", (root_ / "xdg").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (root_ / "cfg").c_str(), 1);
    // The second argument tells whether the game folder can be written. If it can, data stays
    // beside the game; if not, it goes to a folder named after the last part of the game's path,
    // which the call creates.
    EXPECT_EQ(plat::dataFolderFor("/opt/games/Story", true), "/opt/games/Story/");
    EXPECT_EQ(plat::dataFolderFor("/opt/games/Story", false), (root_ / "xdg/orvane/Story").string() + "/");
    EXPECT_TRUE(std::filesystem::is_directory(root_ / "xdg/orvane/Story"));
    EXPECT_EQ(plat::configFolder(), (root_ / "cfg/orvane").string() + "/");
    EXPECT_TRUE(std::filesystem::is_directory(root_ / "cfg/orvane"));
    ::unsetenv("XDG_DATA_HOME");
    ::unsetenv("XDG_CONFIG_HOME");
}

TEST_F(SessionTest, InstanceLockKeepsOutAnotherProcess) {
    write("game/0.txt");
    plat::Options options;
    options.headless = true;
    options.gameDir = (root_ / "game").string();
    std::string error;
    ASSERT_TRUE(plat::init(options, error)) << error;
    std::string lock = plat::instanceLockPath();
    // rfind picks the last "orvane-", the start of the lock file's own name, even if a folder
    // above it contains the same word.
    EXPECT_EQ(lock.find('/', lock.rfind("orvane-")), std::string::npos);   // one safe file name
    EXPECT_NE(lock.find("orvane-game-"), std::string::npos);
    ASSERT_TRUE(plat::acquireInstanceLock());
    // With -n, flock gives up at once with a nonzero status instead of waiting, so the probe
    // cannot hang. It runs as a process of its own, which is what the lock has to keep out.
    std::string probe = "flock -n '" + lock + "' true";
    EXPECT_NE(std::system(probe.c_str()), 0);
    plat::releaseInstanceLock();
    // Now flock gets the lock, runs true and returns 0. This also shows that the failure before
    // came from the lock and not from a command that could not run.
    EXPECT_EQ(std::system(probe.c_str()), 0);
    plat::quit();
}

}  // namespace
