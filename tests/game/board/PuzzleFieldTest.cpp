/*
 * Exercises a sliding puzzle of three by three gems: loading, press and drag, the snap to whole
 * cells, hover spins and the draw calls. The fixture writes sprite files and a mini map to a
 * temporary folder and records the drawing on a fake device. A press picks a row or column,
 * motions shift that line's offset, and the gems rotate by a cell once the offset passes 30 px.
 * Targets stay where they are while gems move over them. Solving counts only at rest, so a drag
 * has to be followed by the snapping state and enough updates to bring the offset to zero.
 */
#include "game/board/PuzzleField.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "engine/foundation/Status.h"
#include "engine/platform/Window.h"
#include "engine/resources/KMaterial.h"
#include "engine/resources/SpriteAnim.h"
#include "game/board/MapFile.h"
#include "tests/resources/MaterialProgram.h"
#include "tests/scene/ObjectFixture.h"
#include "tests/support/MapBuilder.h"
#include "tests/support/RecordingRenderDevice.h"
#include "tools/spritegen/SpriteWriters.h"

using namespace KEngine;

namespace {

constexpr const char* kMapPath = "Data\\Maps\\mapMini01.mp";
constexpr int kLeft = 100, kTop = 50;
constexpr int kSpinFrames = 4;
constexpr uint16_t kSpinRate = 10;

// Cell bytes: gem code in the high bits, tile code 2 and above a target.
constexpr uint8_t kBlue = 0x09, kRed = 0x11, kThird = 0x19, kBlueTarget = 0x0A, kRedTarget = 0x12;

// A resting frame and a spin of four, each 61 px square about its centre: a 60 x 60 quad.
SpriteGen::SaFile GemFile()
{
    // The corner offsets -30 and 30 make a quad of 60 px, one puzzle cell, from a 61 px image. The
    // spin frames lie side by side at x = 0, 61, 122 and 183, which fits the 256 px texture; the
    // resting frame shares the first.
    auto frame = [](uint16_t x) {
        return SpriteGen::SaFrame{0, x, 0, 61, 61, -30, -30, 30, 30, std::vector<uint8_t>(61 * 61 * 4), {}};
    };
    SpriteGen::SaFile file;
    file.textures = {{256, 64}};
    file.animations = {{"rest", 1, -1, {frame(0)}}, {"spin", kSpinRate, -1, {}}};
    for (int i = 0; i < kSpinFrames; ++i) file.animations[1].frames.push_back(frame(uint16_t(61 * i)));
    return file;
}

std::string MiniMap(const std::vector<uint8_t>& cells)
{
    KTest::MapBuilder map;
    map.Mini();
    map.Source().cells = cells;
    return map.Bytes();
}

// Each test gets its own puzzle at 100, 50 with a render device attached and the log cleared, so
// log checks see just what the test itself causes. A map must still be loaded through LoadCells.
class PuzzleFieldTest : public KTest::ObjectFixture {
protected:
    void SetUp() override
    {
        ObjectFixture::SetUp();
        ASSERT_TRUE(Start(KTest::kMaterialProgram)) << LogText();
        SetRenderDevice(&device);
        device.AddTextureFile("Data\\Gfx\\UI\\GameField_BG2.tga", 40, 40);
        for (const char* name : {"Gem_Blue", "Gem_Red"})
            temp.Write(std::string("Data/Gfx/Sprites/Gems/") + name + ".sa", SpriteGen::WriteSa(GemFile()));
        puzzle.left = kLeft;
        puzzle.top = kTop;
        ClearLog();
    }
    void TearDown() override
    {
        // The puzzle lets go of its images before the caches they came from are emptied, and the
        // device is detached only after the materials are released.
        puzzle.Unload();
        ClearSpriteAnimCache();
        ReleaseAllMaterials();
        SetRenderDevice(nullptr);
        ObjectFixture::TearDown();
    }
    bool LoadCells(const std::vector<uint8_t>& cells)
    {
        temp.Write("Data/Maps/mapMini01.mp", MiniMap(cells));
        return puzzle.Load(kMapPath);
    }
    std::vector<int> Gems() const
    {
        std::vector<int> gems;
        for (int row = 0; row < kPuzzleSide; ++row)
            for (int column = 0; column < kPuzzleSide; ++column) gems.push_back(puzzle.CellAt(column, row).gem);
        return gems;
    }
    std::vector<int> Moving() const
    {
        std::vector<int> moving;
        for (int row = 0; row < kPuzzleSide; ++row)
            for (int column = 0; column < kPuzzleSide; ++column) moving.push_back(puzzle.CellAt(column, row).moving);
        return moving;
    }
    std::vector<std::string> Drawn()
    {
        device.calls.clear();
        puzzle.Render(device.renderer);
        return device.calls;
    }
    void Release()
    {
        // Sets the snapping state directly instead of sending a mouse release. The snap runs at
        // 200 px a second, so the 30 px an offset can reach at most take 0.15 s, well within the
        // 64 frames allowed.
        puzzle.state = kPuzzleSnapping;
        for (int frame = 0; frame < 64 && puzzle.state != kPuzzleIdle; ++frame) puzzle.Update(1.0f / 64);
        ASSERT_EQ(puzzle.state, kPuzzleIdle);
    }

    KTest::RecordingRenderDevice device;
    PuzzleField puzzle;
};

// Blue, red, third in each row: the gems show where the rows and columns went.
const std::vector<uint8_t> kRows = {kBlue, kRed, kThird, kBlue, kRed, kThird, kBlue, kRed, kThird};

// [SECTION] Loading

TEST_F(PuzzleFieldTest, CellBytesGiveTargetAndGem)
{
    struct Case { uint8_t byte; bool target; int gem; };
    // Low three bits of 2 or more mark a target. The bits above give the gem: code 1 is gem 0,
    // code 2 is gem 1 and the other codes are gem 2. 0x1A is 00011 010, so code 3 gives gem 2 on a
    // target.
    const Case cases[] = {
        {0x00, false, 2}, {0x07, true, 2}, {0x08, false, 0}, {0x0A, true, 0}, {0x11, false, 1},
        {0x1A, true, 2},  {0x1F, true, 2}, {0x20, false, 2}, {0xFF, true, 2},  // the last two above 31
    };
    std::vector<uint8_t> bytes;
    for (const Case& c : cases) bytes.push_back(c.byte);
    ASSERT_TRUE(LoadCells(bytes));
    for (int i = 0; i < kPuzzleCells; ++i) {
        EXPECT_EQ(bool(puzzle.targets[i]), cases[i].target) << "byte " << int(cases[i].byte);
        EXPECT_EQ(puzzle.CellAt(i % 3, i / 3).gem, cases[i].gem) << "byte " << int(cases[i].byte);
    }
    // Two bytes of this map are above 31, yet the warning appears once per load.
    EXPECT_EQ(LogText(), "PuzzleField::Load(): 'Data\\Maps\\mapMini01.mp' has a cell byte above 31, read as gem code 2.\n");

    ClearLog();
    ASSERT_TRUE(LoadCells(kRows));
    EXPECT_EQ(LogText(), "");
}

TEST_F(PuzzleFieldTest, LoadFailures)
{
    temp.Write("Data/Maps/short.mp", MiniMap(std::vector<uint8_t>(9, kRedTarget)).substr(0, 2 + kMapHeaderSize + 8));
    struct Case { const char* path; const char* log; };
    const Case cases[] = {
        {"Data\\Maps\\short.mp", ""},
        {"", "\nCan`t open file with map: "},
        {"Data\\Maps\\none.mp", "\nCan`t open file with map: Data\\Maps\\none.mp"},
    };
    for (const Case& c : cases) {
        // Red gems on nine targets are a solved map, loaded anew for each case so that the failing
        // load has something to clear. The short file opens but lacks its last cell, and so fails
        // without a log line.
        ASSERT_TRUE(LoadCells(std::vector<uint8_t>(9, kRedTarget)));
        ClearLog();
        SetStatus(kStatusSuccess);
        EXPECT_FALSE(puzzle.Load(c.path)) << c.path;
        EXPECT_EQ(LogText(), c.log) << c.path;
        if (*c.log) {
            EXPECT_EQ(GetStatus(), kStatusFailure) << c.path;
        }
        // The solved map before it is gone with the failed load.
        EXPECT_FALSE(puzzle.IsSolved()) << c.path;
        EXPECT_TRUE(Drawn().empty()) << c.path;
    }
}

// With no map there is no unmet target either, and still the puzzle must not count as solved.
TEST_F(PuzzleFieldTest, APuzzleNeverLoadedHoldsNothing)
{
    EXPECT_FALSE(puzzle.IsSolved());
    EXPECT_TRUE(Drawn().empty());
    EXPECT_FALSE(puzzle.OnMouseDown(kLeft + 30, kTop + 30, 5, 0));
}

TEST_F(PuzzleFieldTest, ImagesLoadOnceUntilUnloaded)
{
    ASSERT_TRUE(LoadCells(kRows));
    // The second load must not append the frames to the looks again.
    ASSERT_TRUE(LoadCells(kRows));
    EXPECT_EQ(puzzle.targetImage.Count(), 1);
    EXPECT_EQ(puzzle.looks[kPuzzleGemBlue].frames.Count(), kSpinFrames);
    EXPECT_EQ(puzzle.looks[kPuzzleGemRed].frames.Count(), kSpinFrames);
    EXPECT_EQ(puzzle.looks[kPuzzleGemThird].frames.Count(), 1);
    EXPECT_EQ(puzzle.looks[kPuzzleGemRed].frameRate, float(kSpinRate));

    puzzle.Unload();
    EXPECT_EQ(puzzle.targetImage.Count(), 0);
    EXPECT_TRUE(puzzle.looks[kPuzzleGemBlue].frames.IsEmpty());
    // Changed after the unload, so it is the load that has to bring the alpha back to 1.
    puzzle.colour.a = 0.5f;
    ASSERT_TRUE(LoadCells(kRows));
    EXPECT_EQ(puzzle.targetImage.Count(), 1);
    EXPECT_EQ(puzzle.colour.a, 1.0f);
}

// [SECTION] Pointer and drags

TEST_F(PuzzleFieldTest, OnlyPressesStrictlyInsideTheGridStartADrag)
{
    ASSERT_TRUE(LoadCells(kRows));
    struct Case { int x, y; bool starts; };
    const Case cases[] = {
        {kLeft, kTop + 30, false}, {kLeft + 1, kTop + 30, true}, {kLeft + 180, kTop + 30, false},
        {kLeft + 179, kTop + 179, true}, {kLeft + 30, kTop, false}, {kLeft + 30, kTop + 180, false},
    };
    for (const Case& c : cases) {
        // A press that was taken leaves the puzzle dragging, and it would then refuse the next
        // case.
        puzzle.state = kPuzzleIdle;
        EXPECT_EQ(puzzle.OnMouseDown(c.x, c.y, 1, 0), c.starts) << c.x << ", " << c.y;
        EXPECT_EQ(puzzle.state, c.starts ? kPuzzleDragging : kPuzzleIdle) << c.x << ", " << c.y;
    }
    puzzle.state = kPuzzleDragging;
    EXPECT_FALSE(puzzle.OnMouseDown(kLeft + 30, kTop + 30, 1, 0));
}

TEST_F(PuzzleFieldTest, DraggingALineRotatesItByWholeCells)
{
    const std::vector<uint8_t> columns = {kBlue, kBlue, kBlue, kRed, kRed, kRed, kThird, kThird, kThird};
    struct Case {
        const char* what;
        const std::vector<uint8_t>& cells;
        int pressX, pressY;
        std::vector<std::pair<int, int>> moves;
        std::vector<int> gems;
        float offset;
    };
    // Past 30 px the line rotates by one cell and the offset drops by 60: 31 becomes -29. Going
    // back 2 px gives -31, which rotates the line back and leaves 29. Exactly 30 does not rotate.
    // Two cells left are -31 to 29, then 29 - 60 = -31 to 29 again.
    const Case cases[] = {
        {"31 px right", kRows, 30, 30, {{31, 0}}, {2, 0, 1, 0, 1, 2, 0, 1, 2}, -29},
        {"on past 30 px back", kRows, 30, 30, {{31, 0}, {-2, 0}}, {0, 1, 2, 0, 1, 2, 0, 1, 2}, 29},
        {"30 px stays", kRows, 30, 90, {{30, 0}}, {0, 1, 2, 0, 1, 2, 0, 1, 2}, 30},
        {"two cells left", kRows, 30, 150, {{-31, 0}, {-60, 0}}, {0, 1, 2, 0, 1, 2, 2, 0, 1}, 29},
        {"a column up", columns, 150, 30, {{0, -31}}, {0, 0, 1, 1, 1, 2, 2, 2, 0}, 29},
        {"a column down", columns, 30, 150, {{0, 31}}, {2, 0, 0, 0, 1, 1, 1, 2, 2}, -29},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(LoadCells(c.cells));
        // The press gets the first motion just to choose between row and column. It does not add
        // to the offset, or a first motion of 31 px would count twice.
        const auto [firstX, firstY] = c.moves[0];
        ASSERT_TRUE(puzzle.OnMouseDown(kLeft + c.pressX, kTop + c.pressY, firstX, firstY));
        for (const auto& [dx, dy] : c.moves) puzzle.OnMouseDrag(dx, dy);
        EXPECT_EQ(Gems(), c.gems) << c.what;
        EXPECT_EQ(puzzle.offset, c.offset) << c.what;
    }
}

TEST_F(PuzzleFieldTest, AnAcrossMotionBefore15PxSwitchesTheLine)
{
    ASSERT_TRUE(LoadCells(kRows));
    ASSERT_TRUE(puzzle.OnMouseDown(kLeft + 90, kTop + 90, 1, 0));
    EXPECT_EQ(Moving(), (std::vector<int>{0, 0, 0, 1, 1, 1, 0, 0, 0}));
    puzzle.OnMouseDrag(4, 0);
    puzzle.OnMouseDrag(3, 11);  // 11 > 2 x 3 + 2: the column, from 0
    EXPECT_FALSE(puzzle.horizontal);
    EXPECT_EQ(puzzle.draggedLine, 1);
    EXPECT_EQ(puzzle.offset, 11.0f);
    EXPECT_EQ(Moving(), (std::vector<int>{0, 1, 0, 0, 1, 0, 0, 1, 0}));

    puzzle.OnMouseDrag(5, 1);  // 5 > 2 x 1 + 2 and still under 15 px: back to the row
    EXPECT_TRUE(puzzle.horizontal);
    EXPECT_EQ(puzzle.offset, 5.0f);
    puzzle.OnMouseDrag(0, 10);
    EXPECT_FALSE(puzzle.horizontal);
    // The offset is now 10 + 16 = 26, beyond the 15 px within which the line may still switch, so
    // the sideways 20 px below change nothing.
    puzzle.OnMouseDrag(0, 16);
    puzzle.OnMouseDrag(20, 0);  // past 15 px the axis holds
    EXPECT_FALSE(puzzle.horizontal);
    EXPECT_EQ(puzzle.offset, 26.0f);
}

TEST_F(PuzzleFieldTest, EachPressTakesItsOwnAxis)
{
    ASSERT_TRUE(LoadCells(kRows));
    // A tie, 3 against 3, goes to the row. The repeated 0, 3 checks that a press does not depend
    // on the axis left by the one before.
    for (const auto& [dx, dy, horizontal] : {std::tuple{0, 3, false}, {0, 3, false}, {3, 3, true}, {3, 0, true}}) {
        ASSERT_TRUE(puzzle.OnMouseDown(kLeft + 30, kTop + 30, dx, dy));
        EXPECT_EQ(puzzle.horizontal, horizontal) << dx << ", " << dy;
        puzzle.OnMouseDrag(dx, dy);
        Release();
    }
}

// Solved means a red gem on the target. The press picks the top row, and 31 px to the left bring
// red from column 1 onto the target in column 0, leaving an offset of 29. The puzzle has to wait
// for the snap before it reports this.
TEST_F(PuzzleFieldTest, SolvedOnlyOnceTheSnapHasEnded)
{
    ASSERT_TRUE(LoadCells({kBlueTarget, kRed, kBlue, kBlue, kBlue, kBlue, kBlue, kBlue, kBlue}));
    EXPECT_FALSE(puzzle.IsSolved());
    ASSERT_TRUE(puzzle.OnMouseDown(kLeft + 90, kTop + 30, -1, 0));
    puzzle.OnMouseDrag(-31, 0);
    EXPECT_EQ(puzzle.CellAt(0, 0).gem, kPuzzleGemRed);
    EXPECT_FALSE(puzzle.IsSolved());
    puzzle.state = kPuzzleSnapping;
    puzzle.Update(0.1f);  // 29 px less 20
    EXPECT_FLOAT_EQ(puzzle.offset, 9.0f);
    EXPECT_FALSE(puzzle.IsSolved());
    // A full step would be 20 px with 9 left, so the offset must stop at 0 and not overshoot.
    puzzle.Update(0.1f);
    EXPECT_EQ(puzzle.offset, 0.0f);
    EXPECT_EQ(puzzle.state, kPuzzleIdle);
    EXPECT_EQ(Moving(), std::vector<int>(9, 0));
    EXPECT_TRUE(puzzle.IsSolved());
}

TEST_F(PuzzleFieldTest, HoveringPlaysARestingGemOnce)
{
    ASSERT_TRUE(LoadCells(kRows));
    const FrameTimer& timer = puzzle.CellAt(1, 0).timer;
    EXPECT_TRUE(timer.flags & kTimerStopped);
    puzzle.OnMouseMove(kLeft + 90, kTop + 30);
    EXPECT_FALSE(timer.flags & kTimerStopped);
    EXPECT_FALSE(timer.flags & kTimerLoop);
    // 0.25 s at 10 frames a second is 2.5, so frame 2 shows. The next second runs past the 0.4 s
    // spin, and the timer stops on the last frame.
    puzzle.Update(0.25f);
    EXPECT_EQ(timer.Frame(), 2);
    puzzle.Update(1.0f);
    EXPECT_TRUE(timer.flags & kTimerStopped);
    EXPECT_EQ(timer.Frame(), kSpinFrames - 1);

    // The drag is in the bottom row while the pointer goes over the top one, so even a gem outside
    // the moving line stays at rest.
    ASSERT_TRUE(puzzle.OnMouseDown(kLeft + 30, kTop + 150, 1, 0));
    puzzle.OnMouseMove(kLeft + 30, kTop + 30);  // not while dragging
    EXPECT_TRUE(puzzle.CellAt(0, 0).timer.flags & kTimerStopped);
}

// [SECTION] Drawing

TEST_F(PuzzleFieldTest, AScrollingRowDrawsEachGemTwiceClippedToItsCells)
{
    ASSERT_TRUE(LoadCells({kBlueTarget, kRed, kThird, kBlue, kBlue, kBlue, kBlue, kBlue, kBlue}));
    ASSERT_TRUE(puzzle.OnMouseDown(kLeft + 30, kTop + 30, 1, 0));
    puzzle.OnMouseDrag(20, 0);
    puzzle.colour.a = 0.5f;
    const std::vector<std::string> calls = Drawn();
    // Blue is material#2 (the third look shares its texture), red material#4; a gem pushed 20 px
    // right shows its last 20 px in the next cell, the last cell's in the first.
    const std::string spin = "0.00195312, 0.0078125, 0.15625, 0.9375]", spill = "0.158203, 0.0078125, 0.078125, 0.9375]";
    const std::vector<std::string> row = {
        "DrawQuads(material#6, (1, 1, 1, 0.5), 1, [110, 60, 40, 40 | 0, 0, 1, 1])",
        "FillRect(100, 50, 60, 60, (0.5, 0.5, 1, 0.1))",
        "FillRect(160, 50, 60, 60, (0.5, 0.5, 1, 0.1))",
        "FillRect(220, 50, 60, 60, (0.5, 0.5, 1, 0.1))",
        "DrawQuads(material#2, (1, 1, 1, 0.5), 1, [120, 50, 40, 60 | " + spin + ")",
        "DrawQuads(material#2, (1, 1, 1, 0.5), 1, [160, 50, 20, 60 | " + spill + ")",
        "DrawQuads(material#4, (1, 1, 1, 0.5), 1, [180, 50, 40, 60 | " + spin + ")",
        "DrawQuads(material#4, (1, 1, 1, 0.5), 1, [220, 50, 20, 60 | " + spill + ")",
        "DrawQuads(material#2, (1, 1, 1, 0.5), 1, [240, 50, 40, 60 | " + spin + ")",
        "DrawQuads(material#2, (1, 1, 1, 0.5), 1, [100, 50, 20, 60 | " + spill + ")",
    };
    // The six gems at rest follow with one call each, drawn whole. The last is column 2 of row 2,
    // at 100 + 120, 50 + 120.
    ASSERT_EQ(calls.size(), row.size() + 6);
    EXPECT_EQ(std::vector<std::string>(calls.begin(), calls.begin() + long(row.size())), row);
    EXPECT_EQ(calls.back(), "DrawQuads(material#2, (1, 1, 1, 0.5), 1, [220, 170, 60, 60 | 0.00195312, 0.0078125, 0.234375, 0.9375])");

    // Dragged the other way, the first cell's left part enters the last cell.
    puzzle.OnMouseDrag(-40, 0);
    // The offset is now 20 - 40 = -20. The first gem keeps its right 40 px in its cell, starting
    // at 20.5 / 256 = 0.0800781, and its left 20 px show at x = 260, the right end of the last
    // cell.
    const std::vector<std::string> back = Drawn();
    ASSERT_EQ(back.size(), row.size() + 6);
    EXPECT_EQ(back[4], "DrawQuads(material#2, (1, 1, 1, 0.5), 1, [100, 50, 40, 60 | 0.0800781, 0.0078125, 0.15625, 0.9375])");
    EXPECT_EQ(back[5], "DrawQuads(material#2, (1, 1, 1, 0.5), 1, [260, 50, 20, 60 | 0.00195312, 0.0078125, 0.078125, 0.9375])");
}

}  // namespace
