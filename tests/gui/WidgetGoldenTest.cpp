// A desktop drawn by the software device as the frame's overlay, with the small face kept beside
// the resource tests: overlapping panels, the nine alignments, a clipped overflowing label and
// edit boxes scrolled to their carets.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/foundation/KAllocator.h"
#include "engine/gui/KDesktop.h"
#include "engine/gui/KEditBox.h"
#include "engine/gui/KLabel.h"
#include "engine/platform/KStartupInfo.h"
#include "engine/platform/Window.h"
#include "engine/resources/KFont.h"
#include "render/SoftwareDevice.h"
#include "tests/support/RenderFixture.h"
#include "tests/support/TempDir.h"

namespace {

using namespace KEngine;

constexpr int kPressed = 1;
constexpr int kKeyHome = 36, kKeyRight = 39;

// A widget that fills its rectangle under its children.
class Panel : public KWidget {
public:
    explicit Panel(KColour colour) : colour(colour) {}
    void Draw(float drawX, float drawY, KRenderer2D& renderer) override
    {
        renderer.FillRect(drawX, drawY, float(width), float(height), colour);
        KWidget::Draw(drawX, drawY, renderer);
    }

private:
    KColour colour;
};

// A label over a filled rectangle, so that where its text lands and where it is cut shows.
class BoxedLabel : public KLabel {
public:
    void Draw(float drawX, float drawY, KRenderer2D& renderer) override
    {
        renderer.FillRect(drawX, drawY, float(width), float(height), KColour{0.2f, 0.25f, 0.3f, 1});
        KLabel::Draw(drawX, drawY, renderer);
    }
};

class WidgetGolden : public testing::Test {
protected:
    void SetUp() override
    {
        Gui() = GuiGlobals{};
        startup.objectPool = GetObjectPool();
        ASSERT_TRUE(device.Init(&startup, temp.File("Render.log").c_str()));
        SetRenderDevice(&device);
        const std::string folder = std::string(KARVEX_SOURCE_DIR) + "/tests/resources/fonts/GoldenSans";
        const std::string image = KTest::TempDir::Read(folder + ".tga");
        const std::string map = KTest::TempDir::Read(folder + ".map");
        font.reset(KFont::FromBytes("GoldenSans", reinterpret_cast<const uint8_t*>(image.data()), image.size(),
                                    reinterpret_cast<const uint8_t*>(map.data()), map.size()));
        ASSERT_NE(font, nullptr);
        // As every screen of the game does, so that a label's own style does not carry over to
        // the widgets drawn after it.
        desktop.SetFont(font.get());
        desktop.SetTextStyle(true, TextStyle{});
    }
    void TearDown() override
    {
        Gui() = GuiGlobals{};
        font.reset();
        SetRenderDevice(nullptr);
        device.Shutdown();
        SetObjectPool(nullptr);
    }

    template <typename T, typename... Args>
    T* Add(KWidget* parent, int32_t x, int32_t y, int32_t w, int32_t h, Args&&... args)
    {
        auto widget = std::make_unique<T>(std::forward<Args>(args)...);
        widget->SetPosition(x, y);
        widget->SetSize(w, h);
        widget->SetParent(parent);
        T* added = widget.get();
        owned.push_back(std::move(widget));
        return added;
    }
    static void Type(KEditBox* box, const char16_t* text)
    {
        for (; *text; ++text) box->OnChar(*text);
    }
    void RenderFrame() { device.RenderFrame(nullptr, nullptr, nullptr, KUnknownPtr<KRenderViewport>(), &desktop); }

    KTest::TempDir temp;
    KStartupInfo startup;
    Render::SoftwareDevice device;
    std::unique_ptr<KFont> font;
    KDesktop desktop;
    std::vector<std::unique_ptr<KWidget>> owned;
};

TEST_F(WidgetGolden, PanelsAlignmentsClippingAndScrolledEditBoxes)
{
    // Added back to front, then the first one brought forward over the others; the hidden one
    // would cover them all.
    Panel* back = Add<Panel>(&desktop, 20, 20, 260, 150, KColour{0.15f, 0.3f, 0.7f, 1});
    Panel* middle = Add<Panel>(&desktop, 120, 70, 260, 150, KColour{0.2f, 0.6f, 0.25f, 1});
    Panel* front = Add<Panel>(&desktop, 60, 130, 220, 110, KColour{0.7f, 0.2f, 0.2f, 1});
    Add<Panel>(&desktop, 0, 0, 400, 300, KColour{1, 0, 1, 1})->SetVisible(false);
    back->BringToFront();
    back->SetInsets(10, 10, 8, 8);
    middle->SetInsets(168, 0, 60, 0);
    front->SetInsets(10, 0, 48, 0);
    Add<KLabel>(back, 0, 0, 240, 20)->SetText(u"Back, brought to front");
    Add<KLabel>(middle, 0, 0, 90, 20)->SetText(u"Middle");
    Add<KLabel>(front, 0, 0, 200, 20)->SetText(u"Front, added last");

    // The grid's panel has a style of its own, which its labels inherit.
    Panel* grid = Add<Panel>(&desktop, 420, 20, 360, 150, KColour{0.1f, 0.1f, 0.1f, 1});
    grid->SetTextStyle(true, TextStyle{1, 0.9f, 0.5f, 1, 1, 0});
    struct Cell {
        uint32_t alignment;
        const char16_t* text;
    };
    const Cell cells[] = {
        {kAlignLeft | kAlignTop, u"top left"},         {kAlignCentreX | kAlignTop, u"top"},
        {kAlignRight | kAlignTop, u"top right"},       {kAlignLeft | kAlignCentreY, u"left"},
        {kAlignCentreX | kAlignCentreY, u"centre"},    {kAlignRight | kAlignCentreY, u"right"},
        {kAlignLeft | kAlignBottom, u"bottom left"},   {kAlignCentreX | kAlignBottom, u"bottom"},
        {kAlignRight | kAlignBottom, u"bottom right"},
    };
    for (int i = 0; i < 9; ++i) {
        BoxedLabel* label = Add<BoxedLabel>(grid, 5 + (i % 3) * 118, 5 + (i / 3) * 48, 114, 44);
        label->SetInsets(4, 4, 3, 3);
        label->SetAlignment(cells[i].alignment);
        label->SetText(cells[i].text);
    }

    // Right-aligned but too wide: it starts at the left inset and is cut 6 pixels before the edge.
    BoxedLabel* overflowing = Add<BoxedLabel>(&desktop, 420, 190, 180, 26);
    overflowing->SetInsets(6, 6, 4, 4);
    overflowing->SetAlignment(kAlignRight | kAlignCentreY);
    overflowing->SetText(u"This text is far wider than its label");
    TextStyle doubled;
    doubled.scale = 2;
    BoxedLabel* large = Add<BoxedLabel>(&desktop, 620, 190, 160, 40);
    large->SetTextStyle(true, doubled);
    large->SetAlignment(kAlignCentreX | kAlignCentreY);
    large->SetText(u"Twice");

    Panel* form = Add<Panel>(&desktop, 20, 280, 380, 130, KColour{0.5f, 0.5f, 0.55f, 1});
    form->SetInsets(10, 10, 10, 10);
    KEditBox* focused = Add<KEditBox>(form, 0, 0, 200, 24);
    KEditBox* scrolledBack = Add<KEditBox>(form, 0, 36, 200, 24);
    KEditBox* plain = Add<KEditBox>(form, 0, 72, 200, 24);
    const char16_t* longText = u"An edit box scrolled to its caret";
    Type(focused, longText);
    Type(scrolledBack, longText);
    Type(plain, u"Short");
    focused->SetFocus(true);
    focused->OnChar(u'!');  // the caret shows for a while after each character
    RenderFrame();          // both long boxes scroll to the caret at the end

    // Back home and three to the right: the text scrolls back until the caret is in view.
    scrolledBack->OnKey(KeyEvent{kKeyHome, kPressed});
    for (int i = 0; i < 3; ++i) scrolledBack->OnKey(KeyEvent{kKeyRight, kPressed});
    RenderFrame();
    KTest::ExpectGolden("gui_widgets", device.PresentedFrame(), Render::kFrameWidth, Render::kFrameHeight);
}

}  // namespace
