/*
 * Tests the headless platform from its parts up to the whole backend. Script text is parsed into
 * timed actions and box answers, the queue turns the actions into events as the clock advances,
 * and trace fields become escaped UTF-8 lines. The backend tests then cover the virtual clock,
 * held input, the time limit, the trace and the snapshots. Time moves only by explicit steps, so
 * the tests can expect exact milliseconds. Wait-timed actions and automatic clicks come only after
 * noteWait has been called.
 */
#include "platform/backend.h"
#include "platform/headless/input_script.h"
#include "platform/headless/trace_line.h"
#include "platform_testing.h"

namespace {

using plat::Event;
using plat::EventType;
using namespace plat::headless;

// Uses EXPECT because gtest's ASSERT macros need a function returning void. After a parse error
// the test therefore goes on with whatever the script holds.
InputScript parsed(const std::string& text) {
    InputScript script;
    std::string error;
    EXPECT_TRUE(parseInputScript(text, script, error)) << error;
    return script;
}

// Runs the queue on its own clock like the backend does: one millisecond
// passes whenever nothing is due. Returns "time:type" for each event.
struct Delivery {
    int64_t time;
    Event event;
};
// The clock belongs to the caller and is left at until + 1, so the next noteWait or drain goes on
// from there: after a drain to 200 it stands at 201. It does not move while events are being
// delivered, so events due together carry the same time.
std::vector<Delivery> drain(InputQueue& queue, int64_t& now, int64_t until) {
    std::vector<Delivery> out;
    Event e;
    while (now <= until) {
        if (queue.next(now, e)) out.push_back({now, e});
        else ++now;
    }
    return out;
}

TEST(InputScript, ParsesEveryActionAndReportsTheBadLine) {
    InputScript s = parsed(utf8(
        u8"# comment\n"
        "\n"
        "at 100 click 10 20\r\n"
        "after 5 click right\n"
        "wait 30 down middle 1 2\n"
        "up middle\n"
        "move 7 8\n"
        "wheel -2\n"
        "key ctrl+S\n"
        "keydown f5\n"
        "keyup Return\n"
        "type  你好 a\n"
        "close\n"
        "answer NO\n"
        "answer ok\n"));
    // Thirteen commands give eleven actions: the two answer lines go into a list of their own, and
    // the comment and the empty line give nothing.
    ASSERT_EQ(s.actions.size(), 11u);
    EXPECT_EQ(s.actions[0].timing, Timing::At);
    EXPECT_EQ(s.actions[0].ms, 100);
    EXPECT_TRUE(s.actions[0].hasPosition);
    EXPECT_EQ(s.actions[0].x, 10);
    EXPECT_EQ(s.actions[1].button, plat::ButtonRight);
    EXPECT_EQ(s.actions[2].timing, Timing::Wait);
    EXPECT_EQ(s.actions[2].kind, InputAction::Down);
    // A line without a timing word counts as "after 0", which ties it to the action before it.
    EXPECT_EQ(s.actions[3].timing, Timing::After);
    EXPECT_EQ(s.actions[3].ms, 0);
    EXPECT_EQ(s.actions[5].wheel, -2);
    EXPECT_EQ(s.actions[6].key, 's');
    // The capital S adds Shift to the Control that is spelled out, while the key itself is stored
    // as the small letter.
    EXPECT_EQ(s.actions[6].mod, unsigned(plat::ModControl | plat::ModShift));
    EXPECT_EQ(s.actions[7].key, plat::KeyF5);
    EXPECT_EQ(s.actions[8].key, plat::KeyReturn);
    EXPECT_EQ(s.actions[9].text, " 你好 a");   // GBK, after one blank
    EXPECT_EQ(s.actions[10].kind, InputAction::Close);
    EXPECT_EQ(s.answers, (std::deque<int>{plat::ResultNo, plat::ResultOk}));

    // Each bad line stands second, behind a good one, so that the reported line number is tested
    // as well.
    for (const char* bad : {"click 1", "at click", "wheel", "key nosuchkey", "type", "answer maybe",
                            "jump 1 2", "after -3 click", "close now", "move 1"}) {
        InputScript out;
        std::string error;
        EXPECT_FALSE(parseInputScript(std::string("click\n") + bad + "\n", out, error)) << bad;
        // With start position 0, rfind can match only at the very beginning, so this compares the
        // prefix.
        EXPECT_EQ(error.rfind("line 2: ", 0), 0u) << error;
    }
}

TEST(InputQueue, SchedulesAbsoluteRelativeAndWaitTimedEvents) {
    InputQueue q;
    q.load(parsed("at 100 click 10 20\nafter 50 key a\nwait 30 click right\n"));
    int64_t now = 0;
    auto first = drain(q, now, 200);
    // click at 100: move, down, up; key at 150: down, text, up.
    ASSERT_EQ(first.size(), 6u);
    EXPECT_EQ(first[0].time, 100);
    EXPECT_EQ(first[0].event.type, EventType::MouseMove);
    EXPECT_EQ(first[1].event.type, EventType::MouseDown);
    EXPECT_EQ(first[1].event.x, 10);
    EXPECT_EQ(first[1].event.y, 20);
    EXPECT_EQ(first[2].event.type, EventType::MouseUp);
    // "after" counts from the action before it: 100 + 50 = 150.
    EXPECT_EQ(first[3].time, 150);
    EXPECT_EQ(first[3].event.type, EventType::KeyDown);
    EXPECT_EQ(first[4].event.type, EventType::Text);
    EXPECT_EQ(first[4].event.text, "a");
    EXPECT_EQ(first[5].event.type, EventType::KeyUp);
    // The wait-timed click comes only after the engine waits.
    EXPECT_FALSE(q.usedUp());
    q.noteWait(now);   // at 201
    auto second = drain(q, now, 400);
    // Only down and up arrive: this click names no position, so no move goes before it.
    ASSERT_EQ(second.size(), 2u);
    // The first drain ended with the clock at 201, and the wait noted there makes the click due at
    // 201 + 30 = 231.
    EXPECT_EQ(second[0].time, 231);
    EXPECT_EQ(second[0].event.button, plat::ButtonRight);
    EXPECT_EQ(second[0].event.x, 10);   // at the pointer
    EXPECT_TRUE(q.usedUp());
}

TEST(InputQueue, AnswersEachWaitWithALeftClickOnceUsedUp) {
    InputQueue q;
    q.setPointer(5, 6);
    int64_t now = 0;
    EXPECT_TRUE(drain(q, now, 100).empty());   // nobody waits: nothing happens
    q.noteWait(now);
    q.noteWait(now);   // the same wait noted twice gives one click
    auto events = drain(q, now, 400);
    ASSERT_EQ(events.size(), 2u);
    // The drain to 100 left the clock at 101, which is when the wait was noted.
    EXPECT_EQ(events[0].time, 101 + InputQueue::kAutoClickDelay);
    EXPECT_EQ(events[0].event.type, EventType::MouseDown);
    EXPECT_EQ(events[1].event.type, EventType::MouseUp);
    EXPECT_EQ(events[1].event.button, plat::ButtonLeft);
    EXPECT_EQ(events[1].event.x, 5);
}

TEST(InputQueue, ModifiedKeysAndTypedText) {
    InputQueue q;
    q.load(parsed(utf8(u8"key alt+return\nkey space\ntype 中a\nwheel 1 3 4\n")));
    int64_t now = 0;
    std::vector<std::string> seen;
    for (const Delivery& d : drain(q, now, 5)) {
        const Event& e = d.event;
        switch (e.type) {
        case EventType::KeyDown: seen.push_back("down " + std::to_string(e.key) + "/" + std::to_string(e.mod)); break;
        case EventType::KeyUp: seen.push_back("up " + std::to_string(e.key)); break;
        case EventType::Text: seen.push_back("text " + e.text); break;
        case EventType::Wheel: seen.push_back("wheel " + std::to_string(e.wheel) + " " + std::to_string(e.x)); break;
        // The expected list has one such event, the pointer's move to 3,4 ahead of the wheel turn.
        default: seen.push_back("other"); break;
        }
    }
    const std::string alt = std::to_string(plat::KeyAlt), ret = std::to_string(plat::KeyReturn);
    // Alt already counts as held in its own key down and is released last, around the whole Return
    // stroke. "type" sends one text event for each character and keeps the two GBK bytes of 中
    // together. One wheel step in the script arrives as 120.
    EXPECT_EQ(seen, (std::vector<std::string>{
                        "down " + alt + "/4", "down " + ret + "/4", "up " + ret, "up " + alt,   // no text with Alt
                        "down 32/0", "text  ", "up 32", "text 中", "text a", "other", "wheel 120 3"}));
}

TEST(InputQueue, BoxAnswersFitTheButtons) {
    InputQueue q;
    q.load(parsed("answer no\nanswer ok\nanswer cancel\n"));
    EXPECT_EQ(q.takeAnswer(plat::BoxOk), plat::ResultOk);   // takes no answer
    EXPECT_EQ(q.takeAnswer(plat::BoxYesNo), plat::ResultNo);
    // The script's "ok" names no button of a Yes/No box, so it is taken as the agreeing one, Yes.
    EXPECT_EQ(q.takeAnswer(plat::BoxYesNo), plat::ResultYes);
    EXPECT_EQ(q.takeAnswer(plat::BoxOkCancel), plat::ResultCancel);
    EXPECT_EQ(q.takeAnswer(plat::BoxYesNo), plat::ResultYes);       // defaults once used up
    EXPECT_EQ(q.takeAnswer(plat::BoxOkCancel), plat::ResultOk);
}

TEST(Trace, FieldsAreConvertedAndEscaped) {
    // A raw tab or line break would split the field or the line, so these are written as escapes.
    // The empty last field still gets its tab, which keeps the number of fields readable from the
    // line.
    EXPECT_EQ(traceLine(1500, "msgbox", {"错误", "a\tb\nc\\d\re", ""}),
              utf8(u8"1500\tmsgbox\t错误\ta\\tb\\nc\\\\d\\re\t"));
    // A GBK trail byte 0x5C is part of its character, not a backslash.
    EXPECT_EQ(traceLine(0, "text", {"\x81\x5C"}), "0\ttext\t" + plat::gbkToUtf8("\x81\x5C"));
    // Escaping the GBK bytes before converting them would double the 0x5C and break the character.
    // Once converted, the character holds no such byte.
    EXPECT_EQ(plat::gbkToUtf8("\x81\x5C").find('\\'), std::string::npos);
}

class HeadlessBackendTest : public ScratchFolderTest {
protected:
    std::unique_ptr<plat::Backend> make(const plat::Options& options) {
        std::string error;
        auto backend = plat::makeHeadlessBackend(options, error);
        EXPECT_TRUE(backend) << error;
        return backend;
    }
};

TEST_F(HeadlessBackendTest, VirtualClockMovesOnlyInSleepAndIdlePolls) {
    plat::Options options;
    options.headless = true;
    auto b = make(options);
    EXPECT_EQ(b->ticks(), 0u);
    b->sleepMs(250);
    EXPECT_EQ(b->ticks(), 250u);
    // Reading the clock takes no time; a second reading gives the same value.
    EXPECT_EQ(b->ticks(), 250u);
    Event e;
    EXPECT_FALSE(b->pollEvent(e));
    // A poll that finds nothing costs one millisecond, so a loop that does nothing but poll still
    // reaches the next scripted event.
    EXPECT_EQ(b->ticks(), 251u);
}

TEST_F(HeadlessBackendTest, HeldKeysButtonsAndPointerFollowTheDeliveredEvents) {
    write("input.txt", "keydown shift\ndown right 30 40\n");
    plat::Options options;
    options.headless = true;
    options.inputFile = (root_ / "input.txt").string();
    auto b = make(options);
    b->createWindow(64, 48);
    Event e;
    int x = 0, y = 0;
    // The script's key is due already, but it counts as held only from the poll that delivers its
    // event.
    EXPECT_FALSE(b->keyHeld(plat::KeyShift));
    ASSERT_TRUE(b->pollEvent(e));
    EXPECT_TRUE(b->keyHeld(plat::KeyShift));
    ASSERT_TRUE(b->pollEvent(e));   // the move to 30,40
    ASSERT_TRUE(b->pollEvent(e));
    EXPECT_EQ(e.type, EventType::MouseDown);
    EXPECT_TRUE(b->buttonHeld(plat::ButtonRight));
    EXPECT_FALSE(b->buttonHeld(plat::ButtonLeft));
    EXPECT_TRUE(b->pointerPosition(x, y));
    EXPECT_EQ(x, 30);
    EXPECT_EQ(y, 40);
    // Columns of the 64-pixel window run from 0 to 63, so 64 is the first one outside.
    b->warpMouse(64, 5);   // warping reports a move, like a real pointer
    ASSERT_TRUE(b->pollEvent(e));
    EXPECT_EQ(e.type, EventType::MouseMove);
    EXPECT_FALSE(b->pointerPosition(x, y));   // outside the 64-pixel-wide picture
}

TEST_F(HeadlessBackendTest, TimeLimitThrowsFromClockSleepAndPoll) {
    plat::Options options;
    options.headless = true;
    options.maxTime = 100;
    auto b = make(options);
    b->sleepMs(100);
    EXPECT_EQ(b->ticks(), 100u);   // reaching the limit is not passing it
    EXPECT_THROW(b->sleepMs(1), plat::TimeLimitReached);
    // The orderly end gets a grace period, then the limit strikes again.
    b->sleepMs(9000);
    Event e;
    EXPECT_FALSE(b->pollEvent(e));
    // The 9000 ms slept and the 1 ms of the idle poll fit into the grace period; 2000 more do not.
    EXPECT_THROW(b->sleepMs(2000), plat::TimeLimitReached);
}

TEST_F(HeadlessBackendTest, TraceSnapshotsAndScriptedBoxes) {
    write("input.txt", "answer no\nat 10 close\n");
    plat::Options options;
    options.headless = true;
    options.inputFile = (root_ / "input.txt").string();
    options.traceFile = (root_ / "trace.tsv").string();
    options.snapshotDir = (root_ / "snaps").string();
    auto b = make(options);
    b->createWindow(4, 2);
    b->setCaption("标题");
    // Two rows of four 3-byte pixels: 4 * 3 = 12 bytes a row, already a multiple of four, so 24 in
    // all.
    const uint8_t pixels[24] = {};
    b->present({pixels, 4, 2, 12});
    EXPECT_EQ(b->presentedFrames(), 1u);
    EXPECT_EQ(b->messageBox("离开确认", "要离开吗？", plat::BoxYesNo, plat::IconQuestion), plat::ResultNo);
    b->noteWait("click");
    Event e;
    // Each empty poll moves the clock by a millisecond, which is what brings the loop to the close
    // at 10. With a clock that stood still it would never end.
    while (!b->pollEvent(e) || e.type == EventType::None) {
    }
    EXPECT_EQ(e.type, EventType::CloseRequest);
    b->trace("sound", {"se\\1.wav"});
    b->shutdown();
    // The box line ends with the answer given, and the sound is stamped 10 because the polling
    // above moved the clock there. Opening the window, presenting and the close request leave no
    // line.
    EXPECT_EQ(read(root_ / "trace.tsv"), utf8(u8"0\tcaption\t标题\n"
                                              u8"0\tmsgbox\t离开确认\t要离开吗？\tno\n"
                                              u8"0\twait\tclick\n"
                                              u8"10\tsound\tse\\\\1.wav\n"));
    EXPECT_TRUE(std::filesystem::exists(root_ / "snaps/00001.png"));
    EXPECT_TRUE(std::filesystem::exists(root_ / "snaps/exit.png"));

    // An input file that is absent or malformed has to fail when the backend is made, before a
    // game starts, and the parser's line number must reach the caller's message.
    options.inputFile = (root_ / "missing.txt").string();
    std::string error;
    EXPECT_FALSE(plat::makeHeadlessBackend(options, error));
    write("bad.txt", "click\nfly\n");
    options.inputFile = (root_ / "bad.txt").string();
    EXPECT_FALSE(plat::makeHeadlessBackend(options, error));
    EXPECT_NE(error.find("line 2"), std::string::npos) << error;
}

}  // namespace
