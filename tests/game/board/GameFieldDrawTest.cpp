/*
 * Checks what a GameField draws by rendering it into a recording device and comparing the calls
 * with rectangles worked out by hand. Most tests put a board into one exact moment, by setting
 * cell fields directly or by sending mouse input and frames, then call Draw, which clears the
 * recorded calls, renders the field and its effects, and parses the calls back into rectangles.
 * The fixture registers its pictures and sets the global render device before a board is loaded,
 * and unloads the board before it clears the device. Border quads and arrow images are read from
 * the field itself.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "engine/platform/KMaterialDesc.h"
#include "engine/platform/Window.h"
#include "engine/resources/KFont.h"
#include "tests/support/BoardHarness.h"
#include "tests/support/BoardText.h"
#include "tests/support/MapBuilder.h"
#include "tests/support/RecordingRenderDevice.h"
#include "tests/support/TempDir.h"

using namespace KEngine;
using namespace KTest;

namespace {

// Flattens the border quads, in the order the field holds them, into plain numbers that gtest can
// compare and print: place, size, then the texture's start and extent.
std::vector<std::vector<float>> Quads(const GameField& field)
{
    std::vector<std::vector<float>> quads;
    for (const KQuad& q : field.borderQuads) quads.push_back({q.x, q.y, q.width, q.height, q.u, q.v, q.uWidth, q.vHeight});
    return quads;
}

// Makes a material whose first stage holds an empty texture of the given size. No pixels are
// written, since the tests look at rectangles and not at colours; the size matters because the
// drawn width and height come from it.
KUnknownPtr<KRenderMaterial> Picture(RecordingRenderDevice& device, int width, int height)
{
    KUnknownPtr<KRenderTexture> texture;
    device.CreateTexture(width, height, kTextureFormatBgra8, kTextureUsageFrames, 0, texture);
    KMaterialDesc desc;
    desc.ResizeStages(1);
    desc.stages[0].texture = texture;
    KUnknownPtr<KRenderMaterial> material;
    device.CreateMaterial(kMaterialKindStandard, desc, material);
    return material;
}

// One drawn rectangle: the picture it shows ("fill" for a filled one), where, and its alpha.
struct Drawn {
    // The name given to the material, or the device's own name for it where the map has none.
    std::string what;
    float x, y, width, height, alpha;
};

// Lets gtest print a rectangle in readable form when a comparison fails.
std::ostream& operator<<(std::ostream& out, const Drawn& d)
{
    return out << d.what << " " << d.x << ", " << d.y << ", " << d.width << " x " << d.height << " @" << d.alpha;
}

// The DrawQuads and FillRect calls recorded, each quad one entry, materials by the names given.
std::vector<Drawn> Recorded(const RecordingRenderDevice& device, const std::map<std::string, std::string>& names)
{
    std::vector<Drawn> drawn;
    for (const std::string& call : device.calls) {
        float r, g, b, a;
        // Starts afresh for each call, as a scan that fails half way may already have filled some
        // of the fields.
        Drawn d{};
        // All eight numbers must be read for the call to count as a fill. A DrawQuads line differs
        // at its first letter, reads nothing and goes on to the scan below.
        if (sscanf(call.c_str(), "FillRect(%f, %f, %f, %f, (%f, %f, %f, %f))", &d.x, &d.y, &d.width, &d.height, &r, &g,
                   &b, &a) == 8) {
            d.what = "fill";
            d.alpha = a;
            drawn.push_back(d);
            continue;
        }
        char material[32];
        int count = 0, read = 0;
        // Reads the material up to the comma, at most 31 characters to fit the buffer, then the
        // colour and the number of quads. %n stores how far the scan got and is not counted in the
        // result, so a full match gives 6.
        if (sscanf(call.c_str(), "DrawQuads(%31[^,], (%f, %f, %f, %f), %d%n", material, &r, &g, &b, &a, &count, &read) < 6)
            continue;
        const auto name = names.find(material);
        d.what = name == names.end() ? material : name->second;
        d.alpha = a;
        const char* at = call.c_str() + read;
        // Each round reads one bracket and moves on by its length. The texture numbers are skipped
        // with %*f, which is not counted either, so 4 is a full match. Name and alpha stay in d
        // from the call, so its quads share them.
        for (int i = 0; i < count; ++i) {
            int used = 0;
            if (sscanf(at, ", [%f, %f, %f, %f | %*f, %*f, %*f, %*f]%n", &d.x, &d.y, &d.width, &d.height, &used) < 4) break;
            drawn.push_back(d);
            at += used;
        }
    }
    return drawn;
}

void ExpectDrawn(const std::vector<Drawn>& got, const std::vector<Drawn>& wanted, const std::string& name)
{
    // A differing count ends this helper before the loop, which would otherwise index past the
    // shorter list; the caller carries on with its next case.
    ASSERT_EQ(got.size(), wanted.size()) << name << "\n" << ::testing::PrintToString(got);
    for (size_t i = 0; i < got.size(); ++i) {
        const Drawn& g = got[i];
        const Drawn& w = wanted[i];
        EXPECT_EQ(g.what, w.what) << name << " #" << i;
        const float fields[][2] = {{g.x, w.x}, {g.y, w.y}, {g.width, w.width}, {g.height, w.height}, {g.alpha, w.alpha}};
        // The numbers have been through text and products such as 40 x 0.89, so a hundredth of a
        // pixel is allowed.
        for (const auto& [value, expected] : fields) EXPECT_NEAR(value, expected, 0.01f) << name << " #" << i << ": " << g;
    }
}

// A board drawing into the recording device with its pictures: a wide one for kind a (it reaches
// past the cell, so a thin copy at a ring's end shows), a 40 px square for kind c, the attribute
// icons and the hint arrow; kind b has no frames.
class BoardDrawTest : public ::testing::Test {
public:
    void SetUp() override
    {
        GameField::ResetSharedDragState();
        SetRenderDevice(&device);
        const std::pair<KUnknownPtr<KRenderMaterial>, const char*> pictures[] = {
            {Picture(device, 400, 40), "wide"}, {Picture(device, 40, 40), "square"}, {Picture(device, 64, 16), "icon"},
            {Picture(device, 128, 64), "arrow"}};
        // The device makes up its own material names; this map turns them into the short ones used
        // in the tables.
        for (const auto& [material, name] : pictures) names[device.NameOf(material.Get())] = name;
        SpriteImage wide, square;
        SpriteImage::SetTexture(wide, pictures[0].first, nullptr, nullptr);
        SpriteImage::SetTexture(square, pictures[1].first, nullptr, nullptr);
        // Index 0 is kind a and index 2 kind c. Index 1 stays empty, which makes kind b useful for
        // filling a board without adding any drawing.
        images.pieces[0].Append(wide);
        images.pieces[2].Append(square);
        for (int i = 0; i < kAttributeIcons; ++i) {
            // The icons lie side by side in the 64 x 16 picture: icon 2 starts at x 32.
            const SpriteRect rect{16 * i, 0, 16, 16};
            SpriteImage::SetTexture(images.icons[i], pictures[2].first, &rect, nullptr);
        }
        board.services.images = &images;
        board.services.materials["Data\\Gfx\\Sprites\\Arrow\\Arrow_New.tga"] = pictures[3].first;
    }
    void TearDown() override
    {
        // The board lets go of its contents while the device is still set. The global pointer is
        // cleared after that, because the device dies with this fixture.
        board.field.Unload();
        SetRenderDevice(nullptr);
    }
    std::vector<Drawn> Draw()
    {
        // Drops what earlier renders recorded, so the result holds this picture alone, pieces and
        // border first, effects after them.
        device.calls.clear();
        board.field.Render(device.renderer);
        board.field.RenderEffects(device.renderer);
        return Recorded(device, names);
    }
    FieldCell& Cell(int column, int row) { return board.field.cells[size_t(row * board.field.columns + column)]; }
    bool Press(int column, int row, bool horizontal)
    {
        const FieldCell& cell = Cell(column, row);
        // One pixel is enough to choose the axis, and it does not add to the offset: a following
        // drag of 10 px moves a piece from 255 to 265.
        return board.field.OnMouseDown(cell.x + kHalfCell, cell.y + kHalfCell, horizontal ? 1 : 0, horizontal ? 0 : 1);
    }
    void Frames(float seconds)
    {
        // Rounds to whole frames of 1/64 s: 0.5 s is 32 frames and 0.6 s is 38.
        for (int i = 0; i < int(seconds * 64.0f + 0.5f); ++i) board.Frame();
    }

    // Members are destroyed from the last to the first, so the board goes before the images it
    // points to and the device its materials came from.
    RecordingRenderDevice device;
    std::map<std::string, std::string> names;
    FieldImages images;
    BoardHarness board;
};

}  // namespace

// [SECTION] Pieces

TEST_F(BoardDrawTest, PiecesByAnimationState)
{
    // Boards stand round the centre (330, 255): a row of three spans x 255 to 405 at y 230 to 280,
    // a column of three x 305 to 355 at y 180 to 330.
    struct Case {
        const char* name;
        const char* board;
        std::function<void(BoardDrawTest&)> setUp;
        std::vector<Drawn> wanted;
    };
    // Sends the motion in one call and runs no frame, so the picture shows exactly this offset.
    auto drag = [](int dx, int dy) {
        return [dx, dy](BoardDrawTest& t) {
            ASSERT_TRUE(t.Press(0, 0, dx != 0));
            t.board.field.OnMouseDrag(dx, dy);
        };
    };
    // Sets the fall by hand for the listed cells, a negative offset being above the cell. The
    // inner lambda copies parts and offset, since it is called after this one has returned.
    auto falling = [](std::vector<std::pair<int, int>> parts, float offset) {
        return [parts, offset](BoardDrawTest& t) {
            for (auto [column, row] : parts) {
                t.Cell(column, row).animation = kCellFalling;
                t.Cell(column, row).fallOffset = offset;
            }
        };
    };
    // Points at (330, 255), the middle of a one-cell board, then at the corner of the screen, off
    // the board. The frames run after leaving show whether the pulse goes on by itself.
    auto hover = [](float before, float after) {
        return [before, after](BoardDrawTest& t) {
            t.board.field.OnMouseMove(330, 255, -1);
            t.Frames(before);
            t.board.field.OnMouseMove(0, 0, -1);
            t.Frames(after);
        };
    };
    // Dragged pieces are drawn at 1.15, so 40 px become 46. At a ring's end the sizes fit a scale
    // that loses 0.026 for each px from the cell: 10 px out leaves 1.15 - 0.26 = 0.89, and the
    // copy, still 40 px away, has 1.15 - 1.04 = 0.11. At 3 px the copy would come out below 0, so
    // there is none. Pictures are cut to their cell: the copy at 0.11 is 44 px wide round x 240,
    // so 255 to 262 shows. A falling piece is cut the same way: 265 to 305 against a cell from 280
    // leaves 25 px.
    const Case cases[] = {
        // The drag highlight covers the ring; the last cell leaves its own cell at 0.89 and enters the first one at 0.11 (4.4 px high).
        {"a row 10 px past its end", "a0 c0 a0", drag(10, 0),
         {{"fill", 255, 230, 150, 50, 0.3f}, {"wide", 265, 232, 50, 46, 1}, {"square", 317, 232, 46, 46, 1}, {"wide", 355, 237.2f, 50, 35.6f, 1},
          {"wide", 255, 252.8f, 7, 4.4f, 1}}},
        {"a row 25 px past its end: both halves at 0.5", "a0 c0 a0", drag(25, 0),
         {{"fill", 255, 230, 150, 50, 0.3f}, {"wide", 280, 232, 50, 46, 1}, {"square", 332, 232, 46, 46, 1}, {"wide", 355, 245, 50, 20, 1},
          {"wide", 255, 245, 50, 20, 1}}},
        {"a row 3 px past its end: no entering copy", "a0 c0 a0", drag(3, 0),
         {{"fill", 255, 230, 150, 50, 0.3f}, {"wide", 258, 232, 50, 46, 1}, {"square", 310, 232, 46, 46, 1},
          {"wide", 355, 233.56f, 50, 42.88f, 1}}},
        {"a column 25 px up: the first cell enters the last", "a0\nc0\nc0", drag(0, -25),
         {{"fill", 305, 180, 50, 150, 0.3f}, {"wide", 305, 180, 50, 10, 1}, {"wide", 305, 320, 50, 10, 1},
          {"square", 307, 207, 46, 46, 1}, {"square", 307, 257, 46, 46, 1}}},
        // Kind b draws nothing: the big jewel's block alone.
        {"a big jewel dragged along its rows stays in its moved block", "c0q1 c0q2 b0\nc0q3 c0q4 b0", drag(10, 0),
         {{"fill", 255, 205, 150, 50, 0.3f}, {"fill", 255, 255, 150, 50, 0.3f}, {"square", 269, 209, 92, 92, 1}}},
        {"a big jewel at a ring's end shrinks into its block without a copy", "b0 c0q1 c0q2\nb0 c0q3 c0q4",
         [](BoardDrawTest& t) {
             // Pressed on the jewel itself, in column 1. Its block is centred at x 355 and moves
             // to 365, and 80 px at 0.89 are 71.2, so the left side is at 365 - 35.6 = 329.4.
             ASSERT_TRUE(t.Press(1, 0, true));
             t.board.field.OnMouseDrag(10, 0);
         },
         {{"fill", 255, 205, 150, 50, 0.3f}, {"fill", 255, 255, 150, 50, 0.3f}, {"square", 329.4f, 219.4f, 71.2f, 71.2f, 1}}},
        {"hovered half a second: 1.15", "a0", hover(0.5f, 0), {{"wide", 100, 232, 460, 46, 1}}},
        {"left at 0.5 s, the pulse goes on to 0.75", "a0", hover(0.5f, 0.25f), {{"wide", 115, 233.5f, 430, 43, 1}}},
        {"left at 0.5 s, the pulse has finished", "a0", hover(0.5f, 0.6f), {{"wide", 130, 235, 400, 40, 1}}},
        {"falling over a hole: hidden", "c0\n--\nc0", falling({{0, 2}}, -50), {{"square", 310, 185, 40, 40, 1}}},
        {"falling past the hole: shown in its own cell", "c0\n--\nc0", falling({{0, 2}}, -20),
         {{"square", 310, 185, 40, 40, 1}, {"square", 310, 280, 40, 25, 1}}},
        {"falling above the board: not drawn", "c0", falling({{0, 0}}, -60), {}},
        {"falling in at the board's upper edge", "c0", falling({{0, 0}}, -30), {{"square", 310, 230, 40, 15, 1}}},
        // Its block spans 290 to 370 across and 210 to 290 down, cut at the cells of rows 2, 1, 0.
        {"a big jewel falling across three rows", ".0 .0\nc0q1 c0q2\nc0q3 c0q4",
         falling({{0, 1}, {1, 1}, {0, 2}, {1, 2}}, -30),
         {{"square", 290, 280, 40, 10, 1}, {"square", 330, 280, 40, 10, 1}, {"square", 290, 230, 40, 50, 1},
          {"square", 330, 230, 40, 50, 1}, {"square", 290, 210, 40, 20, 1}, {"square", 330, 210, 40, 20, 1}}},
        {"transforming at its midpoint: scale 0, nothing drawn", "c0",
         [](BoardDrawTest& t) {
             t.Cell(0, 0).animation = kCellTransforming;
             t.Cell(0, 0).scale = 0;
         },
         {}},
        {"vanishing at opacity 0.5 and scale 0.6", "c0",
         [](BoardDrawTest& t) {
             // The alpha wanted is the product of the two: 0.5 x 0.6 = 0.3. The scale also shrinks
             // the picture, 40 px to 24.
             t.board.field.colour.a = 0.5f;
             t.Cell(0, 0).animation = kCellVanishing;
             t.Cell(0, 0).scale = 0.6f;
         },
         {{"square", 318, 243, 24, 24, 0.3f}}},
        {"a deleting big jewel by its top-left part", "c0q1 c0q2\nc0q3 c0q4",
         [](BoardDrawTest& t) {
             // All four parts get the same values, yet one picture of 80 x 0.5 = 40 px is wanted,
             // not one for each part.
             for (FieldCell& cell : t.board.field.cells) {
                 cell.animation = kCellDeleting;
                 cell.scale = 0.5f;
             }
         },
         {{"square", 310, 235, 40, 40, 0.5f}}},
        {"a bouncing big jewel by its bottom-left part", "c0q1 c0q2\nc0q3 c0q4",
         [](BoardDrawTest& t) {
             // The 80 px picture would stand at y 215; the offset of 4 puts it at 219.
             for (FieldCell& cell : t.board.field.cells) {
                 cell.animation = kCellBouncing;
                 cell.fallOffset = 4;
             }
         },
         {{"square", 290, 219, 80, 80, 1}}},
        // Frozen images and the kind without frames draw nothing here; the coin icon stays.
        {"no image for a type without frames, its icon 15 px up and left", "b0@2", nullptr,
         {{"icon", 307, 232, 16, 16, 1}}},
        {"the rune preview keeps its 0.05 floor at opacity 0.5", "c0",
         [](BoardDrawTest& t) {
             t.board.field.colour.a = 0.5f;
             t.board.field.runePreview = {0};
         },
         {{"fill", 305, 230, 50, 50, 0.05f}, {"square", 310, 235, 40, 40, 0.5f}}},
        {"the rune preview's pulse, brought back by 1 past 2 s", "c0",
         [](BoardDrawTest& t) {
             t.board.field.colour.a = 0.5f;
             t.board.field.runePreview = {0};
             t.board.field.runePreviewPulse = 2.25f;
         },
         {{"fill", 305, 230, 50, 50, 0.1f}, {"square", 310, 235, 40, 40, 0.5f}}},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(SetBoardText(board.field, c.board)) << c.name;
        // Several cases halve the board's opacity; without this the ones after them would be drawn
        // at 0.5 too.
        board.field.colour = KColour{};
        if (c.setUp) c.setUp(*this);
        ExpectDrawn(Draw(), c.wanted, c.name);
    }
}

// [SECTION] Hint arrow

TEST_F(BoardDrawTest, TheHintArrowShowsInTheNormalStateOrWhenForced)
{
    struct Case {
        const char* name;
        int state;
        bool shown, forced, fromBlocked;
        bool drawn;
    };
    // Taken together, the arrow needs either the shown flag in the normal state or the forced flag
    // in any state tried here, and a hint from the blocked list suppresses it both ways.
    const Case cases[] = {
        {"shown", kBoardNormal, true, false, false, true},
        {"not shown", kBoardNormal, false, false, false, false},
        {"shown from the blocked list", kBoardNormal, true, false, true, false},
        {"shown while pieces drop", kBoardDrop, true, false, false, false},
        {"forced while pieces drop", kBoardDrop, false, true, false, true},
        {"forced from the blocked list", kBoardDrop, false, true, true, false},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(SetBoardText(board.field, "b0 b0\nb0 b0"));
        board.field.hint = {1, 0, 0, 0};  // one cell left from the top-right cell, centre (355, 230)
        board.field.state = c.state;
        board.field.hintShown = c.shown;
        board.field.forcedHint = c.forced;
        board.field.hintFromBlocked = c.fromBlocked;
        const std::vector<Drawn> drawn = Draw();
        if (!c.drawn) {
            // The board is made of kind b, which has no frames, so an empty list means that no
            // arrow was drawn.
            EXPECT_TRUE(drawn.empty()) << c.name;
            continue;
        }
        // Four corners, four edges, root, shaft and head; the head 25 px left of the centre.
        ASSERT_EQ(drawn.size(), 11u) << c.name;
        // The first and last of the eleven stand for the rest: a corner at (355 - 28, 230 - 28),
        // and the head, whose right side is at 330, 25 px left of the centre.
        ExpectDrawn({drawn[0], drawn[10]}, {{"arrow", 327, 202, 10, 10, 1}, {"arrow", 311, 215, 19, 31, 1}}, c.name);
    }
}

// [SECTION] Border

TEST(GameFieldDrawTest, BorderQuadsFollowTheCellsOfAnLShapedMapWithAHole)
{
    RecordingRenderDevice device;
    BoardHarness board;
    const KUnknownPtr<KRenderMaterial> border = Picture(device, 256, 64);
    // Registered before the load, so the material is there when the border is built.
    board.services.materials["mtl_map_border"] = border;
    ASSERT_TRUE(board.Load(MapBuilder().Picture({"a0 a-", "a0 b0"}).Bytes()));
    // The 2 x 2 board's top-left corner is at (280, 205).
    const std::vector<std::vector<float>> wanted = {
        {273, 198, 32, 32, 0, 0, 0.25f, 0.5f},                                // outer top left
        {304, 198, 32, 32, 0.25f, 0, 0.25f, 0.5f},                            // outer top right
        {330, 230, 25, 25, 0.5546875f, 0.5f, 0.1953125f, 0.390625f},          // the hole's inner corner
        {274, 230, 6, 50, 0.953125f, 0.109375f, 0.046875f, 0.78125f},         // left edge
        {305, 305, 50, 6, 0.5546875f, 0.90625f, 0.390625f, 0.09375f},         // bottom edge
        {273, 280, 32, 32, 0, 0.5f, 0.25f, 0.5f},                             // outer bottom left
        {354, 280, 32, 32, 0.25f, 0.5f, 0.25f, 0.5f},                         // outer bottom right
        {354, 248, 32, 32, 0.25f, 0, 0.25f, 0.5f},                            // outer top right
    };
    EXPECT_EQ(Quads(board.field), wanted);
    // Drawn in one call in the board colour.
    board.field.colour.a = 0.5f;
    board.field.Render(device.renderer);
    const std::vector<std::string> drawn = device.CallsOf("DrawQuads");
    ASSERT_EQ(drawn.size(), 1u);
    // rfind with position 0 matches only at the start of the string, so this checks the material,
    // the colour, the count of 8 and the first quad, and leaves the rest open.
    EXPECT_EQ(drawn[0].rfind("DrawQuads(" + device.NameOf(border.Get()) + ", (1, 1, 1, 0.5), 8, [273, 198, 32, 32 |", 0), 0u)
        << drawn[0];

    // A full 3 x 3 board: four corners and two pieces of each edge; the middle cell adds none.
    ASSERT_TRUE(board.Load(MapBuilder().Filled(3, 3, ".0").Bytes()));
    EXPECT_EQ(board.field.borderQuads.size(), 12u);

    board.field.centreX += 10;
    board.field.centreY -= 4;
    // Taken after the centre has changed but before a frame runs. The differences below therefore
    // show that it is the frame that moves the quads along with the centre, in place and in the
    // same order.
    const std::vector<std::vector<float>> before = Quads(board.field);
    board.Frame();
    const std::vector<std::vector<float>> after = Quads(board.field);
    ASSERT_EQ(after.size(), before.size());
    for (size_t i = 0; i < after.size(); ++i) {
        EXPECT_EQ(after[i][0], before[i][0] + 10) << i;
        EXPECT_EQ(after[i][1], before[i][1] - 4) << i;
    }

    board.field.Unload();
    EXPECT_TRUE(board.field.borderQuads.empty());
}

// [SECTION] Hint arrow images

TEST(GameFieldDrawTest, HintArrowImagesAreCutFromTheArrowTexture)
{
    RecordingRenderDevice device;
    KUnknownPtr<KRenderTexture> texture;
    device.CreateTexture(128, 64, kTextureFormatBgra8, kTextureUsageFrames, 0, texture);
    KMaterialDesc desc;
    desc.ResizeStages(1);
    desc.stages[0].texture = texture;
    KUnknownPtr<KRenderMaterial> material;
    device.CreateMaterial(kMaterialKindStandard, desc, material);

    BoardHarness board;
    // The load cuts the arrow's images from the material under this name, so it has to be
    // registered first.
    board.services.materials["Data\\Gfx\\Sprites\\Arrow\\Arrow_New.tga"] = material;
    ASSERT_TRUE(board.Load(MapBuilder().Filled(3, 3, ".0").Bytes()));
    struct Case { int image; float offsetX, offsetY, width, height, u, v, du, dv; };
    // The texture numbers are texels over the 128 x 64 size. A mirrored image starts at its far
    // side and has a negative extent: image 8 reads from texel 61 back to 51.
    const Case cases[] = {
        {0, -10, -10, 10, 10, 0, 0, 10.0f / 128, 10.0f / 64},
        {8, -10, -7, 10, 15, 61.0f / 128, 23.0f / 64, -10.0f / 128, 15.0f / 64},  // mirrored across
        {12, 0, -3, 1, 7, 62.0f / 128, 27.0f / 64, 1.0f / 128, 7.0f / 64},
        {17, -15, 0, 31, 19, 97.0f / 128, 18.0f / 64, 31.0f / 128, -19.0f / 64},  // mirrored down
    };
    for (const Case& c : cases) {
        const SpriteImage& image = board.field.arrowImages[c.image];
        EXPECT_EQ(image.material.Get(), material.Get()) << c.image;
        const float got[] = {image.offsetX, image.offsetY, image.width, image.height, image.u, image.v, image.du, image.dv};
        const float want[] = {c.offsetX, c.offsetY, c.width, c.height, c.u, c.v, c.du, c.dv};
        for (int i = 0; i < 8; ++i) EXPECT_FLOAT_EQ(got[i], want[i]) << "image " << c.image << " field " << i;
    }
    board.field.Unload();
}

// [SECTION] Effects, fly texts and the debug line

TEST_F(BoardDrawTest, EffectsTakeTheBoardsOpacityAndFollowTheirPieces)
{
    struct Case {
        bool autoplay;
        const char* crack;
    };
    // The same three-piece match on an autoplay board and on a player's board; the crack effect
    // has a different name in each.
    for (const Case& c : {Case{true, "fxJewelCrack"}, Case{false, "fxJewelCrack01"}}) {
        LevelRules rules;
        rules.autoplay = c.autoplay;
        ASSERT_TRUE(SetBoardText(board.field, "a0 a0 a0", rules));
        ASSERT_TRUE(board.field.ResolveStep());
        board.Frame();
        board.field.colour.a = 0.5f;
        // Drops the lines of the match and the frame, so that the opacity and draw lines counted
        // below come from this render: one of each for each of the three pieces.
        board.services.trace.clear();
        board.field.RenderEffects(device.renderer);
        const std::vector<std::string> wanted(3, std::string("opacity ") + c.crack + " 0.5");
        EXPECT_EQ(board.services.Lines("opacity"), wanted) << c.crack;
        EXPECT_EQ(board.services.Lines("draw").size(), 3u) << c.crack;
    }

    // A coin's marker is drawn where its piece is, but not while the piece falls.
    ASSERT_TRUE(SetBoardText(board.field, "c0"));
    board.field.SetAttribute(0, kAttributeCoin);
    board.field.colour.a = 0.5f;
    board.services.trace.clear();
    Draw();
    // The whole trace is compared, so the order is part of the check: the marker is moved to the
    // piece's centre, given the board's opacity and then drawn.
    EXPECT_EQ(board.services.trace,
              (std::vector<std::string>{"move fxBonusCoin 330 255", "opacity fxBonusCoin 0.5", "draw fxBonusCoin"}));
    Cell(0, 0).animation = kCellFalling;
    Cell(0, 0).fallOffset = -10;
    board.services.trace.clear();
    Draw();
    EXPECT_TRUE(board.services.trace.empty());
}

class BoardTextDrawTest : public BoardDrawTest {
public:
    void SetUp() override
    {
        BoardDrawTest::SetUp();
        // The font is read from the source tree when the test runs, its picture from the .tga and
        // its glyph table from the .map, so KARVEX_SOURCE_DIR has to exist on the machine that
        // runs it.
        const std::string fonts = std::string(KARVEX_SOURCE_DIR) + "/tests/resources/fonts/GoldenSans";
        const std::string image = TempDir::Read(fonts + ".tga"), map = TempDir::Read(fonts + ".map");
        font.reset(KFont::FromBytes("GoldenSans", reinterpret_cast<const uint8_t*>(image.data()), image.size(),
                                    reinterpret_cast<const uint8_t*>(map.data()), map.size()));
        ASSERT_NE(font, nullptr);
    }
    // The box round every quad drawn, and their alpha.
    struct Box {
        // Starts inside out, so the first quad replaces every side. With nothing drawn the width
        // is a large negative number, so look at quads before using it.
        float left = 1e9f, top = 1e9f, right = -1e9f, bottom = -1e9f, alpha = 0;
        int quads = 0;
        float Width() const { return right - left; }
    };
    Box Bounds()
    {
        Box box;
        for (const Drawn& d : Draw()) {
            box.left = std::min(box.left, d.x);
            box.top = std::min(box.top, d.y);
            box.right = std::max(box.right, d.x + d.width);
            box.bottom = std::max(box.bottom, d.y + d.height);
            // Keeps the alpha of the last quad, which stands for the text as a whole.
            box.alpha = d.alpha;
            ++box.quads;
        }
        return box;
    }

    // Owned here, while the font records hold a plain pointer to it. TearDown unloads the board
    // before this member is destroyed.
    std::unique_ptr<KFont> font;
};

TEST_F(BoardTextDrawTest, FlyTextsGrowHoldAndShrinkWhileRising)
{
    board.services.fonts["FlyText"] = FontRecord{font.get(), TextStyle{}};
    ASSERT_TRUE(SetBoardText(board.field, "b0 b0 b0\nb0 b0 b0"));
    board.field.colour.a = 0.5f;
    const float y = 200;
    // A combo yell of scale 1.6 against one of scale 1, alone on the board each time.
    auto measure = [&](float scale, float seconds) {
        board.field.flyTexts.clear();
        board.field.AddFlyText(u"Combo", 300, y, scale);
        Frames(seconds);
        return Bounds();
    };
    // 0.6 s lies past the 0.45 s of growing in and before the shrinking, so this is the text at
    // full size, the base for the comparisons below.
    const Box plain = measure(1.0f, 0.6f);
    ASSERT_GT(plain.quads, 0);
    const Box full = measure(1.6f, 0.6f);
    EXPECT_NEAR(full.Width(), 1.6f * plain.Width(), 1.0f);
    EXPECT_FLOAT_EQ(full.alpha, 0.5f);

    // 13 frames are 0.203 s of the 0.45, so about 0.45 of the full size. The same factor applies
    // to the alpha, on top of the board's 0.5, which gives about 0.226.
    const float f = (13.0f / 64) / 0.45f;  // growing in, 13 frames on
    const Box growing = measure(1.6f, 13.0f / 64);
    EXPECT_NEAR(growing.Width(), f * full.Width(), 1.0f);
    EXPECT_NEAR(growing.alpha, 0.5f * f, 1e-5f);

    // By its end it has risen 75 px and shrunk to almost nothing; then it is gone.
    const Box ending = measure(1.6f, 95.0f / 64);
    // 95 frames at 50 px a second are a rise of about 74.2 px. The text is so small by now that
    // its upper side nearly falls on its own position.
    EXPECT_NEAR(ending.top, y - 50.0f * 95 / 64, 1.0f);
    EXPECT_LT(ending.Width(), 0.05f * full.Width());
    board.Frame();
    // The frame just run is the 96th, at 1.5 s, the end of the text's life.
    EXPECT_EQ(Bounds().quads, 0);
}

TEST_F(BoardTextDrawTest, TheDebugLineShowsTheMapsNameInDebugModeOnly)
{
    board.services.fonts["Help"] = FontRecord{font.get(), TextStyle{}};
    ASSERT_TRUE(SetBoardText(board.field, "b0"));
    board.field.mapName = "Level.mp";
    EXPECT_EQ(Bounds().quads, 0);
    board.field.debugMode = true;
    const Box line = Bounds();
    // One quad for each of the eight characters in Level.mp.
    EXPECT_EQ(line.quads, 8);
    EXPECT_GE(line.left, 400.0f);
    EXPECT_GE(line.top, 10.0f);
}
