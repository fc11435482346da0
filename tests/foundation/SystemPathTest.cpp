#include "engine/foundation/SystemPath.h"

#include <gtest/gtest.h>

#include "tests/support/TempDir.h"

using namespace KEngine;

TEST(SystemPath, MapsSeparatorsAndFindsNamesThatDifferInCase)
{
    KTest::TempDir dir;
    dir.Write("Data/Maps/x.mp", "m");
    const std::string root = dir.Path() + "/";
    struct Case { std::string engine; std::string system; };
    const Case cases[] = {
        {root + "Data\\Maps\\x.mp", root + "Data/Maps/x.mp"},
        {root + "data\\MAPS\\X.MP", root + "Data/Maps/x.mp"},
        {root + "DATA/maps/X.mp", root + "Data/Maps/x.mp"},
        // A missing file keeps its name, in a folder that was found.
        {root + "data\\maps\\new.mp", root + "Data/Maps/new.mp"},
        // Nothing below a missing folder is searched for.
        {root + "nope\\data\\x", root + "nope/data/x"},
    };
    for (const Case& c : cases) EXPECT_EQ(ResolveSystemPath(c.engine), c.system) << c.engine;
}

TEST(SystemPath, ListsOneExtensionSortedWithoutFolders)
{
    KTest::TempDir dir;
    for (const char* name : {"b.PAK", "a.pak", "c.txt", "pak", "d.pak2"}) dir.Write(name, "x");
    dir.Write("sub.pak/inner", "x");  // a folder, not a file
    EXPECT_EQ(ListSystemFolder(dir.Path(), "pak"), (std::vector<std::string>{"a.pak", "b.PAK"}));
    EXPECT_EQ(ListSystemFolder(dir.Path(), "").size(), 5u);
    EXPECT_TRUE(ListSystemFolder(dir.Path() + "/missing", "pak").empty());
}

TEST(SystemPath, PathComparisonIgnoresCaseAndSeparatorKind)
{
    EXPECT_TRUE(PathEqualsIgnoreCase("Data\\Maps\\x.mp", "data/maps/X.MP"));
    EXPECT_FALSE(PathEqualsIgnoreCase("Data\\Maps\\x.mp", "Data\\Maps\\x.mpx"));
    EXPECT_FALSE(EqualsIgnoreCase("a\\b", "a/b"));
    EXPECT_TRUE(PathEqualsIgnoreCase("", ""));
}
