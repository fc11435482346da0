// Numbered animations drawn by the software device the way the board draws them: a frame timer
// picks the frame, and the frame goes out plain, scaled, mirrored and clipped.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "engine/foundation/KAllocator.h"
#include "engine/platform/KStartupInfo.h"
#include "engine/platform/Window.h"
#include "engine/resources/SpriteAnim.h"
#include "engine/resources/SpriteImage.h"
#include "engine/resources/SpriteTimer.h"
#include "render/SoftwareDevice.h"
#include "tests/support/RenderFixture.h"
#include "tests/support/TempDir.h"
#include "tools/spritegen/SpriteWriters.h"

namespace {

using namespace KEngine;

constexpr int kFrames = 8, kFrameSize = 32, kFrameRate = 10;

using KTest::Overlay;

// A timer run and the frame it ends on.
struct TimerCase {
    const char* what;
    std::function<void(FrameTimer&)> run;
    int frame;
};

// Each call starts from a fresh timer, so a case can be replayed: once to check its frame number
// and again for each animation drawn.
FrameTimer Timed(const TimerCase& c)
{
    FrameTimer timer;
    c.run(timer);
    return timer;
}

TEST(SpriteGolden, NumberedFramesThroughTheTimerPlainScaledMirroredAndClipped)
{
    KTest::TempDir temp;
    KStartupInfo startup;
    startup.objectPool = GetObjectPool();
    Render::SoftwareDevice device;
    ASSERT_TRUE(device.Init(&startup, temp.File("Render.log").c_str()));
    SetRenderDevice(&device);
    KUnknownPtr<KSpriteAnim> plain = GetSpriteAnim(
        temp.Write("count.sa", SpriteGen::WriteSa(SpriteGen::MakeNumberedAnimation("count", kFrames, kFrameSize, 0,
                                                                                    0xFF205080, false)))
            .c_str());
    KUnknownPtr<KSpriteAnim> paletted = GetSpriteAnim(
        temp.Write("palette.sa", SpriteGen::WriteSa(SpriteGen::MakeNumberedAnimation("count", kFrames, kFrameSize, 10,
                                                                                       0xFF802020, true)))
            .c_str());
    ASSERT_TRUE(plain);
    ASSERT_TRUE(paletted);

    // Eight frames give a range that ends at 7.999, which keeps the last frame number at 7. At ten
    // frames a second 0.35 s reaches 3.5, frame 3, and 0.95 s reaches 9.5, which wraps to about
    // 1.501, frame 1.
    const TimerCase cases[] = {
        {"at 0", [](FrameTimer& t) { FrameTimer::Start(t, kTimerLoop, kFrames, 0, kFrameRate); }, 0},
        {"at 0.35 s",
         [](FrameTimer& t) {
             FrameTimer::Start(t, kTimerLoop, kFrames, 0, kFrameRate);
             FrameTimer::Advance(t, 0.35f);
         },
         3},
        {"looped past the end",
         [](FrameTimer& t) {
             FrameTimer::Start(t, kTimerLoop, kFrames, 0, kFrameRate);
             FrameTimer::Advance(t, 0.95f);
         },
         1},
        {"backwards",
         [](FrameTimer& t) {
             // Fraction 1 starts at 7.999, and 0.25 s at minus ten frames a second leaves 5.499,
             // frame 5.
             FrameTimer::Start(t, kTimerLoop, kFrames, 1, -kFrameRate);
             FrameTimer::Advance(t, 0.25f);
         },
         5},
        {"a queued run",
         [](FrameTimer& t) {
             FrameTimer::Start(t, 0, kFrames, 0, kFrameRate);
             // Half of 7.999 puts the queued run's start at 3.9995, and the last step of 0.2 s
             // takes it to 5.9995. The step that makes the switch only changes runs, so its 0.1 s
             // moves nothing.
             FrameTimer::Start(t, kTimerQueued, kFrames, 0.5f, kFrameRate);
             FrameTimer::Advance(t, 1.0f);  // the first run stops at its end
             FrameTimer::Advance(t, 0.1f);  // the queued one takes over at its start
             FrameTimer::Advance(t, 0.2f);
         },
         5},
    };
    for (const TimerCase& c : cases) EXPECT_EQ(Timed(c).Frame(), c.frame) << c.what;

    KArray<SpriteImage> images[2];
    KArray<SpriteFrame> tables[2];
    const KSpriteAnim* anims[2] = {plain.Get(), paletted.Get()};
    for (int a = 0; a < 2; ++a) {
        SpriteImageArray::FromAnimation(anims[a]->Animations()[0], images[a]);
        SpriteFrameArray::FromAnimation(anims[a]->Animations()[0], tables[a]);
    }
    const KColour white;
    // The lambda holds references to the images, tables, cases and animations, so they must
    // outlive RenderFrame, which is handed the overlay.
    Overlay overlay([&](KRenderer2D& renderer) {
        for (int a = 0; a < 2; ++a)
            for (size_t row = 0; row < std::size(cases); ++row) {
                const int frame = Timed(cases[row]).Frame();
                // The 5 is the number of timer cases: the plain rows end at 256 and the paletted
                // ones begin at 310. Adding a case means changing it too, or the two blocks
                // overlap.
                const float y = 40.0f + float(a * 5 + row) * 54.0f;
                SpriteImage::Draw(images[a][frame], renderer, white, 60, y);
                SpriteImage::DrawScaled(images[a][frame], renderer, white, 160, y, 1.5f, 1.5f);
                // Mirrored: the frame's texel rectangle taken right to left.
                SpriteImage mirrored;
                // Frame 3 gives left 128 and width -32, which samples from 128 back to 96. This
                // relies on the frames standing side by side in one row of the texture.
                const SpriteRect backwards{(frame + 1) * kFrameSize, 0, -kFrameSize, kFrameSize};
                SpriteImage::SetTexture(mirrored, anims[a]->Materials()[0], &backwards, nullptr);
                SpriteImage::Draw(mirrored, renderer, white, 260, y);
                // Clipped to the left half and the top three quarters of the doubled frame.
                const SpriteClip clip{330, y - 32, 32, 48};
                SpriteFrame::DrawClipped(frame, renderer, tables[a], &clip, 362, y, 2, white);
                SpriteFrame::DrawClipped(frame, renderer, tables[a], nullptr, 460, y, 1, KColour{1, 0.5f, 0.5f, 1});
            }
    });
    device.RenderFrame(nullptr, nullptr, nullptr, KUnknownPtr<KRenderViewport>(), &overlay);
    KTest::ExpectGolden("sprite_frames", device.PresentedFrame(), Render::kFrameWidth, Render::kFrameHeight);

    // Images and tables hold references to the materials, and their destructors would run only
    // after Shutdown. They are therefore freed by hand, then the animations and the cache, while
    // the device is still current.
    for (auto& table : tables) table.Free();
    for (auto& list : images) list.Free();
    plain.Release();
    paletted.Release();
    ClearSpriteAnimCache();
    SetRenderDevice(nullptr);
    device.Shutdown();
    SetObjectPool(nullptr);
}

}  // namespace
