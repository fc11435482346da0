#include "game/ui/GameDesktop.h"

#include <gtest/gtest.h>

#include "engine/resources/KFont.h"
#include "game/ui/CurrentTip.h"
#include "game/ui/FontSlots.h"
#include "game/ui/Tip.h"
#include "tests/game/ui/DesktopFixture.h"
#include "tests/support/ScriptedInput.h"

namespace {

using namespace KEngine;
using KTest::LoggingScreen;
using KTest::ScriptedInput;
using Trace = std::vector<std::string>;

constexpr float kDt = 1.0f / 64;  // the switch moves 1/16 a frame, the tip fade 1/32: exact in float

class GameDesktopTest : public KTest::DesktopFixture {
protected:
    void SetUp() override
    {
        DesktopFixture::SetUp();
        // Start from what a fresh process has: the fixture's face is not in the font list.
        ResetFontSlots();
    }
};

// [SECTION] Fonts

TEST_F(GameDesktopTest, FontListFailuresEndTheLoadWithTheirLine)
{
    struct Case {
        const char* name;
        const char* xml;  // null: no file
        const char* line;
    };
    const Case cases[] = {
        {"no file", nullptr, "Error: Cannot read the font list 'Data\\Fonts.xml'.\n"},
        {"not XML", "<Fonts", "Error: Cannot read the font list 'Data\\Fonts.xml'.\n"},
        {"wrong root", "<Faces><Help face=\"F\"/></Faces>", "Error: The font list 'Data\\Fonts.xml' has no root 'Fonts'.\n"},
        {"face missing", "<Fonts><Help face=\"F\"/><Interface face=\"Absent\"/></Fonts>",
         "Error: Font 'Absent' does not load.\n"},
        {"no GamePanel",
         "<Fonts><FlyText face=\"F\"/><Help face=\"F\"/><Interface face=\"F\"/><gamepanel face=\"F\"/></Fonts>",
         "Error: Font slot 'GamePanel' is not set.\n"},
        {"GamePanel without face",
         "<Fonts><FlyText face=\"F\"/><Help face=\"F\"/><Interface face=\"F\"/><GamePanel scale=\"2\"/></Fonts>",
         "Error: Font slot 'GamePanel' is not set.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFontList(c.xml ? c.xml : "", "F");
        if (!c.xml) std::remove(temp.File("Data/Fonts.xml").c_str());
        ClearLog();
        EXPECT_FALSE(GameDesktop::LoadFonts());
        EXPECT_EQ(LogText(), c.line);
        GameDesktop::ReleaseTextResources();
    }
}

TEST_F(GameDesktopTest, FontListFillsTheSlotsWithDefaultsAndTheLaterElement)
{
    WriteFontList("<Fonts>\n"
                  "  <FlyText face=\"F\" scale=\"0.5\"/>\n"
                  "  <FlyText face=\"F\" scale=\"1.5\" spacing=\"3\"/>\n"
                  "  <Help face=\"F\"/>\n"
                  "  <Other face=\"Absent\"/>\n"
                  "  <Interface/>\n"
                  "  <Interface face=\"F\" spacing=\"2\"/>\n"
                  "  <GamePanel face=\"F\" scale=\"2\"/>\n"
                  "</Fonts>\n",
                  "F");
    ClearLog();
    ASSERT_TRUE(GameDesktop::LoadFonts()) << LogText();
    EXPECT_EQ(LogText(), "");
    EXPECT_EQ(KFont::FontCount(), 1);
    struct Expected {
        FontSlot slot;
        float scale;
        int32_t spacing;
    };
    const Expected expected[] = {{FontSlot::kFlyText, 1.5f, 3},
                                 {FontSlot::kHelp, 1.0f, 0},
                                 {FontSlot::kInterface, 1.0f, 2},
                                 {FontSlot::kGamePanel, 2.0f, 0}};
    for (const Expected& e : expected) {
        const FontRecord& slot = GetFontSlot(e.slot);
        SCOPED_TRACE(kFontSlotNames[int(e.slot)]);
        ASSERT_NE(slot.font, nullptr);
        EXPECT_EQ(slot.style.scale, e.scale);
        EXPECT_EQ(slot.style.spacing, e.spacing);
        EXPECT_EQ(slot.style.red + slot.style.green + slot.style.blue + slot.style.alpha, 4.0f);
    }

    GameDesktop::ReleaseTextResources();
    EXPECT_EQ(KFont::FontCount(), 0);
    for (int slot = 0; slot < kFontSlotCount; ++slot) EXPECT_EQ(GetFontSlot(FontSlot(slot)).font, nullptr);
}

TEST_F(GameDesktopTest, InitFailsOnTheFontsBeforeTheCursorAndShutdownReleasesAll)
{
    WriteFontList("<Fonts><FlyText face=\"F\"/><Help face=\"F\"/><Interface face=\"F\"/></Fonts>", "F");
    ClearLog();
    EXPECT_FALSE(desktop.Init());
    EXPECT_EQ(desktop.Cursor(), nullptr);
    EXPECT_EQ(LogText(), "Error: Font slot 'GamePanel' is not set.\n");

    WriteFontList("<Fonts><FlyText face=\"F\"/><Help face=\"F\"/><Interface face=\"F\"/><GamePanel face=\"F\"/></Fonts>",
                  "F");
    desktop.FadeOut(0);
    ASSERT_TRUE(desktop.Init()) << LogText();
    EXPECT_NE(desktop.Cursor(), nullptr);
    EXPECT_EQ(desktop.FadeLevel(), 0.0f);

    std::vector<std::string> trace;
    LoggingScreen first(trace, "first"), second(trace, "second");
    first.Show();
    second.Show();
    auto effect = GuiParticleSystem::Spawn("fxMagicCursor");
    ASSERT_TRUE(effect);
    desktop.Shutdown();
    EXPECT_EQ(trace, (Trace{"first OnCreate", "first OnShow", "second OnCreate", "second OnShow", "second OnHide",
                            "second OnDestroy", "first OnHide", "first OnDestroy"}));
    EXPECT_EQ(desktop.Cursor(), nullptr);
    EXPECT_FALSE(effect);
    EXPECT_EQ(KFont::FontCount(), 0);
    EXPECT_EQ(GetFontSlot(FontSlot::kInterface).font, nullptr);
}

}  // namespace
