#include "engine/script/EngineNatives.h"

#include <gtest/gtest.h>

using namespace KEngine::Script;

TEST(NativeTable, GrowsToTheHighestIndexInstalled)
{
    NativeTable table;
    table.Reset(3);  // a program that declares three natives
    InstallEngineNatives(table);
    EXPECT_EQ(table.Count(), 55u);
    EXPECT_EQ(table.Get(54), &Native_Lerp);
    EXPECT_EQ(table.Get(20), &Native_LogString);
    EXPECT_EQ(table.Get(2), &UnresolvedNative);
    EXPECT_EQ(table.Get(60), &UnresolvedNative);

    InstallEngineNatives(table);  // again: the same functions, the same size
    EXPECT_EQ(table.Count(), 55u);
    EXPECT_EQ(table.Get(1), &Native_Nothing);

    EXPECT_FALSE(table.Install(NativeTable::kMaxIndex + 1, &Native_Nothing));
    EXPECT_EQ(table.Count(), 55u);
}
