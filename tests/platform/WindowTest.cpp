/*
 * Sends window messages straight to WndProc on a fake platform and checks what reaches the input
 * state, the listeners, the application and the fake window system. Key and button messages update
 * KInput and also queue events, so a test can compare the current state with the order of events.
 * KInput is shared by the whole process, so the fixture clears it and registers its listeners
 * around each test. The last tests cover the creation and centring of the game window.
 */
#include "engine/platform/Window.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/platform/KApplication.h"
#include "engine/platform/KInput.h"
#include "tests/support/FakePlatform.h"

using namespace KEngine;

namespace {

// Constructing it is enough for WndProc to find it: the fixture passes it to nothing, yet its
// counters change.
class CountingApp final : public KApplication {
public:
    bool Init(KStartupInfo*) override { return true; }
    void Tick(float) override {}
    void Shutdown() override {}
    void OnActivate() override { ++activations; }
    void OnDeactivate() override { ++deactivations; }
    int activations = 0;
    int deactivations = 0;
};

class WindowProc : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A key left down by another test would make the first press here count as a repeat.
        KInput::Get().ClearStates();
        KInput::Get().AddListener(&keys);
        KInput::Get().AddListener(&chars);
    }
    void TearDown() override
    {
        // The listeners are members of the fixture, so KInput would keep dangling pointers if they
        // stayed registered.
        KInput::Get().RemoveListener(&keys);
        KInput::Get().RemoveListener(&chars);
        KInput::Get().ClearStates();
    }
    int64_t Send(WindowMessageId id, uint64_t wParam = 0, int64_t lParam = 0)
    {
        return WndProc(&platform.windows.windowToken, id, wParam, lParam);
    }
    std::vector<std::pair<int, int>> DrainKeys()
    {
        std::vector<std::pair<int, int>> events;
        KeyEvent event;
        while (keys.ring.Pop(event)) events.emplace_back(event.key, event.state);
        return events;
    }

    KTest::ScopedFakePlatform platform;
    CountingApp app;
    KInputListener keys;
    KCharListener chars;
};

using Events = std::vector<std::pair<int, int>>;

}  // namespace

TEST_F(WindowProc, KeysCountRepeatsAndReleaseClears)
{
    Send(WindowMessageId::KeyDown, 'A');
    Send(WindowMessageId::KeyDown, 'A');
    Send(WindowMessageId::SysKeyDown, 'A');
    // The state counts the presses while the key is held, but the events carry 1 for the first
    // press, 2 for a repeat and 0 for the release.
    EXPECT_EQ(KInput::Get().State('A'), 3);
    Send(WindowMessageId::KeyUp, 'A');
    EXPECT_EQ(KInput::Get().State('A'), 0);
    EXPECT_EQ(DrainKeys(), (Events{{'A', 1}, {'A', 2}, {'A', 2}, {'A', 0}}));
}

TEST_F(WindowProc, CodesUpTo340AreAccepted)
{
    Send(WindowMessageId::KeyDown, 340);
    Send(WindowMessageId::KeyDown, 341);
    EXPECT_EQ(KInput::Get().State(340), 1);
    EXPECT_EQ(DrainKeys(), (Events{{340, 1}}));
}

TEST_F(WindowProc, MouseButtonsAndPosition)
{
    struct Case { WindowMessageId down, up; int code; };
    const Case cases[] = {
        {WindowMessageId::LeftButtonDown, WindowMessageId::LeftButtonUp, kMouseLeft},
        {WindowMessageId::RightButtonDown, WindowMessageId::RightButtonUp, kMouseRight},
        {WindowMessageId::MiddleButtonDown, WindowMessageId::MiddleButtonUp, kMouseMiddle},
    };
    for (const Case& c : cases) {
        Send(c.down);
        EXPECT_EQ(KInput::Get().State(c.code), 1);
        Send(c.up);
        EXPECT_EQ(DrainKeys(), (Events{{c.code, 1}, {c.code, 0}}));
    }
    // Client coordinates are signed 16-bit values.
    Send(WindowMessageId::MouseMove, 0, int64_t(0xFFF6) | (int64_t(300) << 16));
    // x is the low 16 bits and y the next 16. 0xFFF6 read as signed is 65526 - 65536 = -10.
    EXPECT_EQ(KInput::Get().MouseX(), -10);
    EXPECT_EQ(KInput::Get().MouseY(), 300);
    EXPECT_FALSE(platform.windows.cursorShowing);
    Send(WindowMessageId::NonClientMouseMove);
    EXPECT_TRUE(platform.windows.cursorShowing);
}

TEST_F(WindowProc, WheelNotchIsPressAndReleaseAtOnce)
{
    // The wheel distance sits in bits 16 to 31. The casts keep a negative value to 16 bits: -240
    // becomes 0xFF10 with no sign bits above it.
    auto delta = [](int d) { return uint64_t(uint16_t(int16_t(d))) << 16; };
    Send(WindowMessageId::MouseWheel, delta(120));
    // Two notches in one message still give one press and release; a distance of zero gives none.
    Send(WindowMessageId::MouseWheel, delta(-240));
    Send(WindowMessageId::MouseWheel, delta(0));
    EXPECT_EQ(KInput::Get().State(kWheelUp), 0);
    EXPECT_EQ(DrainKeys(), (Events{{kWheelUp, 1}, {kWheelUp, 0}, {kWheelDown, 1}, {kWheelDown, 0}}));
}

TEST_F(WindowProc, CharactersGoToListenersInRange)
{
    // Sets the lower limit for this listener: 8 is below 32 and does not reach the ring.
    chars.lowest = 32;
    Send(WindowMessageId::Char, u'x');
    Send(WindowMessageId::Char, 8);
    Send(WindowMessageId::Char, 0x20AC);
    char16_t unit;
    std::u16string got;
    while (chars.ring.Pop(unit)) got += unit;
    EXPECT_EQ(got, u"x\u20AC");
}

TEST_F(WindowProc, ActivationAndDeactivation)
{
    Send(WindowMessageId::KeyDown, 'Q');
    Send(WindowMessageId::Activate, kActivateActive);
    EXPECT_TRUE(IsWindowActive());
    EXPECT_EQ(app.activations, 1);
    EXPECT_EQ(CurrentStickyKeys().flags & kStickyKeysHotKeyFlag, 0u);

    // Removes the press of Q, so that an empty queue later proves no release was sent.
    DrainKeys();
    Send(WindowMessageId::Activate, kActivateInactive);
    EXPECT_FALSE(IsWindowActive());
    EXPECT_EQ(app.deactivations, 1);
    // Held keys read as released afterwards, without a release event.
    EXPECT_EQ(KInput::Get().State('Q'), 0);
    EXPECT_TRUE(DrainKeys().empty());
    EXPECT_EQ(CurrentStickyKeys().flags & kStickyKeysHotKeyFlag, kStickyKeysHotKeyFlag);
    EXPECT_THAT(platform.windows.calls, ::testing::ElementsAre("ScreenSaverOff", "ScreenSaverOn"));

    // Active but minimised: not active, no activation call.
    Send(WindowMessageId::Activate, kActivateActive | kActivateMinimisedBit);
    EXPECT_FALSE(IsWindowActive());
    EXPECT_EQ(app.activations, 1);
}

TEST_F(WindowProc, CloseSetsTheQuitFlag)
{
    EXPECT_FALSE(IsQuitFlagSet());
    EXPECT_EQ(Send(WindowMessageId::Close), 0);
    EXPECT_TRUE(IsQuitFlagSet());
}

TEST(GameWindow, CreatedCentredWithItsClassAndCaption)
{
    KTest::ScopedFakePlatform platform;
    platform.windows.screenWidth = 1920;
    platform.windows.screenHeight = 1080;
    WindowHandle window = CreateGameWindow(nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(GetMainWindow(), window);
    // The position is (1920 - 800) / 2 = 560 and (1080 - 600) / 2 = 240. The move comes before the
    // window is shown, so it does not appear elsewhere first.
    EXPECT_THAT(platform.windows.calls,
                ::testing::ElementsAre("CreateWindow KarvexEngine_WindowClass Game 800x600", "Move 560,240", "Show"));
}

TEST(GameWindow, CentredOnEveryScreenShape)
{
    struct Case { int screenW, screenH, x, y; };
    // Each axis is half the spare space: (1024 - 800) / 2 = 112. A width of 640 would give -80,
    // which is raised to 0.
    const Case cases[] = {
        {1920, 1080, 560, 240},  // 16:9 stays truly centred
        {3840, 1080, 1520, 240},
        {1024, 768, 112, 84},
        {640, 480, 0, 0},        // smaller than the window: pinned to the corner
    };
    for (const Case& c : cases) {
        int x = -1, y = -1;
        CenteredPosition(c.screenW, c.screenH, 800, 600, x, y);
        EXPECT_EQ(x, c.x) << c.screenW << "x" << c.screenH;
        EXPECT_EQ(y, c.y) << c.screenW << "x" << c.screenH;
    }
}
