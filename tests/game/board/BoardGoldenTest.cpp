// The board and the artifact puzzle drawn by the software device, from pictures made with the sprite
// writers and the tests' baked face as the fly-text font; frames of 1/64 s.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/foundation/Random.h"
#include "engine/platform/KStartupInfo.h"
#include "engine/platform/Window.h"
#include "engine/resources/KFont.h"
#include "engine/resources/KMaterial.h"
#include "engine/resources/SpriteAnim.h"
#include "game/board/FieldGraphics.h"
#include "game/board/GameField.h"
#include "game/board/PuzzleField.h"
#include "render/SoftwareDevice.h"
#include "tests/resources/MaterialProgram.h"
#include "tests/scene/ObjectFixture.h"
#include "tests/support/BoardText.h"
#include "tests/support/MapBuilder.h"
#include "tests/support/RenderFixture.h"
#include "tools/spritegen/SpriteWriters.h"

using namespace KEngine;

namespace {

// A power of two, so frame times add up exactly in float and the pictures do not depend on
// rounding.
constexpr float kFrame = 1.0f / 64.0f;

// Stands in for a particle effect: a disc that grows and fades for half a second where the board
// puts it, at the opacity the board gives it.
class DiscEffect final : public BoardEffect {
public:
    static constexpr float kLife = 0.5f;

    DiscEffect(const SpriteImage& disc, float x, float y) : disc(disc), x(x), y(y) {}
    bool IsRunning() const override { return age < kLife; }
    void MoveTo(float toX, float toY) override
    {
        x = toX;
        y = toY;
    }
    void SetOpacity(float value) override { opacity = value; }
    void SetHomingTarget(float, float) override {}
    float EmitterLifetime() const override { return kLife; }
    // Jumps to the end of the life span, which turns IsRunning false and makes Draw return at
    // once.
    void Stop() override { age = kLife; }
    void Draw(KRenderer2D& renderer) override
    {
        if (!IsRunning()) return;
        // The scale runs from 0.5 to 2 while the opacity falls to 0: at 0.25 s the disc has scale
        // 1.25 and half its opacity.
        const float scale = 0.5f + 1.5f * age / kLife;
        SpriteImage::DrawScaled(disc, renderer, {1, 1, 1, opacity * (1 - age / kLife)}, x, y, scale, scale);
    }
    // PictureServices::Advance calls this once per simulated frame, so the age follows the test's
    // clock and not real time.
    void Advance(float dt) { age += dt; }

private:
    // Borrowed from PictureServices, which must outlive the effect.
    const SpriteImage& disc;
    float x, y;
    float opacity = 1;
    float age = 0;
};

// The services a game gives its boards: the shared graphics, the fly-text face, pictures by name.
class PictureServices final : public BoardServices {
public:
    void PlaySound(const char*) override {}
    BoardEffectRef SpawnEffect(const char*, float x, float y) override
    {
        auto* effect = new DiscEffect(disc, x, y);
        BoardEffectRef counted(effect);
        // Kept in two forms: the counted reference keeps the effect alive, and the plain pointer
        // lets Advance reach the concrete class.
        spawned.push_back({counted, effect});
        return counted;
    }
    void AcquireGraphics() override { FieldGraphics::Acquire(); }
    void ReleaseGraphics() override { FieldGraphics::Release(); }
    float AnimationSpeed(int type) override { return FieldGraphics::AnimationSpeed(type); }
    void StateChanged(int) override {}
    void MeasureFlyText(const KUString& text, float& width, float& height) override
    {
        // Set first, so that without a font the text measures 0 by 0.
        width = height = 0;
        if (!flyText.font) return;
        flyText.font->MeasureText(flyText.style, text.Text(), width, -1);
        height = float(flyText.font->LineHeight());
    }
    KUnknownPtr<KRenderMaterial> Material(const char* name) override
    {
        // Names are compared exactly as written, so they must equal the keys filled in SetUp,
        // backslashes included; any other name gives an empty pointer.
        const auto found = materials.find(name);
        return found == materials.end() ? KUnknownPtr<KRenderMaterial>() : found->second;
    }
    const FieldImages& Images() override { return FieldGraphics::Images(); }
    const FontRecord* Font(const char* slot) override
    {
        return std::strcmp(slot, "FlyText") == 0 && flyText.font ? &flyText : nullptr;
    }
    void Advance(float dt)
    {
        for (auto& [counted, effect] : spawned) effect->Advance(dt);
    }

    // Declared before spawned and therefore destroyed after it, since the effects hold a reference
    // to this picture.
    SpriteImage disc;
    FontRecord flyText;
    std::map<std::string, KUnknownPtr<KRenderMaterial>> materials;
    std::vector<std::pair<BoardEffectRef, DiscEffect*>> spawned;  // held until the test ends
};

// Gems of `frames` frames, size px square, each a disc brightening frame by frame, side by side in
// one texture, hotspot at the centre.
SpriteGen::SaAnimation DiscAnimation(const std::string& name, int frames, int size, uint32_t colour, uint16_t texture)
{
    SpriteGen::SaAnimation animation{name, 10, -1, {}};
    for (int i = 0; i < frames; ++i) {
        // The multiplication copies the step into the three low bytes: frame 3 adds 0x181818 and
        // leaves the top byte, the alpha, alone.
        const uint32_t lift = uint32_t(0x08 * i) * 0x010101u;  // no channel above 0xE0 overflows
        const SpriteGen::Image image = SpriteGen::MakeImage(size, size, {SpriteGen::Pattern::Disc, {colour + lift, 0}});
        SpriteGen::SaFrame frame;
        frame.texture = texture;
        // Frame i starts i * size px from the left, so the texture must be at least frames * size
        // wide.
        frame.x = uint16_t(i * size);
        frame.width = frame.height = uint16_t(size);
        // Edges are measured from the hotspot, with top positive and bottom negative: a 44 px gem
        // spans -22 to 22 both ways.
        frame.left = frame.bottom = -size / 2.0f;
        frame.right = frame.top = size / 2.0f;
        frame.pixels = SpriteGen::CutPixels(image, 0, 0, size, size);
        animation.frames.push_back(frame);
    }
    return animation;
}

SpriteGen::SaFile DiscFile(uint32_t colour, int size)
{
    SpriteGen::SaFile file;
    // Wide enough for the four frames that DiscAnimation lays side by side, 176 x 44 for a size of
    // 44.
    file.textures = {{uint16_t(4 * size), uint16_t(size)}};
    file.animations = {DiscAnimation("idle", 4, size, colour, 0)};
    return file;
}

// Seven 50 x 50 tiles 51 px apart: plain, three block tiles, three colour tiles.
SpriteGen::Image TileImage()
{
    const uint32_t colours[kTileImages] = {0xFF283048, 0xFF6A6A78, 0xFF585866, 0xFF484854,
                                           0xFF703050, 0xFF305070, 0xFF307050};
    // Starts fully transparent, so a clear column separates neighbouring tiles. The seven take 6 *
    // 51 + 50 = 356 of the 512 columns. The first row and column of each tile are drawn lighter,
    // which makes its edge visible in the pictures.
    SpriteGen::Image image{512, 64, std::vector<uint32_t>(512 * 64, 0)};
    for (int tile = 0; tile < kTileImages; ++tile)
        for (int y = 0; y < 50; ++y)
            for (int x = 0; x < 50; ++x)
                image.pixels[size_t(y) * 512 + size_t(51 * tile + x)] =
                    x == 0 || y == 0 ? colours[tile] + 0x202020 : colours[tile];
    return image;
}

// Six columns, five rows: holes at the left and right, goal tiles, a big blue jewel, a frozen and a
// half-frozen jewel and a coin.
constexpr const char* kBoard =
    "a0 b0 e1 d0 e0 --\n"
    "b0 c0q1 c0q2 a2 b0 d0\n"
    "d0 c0q3 c0q4 e5 a0f4 c0\n"
    "-- a0 b0@2 d0f2 c0 e4\n"
    "-- b6 d0 a0 e0 b0";

// Sets up a board whose pictures are written to a temporary folder, then compares whole frames of
// the software device with stored ones. Tests change the field, let Frames run a fixed number of
// steps and call ExpectBoard. Fixed seed, fixed step and fixed pictures together make each frame
// repeatable.
class BoardGoldenTest : public KTest::ObjectFixture {
protected:
    void SetUp() override
    {
        ObjectFixture::SetUp();
        ASSERT_TRUE(Start(KTest::kMaterialProgram)) << LogText();
        // The device takes the pool from startup, so this must be set before Init.
        startup.objectPool = GetObjectPool();
        ASSERT_TRUE(device.Init(&startup, temp.File("Render.log").c_str()));
        SetRenderDevice(&device);

        const uint32_t jewels[] = {0xFFD03838, 0xFF38B048, 0xFF3858D8, 0xFFD0B028, 0xFFA048C8};
        // File names count from 1 and kinds from 0: kind 0, the red jewel, is Jewel_01.
        for (int kind = 0; kind < 5; ++kind) {
            const std::string name = "Data/Gfx/Sprites/Jewels/Jewel_0" + std::to_string(kind + 1);
            temp.Write(name + ".sa", SpriteGen::WriteSa(DiscFile(jewels[kind], 44)));
            // The ice is 46 px square, two more than the jewel, which leaves room to cover its
            // rim.
            const SpriteGen::PatternSpec ice{SpriteGen::Pattern::Checkerboard, {0xC0B0E8FF, 0x80FFFFFF}, 11};
            temp.Write(name + "_Freeze.tga", SpriteGen::WriteTga(SpriteGen::MakeImage(46, 46, ice), 32, true));
            // The second colour has alpha 0, so alternate squares are clear and the jewel shows
            // through.
            const SpriteGen::PatternSpec half{SpriteGen::Pattern::Checkerboard, {0x90B0E8FF, 0x00FFFFFF}, 11};
            temp.Write(name + "_Freeze_half.tga", SpriteGen::WriteTga(SpriteGen::MakeImage(46, 46, half), 32, true));
        }
        auto writeTga = [this](const std::string& path, const SpriteGen::Image& image) {
            temp.Write(path, SpriteGen::WriteTga(image, 32, true));
        };
        writeTga("Data/Gfx/Sprites/Bonuses/Icons.tga",
                 SpriteGen::MakeImage(64, 16, {SpriteGen::Pattern::Cells, {0xFF000000, 0xFFF0D040}, 16, 0}));
        writeTga("Data/Gfx/Ui/GameFields_ALL.tga", TileImage());
        writeTga("Data/Gfx/Ui/Border.tga",
                 SpriteGen::MakeImage(256, 128, {SpriteGen::Pattern::Gradient, {0xFFE0B050, 0xFF704018}}));
        writeTga("Data/Gfx/Sprites/Arrow/Arrow_New.tga",
                 SpriteGen::MakeImage(128, 64, {SpriteGen::Pattern::Checkerboard, {0xFFFFF0A0, 0xFFF0B040}, 4}));
        writeTga("Data/Gfx/Fx/Disc.tga", SpriteGen::MakeImage(64, 64, {SpriteGen::Pattern::Disc, {0xFFFFD080, 0}}));

        services.materials["mtl_map_border"] = KMaterial::GetMaterial("Data\\Gfx\\Ui\\Border.tga");
        services.materials["Data\\Gfx\\Sprites\\Arrow\\Arrow_New.tga"] =
            KMaterial::GetMaterial("Data\\Gfx\\Sprites\\Arrow\\Arrow_New.tga");
        SpriteImage::SetTexture(services.disc, KMaterial::GetMaterial("Data\\Gfx\\Fx\\Disc.tga"), nullptr, nullptr);

        const std::string face = std::string(KARVEX_SOURCE_DIR) + "/tests/resources/fonts/GoldenSans";
        const std::string image = KTest::TempDir::Read(face + ".tga"), map = KTest::TempDir::Read(face + ".map");
        font.reset(KFont::FromBytes("GoldenSans", reinterpret_cast<const uint8_t*>(image.data()), image.size(),
                                    reinterpret_cast<const uint8_t*>(map.data()), map.size()));
        ASSERT_NE(font, nullptr);
        // The record borrows the font, so font must live until the last frame is drawn.
        services.flyText = FontRecord{font.get(), TextStyle{1.0f, 0.9f, 0.4f, 1.0f, 1.0f, 0}};

        // Seeded before the board is made, so that random choices come out the same in each run,
        // whatever tests ran earlier.
        SRand(25);
        // The drag state is shared between fields, so a drag left over from another test could
        // otherwise reach this one.
        GameField::ResetSharedDragState();
        field = std::make_unique<GameField>(services);
        ASSERT_TRUE(KTest::SetBoardText(*field, kBoard)) << LogText();
    }
    void TearDown() override
    {
        // The order matters: the field goes first because it uses the services, then the effects,
        // the font and the materials they held. The caches are emptied while the device is still
        // set, and the device shuts down after that.
        field.reset();
        services.spawned.clear();
        font.reset();
        services.materials.clear();
        services.disc = SpriteImage();
        ClearSpriteAnimCache();
        ReleaseAllMaterials();
        SetRenderDevice(nullptr);
        device.Shutdown();
        ObjectFixture::TearDown();
    }

    void Frames(int count)
    {
        for (int i = 0; i < count; ++i) {
            // The board steps before the effects, so an effect spawned during this update is
            // already one frame old when it is drawn.
            field->Update(kFrame);
            services.Advance(kFrame);
            // Nothing here reads the events; clearing them keeps the list from growing over the
            // frames.
            field->events.clear();
        }
    }
    // Cells are stored row by row: with six columns, column 4 of row 4 is index 28. There is no
    // range check, so callers must stay on the board.
    FieldCell& Cell(int column, int row) { return field->cells[size_t(row * field->columns + column)]; }
    void Press(int column, int row, bool horizontal)
    {
        const FieldCell& cell = Cell(column, row);
        // Presses the middle of the cell with exactly one of the two axis flags set. A failed
        // ASSERT_TRUE leaves just this helper, and the calling test runs on.
        ASSERT_TRUE(field->OnMouseDown(cell.x + kHalfCell, cell.y + kHalfCell, horizontal, !horizontal));
    }
    void ExpectFrame(const std::string& name, const std::function<void(KRenderer2D&)>& draw)
    {
        KTest::Overlay overlay([&](KRenderer2D& renderer) {
            // An opaque fill of the whole frame, so that nothing of an earlier picture shows
            // through.
            renderer.FillRect(0, 0, 800, 600, KColour{0.1f, 0.12f, 0.2f, 1});
            draw(renderer);
        });
        // No scene is passed, so the overlay makes up the whole picture.
        device.RenderFrame(nullptr, nullptr, nullptr, KUnknownPtr<KRenderViewport>(), &overlay);
        KTest::ExpectGolden(name, device.PresentedFrame(), Render::kFrameWidth, Render::kFrameHeight);
    }
    void ExpectBoard(const std::string& name)
    {
        ExpectFrame(name, [this](KRenderer2D& renderer) {
            // Effects are drawn after the board and so lie on top of it.
            field->Render(renderer);
            field->RenderEffects(renderer);
        });
    }

    KStartupInfo startup;
    Render::SoftwareDevice device;
    PictureServices services;
    // Refers to services and is declared after them, so it is destroyed first even without
    // TearDown.
    std::unique_ptr<GameField> field;
    std::unique_ptr<KFont> font;
};

}  // namespace

TEST_F(BoardGoldenTest, ARowDraggedPastItsEndWraps)
{
    // The bottom row runs from column 1 to 5: its last jewel leaves at 0.89, its copy is still
    // outside the first cell; at 22 px the copy shows.
    Press(1, 4, true);
    // Drag distances add up: 10 px here and 12 px below give the 22 px of the second picture.
    field->OnMouseDrag(10, 0);
    Frames(1);
    ExpectBoard("board_drag_10");
    field->OnMouseDrag(12, 0);
    Frames(1);
    ExpectBoard("board_drag_22");
}

TEST_F(BoardGoldenTest, AGroupExplodingWithItsEffects)
{
    // A line of three red jewels along the bottom row, 0.1 s into its explosion.
    field->SetPiece(4 * 6 + 4, 0, false);
    // Index 4 * 6 + 5 is row 4, column 5. Column 3 of that row already holds a red jewel, so these
    // two pieces complete the line.
    field->SetPiece(4 * 6 + 5, 0, false);
    ASSERT_TRUE(field->ResolveStep());
    // Six frames of 1/64 s make 0.094 s.
    Frames(6);
    ExpectBoard("board_explosion");
}

TEST_F(BoardGoldenTest, AComboFlyTextGrowsThenRises)
{
    field->AddFlyText(u"Combo 3x", 330, 255, 1.3f);
    // 13 frames are 0.2 s and the 64 below add exactly one second, hence the 0_2 and 1_2 in the
    // picture names.
    Frames(13);
    ExpectBoard("board_flytext_0_2");
    Frames(64);
    ExpectBoard("board_flytext_1_2");
}

TEST_F(BoardGoldenTest, HintArrows)
{
    struct Case {
        const char* name;
        BoardMove move;
    };
    const Case cases[] = {
        {"board_hint_one_cell", {4, 3, 3, 3}},    // one cell left
        {"board_hint_three_cells", {3, 3, 4, 1}},  // three cells up
        {"board_hint_big_jewel", {1, 3, 1, 1}},    // the big jewel two cells right
    };
    for (const Case& c : cases) {
        // The hint is written straight into the field and no frame runs in between, so the three
        // pictures differ in the hint alone.
        field->hint = c.move;
        field->hintShown = true;
        ExpectBoard(c.name);
    }
}

TEST_F(BoardGoldenTest, HalfOpacity)
{
    field->runePreview = {2, 9};
    field->runePreviewPulse = 0.25f;
    field->AddFlyText(u"Perfect!", 330, 200, 1.0f);
    field->SetPiece(4 * 6 + 4, 0, false);
    field->SetPiece(4 * 6 + 5, 0, false);
    ASSERT_TRUE(field->ResolveStep());
    Frames(20);
    // Lowered last, after the text, the rune preview and the explosion have been set going, so one
    // picture shows how they all take the field's opacity.
    field->colour.a = 0.5f;
    ExpectBoard("board_opacity_half");
}

TEST_F(BoardGoldenTest, APuzzleRowMidDragScrollsRound)
{
    const std::pair<const char*, uint32_t> gems[] = {{"Gem_Blue", 0xFF3060E0}, {"Gem_Red", 0xFFE03030}};
    for (const auto& [name, colour] : gems) {
        SpriteGen::SaFile file;
        file.textures = {{56, 56}, {4 * 56, 56}};
        // The last argument picks the texture by its index: the single rest frame goes into the 56
        // x 56 one, the four spin frames into the one 224 px wide.
        file.animations = {DiscAnimation("rest", 1, 56, colour, 0), DiscAnimation("spin", 4, 56, colour, 1)};
        temp.Write(std::string("Data/Gfx/Sprites/Gems/") + name + ".sa", SpriteGen::WriteSa(file));
    }
    temp.Write("Data/Gfx/UI/GameField_BG2.tga",
               SpriteGen::WriteTga(SpriteGen::MakeImage(60, 60, {SpriteGen::Pattern::Checkerboard,
                                                                 {0xFF806020, 0xFF604010}, 10}), 32, true));
    KTest::MapBuilder map;
    map.Mini();
    // Targets on the middle row; blue, red and the third look.
    map.Source().cells = {0x09, 0x11, 0x19, 0x12, 0x0A, 0x12, 0x11, 0x09, 0x09};
    temp.Write("Data/Maps/mapMini01.mp", map.Bytes());

    PuzzleField puzzle;
    // The press below is in screen coordinates, 30 px right of and 90 px below this corner; moving
    // the puzzle means moving the press as well.
    puzzle.left = 310;
    puzzle.top = 210;
    ASSERT_TRUE(puzzle.Load("Data\\Maps\\mapMini01.mp")) << LogText();
    ASSERT_TRUE(puzzle.OnMouseDown(340, 300, 1, 0));
    puzzle.OnMouseDrag(20, 0);
    puzzle.Update(kFrame);
    ExpectFrame("puzzle_drag", [&](KRenderer2D& renderer) { puzzle.Render(renderer); });
    // Unloads while the device is still set, as TearDown takes it away afterwards.
    puzzle.Unload();
}
