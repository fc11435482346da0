// Text drawn by the software device with a font baked once and kept beside the tests, so a new
// FreeType cannot move the frame.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "engine/foundation/KAllocator.h"
#include "engine/platform/KStartupInfo.h"
#include "engine/platform/Window.h"
#include "engine/resources/KFont.h"
#include "render/SoftwareDevice.h"
#include "tests/support/RenderFixture.h"
#include "tests/support/TempDir.h"
#include "tests/support/WorkingFolder.h"

namespace {

using namespace KEngine;

using KTest::Overlay;

TEST(FontGolden, ScalesSpacingColoursMissingCharactersAndCuts)
{
    KTest::TempDir temp;
    // The test names the font by face alone, and KFont looks under Data/Gfx/Ui/Fonts relative to
    // the current folder. Both baked files are therefore copied to that path below the temporary
    // folder before the working folder moves there.
    for (const char* extension : {".tga", ".map"})
        temp.Write(std::string("Data/Gfx/Ui/Fonts/GoldenSans") + extension,
                   KTest::TempDir::Read(std::string(KARVEX_SOURCE_DIR) + "/tests/resources/fonts/GoldenSans" + extension));
    KTest::WorkingFolder folder(temp.Path());
    KStartupInfo startup;
    startup.objectPool = GetObjectPool();
    Render::SoftwareDevice device;
    ASSERT_TRUE(device.Init(&startup, temp.File("Render.log").c_str()));
    SetRenderDevice(&device);
    KFont* font = KFont::GetFont("GoldenSans");
    ASSERT_NE(font, nullptr);

    const char16_t* sentence = u"The quick brown fox jumps over the lazy dog, 0123456789!";
    Overlay overlay([&](KRenderer2D& renderer) {
        TextStyle plain;
        font->DrawText(plain, renderer, 10, 10, sentence, -1);
        TextStyle doubled = plain;
        doubled.scale = 2;
        font->DrawText(doubled, renderer, 10, 34, u"Twice as large", -1);
        TextStyle halved = plain;
        halved.scale = 0.5f;
        font->DrawText(halved, renderer, 10, 76, sentence, -1);
        TextStyle spaced = plain;
        spaced.spacing = 3;
        font->DrawText(spaced, renderer, 10, 92, u"Spacing of three", -1);

        // The blue bar covers rows 120 to 179 and is drawn before the texts at 126 and 152, so the
        // half-transparent ones have a colour to blend with. Drawn later, it would cover them.
        renderer.FillRect(0, 120, 800, 60, KColour{0.1f, 0.2f, 0.5f, 1});
        // The values are red, green, blue, alpha, scale and spacing, in that order.
        TextStyle orange{1, 0.5f, 0, 1, 1, 0};
        font->DrawText(orange, renderer, 10, 126, u"Orange over blue", -1);
        TextStyle faint{1, 1, 1, 0.5f, 1, 0};
        font->DrawText(faint, renderer, 10, 152, u"Half transparent over blue", -1);
        TextStyle faintOrange{1, 0.5f, 0, 0.5f, 2, 0};
        font->DrawText(faintOrange, renderer, 300, 126, u"Both, twice", -1);

        // '~' has no glyph: no quad, no advance; the line break neither.
        font->DrawText(plain, renderer, 10, 190, u"A missing ~ here\nand a break", -1);
        // Nine characters leave "Cut after", the space included; the -1 in the other calls draws a
        // text to its end.
        font->DrawText(plain, renderer, 10, 214, u"Cut after nine characters", 9);
    });
    device.RenderFrame(nullptr, nullptr, nullptr, KUnknownPtr<KRenderViewport>(), &overlay);
    KTest::ExpectGolden("font_text", device.PresentedFrame(), Render::kFrameWidth, Render::kFrameHeight);

    // The font's texture and material came from the device, so the fonts go while it is still
    // registered and running. Only then is the device unset and shut down, and the object pool is
    // cleared last.
    KFont::DeleteAllFonts();
    SetRenderDevice(nullptr);
    device.Shutdown();
    SetObjectPool(nullptr);
}

}  // namespace
