/*
 * Checks when a button sends its command and who receives it, by feeding scripted mouse input
 * through a desktop and reading the lines that tracing widgets logged. The fixture puts the button
 * on a panel and a separate listener beside that panel, so a command can be seen going to the
 * parent or to a chosen receiver. Queued input takes effect at a Frame call, and Commands empties
 * the log so that each check starts afresh.
 */
#include "engine/gui/KButton.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/support/FakePlatform.h"
#include "tests/support/ScriptedInput.h"
#include "tests/support/TracingWidget.h"

using namespace KEngine;
using KTest::ScriptedInput;
using KTest::TracingWidget;
using Trace = std::vector<std::string>;

namespace {

constexpr int kLeft = 0, kRight = 1;
constexpr int32_t kOk = 5;

class ButtonTest : public testing::Test {
protected:
    void SetUp() override
    {
        Gui() = GuiGlobals{};
        panel.Place(0, 0, 400, 300);
        panel.SetParent(&desktop);
        listener.SetParent(&desktop);
        button->SetPosition(10, 10);
        button->SetSize(100, 30);
        button->SetParent(&panel);
        button->SetCommand(kOk);
    }
    void TearDown() override { Gui() = GuiGlobals{}; }

    // The commands that reached the panel and the listener.
    Trace Commands()
    {
        Trace commands;
        for (const std::string& line : log)
            if (line.find("OnCommand") != std::string::npos) commands.push_back(line);
        // This also drops the mouse and key lines that were filtered out above.
        log.clear();
        return commands;
    }

    KTest::ScopedFakePlatform platform;
    Trace log;
    KDesktop desktop;
    TracingWidget panel{log, "panel"};
    TracingWidget listener{log, "listener"};
    // Held by pointer so that a test can delete it from inside a handler.
    std::unique_ptr<KButton> button = std::make_unique<KButton>();
};

TEST_F(ButtonTest, FiresOnceOnAReleaseOverItAfterAPressOnIt)
{
    ScriptedInput input(desktop);
    struct Case {
        const char* what;
        int pressX, releaseX;
        int button;
        Trace expected;
    };
    // The button spans 10-109 across, so x = 50 is on it and x = 300 is on the bare panel.
    const Case cases[] = {
        {"press and release over it", 50, 50, kLeft, {"panel OnCommand 5 0"}},
        {"out and back in while held", 50, 50, kLeft, {"panel OnCommand 5 0"}},
        {"released outside", 50, 300, kLeft, {}},
        {"pressed outside", 300, 50, kLeft, {}},
        {"the right button", 50, 50, kRight, {}},
    };
    for (const Case& c : cases) {
        input.Move(c.pressX, 20).Frame().Press(c.button).Frame();
        // The case is found by its text; rewording the table entry alone would silently skip these
        // checks.
        if (std::string(c.what) == "out and back in while held") {
            input.Move(300, 250).Frame();
            EXPECT_FALSE(button->IsInside());
            EXPECT_EQ(Gui().hotWidget, button.get());  // captured
        }
        input.Move(c.releaseX, 20).Frame().Release(c.button).Frame();
        EXPECT_FALSE(button->IsHeld()) << c.what;
        EXPECT_FALSE(Gui().capture) << c.what;
        EXPECT_EQ(Commands(), c.expected) << c.what;
        // Parks the pointer on the bare panel, so the next case starts with the button not hot.
        input.Move(390, 290).Frame();
    }

    button->SetCommand(kOk, &listener);
    input.Move(50, 20).Press(kLeft).Frame().Release(kLeft).Frame();
    EXPECT_EQ(Commands(), (Trace{"listener OnCommand 5 0"}));
}

TEST_F(ButtonTest, ACommandThatDeletesItsButton)
{
    // The button is deleted while its own release is still being handled.
    panel.After("OnCommand", [&] { button.reset(); });
    ScriptedInput input(desktop);
    // The right press is queued in the same frame as the release, so there is still input to route
    // once the button is gone.
    input.Move(50, 20).Press(kLeft).Frame().Release(kLeft).Press(kRight).Frame();
    EXPECT_EQ(Commands(), (Trace{"panel OnCommand 5 0"}));
    EXPECT_EQ(button, nullptr);
    // Deletion leaves no hot widget for the rest of the frame; the next frame looks under the
    // pointer again and finds the panel.
    EXPECT_EQ(Gui().hotWidget, nullptr);
    EXPECT_FALSE(Gui().capture);
    input.Frame();
    EXPECT_EQ(Gui().hotWidget, &panel);
}

}  // namespace
