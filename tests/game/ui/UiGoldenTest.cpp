// The game widgets drawn by the software device from images whose pieces each have a colour of
// their own, with the baked faces kept beside the tests.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "engine/foundation/LocalTable.h"
#include "engine/platform/KStartupInfo.h"
#include "engine/platform/Window.h"
#include "engine/resources/KFont.h"
#include "engine/resources/KMaterial.h"
#include "engine/resources/SpriteAnim.h"
#include "game/ui/Button.h"
#include "game/ui/CurrentTip.h"
#include "game/ui/FontSlots.h"
#include "game/ui/GameCursor.h"
#include "game/ui/GameDesktop.h"
#include "game/ui/MessageBoxDialog.h"
#include "game/ui/Slider.h"
#include "game/ui/Tip.h"
#include "render/SoftwareDevice.h"
#include "tests/game/ui/UiImages.h"
#include "tests/resources/MaterialProgram.h"
#include "tests/scene/ObjectFixture.h"
#include "tests/support/RenderFixture.h"
#include "tests/support/FakePlatform.h"
#include "tests/support/Utf16File.h"

namespace {

using namespace KEngine;

using KTest::Overlay;

// Fixture for whole frames compared with stored images. It writes textures, materials, fonts and
// strings into a temporary folder, loads them the way the game does, by name, and draws with the
// software device. Every loader reads from that folder, so the files must be written before the
// load calls that follow them.
class UiGoldenTest : public KTest::ObjectFixture {
protected:
    void SetUp() override
    {
        ObjectFixture::SetUp();
        Gui() = GuiGlobals{};
        CurrentTip() = CurrentTipState{};
        ResetFontSlots();
        ASSERT_TRUE(Start(KTest::kMaterialProgram)) << LogText();
        const std::pair<const char*, SpriteGen::Image> images[] = {
            {"Frame", KTest::FrameImage()},           {"Slider", KTest::SliderImage()},
            {"TipFrame", KTest::TipFrameImage()},     {"Cursors/Cursor_Drag", KTest::DragCursorImage()},
            {"Cursors/Cursor_Magic", KTest::MagicCursorImage()}, {"Dialog", KTest::DialogImage()},
        };
        for (const auto& [name, image] : images)
            temp.Write(std::string("Data/Gfx/Ui/") + name + ".tga", SpriteGen::WriteTga(image, 32, true));
        temp.Write("Data/Gfx/Ui/Cursors/Cursor_Standart.sa", SpriteGen::WriteSa(KTest::CursorFile()));
        // The widgets look their images up by these material names, so each name has to be tied to
        // the file written above.
        temp.Write("Data/Materials/Ui.mtl", "ClassTexture \"mtlFrame\" { Texture = \"Data\\Gfx\\Ui\\Frame.tga\"; }\n"
                                            "ClassTexture \"mtlSlider\" { Texture = \"Data\\Gfx\\Ui\\Slider.tga\"; }\n"
                                            "ClassTexture \"mtlTipFrame\" { Texture = \"Data\\Gfx\\Ui\\TipFrame.tga\"; }\n"
                                            "ClassTexture \"mtlDialog\" { Texture = \"Data\\Gfx\\Ui\\Dialog.tga\"; }\n");
        ASSERT_TRUE(MaterialList::LoadFolder("Data\\Materials")) << LogText();
        const std::string fonts = std::string(KARVEX_SOURCE_DIR) + "/tests/";
        // A font is a pair of files, the image and its character map, and neither is enough alone.
        for (const char* extension : {".tga", ".map"}) {
            temp.Write(std::string("Data/Gfx/Ui/Fonts/GoldenSans") + extension,
                       KTest::TempDir::Read(fonts + "resources/fonts/GoldenSans" + extension));
            temp.Write(std::string("Data/Gfx/Ui/Fonts/UiBold") + extension,
                       KTest::TempDir::Read(fonts + "game/ui/data/Gfx/Ui/Fonts/UiBold" + extension));
        }
        KTest::WriteUtf16File(temp, "Data/Locals/Ui.txt", u"TUT_PRESSANYKEY\t\tPress any key\r\n");
        ASSERT_TRUE(KUString::InitManager());

        startup.objectPool = GetObjectPool();
        ASSERT_TRUE(device.Init(&startup, temp.File("Render.log").c_str()));
        SetRenderDevice(&device);
        plain = KFont::GetFont("GoldenSans");
        bold = KFont::GetFont("UiBold");
        ASSERT_NE(plain, nullptr);
        ASSERT_NE(bold, nullptr);
        // The two slots get different faces and colours, so text drawn through the wrong slot
        // changes the picture.
        GetFontSlot(FontSlot::kHelp) = FontRecord{plain, TextStyle{}};
        GetFontSlot(FontSlot::kInterface) = FontRecord{bold, TextStyle{1, 0.85f, 0.3f, 1, 1, 0}};
    }
    void TearDown() override
    {
        ForgetPressAnyKeyLine();
        FreeAllLocals();
        ResetFontSlots();
        CurrentTip() = CurrentTipState{};
        Gui() = GuiGlobals{};
        // Fonts, sprites and materials are released while the device is still registered and
        // running; only then is it unset and shut down.
        KFont::DeleteAllFonts();
        ClearSpriteAnimCache();
        ReleaseAllMaterials();
        SetRenderDevice(nullptr);
        device.Shutdown();
        ObjectFixture::TearDown();
    }

    // Draws one frame and compares it with the stored image of that name. The scene arguments are
    // null, so the picture holds only the overlay: a plain backdrop first, then whatever the
    // caller draws on top. The fixed backdrop colour makes half-transparent pieces blend the same
    // way each time.
    void ExpectFrame(const std::string& name, std::function<void(KRenderer2D&)> draw)
    {
        Overlay overlay([&](KRenderer2D& renderer) {
            renderer.FillRect(0, 0, 800, 600, KColour{0.12f, 0.16f, 0.28f, 1});
            draw(renderer);
        });
        device.RenderFrame(nullptr, nullptr, nullptr, KUnknownPtr<KRenderViewport>(), &overlay);
        KTest::ExpectGolden(name, device.PresentedFrame(), Render::kFrameWidth, Render::kFrameHeight);
    }

    // The start-up data is declared before the device that was given its address, so it is
    // destroyed after it.
    KStartupInfo startup;
    Render::SoftwareDevice device;
    KFont* plain = nullptr;
    KFont* bold = nullptr;
};

TEST_F(UiGoldenTest, ButtonsHotNotHotAndDisabledAndSlidersEnabledAndDisabled)
{
    KWidget screen;
    screen.SetFont(bold);
    screen.SetTextStyle(true, GetFontSlot(FontSlot::kInterface).style);
    Button buttons[3];
    const char16_t* labels[] = {u"Hot", u"Not hot", u"Disabled"};
    // The buttons stand at x 40, 290 and 540, and each shows one state: the first is the hot
    // widget, the second is plain and the third is disabled.
    for (int i = 0; i < 3; ++i) {
        buttons[i].SetParent(&screen);
        buttons[i].SetFramed(true);
        buttons[i].SetPosition(40 + 250 * i, 60);
        buttons[i].SetSize(200, 40);
        buttons[i].SetText(labels[i]);
    }
    Gui().hotWidget = &buttons[0];
    buttons[2].SetEnabled(false);

    BorderFrame frame;
    frame.SetParent(&screen);
    frame.LoadFrameMaterial();
    frame.SetPosition(40, 160);
    frame.SetSize(300, 70);
    frame.tint = KColour{1, 1, 1, 0.75f};
    BorderFrame narrow;  // too narrow and too low for edges: corners only
    narrow.SetParent(&screen);
    narrow.LoadFrameMaterial();
    narrow.SetPosition(400, 180);
    narrow.SetSize(20, 16);

    Slider sliders[6];
    // i % 3 gives the column and the value 0, 0.5 or 1; i / 3 gives the row, the upper one enabled
    // and the lower one disabled.
    for (int i = 0; i < 6; ++i) {
        sliders[i].SetParent(&screen);
        sliders[i].LoadSliderMaterial();
        sliders[i].SetPosition(40 + 250 * (i % 3), 300 + 80 * (i / 3));
        sliders[i].SetSize(220, 40);
        sliders[i].value = 0.5f * float(i % 3);
        sliders[i].SetEnabled(i < 3);
    }
    sliders[2].value = 3;  // stored past the end, drawn at 1

    // Only the screen is drawn here; the buttons, frames and sliders appear because it is their
    // parent.
    ExpectFrame("ui_buttons_sliders", [&](KRenderer2D& renderer) { screen.Draw(0, 0, renderer); });
    for (Button& button : buttons) button.ReleaseResources();
}

TEST_F(UiGoldenTest, ACentredTextBoxTipsAtEachCornerAndTheCursorForms)
{
    TextBox box;
    box.SetFonts(&GetFontSlot(FontSlot::kHelp), &GetFontSlot(FontSlot::kInterface));
    box.SetText(u"A centred text box\\nwith a \\hhighlighted\\h word, wrapped where the line is full.", 260, true);

    struct TipCase {
        int32_t corner, x, y;
        bool pressAnyKey;
    };
    // Each point lies where its corner leaves room for the balloon, so all four arrow directions
    // show up in one picture.
    const TipCase cases[] = {{1, 420, 40, false}, {2, 780, 190, false}, {3, 40, 560, false}, {4, 780, 560, true}};
    Tip tips[4];
    for (int i = 0; i < 4; ++i) {
        // Setup copies the request, so it has to be set first; only the last tip gets the key
        // line.
        tips[i].pressAnyKeyRequest = cases[i].pressAnyKey;
        tips[i].Setup(u"Drag a whole row to line up \\hthree\\h gems.", cases[i].corner, cases[i].x, cases[i].y, 180);
    }
    // The pulse brings the key line to a scale of 0.8 - 0.05 * sin(1.2), about 0.753, so the
    // picture shows it away from its resting size.
    tips[3].AdvancePulse(0.3f);

    KTest::ScopedFakePlatform platform;
    // The device is registered again after the fake platform is in place, so the cursors load and
    // draw with the software device.
    SetRenderDevice(&device);
    GameCursor cursors[3];
    for (int i = 0; i < 3; ++i) {
        cursors[i].Load();
        // This relies on the three cursor modes being numbered one after another from
        // kCursorStandard.
        cursors[i].SetMode(kCursorStandard + i);
    }

    ExpectFrame("ui_text_tips", [&](KRenderer2D& renderer) {
        box.Draw(40, 40, renderer);
        for (int i = 0; i < 4; ++i) {
            // DrawCurrentTip knows only the slot, so the slot is pointed at each tip in turn
            // within the same frame. The third tip is drawn at half alpha.
            CurrentTip().tip = &tips[i];
            CurrentTip().alpha = i == 2 ? 0.5f : 1.0f;
            DrawCurrentTip(renderer);
        }
        for (int i = 0; i < 3; ++i) cursors[i].Draw(300 + 100 * float(i), 300, renderer);
    });
    // Releasing the tips also clears the slot, which still points to the last one drawn.
    for (Tip& tip : tips) tip.Release();
}

// [SECTION] The game desktop

// A screen with one framed button, to tell screens apart in a frame.
class LabelledScreen : public Screen {
public:
    LabelledScreen(const char16_t* text, int32_t x, int32_t y)
    {
        button.SetParent(this);
        button.SetFramed(true);
        button.SetPosition(x, y);
        button.SetText(text);
        button.SetSize(240, 40);
    }
    // The button gives up its resources while the screen that is its parent still exists.
    ~LabelledScreen() override { button.ReleaseResources(); }

    Button button;
};

TEST_F(UiGoldenTest, ADecoratedDialogWithItsTitle)
{
    GameDesktop desktop;
    Dialog dialog;
    dialog.Show();
    dialog.SetSize(300, 200);
    dialog.title.SetText(u"Options");
    dialog.title.SetPosition(0, 0);
    // The title takes its width from the client area, so this has to follow SetSize on the dialog.
    dialog.title.SetSize(dialog.GetClientRect().width, 40);
    ExpectFrame("desktop_dialog", [&](KRenderer2D& renderer) { desktop.Render(renderer); });
    dialog.Close();
}

TEST_F(UiGoldenTest, AMessageBoxWithTwoButtons)
{
    GameDesktop desktop;
    MessageBoxDialog box;
    // Message and captions are filled in before Show, so the box opens with its final text.
    box.message = KUString(u"Do you really want to leave the game? Your progress on this level is lost.");
    box.firstCaption = KUString(u"Leave");
    box.secondCaption = KUString(u"Keep playing");
    box.Show();
    ExpectFrame("desktop_message_box", [&](KRenderer2D& renderer) { desktop.Render(renderer); });
    box.Close();
}

TEST_F(UiGoldenTest, HalfWayIntoTheCrossFade)
{
    KTest::ScopedFakePlatform platform;
    SetRenderDevice(&device);
    GameDesktop desktop;
    desktop.Activate();
    LabelledScreen old(u"Old screen", 280, 280), next(u"New screen", 40, 40);
    desktop.SwitchScreen(&old);
    // The first switch has to be finished before the next begins, which the null pending screen
    // confirms.
    desktop.Update(0.3f);
    ASSERT_EQ(desktop.PendingScreen(), nullptr);
    desktop.SwitchScreen(&next);
    desktop.Update(0.125f);
    // An eighth of a second gives half the switch, so a full one takes 0.25 seconds and the 0.3
    // above is enough. Both 0.125 and 0.5 are exact in binary, which allows the plain comparison.
    ASSERT_EQ(desktop.SwitchProgress(), 0.5f);
    ExpectFrame("desktop_cross_fade", [&](KRenderer2D& renderer) { desktop.Render(renderer); });
    old.Close();
    next.Close();
}

TEST_F(UiGoldenTest, AModalTipOverAScreenWithTheDebugLines)
{
    KTest::ScopedFakePlatform platform;
    SetRenderDevice(&device);
    GameDesktop desktop;
    desktop.Activate();
    desktop.SetDebugDisplay(true, true);
    LabelledScreen screen(u"Play", 280, 400);
    desktop.SwitchScreen(&screen);
    // As in the cross fade, 0.3 seconds complete the switch, so the screen is fully visible under
    // the tip.
    desktop.Update(0.3f);
    // Sixteen steps of 1/64 add up to exactly 0.25 seconds, as 1/64 is exact in binary.
    for (int frame = 0; frame < 16; ++frame) desktop.Update(1.0f / 64);  // the frame rate shows 64
    Tip tip;
    tip.pressAnyKeyRequest = 1;
    tip.Setup(u"Swap two gems to line up \\hthree\\h of a kind.", 1, 300, 200, 220);
    GameDesktop::ShowTip(&tip, true, 1);
    // The tip fades in at speed 1, and the check below makes sure it is fully opaque before the
    // picture is taken.
    desktop.Update(0.5f);
    ASSERT_EQ(CurrentTip().alpha, 1.0f);
    ExpectFrame("desktop_modal_tip", [&](KRenderer2D& renderer) { desktop.Render(renderer); });
    // The tip leaves the current slot here, before the screen closes and the local objects are
    // destroyed.
    tip.Release();
    screen.Close();
}

}  // namespace
