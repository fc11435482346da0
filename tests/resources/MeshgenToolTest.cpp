// karvex_meshgen as a user runs it: wrong command lines, refused files, and what dump prints of
// the meshes it writes.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "tests/support/TempDir.h"
#include "tests/support/ToolRun.h"

namespace {

using KTest::RunTool;
using KTest::ToolRun;

// Counts line ends, so a last line without one is not counted.
int Lines(const std::string& text) { return int(std::count(text.begin(), text.end(), '\n')); }

// Looks at the start of the text and at the place after each line end.
int LinesStarting(const std::string& text, const std::string& start)
{
    int count = 0;
    for (size_t at = 0; at < text.size(); at = text.find('\n', at) + 1) {
        if (text.compare(at, start.size(), start) == 0) ++count;
        // Without this exit the loop would not end: npos + 1 wraps to 0 and the search would begin
        // again at the top.
        if (text.find('\n', at) == std::string::npos) break;
    }
    return count;
}

TEST(MeshgenTool, WrongCommandLinesPrintTheUsageAndBadInputOneErrorLine)
{
    KTest::TempDir temp;
    const std::string cube = temp.File("cube.msh");
    ASSERT_EQ(RunTool("karvex_meshgen cube " + cube + " 2").exitCode, 0);
    const std::string whole = KTest::TempDir::Read(cube);
    // A valid file short of its last byte, for the dump case that must be refused.
    const std::string truncated = temp.Write("short.msh", whole.substr(0, whole.size() - 1));
    struct Case {
        std::string arguments;
        std::string start;
    };
    // Commands of the wrong shape, such as smooth without its number or a grid lacking an
    // argument, print the usage. Commands of the right shape with a value or file that can't be
    // used print an error. 256 is the first number too large for a byte.
    const Case cases[] = {
        {"", "usage: karvex_meshgen"},
        {"cube " + cube, "usage: karvex_meshgen"},
        {"cube " + cube + " 2 smooth", "usage: karvex_meshgen"},
        {"cube " + cube + " 2 shiny", "usage: karvex_meshgen"},
        {"grid " + cube + " 2 2", "usage: karvex_meshgen"},
        {"dump", "usage: karvex_meshgen"},
        {"cube " + cube + " two", "Error: "},
        {"grid " + cube + " 0 2 1", "Error: "},
        {"cube " + cube + " 2 smooth 256", "Error: "},
        {"cube " + temp.File("no/such/folder.msh") + " 2", "Error: "},
        {"dump " + truncated, "Error: "},
        {"dump " + temp.File("missing.msh"), "Error: "},
    };
    for (const Case& c : cases) {
        const ToolRun run = RunTool("karvex_meshgen " + c.arguments);
        EXPECT_EQ(run.exitCode, 1) << c.arguments;
        EXPECT_EQ(run.out.compare(0, c.start.size(), c.start), 0) << c.arguments << ": " << run.out;
        if (c.start == "Error: ") {
            // Only errors are held to one line, as the usage text may be longer.
            EXPECT_EQ(Lines(run.out), 1) << c.arguments << ": " << run.out;
        }
    }
}

TEST(MeshgenTool, DumpShowsWhatTheEngineMakesOfAGeneratedCube)
{
    KTest::TempDir temp;
    // The dump has one line per vertex and frame, so the morph of 36 vertices and two frames
    // prints 72.
    struct Case {
        std::string options;
        std::string header;
        int vertexLines;
        std::string firstVertex;  // the -x side's first corner
    };
    // With smoothing, the first corner sums to (-2, -2, 1), whose length is 3, hence -0.666667 and
    // 0.333333. The morph's second frame moves the same corner from 1 to 3 but keeps its flat
    // normal.
    const Case cases[] = {
        {"", "format 2 vertices 36 faces 12 frames 1", 36, "frame 0 vertex 0 position -1 -1 1 normal -1 0 0\n"},
        // Two faces of the -x side, two of -y and one of +z share the corner's slot.
        {" smooth 1", "format 2 vertices 8 faces 12 frames 1", 8,
         "frame 0 vertex 0 position -1 -1 1 normal -0.666667 -0.666667 0.333333\n"},
        {" uv", "format 6 vertices 36 faces 12 frames 1", 36, "frame 0 vertex 0 position -1 -1 1 normal -1 0 0 uv 0 0\n"},
        {" morph 3", "format 2 vertices 36 faces 12 frames 2", 72, "frame 1 vertex 0 position -3 -3 3 normal -1 0 0\n"},
    };
    for (const Case& c : cases) {
        const std::string path = temp.File("cube.msh");
        ASSERT_EQ(RunTool("karvex_meshgen cube " + path + " 2" + c.options).exitCode, 0) << c.options;
        const ToolRun run = RunTool("karvex_meshgen dump " + path);
        EXPECT_EQ(run.exitCode, 0) << c.options;
        // The line end is part of the comparison, so nothing may follow the frame count.
        EXPECT_EQ(run.out.compare(0, c.header.size() + 1, c.header + "\n"), 0) << c.options << ": " << run.out;
        const std::string animation = c.options == " morph 3" ? "animation morph first 0 frames 2 rate 10\n"
                                                              : "animation still first 0 frames 1 rate 0\n";
        EXPECT_NE(run.out.find(animation), std::string::npos) << c.options;
        EXPECT_EQ(LinesStarting(run.out, "face "), 12) << c.options;
        EXPECT_EQ(LinesStarting(run.out, "frame "), c.vertexLines) << c.options;
        EXPECT_NE(run.out.find(c.firstVertex), std::string::npos) << c.options << ": " << run.out;
        // The header and the animation make two lines and the faces twelve. An exact total shows
        // that nothing else is printed.
        EXPECT_EQ(Lines(run.out), 2 + 12 + c.vertexLines) << c.options;
    }
}

}  // namespace
