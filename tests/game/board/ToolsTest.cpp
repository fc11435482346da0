// kmap and kboard as a user runs them.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "engine/foundation/Random.h"
#include "tests/support/BoardHarness.h"
#include "tests/support/MapBuilder.h"
#include "tests/support/TempDir.h"
#include "tests/support/ToolRun.h"

using namespace KTest;

namespace {

// What kboard prints, from the board itself.
std::string Expected(const GameField& field)
{
    // The tiles grid comes before the pieces grid, and KboardDrags depends on that when it cuts
    // the text at "tiles".
    std::string text = "board " + std::to_string(field.columns) + " " + std::to_string(field.rows) + "\n";
    for (bool tiles : {true, false}) {
        text += tiles ? "tiles\n" : "pieces\n";
        for (int i = 0; i < int(field.cells.size()); ++i) {
            const FieldCell& cell = field.cells[size_t(i)];
            text += std::to_string(tiles ? cell.tile : cell.piece.type);
            // Cells are stored row by row, so with 4 columns the line breaks fall after indices 3,
            // 7 and 11.
            text += (i + 1) % field.columns == 0 ? "\n" : " ";
        }
    }
    return text;
}

}  // namespace

TEST(ToolsTest, KboardPrintsTheSettledDeal)
{
    TempDir folder;
    MapBuilder map;
    map.Picture({".- .- .- .-", ".0 .1 a- .0", "#0 .0 .5 M0", ".0 .0 .0 .0"}).Kinds(0x1F).Values(0, 0, 0, 0, 120, 0);
    const std::string path = folder.Write("level.mp", map.Bytes());
    for (uint32_t seed : {1u, 8u}) {
        // The seed is set before the board loads and settles, so that this process draws the same
        // random numbers as the tool does in its own.
        KEngine::SRand(seed);
        BoardHarness board;
        ASSERT_TRUE(board.Load(map.Bytes()));
        ASSERT_GE(board.Settle(), 0);
        // Seed 1 is run without the option, which pins 1 as the tool's default; seed 8 shows that
        // --seed takes effect.
        const ToolRun run = RunTool("kboard " + path + (seed == 1 ? "" : " --seed 8"));
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_EQ(run.out, Expected(board.field));
    }
}

TEST(ToolsTest, KboardDrags)
{
    TempDir folder;
    MapBuilder map;
    map.Picture({"b0 a0 c0 d0", "a0 c0 d0 b0", "a0 d0 b0 c0"}).Kinds(0x1F);
    const std::string path = folder.Write("drag.mp", map.Bytes());
    // The command below passes no --seed, so this has to be the tool's default seed or the dealt
    // text would differ.
    KEngine::SRand(1);
    BoardHarness board;
    ASSERT_TRUE(board.Load(map.Bytes()));
    ASSERT_GE(board.Settle(), 0);
    std::string dealt = Expected(board.field);
    const std::string grids = dealt.substr(dealt.find("tiles"));
    // The first drag lines up no three equal pieces and is undone. The second brings the a0 of
    // column 1 above the two a0 already in column 0, which makes one group.
    const ToolRun run = RunTool("kboard " + path + " --drag 0,1,h,1 --drag 0,0,h,-1");
    EXPECT_EQ(run.exitCode, 0);
    // A returned drag leaves the board as dealt, so the same two grids are printed again, without
    // the "board" line.
    const std::string returned = dealt + "drag 0 1 h 1 returned\nturn score 0\n" + grids;
    EXPECT_EQ(run.out.substr(0, returned.size()), returned);
    // The refill is the seed's; the move itself scores one group of three.
    const std::string kept = "drag 0 0 h -1 kept\nresolve cascade 0 groups 1 score 120\n";
    EXPECT_EQ(run.out.substr(returned.size(), kept.size()), kept);
    // The amount is left open, because pieces that fall in afterwards may score as well.
    EXPECT_NE(run.out.find("turn score ", returned.size()), std::string::npos);
    const ToolRun outside = RunTool("kboard " + path + " --drag 4,0,h,1");
    EXPECT_EQ(outside.exitCode, 1);
    EXPECT_NE(outside.out.find("Error: cell 4,0 is outside the 4 x 3 board\n"), std::string::npos);
}

TEST(ToolsTest, WrongCommandLinesAndBadMaps)
{
    TempDir folder;
    // The zero bytes are refused as a map. Several cases below pair this file with wrong options
    // and still expect exit code 2, so the command line has to be checked before the map is read.
    const std::string bad = folder.Write("bad.mp", std::string(40, '\0'));
    // The second row has one cell where the first has two, so the build has to fail.
    const std::string text = folder.Write("bad.txt", "a0 b0\nc0\n");
    struct Case {
        std::string arguments;
        int exitCode;
        std::string start;
    };
    const Case cases[] = {
        {"kboard", 2, "usage: kboard"},
        {"kboard " + bad + " --seed", 2, "usage: kboard"},
        {"kboard " + bad + " --seed x", 2, "usage: kboard"},
        {"kboard " + bad, 1, "Error: "},
        {"kboard " + bad + " --drag 0,0,x,1", 2, "usage: kboard"},
        {"kboard " + bad + " --drag 0,0,h", 2, "usage: kboard"},
        {"kboard " + bad + " --drag 0,0,h,1x", 2, "usage: kboard"},
        {"kboard " + folder.File("missing.mp"), 1, "Error: "},
        {"kmap", 2, "usage: kmap"},
        {"kmap build " + text + " " + folder.File("out.mp"), 1, "Error: "},
        {"kmap text " + bad, 1, "Error: "},
    };
    for (const Case& c : cases) {
        const ToolRun run = RunTool(c.arguments);
        EXPECT_EQ(run.exitCode, c.exitCode) << c.arguments;
        // This is a prefix test: output shorter than the expected start compares unequal and fails
        // too.
        EXPECT_EQ(run.out.compare(0, c.start.size(), c.start), 0) << c.arguments << ": " << run.out;
        // An error is a single line ending in one newline, without the usage text after it.
        if (c.exitCode == 1) {
            EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 1) << run.out;
        }
    }
}

TEST(ToolsTest, KmapRoundTripOnDisk)
{
    TempDir folder;
    const std::string source = folder.Write("level.txt", "time 2\nkinds 0x7\ncoin 130\na0 b0 .0\n.3 #0 G0\ngoals 0 4 0 0 0 0 0 0 0 0 0 0 0 0 0\n");
    ASSERT_EQ(RunTool("kmap build " + source + " " + folder.File("level.mp")).exitCode, 0);
    const ToolRun printed = RunTool("kmap text " + folder.File("level.mp"));
    ASSERT_EQ(printed.exitCode, 0);
    const std::string again = folder.Write("again.txt", printed.out);
    ASSERT_EQ(RunTool("kmap build " + again + " " + folder.File("again.mp")).exitCode, 0);
    // The bytes of the two maps are compared and not the texts, since the printed text may be laid
    // out differently from the source and still mean the same map.
    EXPECT_EQ(TempDir::Read(folder.File("again.mp")), TempDir::Read(folder.File("level.mp")));
    EXPECT_NE(printed.out.find("a0 b0 .0\n.3 #0 G0\n"), std::string::npos) << printed.out;
}
