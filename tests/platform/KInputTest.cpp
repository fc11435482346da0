/*
 * Checks the path from raw key, character and joystick input to key states, listener queues and
 * action triggers. Tests feed KInput directly or change a fake joystick and poll, then drain the
 * listener rings and compare the events. Joystick buttons, stick directions and hat directions
 * become key codes, so they share the states and listeners of the keyboard. KInput outlives each
 * test, which is why the fixture resets it on both sides. Draining empties a ring, so a later
 * drain shows just what came after it.
 */
#include "engine/platform/KInput.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "engine/foundation/Log.h"
#include "engine/foundation/Status.h"
#include "tests/support/FakeJoystickSystem.h"
#include "tests/support/TempDir.h"

using KEngine::KCharListener;
using KEngine::KInput;
using KEngine::KInputListener;
using KEngine::KeyEvent;
using KTest::FakeJoystickSystem;

namespace {

using Events = std::vector<std::pair<int, int>>;

Events Drain(KInputListener& listener)
{
    Events events;
    KeyEvent e;
    while (listener.ring.Pop(e)) events.emplace_back(e.key, e.state);
    return events;
}

std::u16string Drain(KCharListener& listener)
{
    std::u16string units;
    char16_t unit;
    while (listener.ring.Pop(unit)) units += unit;
    return units;
}

// KInput is one process-wide object: every test starts from released states, no listeners, no
// bindings, no joysticks, and a log file of its own.
class KInputTest : public ::testing::Test {
protected:
    // Init comes first because it resets the key states and, with no joysticks, writes a log line.
    // Switching to this test's log file afterwards keeps that line out of what Logged returns.
    void SetUp() override
    {
        input.Init(&NoJoysticks());
        KEngine::SetLogFile(logPath.c_str());  // without Init's "not found" line
        input.AddListener(&keys);
    }

    void TearDown() override
    {
        // The listeners are fixture members and must be unlinked before they are destroyed, as
        // KInput lives on. chars is removed here even though some tests never add it.
        input.RemoveListener(&keys);
        input.RemoveListener(&chars);
        // Replaces the joystick system a test passed in, which was a local of its body and no
        // longer exists.
        input.Init(&NoJoysticks());
        KEngine::FreeActionBindings();
        KEngine::SetLogFile("");
    }

    static FakeJoystickSystem& NoJoysticks()
    {
        // Static, so that KInput can go on using it between tests.
        static FakeJoystickSystem none;
        return none;
    }

    std::string Logged() const { return KTest::TempDir::Read(logPath); }

    KInput& input = KInput::Get();
    KTest::TempDir dir;
    std::string logPath = dir.File("Log.txt");
    KInputListener keys;
    KCharListener chars;
};

}  // namespace

// [SECTION] Keys and characters

TEST_F(KInputTest, HeldKeyCountsRepeats)
{
    for (int expected : {1, 2, 3}) {
        input.KeyDown('A');
        EXPECT_EQ(input.State('A'), expected);
    }
    input.KeyUp('A');
    EXPECT_EQ(input.State('A'), 0);
    // The state counts presses, 1, 2, 3, but the events do not: the first press sends 1 and each
    // repeat sends 2, even when the state has reached 3.
    EXPECT_EQ(Drain(keys), (Events{{'A', 1}, {'A', 2}, {'A', 2}, {'A', 0}}));
}

TEST_F(KInputTest, OnlyCodesUpTo340Count)
{
    input.KeyDown(340);
    input.KeyDown(341);
    input.KeyDown(-1);
    // A release of a code out of range must be dropped too, so the single event below is the press
    // of 340.
    input.KeyUp(341);
    EXPECT_EQ(input.State(340), 1);
    EXPECT_EQ(input.State(341), 0);
    EXPECT_EQ(Drain(keys), (Events{{340, 1}}));
}

TEST_F(KInputTest, ClearStatesSendsNoEvents)
{
    input.KeyDown(KEngine::kMouseLeft);
    input.KeyDown(KEngine::kMouseLeft);
    Drain(keys);
    input.ClearStates();
    EXPECT_EQ(input.State(KEngine::kMouseLeft), 0);
    EXPECT_TRUE(Drain(keys).empty());
    // Sends 1 rather than 2, which shows the cleared key counts as newly pressed and not as a
    // repeat.
    input.KeyDown(KEngine::kMouseLeft);
    EXPECT_EQ(Drain(keys), (Events{{KEngine::kMouseLeft, 1}}));
}

TEST_F(KInputTest, EveryKeyListenerGetsEveryEvent)
{
    KInputListener second;
    input.AddListener(&second);
    input.AddListener(&second);  // linking again moves it, no double delivery
    input.KeyDown(13);
    input.RemoveListener(&second);
    input.KeyUp(13);
    EXPECT_EQ(Drain(keys), (Events{{13, 1}, {13, 0}}));
    EXPECT_EQ(Drain(second), (Events{{13, 1}}));
}

TEST_F(KInputTest, CharactersOutsideAListenersRangeAreNotQueued)
{
    KCharListener letters;
    letters.lowest = u'a';
    letters.highest = u'z';
    input.AddListener(&chars);
    input.AddListener(&letters);
    for (char16_t unit : {char16_t(8), char16_t(31), u' ', u'a', u'Z', u'z', char16_t(0x20AC), char16_t(0xFFFF)})
        input.PushChar(unit);
    input.RemoveListener(&letters);
    // The default range starts at the blank: the control codes 8 and 31 are dropped and even
    // 0xFFFF gets through.
    EXPECT_EQ(Drain(chars), (std::u16string{u' ', u'a', u'Z', u'z', char16_t(0x20AC), char16_t(0xFFFF)}));
    EXPECT_EQ(Drain(letters), u"az");
}

TEST_F(KInputTest, FullRingDropsTheNewestEntries)
{
    // Pushes six events more than fit, so the last six are lost and the ring keeps codes 0 up to
    // its size minus 1.
    for (int code = 0; code < KEngine::kListenerRingSize + 6; ++code) input.PushEvent(code, 1);
    KeyEvent first;
    ASSERT_TRUE(keys.ring.Pop(first));
    EXPECT_EQ(first.key, 0);
    // The Pop above freed a single slot: 200 takes it and 201 finds the ring full again.
    input.PushEvent(200, 0);  // one slot free again
    input.PushEvent(201, 0);

    Events expected;
    for (int code = 1; code < KEngine::kListenerRingSize; ++code) expected.emplace_back(code, 1);
    expected.emplace_back(200, 0);
    EXPECT_EQ(Drain(keys), expected);

    input.AddListener(&chars);
    // The remainder keeps the characters within A to Z, so any loss comes from the full ring and
    // not from the range filter.
    for (int i = 0; i < KEngine::kListenerRingSize + 1; ++i) input.PushChar(char16_t(u'A' + i % 26));
    EXPECT_EQ(Drain(chars).size(), size_t(KEngine::kListenerRingSize));
}

TEST_F(KInputTest, MousePosition)
{
    input.SetMousePosition(-5, 599);
    EXPECT_EQ(input.MouseX(), -5);
    EXPECT_EQ(input.MouseY(), 599);
}

// [SECTION] Action bindings

TEST_F(KInputTest, ActionsTriggerOnPressAndEveryRepeat)
{
    enum { kConsole = 1, kScreenshot = 2, kBeyond = 3 };
    // A non-zero status beforehand shows that a successful binding sets it back to 0.
    KEngine::SetStatus(5);
    EXPECT_TRUE(KEngine::BindAction(kConsole, 'C'));
    EXPECT_EQ(KEngine::GetStatus(), 0);
    KEngine::BindAction(kScreenshot, 'P');
    KEngine::BindAction(kScreenshot, 123);
    // 400 lies above the highest key code, 340, so this action is expected never to trigger.
    KEngine::BindAction(kBeyond, 400);

    enum Op { Down, Up, None };
    struct Step { Op op; int code; bool console; bool screenshot; };
    // The steps run in order on the same key states, with one poll after each. A trigger lasts for
    // one poll: it is true when the key went down since the previous poll and false on the next
    // poll, even if the key is still held.
    const Step steps[] = {
        {None, 0, false, false},
        {Down, 'C', true, false},    // press
        {None, 0, false, false},     // held without a repeat
        {Down, 'C', true, false},    // auto-repeat
        {Down, 'C', true, false},
        {Up, 'C', false, false},
        {Down, 'C', true, false},
        {Down, 123, false, true},    // either binding of the action
        {Up, 123, false, false},
        {Down, 'P', false, true},
        {Down, 'P', false, true},
    };
    int index = 0;
    for (const Step& s : steps) {
        if (s.op == Down) input.KeyDown(s.code);
        if (s.op == Up) input.KeyUp(s.code);
        KEngine::PollActionBindings();
        EXPECT_EQ(KEngine::IsActionTriggered(kConsole), s.console) << "step " << index;
        EXPECT_EQ(KEngine::IsActionTriggered(kScreenshot), s.screenshot) << "step " << index;
        EXPECT_FALSE(KEngine::IsActionTriggered(kBeyond));
        ++index;
    }
    EXPECT_FALSE(KEngine::IsActionTriggered(99));

    // Without its bindings the action must stay quiet even on a new press.
    KEngine::FreeActionBindings();
    input.KeyDown('P');
    KEngine::PollActionBindings();
    EXPECT_FALSE(KEngine::IsActionTriggered(kScreenshot));
}

// [SECTION] Joysticks

TEST_F(KInputTest, NoJoystickSlotsIsLogged)
{
    FakeJoystickSystem none;
    // Left pressed on purpose: Init has to clear it, as the State check below shows.
    input.KeyDown('A');
    input.Init(&none);
    EXPECT_EQ(Logged(), "KInput::Init(): Joystick not found.\r\n");
    EXPECT_EQ(input.JoystickCount(), 0);
    EXPECT_EQ(input.State('A'), 0);
    input.PollJoysticks();
    EXPECT_TRUE(none.positionQueries.empty());
}

TEST_F(KInputTest, EnumerationStopsAtTheFirstUnpluggedSlot)
{
    FakeJoystickSystem system;
    system.slots = 16;
    system.Plug(0, 4);
    system.Plug(2, 4);  // beyond the stop: never set up
    input.Init(&system);
    EXPECT_EQ(Logged(), "KInput::Init(): Joystick 1 unplugged.\r\n");
    // Each slot is first probed with a position query, and its capabilities are read once that
    // succeeds. Slot 1 fails the probe, so it gets no capabilities query and slot 2 is not
    // touched.
    EXPECT_EQ(system.positionQueries, (std::vector<int>{0, 1}));
    EXPECT_EQ(system.capsQueries, (std::vector<int>{0}));

    // Init's own probes are recorded here as well and would hide which slots the poll asks.
    system.positionQueries.clear();
    system.sticks[0].position.buttons = 1;
    system.sticks[2].position.buttons = 1;
    input.PollJoysticks();
    EXPECT_EQ(system.positionQueries, (std::vector<int>{0}));
    EXPECT_EQ(input.State(269), 1);
    EXPECT_EQ(input.State(309), 0);
}

TEST_F(KInputTest, FailedCapabilitiesStopTheEnumerationQuietly)
{
    FakeJoystickSystem system;
    system.slots = 3;
    system.Plug(0);
    // Slot 1 answers the position probe but not the capabilities query. Enumeration ends there
    // without a log line, and slot 0 stays in use.
    system.Plug(1).capsAnswer = false;
    system.Plug(2);
    input.Init(&system);
    EXPECT_EQ(Logged(), "");
    EXPECT_EQ(system.capsQueries, (std::vector<int>{0, 1}));
    system.positionQueries.clear();
    input.PollJoysticks();
    EXPECT_EQ(system.positionQueries, (std::vector<int>{0}));
}

TEST_F(KInputTest, ButtonsGiveOnePressAndOneRelease)
{
    FakeJoystickSystem system;
    system.slots = 1;
    FakeJoystickSystem::Stick& stick = system.Plug(0, 32);
    input.Init(&system);

    // Bits map to consecutive codes from 269, so bit 0 gives 269 and bit 31 gives 269 + 31 = 300.
    stick.position.buttons = 1u | 1u << 31;
    input.PollJoysticks();
    input.PollJoysticks();  // held: no new event
    stick.position.buttons = 1u << 31;
    input.PollJoysticks();
    EXPECT_EQ(Drain(keys), (Events{{269, 1}, {300, 1}, {269, 0}}));
    EXPECT_EQ(input.State(269), 0);
    EXPECT_EQ(input.State(300), 1);
}

TEST_F(KInputTest, ButtonsBeyondTheButtonCountAreIgnored)
{
    FakeJoystickSystem system;
    system.slots = 1;
    // Three bits are set but the joystick reports two buttons, so the third bit gives no code 271.
    system.Plug(0, 2).position.buttons = 0b111;
    input.Init(&system);
    input.PollJoysticks();
    EXPECT_EQ(Drain(keys), (Events{{269, 1}, {270, 1}}));
}

TEST_F(KInputTest, StickDirectionsOutsideAnEighthOfTheRange)
{
    FakeJoystickSystem system;
    system.slots = 1;
    FakeJoystickSystem::Stick& stick = system.Plug(0);
    input.Init(&system);

    // Range 65535: the centre is 32767 and the dead zone 8191 either side of it.
    struct Case { int32_t x, y; bool left, right, up, down; };
    // The edges belong to the dead zone: 32767 - 8191 = 24576 is still centred and 24575 is left;
    // 32767 + 8191 = 40958 is still centred and 40959 is right. y grows downwards, so 0 is up.
    const Case cases[] = {
        {32767, 32767, false, false, false, false}, {24576, 40958, false, false, false, false},
        {24575, 32767, true, false, false, false}, {40959, 32767, false, true, false, false},
        {32767, 0, false, false, true, false}, {32767, 65535, false, false, false, true},
        {0, 0, true, false, true, false}, {65535, 65535, false, true, false, true},
    };
    for (const Case& c : cases) {
        stick.position.x = c.x;
        stick.position.y = c.y;
        input.PollJoysticks();
        EXPECT_EQ(input.State(261) == 1, c.left) << c.x << "," << c.y;
        EXPECT_EQ(input.State(262) == 1, c.right) << c.x << "," << c.y;
        EXPECT_EQ(input.State(263) == 1, c.up) << c.x << "," << c.y;
        EXPECT_EQ(input.State(264) == 1, c.down) << c.x << "," << c.y;
    }
}

TEST_F(KInputTest, StickFromLeftToRightInOnePoll)
{
    FakeJoystickSystem system;
    system.slots = 1;
    FakeJoystickSystem::Stick& stick = system.Plug(0);
    input.Init(&system);

    stick.position.x = 0;
    input.PollJoysticks();
    input.PollJoysticks();  // held: one press only
    EXPECT_EQ(Drain(keys), (Events{{261, 1}}));
    stick.position.x = 65535;
    input.PollJoysticks();
    // The old direction is released before the new one is pressed, so a listener does not see left
    // and right held together.
    EXPECT_EQ(Drain(keys), (Events{{261, 0}, {262, 1}}));
}

TEST_F(KInputTest, HatAnglesGiveDirections)
{
    FakeJoystickSystem system;
    system.slots = 1;
    FakeJoystickSystem::Stick& stick = system.Plug(0);
    input.Init(&system);

    struct Case { uint32_t angle; bool up, right, down, left; };
    // Angles are hundredths of a degree, clockwise from up, and a diagonal holds two directions.
    // They must match exactly: 4501 gives nothing, and neither does 36000, although it is a full
    // turn.
    const Case cases[] = {
        {0, true, false, false, false},      {4500, true, true, false, false},
        {9000, false, true, false, false},   {13500, false, true, true, false},
        {18000, false, false, true, false},  {22500, false, false, true, true},
        {27000, false, false, false, true},  {31500, true, false, false, true},
        {4501, false, false, false, false},  {36000, false, false, false, false},
        {KEngine::kHatCentred, false, false, false, false},
    };
    for (const Case& c : cases) {
        stick.position.hat = c.angle;
        input.PollJoysticks();
        EXPECT_EQ(input.State(265) == 1, c.up) << c.angle;
        EXPECT_EQ(input.State(266) == 1, c.right) << c.angle;
        EXPECT_EQ(input.State(267) == 1, c.down) << c.angle;
        EXPECT_EQ(input.State(268) == 1, c.left) << c.angle;
    }
}

TEST_F(KInputTest, HatOfAJoystickWithoutOneIsIgnored)
{
    FakeJoystickSystem system;
    system.slots = 1;
    // The last argument plugs in a stick without a hat; its position still carries an angle, which
    // must not turn into code 266.
    system.Plug(0, 32, false).position.hat = 9000;
    input.Init(&system);
    input.PollJoysticks();
    EXPECT_TRUE(Drain(keys).empty());
}

TEST_F(KInputTest, FurtherJoysticksShareTheirCodes)
{
    FakeJoystickSystem system;
    system.slots = 3;
    for (int id = 0; id < 3; ++id) system.Plug(id).position.buttons = 1;
    system.sticks[1].position.x = 0;
    system.sticks[2].position.hat = 18000;
    input.Init(&system);
    input.PollJoysticks();
    // Joysticks after the first use codes 40 higher: button 309 for 269, left 301 for 261, hat
    // down 307 for 267. Joystick 1 presses 309 and then 301. Joystick 2 presses 309 again, which
    // counts as a repeat and sends 2, and then 307. Buttons come before directions within each
    // joystick.
    EXPECT_EQ(Drain(keys), (Events{{269, 1}, {309, 1}, {301, 1}, {309, 2}, {307, 1}}));
    EXPECT_EQ(input.State(309), 2);
}

TEST_F(KInputTest, FailedPositionQuerySkipsTheFrame)
{
    FakeJoystickSystem system;
    system.slots = 1;
    FakeJoystickSystem::Stick& stick = system.Plug(0);
    input.Init(&system);

    stick.position.buttons = 1;
    // The button is already down when the query fails. The poll must leave the states alone, so
    // that the press is reported by the next query that succeeds instead of being lost.
    stick.answer = KEngine::JoystickQuery::Failed;
    input.PollJoysticks();
    EXPECT_TRUE(Drain(keys).empty());
    stick.answer = KEngine::JoystickQuery::Ok;
    input.PollJoysticks();
    EXPECT_EQ(Drain(keys), (Events{{269, 1}}));
}
