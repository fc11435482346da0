/*
 * Checks the resets of the records table and of a game record. Both are filled with other values
 * first, so that a field the reset misses shows up. No fixture cleans up here: each test itself
 * undoes the global state it changes, the local texts or newGameCoins.
 */
#include "game/player/RecordsTable.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/foundation/LocalTable.h"
#include "game/player/GameRecord.h"
#include "tests/support/LogCapture.h"

using namespace KEngine;

TEST(RecordsTable, ResetFillsTheTopTenWithTheLocalisedEmptyName)
{
    struct Case { const char16_t* table; const char16_t* name; bool missLogged; };
    // The third column supplies the name. A missing key and an empty text both fall back to
    // "Empty", but only the missing key is logged.
    const Case cases[] = {
        {u"SC_EMPTY\tx\tLeer\r\n", u"Leer", false},
        {u"SC_OTHER\tx\tx\r\n", u"Empty", true},
        {u"SC_EMPTY\tx\t\r\n", u"Empty", false},  // present but empty
    };
    for (const Case& c : cases) {
        KTest::LogCapture log;
        std::u16string table = c.table;
        ParseLocalText(table.data(), uint32_t(table.size()));
        RecordsTable records;
        records.levelScoreHolders[7] = KUString(u"Ann");
        records.levelBestScores[7] = 5;
        records.levelTimeHolders[99] = KUString(u"Bo");
        records.levelBestTimes[99] = 6;
        records.Reset();
        // Freed before the checks, so the names in the table must not depend on the local texts
        // still being loaded.
        FreeAllLocals();
        for (int row = 0; row < RecordsTable::kTopRowCount; ++row) {
            EXPECT_EQ(std::u16string(records.topNames[row].Text()), c.name);
            // Falls from 100000 in row 0 to 10000 in row 9.
            EXPECT_EQ(records.topScores[row], 100000 - 10000 * row);
        }
        for (int level = 0; level < RecordsTable::kLevelCount; ++level) {
            EXPECT_TRUE(records.levelScoreHolders[level].IsEmpty());
            EXPECT_TRUE(records.levelTimeHolders[level].IsEmpty());
            EXPECT_EQ(records.levelBestScores[level], 0);
            EXPECT_EQ(records.levelBestTimes[level], 0);
        }
        EXPECT_EQ(log.Text().find("'SC_EMPTY' isn't found") != std::string::npos, c.missLogged) << log.Text();
    }
}

TEST(GameRecord, ResetOwnsTheFirstBombAndTheNewGameCoins)
{
    GameRecord record;
    record.progressLevel = 40;
    record.artifacts = 0xff;
    record.levelFlags[93] = true;
    record.currentLevel = 12;
    record.totalScore = 777;
    record.runesOwned = 3;
    record.runeLevels[4] = 2;
    record.bombsOwned[3] = true;
    record.manaLevel = 1;
    GameRecord::newGameCoins = 250;
    record.Reset();
    // The record took its 250 coins during Reset, so clearing the global now does not alter it.
    GameRecord::newGameCoins = 0;

    GameRecord expected;
    expected.coins = 250;
    expected.bombsOwned[0] = true;
    EXPECT_TRUE(record == expected);
}
