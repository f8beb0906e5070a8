// Saves through the whole engine on the headless backend: round trips,
// hand-made files, damaged files, script updates, kills and full disks.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

#include "persist/savepoint.h"
#include "platform/common/png_file.h"
#include "platform/platform.h"
#include "support/run_game.h"
#include "support/save_file_builder.h"

namespace {

namespace fs = std::filesystem;

std::string readBytes(const fs::path& p) {
    // A file that cannot be opened reads as an empty string, so callers test for emptiness or
    // leave it to the parser to refuse.
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void writeBytes(const fs::path& p, const std::string& bytes) {
    std::ofstream out(p, std::ios::binary);
    out << bytes;
}

// The variable dump without the lines of the listed variables.
std::string dumpWithout(const std::string& dump, const std::vector<std::string>& names) {
    std::istringstream in(dump);
    std::string line, out;
    while (std::getline(in, line)) {
        bool skip = false;
        // The "=" belongs to the prefix, so that leaving out %25 would not also drop the line of
        // %250.
        for (const std::string& n : names) skip |= line.rfind(n + "=", 0) == 0;
        if (!skip) out += line + "\n";
    }
    return out;
}

// For tests that look into the game folder after the run or start a second run in it; such a test
// removes the folder itself.
GameRunOptions kept() {
    GameRunOptions o;
    o.keepFolder = true;
    return o;
}

// The scene: a bgcpy background, sprites, a standing picture, arrays, a for
// loop inside a gosub; the second run of the same folder loads slot 1.
const char* const kSceneScript =
    "*define\n"
    "dim ?7[3]\n"
    "game\n"
    "*start\n"
    "savefileexist %250,1\n"
    "if %250==1 loadgame 1\n"
    "bg \"#203040\",1\n"
    "lsp 3,\":c;>40,30,#ff0000\",20,20:print 1\n"
    "bgcpy:csp 3\n"
    "lsp 5,\":c;>50,40,#00ff00\",100,50\n"
    "ld l,\":c;>60,120,#0000ff\",1\n"
    "mov %1,11:mov $2,\"abc\":mov ?7[2],9\n"
    "gosub *sub\n"
    "mov %6,%6+100\n"
    "end\n"
    "*sub\n"
    "for %4=1 to 300000 step 100000\n"
    "mov %6,%6+%4\n"
    "if %4==100001 gosub *keep\n"
    "next\n"
    "return\n"
    "*keep\n"
    "savepoint\n"
    "if %250==0 savegame 1\n"
    "return\n";

// Three runs share one folder. The first shows that the save files appear; with those removed, the
// second plays the scene straight through and saves again; the third finds that save and loads it.
// The second and third must then end with the same variables and the same picture.
TEST(SaveGame, RoundTripRestoresPictureVariablesAndStacks) {
    GameRunOptions first = kept();
    GameRun saved = runGame({{"0.txt", kSceneScript}}, first);
    ASSERT_EQ(saved.status, 0) << saved.stdErr;
    ASSERT_TRUE(fs::exists(fs::path(saved.folder) / "save1.dat"));
    EXPECT_TRUE(fs::exists(fs::path(saved.folder) / "save1.ss")) << "the bgcpy background has its screenshot";
    fs::path shots1 = fs::path(saved.folder) / "shots1", shots2 = fs::path(saved.folder) / "shots2";
    fs::create_directories(shots1);
    fs::create_directories(shots2);
    // With save1.dat still there, savefileexist would answer 1 and the second run would load
    // instead of playing through, leaving nothing to compare the load with.
    fs::remove(fs::path(saved.folder) / "save1.dat");
    fs::remove(fs::path(saved.folder) / "save1.pos");
    fs::remove(fs::path(saved.folder) / "save1.ss");

    GameRunOptions o1;
    o1.folder = saved.folder;
    o1.extraArgs = {"--snapshot-dir", shots1.string()};
    GameRun original = runGame({}, o1);
    ASSERT_EQ(original.status, 0);
    GameRunOptions o2 = o1;
    o2.extraArgs = {"--snapshot-dir", shots2.string()};
    GameRun loaded = runGame({}, o2);
    ASSERT_EQ(loaded.status, 0) << loaded.stdErr;
    EXPECT_EQ(loaded.fieldsOf("load"), std::vector<std::string>{"1"});
    // The loop runs with %4 at 1, 100001 and 200001, and 300001 is past its end; the 100 is added
    // after the return from *sub. The savepoint lies in the second pass, inside a nested gosub, so
    // 300103 comes out only if the loop and both return places were restored.
    EXPECT_EQ(loaded.num(6), 1 + 100001 + 200001 + 100);
    // %250 lies above the 200 variables a save holds, so loading leaves it at 1, while the run
    // that played through has 0. This same 1 keeps the loaded run from saving again.
    EXPECT_EQ(dumpWithout(loaded.varsText, {"%250"}), dumpWithout(original.varsText, {"%250"}));
    EXPECT_EQ(readBytes(shots2 / "exit.png"), readBytes(shots1 / "exit.png")) << "the picture after loading";
    fs::remove_all(saved.folder);
}

TEST(SaveGame, TwoSavesAfterOneSavepointAreIdentical) {
    // %1 changes between the savepoint and the first save, and %2 between the two saves. Neither
    // change may reach a file, since savegame writes the state taken at the savepoint.
    GameRun run = runGame({{"0.txt", "*define\ngame\n*start\nmov %1,3\nsavepoint\nmov %1,4\n"
                                     "savegame 1\nmov %2,5\nsavegame 2\nend\n"}},
                          kept());
    ASSERT_EQ(run.status, 0);
    const std::string a = readBytes(fs::path(run.folder) / "save1.dat");
    EXPECT_FALSE(a.empty());
    EXPECT_EQ(a, readBytes(fs::path(run.folder) / "save2.dat"));
    // The file is the tables' layout: walk it field by field to its end.
    SaveWalker w(a);
    EXPECT_EQ(w.i(), 1);
    w.ints(7);
    w.s(); w.s();
    w.ints(2); w.s();
    w.ints(14); w.s();
    w.ints(6);
    w.s(); w.s(); w.s(); w.s(); w.ints(12);
    for (int n = 0; n < 1000; ++n) { w.s(); w.ints(5); }
    int32_t v1 = 0;
    for (int v = 0; v < 200; ++v) {
        // The number comes before the string for each variable, and it must be read on every pass
        // even though just the one for %1 is kept.
        int32_t x = w.i();
        if (v == 1) v1 = x;
        w.s();
    }
    EXPECT_EQ(v1, 3) << "the values of the savepoint, not of the save";
    EXPECT_EQ(w.i(), 0) << "stack depth";
    w.ints(5); w.s(); w.s(); w.ints(6); w.s(); w.ints(2);
    w.ints(700 + 600);
    w.ints(3); w.s();
    w.ints(2); w.s(); w.s(); w.ints(3); w.s(); w.ints(1);
    for (int n = 0; n < 256; ++n) { w.s(); w.ints(8); }
    w.ints(7); w.s(); w.ints(5);
    EXPECT_EQ(w.i(), 0) << "pages";
    EXPECT_EQ(w.i(), 0) << "tags";
    // Lines count from 0: *define is 0, game 1, *start 2, mov 3 and savepoint 4.
    EXPECT_EQ(w.i(), 4) << "savepoint line";
    EXPECT_EQ(w.i(), 0) << "colons";
    EXPECT_FALSE(w.bad);
    // The walk must use up the file exactly; bytes left over would mean a field the walk does not
    // know.
    EXPECT_EQ(w.p, a.size());
    fs::remove_all(run.folder);
}

TEST(SaveGame, HandMadeFileLoads) {
    HandSave h;
    h.number1 = 42;
    h.string2 = "hand";
    h.sprite5 = ":c;>10,10,#ff0000";
    h.sprite5x = 30;
    h.line = 5;
    h.pages = {"old page"};
    GameRun run = runGame({{"0.txt", "*define\ngame\n*start\nmov %1,5\nloadgame 1\nmov %3,%1:getspsize 5,%4,%5\nend\n"},
                           {"save1.dat", buildSave(h)}});
    ASSERT_EQ(run.status, 0) << run.stdErr;
    // %3 is copied after the load, so 42 shows that the file's value replaced the 5 set before it.
    EXPECT_EQ(run.num(3), 42);
    EXPECT_EQ(run.str(2), "hand");
    // The width is asked of the live sprite, so 10 means that the picture was built again from the
    // text in the file.
    EXPECT_EQ(run.num(4), 10);
}

TEST(SaveGame, DamagedOrForeignFileEndsBeforeAnythingChanges) {
    HandSave h;
    h.line = 5;
    const std::string good = buildSave(h);
    HandSave past = h;
    past.line = 500;   // beyond the script
    for (const std::string& bytes : {good.substr(0, good.size() / 2), std::string(3000, '\x7f'), buildSave(past)}) {
        GameRun run = runGame({{"0.txt", "*define\ngame\n*start\nmov %1,5\nloadgame 1\nmov %3,1\nend\n"},
                               {"save1.dat", bytes}});
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.msgboxTextGbk().substr(0, std::strlen("存档损坏。")), "存档损坏。");
        // %1 still has the value set before loadgame, and %3 shows that the statement after it
        // never ran.
        EXPECT_EQ(run.num(1), 5);
        EXPECT_EQ(run.num(3), 0);
    }
    // A script whose header moves the global-variable border reads section D
    // with another length: the file does not fit it.
    GameRun border = runGame({{"0.txt", ";value300\n*define\ngame\n*start\nmov %1,5\nloadgame 1\nmov %3,1\nend\n"},
                              {"save1.dat", good}});
    EXPECT_EQ(border.status, 1);
    EXPECT_EQ(border.msgboxTextGbk().substr(0, std::strlen("存档损坏。")), "存档损坏。");
}

TEST(SaveGame, LoadFindsItsStatementAfterAnUpdate) {
    const std::string before =
        "*define\ngame\n*start\nmov %1,1\n*scene\nmov %2,2\nsavepoint\nmov %8,%8+1\nsavegame 1\nend\n";
    GameRun run = runGame({{"0.txt", before}}, kept());
    ASSERT_EQ(run.status, 0);
    // Three lines above the savepoint and a changed colon layout before it.
    const std::string after = "*define\ngame\n*start\nmov %1,1:mov %9,9\n;a\n;b\n"
                              "if %300==0 mov %300,1:loadgame 1\n*scene\nmov %2,2\nsavepoint\nmov %8,%8+1\nend\n";
    writeBytes(fs::path(run.folder) / "0.txt", after);
    GameRunOptions o;
    o.folder = run.folder;
    GameRun updated = runGame({}, o);
    ASSERT_EQ(updated.status, 0) << updated.stdErr;
    EXPECT_EQ(updated.fieldsOf("load-relocated").size(), 1u);
    // The save holds %8 as 0, so 1 means that the addition ran exactly once after the load.
    EXPECT_EQ(updated.num(8), 1) << "resumed at the statement after the savepoint";
    // Without the sidecar the line count alone decides, as the file says.
    fs::remove(fs::path(run.folder) / "save1.pos");
    GameRun plain = runGame({}, o);
    EXPECT_TRUE(plain.fieldsOf("load-relocated").empty());
    fs::remove_all(run.folder);
}

TEST(SaveGame, QueriesOfSlotsAndTrailers) {
    // Slot 7 is missing, slot 3 is saved with a text by savegame2, and slot 4 is saved without
    // one. getret after each getsavestr separates a missing text (1) from a found one (0), which
    // the empty string alone could not do.
    GameRun run = runGame({{"0.txt", "*define\ngame\n*start\nmov %11,5\nsavetime 7,%10,%11,%12,%13\n"
                                     "getsavestr $20,7:getret %21\nsavegame2 3,\"hello\":getsavestr $22,3:getret %23\n"
                                     "savegame 4:getsavestr $24,4:getret %25\nsavefileexist %26,3\n"
                                     "savetime2 3,%30,%31,%32,%33,%34\nend\n"}});
    ASSERT_EQ(run.status, 0) << run.stdErr;
    EXPECT_EQ(run.num(10), 0);
    EXPECT_EQ(run.num(11), 5) << "a missing slot sets only the month";
    EXPECT_EQ(run.str(20), "");
    EXPECT_EQ(run.num(21), 1);
    EXPECT_EQ(run.str(22), "hello");
    EXPECT_EQ(run.num(23), 0);
    EXPECT_EQ(run.str(24), "");
    EXPECT_EQ(run.num(25), 1) << "no trailer";
    EXPECT_EQ(run.num(26), 1);
    // The time is that of the run, so just lower bounds can be checked.
    EXPECT_GT(run.num(30), 100);
    EXPECT_GE(run.num(31), 1);
}

TEST(SaveGame, FullDiskKeepsTheOldSaveAndReportsIt) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer runtime must be the first library loaded, before the failing write";
#endif
    const std::string script = "*define\ngame\n*start\nmov %1,%1+1\nsavepoint\nsavegame 1:getret %5\nend\n";
    GameRun first = runGame({{"0.txt", script}}, kept());
    const fs::path save = fs::path(first.folder) / "save1.dat";
    const std::string old = readBytes(save);
    ASSERT_FALSE(old.empty());
    EXPECT_EQ(first.num(5), 0);
    GameRunOptions o;
    o.folder = first.folder;
    // The library is loaded ahead of the others in the second run alone, so the first run can make
    // a good save to protect.
    o.environment = std::string("LD_PRELOAD=") + ORVANE_BINARY_DIR + "/plugins/full_disk_preload.so";
    // The new script sets %1 to 7 where the old save holds 1, so a save that got through would
    // change the bytes compared below.
    GameRun full = runGame({{"0.txt", "*define\ngame\n*start\nmov %1,7\nsavepoint\nsavegame 1:getret %5\nend\n"}}, o);
    EXPECT_EQ(full.num(5), 1);
    EXPECT_EQ(readBytes(save), old);
    // Temporary save files have names that begin with a dot, as the kill test's .save1.dat. prefix
    // shows.
    for (const auto& e : fs::directory_iterator(first.folder))
        EXPECT_NE(e.path().filename().string()[0], '.') << "no temporary file left: " << e.path();
    fs::remove_all(first.folder);
}

// Kills a game that saves one slot in a tight loop at random moments; every
// time the slot holds a whole save, old or new.
TEST(SaveGame, KilledWhileSavingLeavesAWholeSave) {
    GameRun setup = runGame({{"0.txt", "*define\ngame\n*start\nmov %1,%1+1\nsavepoint\nsavegame 1\n"
                                       "if %1<2 goto *start\nend\n"}},
                            kept());
    ASSERT_EQ(setup.status, 0);
    const fs::path folder = setup.folder;
    writeBytes(folder / "0.txt", "*define\ngame\n*start\n*loop\nmov %1,%1+1\nsavepoint\nsavegame 1\ngoto *loop\n");
    // The fixed seed gives the same delays on each run; where a kill falls inside a save still
    // depends on the machine.
    std::mt19937 random(12345);
    const fs::path save = folder / "save1.dat";
    SaveShape shape;
    const std::string script = "*define\ngame\n*start\n*loop\nmov %1,%1+1\nsavepoint\nsavegame 1\ngoto *loop\n";
    int changed = 0;
    int32_t last = -1;
    // The kills fall from the engine's first save of the loop on, however
    // long it takes to start (sanitizer builds start several times slower).
    const auto startEngine = [&]() {
        const pid_t child = fork();
        if (child == 0) {
            const std::string bin = ORVANE_BIN;
            const std::string runtime = "XDG_RUNTIME_DIR=" + (folder / ".run").string();
            fs::create_directories(folder / ".run");
            // putenv keeps the pointer and does not copy the text, so `runtime` has to live until
            // execl.
            putenv(const_cast<char*>(runtime.c_str()));
            freopen("/dev/null", "w", stderr);
            execl(bin.c_str(), bin.c_str(), "--headless", folder.c_str(), static_cast<char*>(nullptr));
            // Reached only when execl fails. _exit ends the child at once, so that it neither goes
            // on running the tests as a second copy nor runs the parent's exit handlers.
            _exit(127);
        }
        return child;
    };
    const std::string before = readBytes(save);
    const auto started = std::chrono::steady_clock::now();
    const pid_t probe = startEngine();
    // The first save of the loop differs from the setup's, so changed bytes mean that the engine
    // has started and is saving. The 30 seconds keep the test from hanging if it never does.
    while (readBytes(save) == before && std::chrono::steady_clock::now() - started < std::chrono::seconds(30))
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const auto firstSave = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started);
    kill(probe, SIGKILL);
    waitpid(probe, nullptr, 0);
    // Kills fall between 10 ms before the measured first save and almost 50 ms after it. With a
    // first save at 80 ms, that is from 70 ms to just under 130 ms; a first save earlier than 10
    // ms gives a base of 0.
    const long base = std::max<long>(0, static_cast<long>(firstSave.count()) - 10000);
    for (int k = 0; k < 200; ++k) {
        const pid_t child = startEngine();
        std::this_thread::sleep_for(std::chrono::microseconds(base + random() % 60000));
        kill(child, SIGKILL);
        int status = 0;
        // The child must be gone before the file is read, or it could still be writing; the wait
        // also clears the ended process away.
        waitpid(child, &status, 0);
        const std::string bytes = readBytes(save);
        SaveData d;
        ASSERT_TRUE(parseSaveFile(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), shape, d))
            << "kill " << k << ": " << bytes.size() << " bytes";
        // The setup's save (line 4) until the loop has written its first one (line 5).
        EXPECT_TRUE(d.line == 4 || d.line == 5) << d.line;
        // `last` starts at -1, which no save here holds, so the first kill always counts as a
        // change. The check for more than 1 after the loop therefore asks for at least one further
        // change.
        if (d.numbers[1] != last) ++changed, last = d.numbers[1];
    }
    EXPECT_GT(changed, 1) << "the saves went on between the kills";
    // The next run sweeps away the temporary files the kills left.
    GameRunOptions o;
    o.folder = folder.string();
    // The loop script would never end by itself, so the last run gets one that saves the same slot
    // once and stops.
    writeBytes(folder / "0.txt", "*define\ngame\n*start\nsavepoint\nsavegame 1\nend\n");
    runGame({}, o);
    for (const auto& e : fs::directory_iterator(folder))
        EXPECT_NE(e.path().filename().string().rfind(".save1.dat.", 0), 0u) << e.path();
    fs::remove_all(folder);
    (void)script;
}

// Makes a folder read-only for the engine: a read-only bind mount for root
// (who writes through permissions), else its write permission removed.
class ReadOnlyFolder {
public:
    explicit ReadOnlyFolder(const fs::path& folder) : folder_(folder) {
        if (geteuid() == 0) {
            const std::string f = "'" + folder.string() + "'";
            // A bind mount does not become read-only in one step on every system, so it is made
            // first and then remounted. `mounted_` is kept apart from `ok_` so that the destructor
            // also undoes a mount whose remount failed.
            mounted_ = std::system(("mount --bind " + f + " " + f + " 2>/dev/null").c_str()) == 0;
            ok_ = mounted_ && std::system(("mount -o remount,ro,bind " + f + " 2>/dev/null").c_str()) == 0;
        } else {
            fs::permissions(folder, fs::perms::owner_write, fs::perm_options::remove);
            ok_ = true;
        }
    }
    // Must run before the folder is deleted: nothing can be removed from it while it is read-only.
    ~ReadOnlyFolder() {
        if (mounted_) std::system(("umount '" + folder_.string() + "' 2>/dev/null").c_str());
        else if (geteuid() != 0) fs::permissions(folder_, fs::perms::owner_write, fs::perm_options::add);
    }
    bool ok() const { return ok_; }

private:
    fs::path folder_;
    bool mounted_ = false;
    bool ok_ = false;
};

// The setup run makes a normal, writable game folder. Two runs then find it read-only, and the
// second must see what the first one stored elsewhere.
TEST(SaveGame, ReadOnlyGameFolderSavesInThePlayersDataFolder) {
    GameRun setup = runGame({{"0.txt", "*define\nglobalon\ngame\n*start\nmov %300,%300+1\nsavepoint\nsavegame 2\nend\n"}},
                            kept());
    const fs::path folder = setup.folder;
    // With these gone, a save found later comes from the read-only runs, and %300 starts from 0
    // again: run a makes it 1 and run b 2. Had gloval.sav stayed, b would reach 3.
    for (const char* f : {"save2.dat", "save2.pos", "gloval.sav", "envdata"}) fs::remove(folder / f);
    const fs::path data = folder.string() + "-data";
    GameRunOptions o;
    o.folder = folder.string();
    o.environment = "XDG_DATA_HOME=" + data.string();
    GameRun a, b;
    {
        // The inner block ends the read-only state before the checks and the removal of the
        // folder.
        ReadOnlyFolder readOnly(folder);
        if (!readOnly.ok()) {
            fs::remove_all(folder);
            GTEST_SKIP() << "no read-only folder can be made here";
        }
        a = runGame({}, o);
        b = runGame({}, o);
    }
    // Each game gets a folder of its own below the data folder, named after the last part of the
    // game folder's path.
    const fs::path saves = data / "orvane" / folder.filename();
    EXPECT_EQ(a.status, 0);
    EXPECT_TRUE(fs::exists(saves / "save2.dat"));
    EXPECT_TRUE(fs::exists(saves / "save2.pos"));
    EXPECT_TRUE(fs::exists(saves / "envdata"));
    EXPECT_FALSE(fs::exists(folder / "save2.dat"));
    EXPECT_EQ(b.num(300), 2) << "the global variables were read back from the data folder";
    fs::remove_all(folder);
    fs::remove_all(data);
}

}  // namespace

namespace {

// The right-click menu's save and load, with the save menu and the question.
TEST(SaveGame, RightClickMenuSavesAndLoads) {
    const std::string script = "*define\nrmenu \"存档\",save,\"读取\",load\ngame\n*start\nmov %1,%1+1\n"
                               "第一页。\\\nmov %2,%2+1\n第二页。\\\nend\n";
    GameRunOptions save = kept();
    // The first slot's line lies at (150, 110) in a menu of ten slots.
    save.input = "wait 100 click right\nwait 100 key down\nafter 50 key return\n"
                 "wait 100 click 150 110\nwait 100 key left\nafter 50 key return\nwait 100 click 10 10\n";
    // The input picks the first menu entry, save, then a slot, and answers the question that
    // follows.
    GameRun saved = runGame({{"0.txt", script}}, save);
    ASSERT_EQ(saved.status, 0) << saved.stdErr;
    EXPECT_EQ(saved.fieldsOf("savemenu"), std::vector<std::string>{"save"});
    EXPECT_EQ(saved.fieldsOf("save"), std::vector<std::string>{"1"});
    ASSERT_TRUE(fs::exists(fs::path(saved.folder) / "save1.dat"));

    GameRunOptions load;
    load.folder = saved.folder;
    // One more key down than in the saving run moves on to the second menu entry, load.
    load.input = "wait 100 click right\nwait 100 key down\nafter 150 key down\nafter 50 key return\n"
                 "wait 100 click 150 110\nwait 100 key left\nafter 50 key return\nwait 100 click 10 10\n"
                 "wait 100 click 10 10\nwait 100 click 10 10\n";
    GameRun loaded = runGame({}, load);
    ASSERT_EQ(loaded.status, 0) << loaded.stdErr;
    EXPECT_EQ(loaded.fieldsOf("load"), std::vector<std::string>{"1"});
    int pages = 0;
    for (const std::string& kind : loaded.fieldsOf("wait")) pages += kind == "page";
    // The three are the first page before the menu, the same page after the load, and the second
    // page. Without the reload there would be two.
    EXPECT_EQ(pages, 3) << "the first page is shown again after the load";
    EXPECT_EQ(loaded.num(1), 1);
    EXPECT_EQ(loaded.num(2), 1);
    fs::remove_all(saved.folder);
}

// A player's choice of the menu comes back at the next start (envdata).
TEST(SaveGame, SettingsSurviveARestart) {
    GameRunOptions first = kept();
    first.input = "wait 0 menu 40016\nafter 100 click\n";
    GameRun a = runGame({{"0.txt", "*define\ngame\n*start\nclick\nautomode_time 0\nend\n"}}, first);
    ASSERT_EQ(a.status, 0);
    GameRunOptions again;
    again.folder = a.folder;
    // This run gets no input, so a speed other than the default in its envdata can come only from
    // the file the first run left.
    GameRun b = runGame({}, again);
    ASSERT_EQ(b.status, 0);
    const std::string env = readBytes(fs::path(a.folder) / "envdata");
    ASSERT_GE(env.size(), 12u);
    // Byte 8 is the lowest byte of the third int; the size check above makes sure that it is
    // there.
    EXPECT_EQ(env[8], 2) << "the fast text speed was taken back and written again";
    EXPECT_EQ(env.substr(env.size() - 4), std::string("\x9f\x86\x01\x00", 4)) << "auto-mode time 0 as 99999";
    fs::remove_all(a.folder);
}

}  // namespace

namespace {

// A 2 x 2 24-bit BMP.
std::string tinyBmp() {
    SaveBuilder b;
    b.bytes = "BM";
    // The headers take 14 + 40 = 54 bytes. A row of two pixels is 6 bytes, padded to 8, so two
    // rows make 16 and the file has 70 bytes.
    b.i(54 + 16); b.i(0); b.i(54);
    b.i(40); b.i(2); b.i(2);
    // Two 16-bit fields, one plane and 24 bits per pixel, given as bytes because b.i writes 32
    // bits. The length is passed since the text contains zeros.
    b.bytes += std::string("\x01\x00\x18\x00", 4);
    b.i(0); b.i(16); b.i(0); b.i(0); b.i(0); b.i(0);
    b.bytes += std::string(16, '\x40');
    return b.bytes;
}

TEST(SaveGame, ErrorsaveSavesSlot999BeforeTheErrorBox) {
    GameRun run = runGame({{"0.txt", "*define\nerrorsave\ngame\n*start\nmov %1,4\nsavepoint\ngoto *nowhere\n"}}, kept());
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.msgboxTitleGbk(), "标签错误");
    const std::string bytes = readBytes(fs::path(run.folder) / "save999.dat");
    SaveData d;
    ASSERT_TRUE(parseSaveFile(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), SaveShape{}, d));
    // The jump to a label that does not exist is the error; the save holds %1 as it was at the
    // savepoint before it.
    EXPECT_EQ(d.numbers[1], 4);
    fs::remove_all(run.folder);
}

TEST(SaveGame, FileAndLabelLogsAnswerTheNextRun) {
    const std::string script = "*define\nfilelog\nlabellog\ngame\n*start\n"
                               "if fchk \"PIC/A.BMP\" mov %1,1\nif lchk *seen mov %2,1\n"
                               "mov $3,(\"pic\\a.bmp\")\"yes\" \"no\"\nmov $4,[*never]\"yes\" \"no\"\n"
                               "bg \"pic/a.bmp\",1\ngoto *seen\n*seen\nend\n*never\nend\n";
    // The script asks about the picture and the label before it uses them, so the first run
    // answers no and leaves both in the logs. The second run asks under other spellings of the
    // path, which the log treats as one, while *never stays unseen in both.
    GameRun first = runGame({{"0.txt", script}, {"pic/a.bmp", tinyBmp()}}, kept());
    ASSERT_EQ(first.status, 0) << first.stdErr;
    EXPECT_EQ(first.num(1), 0);
    EXPECT_EQ(first.str(3), "no");
    EXPECT_TRUE(fs::exists(fs::path(first.folder) / "Zerurad.dat"));
    GameRunOptions o;
    o.folder = first.folder;
    GameRun second = runGame({}, o);
    EXPECT_EQ(second.num(1), 1);
    EXPECT_EQ(second.num(2), 1);
    EXPECT_EQ(second.str(3), "yes");
    EXPECT_EQ(second.str(4), "no");
    fs::remove_all(first.folder);
}

// Skip mode runs through text read in an earlier run and stops at new text.
TEST(SaveGame, ReadTextModeStopsSkippingAtUnreadText) {
    const std::string old = "*define\nkidokuskip\nkidokumode 1\ngame\n*start\n一。\\\n二。\\\nend\n";
    GameRun first = runGame({{"0.txt", old}}, kept());
    ASSERT_EQ(first.status, 0);
    EXPECT_TRUE(fs::exists(fs::path(first.folder) / "kidoku.dat"));
    // The new text lies past what the old script ran (the marks are per offset).
    writeBytes(fs::path(first.folder) / "0.txt", "*define\nkidokuskip\nkidokumode 1\ngame\n*start\n一。\\\n二。\\\n"
                                                 "goto *more\n*more\n三。\\\nend\n");
    GameRunOptions o;
    o.folder = first.folder;
    o.input = "wait 0 menu 40006\n";
    GameRun second = runGame({}, o);
    ASSERT_EQ(second.status, 0);
    // Three pages are shown but just two waits are noted: the first page, where the input arrives,
    // and the new third one. The second page passes without a wait.
    EXPECT_EQ(second.fieldsOf("wait"), (std::vector<std::string>{"page", "page"}));
    EXPECT_EQ(plat::utf8ToGbk(second.fieldsOf("text").back()), "三。") << "skipping went through the read page and stopped at the new one";
    fs::remove_all(first.folder);
}

// The music named by a save plays again after loading it: the sound state a
// save holds comes back whole. Runs once the sound layer provides bgm.
TEST(SaveGame, MusicStateSurvivesARoundTrip) {
    SaveBuilder wav;
    wav.bytes = "RIFF";
    // The RIFF size counts all that follows its own field: 4 for WAVE, 24 for the format chunk, 8
    // for the data header and 400 of sound, together 436.
    wav.i(36 + 400); wav.bytes += "WAVEfmt "; wav.i(16);
    // Plain PCM with two channels. At 16 bits a frame is 4 bytes, which gives the 44100 * 4 bytes
    // per second, and 400 bytes are 100 frames of silence.
    wav.bytes += std::string("\x01\x00\x02\x00", 4); wav.i(44100); wav.i(44100 * 4);
    wav.bytes += std::string("\x04\x00\x10\x00", 4); wav.bytes += "data"; wav.i(400);
    wav.bytes += std::string(400, '\0');
    GameRun first = runGame({{"0.txt", "*define\ngame\n*start\nbgm \"m.wav\"\nsavepoint\nsavegame 1\nend\n"},
                             {"m.wav", wav.bytes}},
                            kept());
    if (first.status == 1 && first.msgboxText.find("\"bgm\"") != std::string::npos) {
        fs::remove_all(first.folder);
        GTEST_SKIP() << "the sound layer does not provide bgm yet";
    }
    ASSERT_EQ(first.status, 0) << first.msgboxText;
    writeBytes(fs::path(first.folder) / "0.txt", "*define\ngame\n*start\nloadgame 1\nsavegame 2\nend\n");
    GameRunOptions o;
    o.folder = first.folder;
    GameRun second = runGame({}, o);
    ASSERT_EQ(second.status, 0) << second.msgboxText;
    SaveData a, b;
    const std::string one = readBytes(fs::path(first.folder) / "save1.dat");
    const std::string two = readBytes(fs::path(first.folder) / "save2.dat");
    ASSERT_TRUE(parseSaveFile(reinterpret_cast<const uint8_t*>(one.data()), one.size(), SaveShape{}, a));
    ASSERT_TRUE(parseSaveFile(reinterpret_cast<const uint8_t*>(two.data()), two.size(), SaveShape{}, b));
    EXPECT_EQ(a.sound.musicName, "m.wav");
    EXPECT_EQ(b.sound.musicName, a.sound.musicName);
    EXPECT_EQ(b.sound.musicLoop, a.sound.musicLoop);
    EXPECT_EQ(b.sound.musicSaved, a.sound.musicSaved);
    fs::remove_all(first.folder);
}

}  // namespace


namespace {

// The save menu lists saved slots in the normal colour and empty ones in the
// empty-slot colour of menuselectcolor.
TEST(SaveGame, SaveMenuDrawsSavedAndEmptySlotsInTheirColours) {
    GameRunOptions o = kept();
    o.input = "wait 100 click right\nwait 100 key down\nafter 50 key return\nwait 100 key escape\n"
              "wait 100 click 10 10\nwait 100 click 10 10\n";
    // The first run creates the folder and the snapshots need a place inside it, so the same game
    // is played a second time with the same input to take the pictures.
    GameRun run = runGame({{"0.txt", "*define\nmenuselectcolor #ffffff,#ff0000,#00ff00\nrmenu \"存档\",save\ngame\n"
                                     "*start\nsavepoint:savegame 2\n文字@\nend\n"}},
                          o);
    ASSERT_EQ(run.status, 0);
    fs::path shots = fs::path(run.folder) / "shots";
    fs::create_directories(shots);
    o.folder = run.folder;
    o.keepFolder = false;
    o.extraArgs = {"--snapshot-dir", shots.string()};
    GameRun shown = runGame({}, o);
    ASSERT_EQ(shown.status, 0);
    const std::vector<std::string> waits = shown.fieldsOf("wait");
    ASSERT_GE(waits.size(), 3u);
    // The third wait is the save menu, and its picture is 00003.png, as the pictures are numbered
    // from 1. The size check before it protects the index.
    EXPECT_EQ(waits[2], "choice");
    plat::PngPicture menu;
    ASSERT_TRUE(plat::loadPng((shots / "00003.png").string(), menu, false));
    int red = 0, green = 0;
    // Both start at the picture's height, below the last row, so the first matching pixel always
    // lowers them.
    int redTop = menu.height, greenTop = menu.height;
    for (int y = 0; y < menu.height; ++y)
        for (int x = 0; x < menu.width; ++x) {
            const uint8_t* p = &menu.pixels[(static_cast<size_t>(y) * menu.width + x) * 3];
            // Exact colours only: pixels blended at the edges of the letters are not counted, so
            // the limits below are kept low.
            if (p[0] == 255 && p[1] == 0 && p[2] == 0) ++red, redTop = std::min(redTop, y);
            if (p[0] == 0 && p[1] == 255 && p[2] == 0) ++green, greenTop = std::min(greenTop, y);
        }
    EXPECT_GT(red, 50) << "the saved slot 2";
    EXPECT_GT(green, 50 * 9) << "nine empty slots";
    // y grows downwards, so the larger top row lies lower in the menu.
    EXPECT_GT(redTop, greenTop) << "slot 1, empty, is drawn above slot 2";
    fs::remove_all(run.folder);
}

}  // namespace
