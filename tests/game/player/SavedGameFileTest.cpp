/*
 * Checks what reading the saved game does when the file is missing or damaged, with and without a
 * usable backup. The tests compose whole files in memory, put good or broken bytes into the shared
 * save folder and call ReadSavedGameFile. They then compare the staged contents, the log, the
 * names in the folder and the bytes left there.
 */
#include <gtest/gtest.h>

#include <string>

#include "game/player/GameFile.h"
#include "tests/game/player/SaveFolderFixture.h"

using namespace KEngine;

namespace {

// A small whole file whose one profile carries the generation in its coins.
GameFileContents Generation(int32_t generation)
{
    GameFileContents contents;
    contents.entries.resize(1);
    contents.entries[0].internalName = "Player1";
    contents.entries[0].displayName = KUString(u"Ann");
    contents.entries[0].classic.coins = generation;
    contents.classic.topScores[0] = generation;
    return contents;
}

std::string Bytes(const GameFileContents& contents)
{
    std::vector<uint8_t> bytes = ComposeGameFile(contents);
    return std::string(bytes.begin(), bytes.end());
}

class SavedGameFile : public SaveFolderTest {};

}  // namespace

TEST_F(SavedGameFile, MissingFileIsSilentAndCreatesNothing)
{
    GameFileContents staged;
    EXPECT_FALSE(ReadSavedGameFile(staged));
    EXPECT_EQ(log.Text(), "");
    EXPECT_TRUE(Names().empty());
}

TEST_F(SavedGameFile, DamagedFileIsKeptWithItsOptionsAndTheBackupRestored)
{
    const std::string whole = Bytes(Generation(2));
    struct Case { const char* what; std::string bytes; };
    // Each case breaks the file in one way while the rest stays as composed. The explicit length 4
    // keeps the zero bytes of the last case, where a plain C string would end at the first of
    // them.
    const Case cases[] = {
        {"empty", ""},
        {"truncated", whole.substr(0, 100)},
        {"truncated in the tables", whole.substr(0, whole.size() - 1)},
        {"bad magic", std::string("\xb3\xa8\x57\x4c", 4) + whole.substr(4)},
        {"profile count over its bound", whole.substr(0, 4) + std::string("\xe9\x03\0\0", 4) + whole.substr(8)},
    };
    for (const Case& c : cases) {
        Clear();
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(WriteSavedGameFile(Generation(1)));
        // The second save leaves generation 1 as the backup, so a restored file shows 1 coin and
        // not 2.
        ASSERT_TRUE(WriteSavedGameFile(Generation(2)));
        Write("Game.bin", c.bytes);
        Write("Config.cfg", "options");
        // Clear() empties only the folder; the log runs on through the cases, so each compares
        // just the text added after this point.
        const std::string logBefore = log.Text();

        GameFileContents staged;
        ASSERT_TRUE(ReadSavedGameFile(staged));
        EXPECT_EQ(staged.entries.at(0).classic.coins, 1);
        EXPECT_EQ(log.Text().substr(logBefore.size()),
                  "Error: Save file '" + File("Game.bin") + "' is damaged; kept as '" + File("Game.bin.damaged.1") +
                      "'.\nSave file '" + File("Game.bin") + "' restored from '" + File("Game.bin.bak") + "'.\n");
        EXPECT_EQ(Read("Game.bin.damaged.1"), c.bytes);
        // The options are copied under the same number as the damaged save, and the original stays
        // where it was.
        EXPECT_EQ(Read("Config.cfg.damaged.1"), "options");
        EXPECT_EQ(Read("Config.cfg"), "options");
        EXPECT_EQ(Read("Game.bin"), Bytes(Generation(1)));

        // The next save keeps the restored file as its backup: nothing is lost.
        ASSERT_TRUE(WriteSavedGameFile(Generation(3)));
        EXPECT_EQ(Read("Game.bin.bak"), Bytes(Generation(1)));
        EXPECT_EQ(Names(), (std::vector<std::string>{"Config.cfg", "Config.cfg.damaged.1", "Game.bin",
                                                     "Game.bin.bak", "Game.bin.damaged.1"}));
    }
}

TEST_F(SavedGameFile, KeptPairsTakeTheFirstNumberFreeForBoth)
{
    // Number 1 is taken for one file and 2 for the other, so the pair gets 3, although
    // "Game.bin.damaged.2" is free.
    Write("Game.bin.damaged.1", "older");
    Write("Config.cfg.damaged.2", "older");
    Write("Game.bin", "junk");
    GameFileContents staged;
    EXPECT_FALSE(ReadSavedGameFile(staged));
    EXPECT_EQ(Read("Game.bin.damaged.3"), "junk");
    // Without a "Config.cfg" there is nothing to copy; without a backup nothing is restored.
    EXPECT_EQ(Names(), (std::vector<std::string>{"Config.cfg.damaged.2", "Game.bin.damaged.1", "Game.bin.damaged.3"}));
    EXPECT_EQ(log.Text(), "Error: Save file '" + File("Game.bin") + "' is damaged; kept as '" +
                              File("Game.bin.damaged.3") + "'.\n");
}

TEST_F(SavedGameFile, DamagedBackupIsLeftAsItIs)
{
    Write("Game.bin", "junk");
    Write("Game.bin.bak", "also junk");
    GameFileContents staged;
    EXPECT_FALSE(ReadSavedGameFile(staged));
    EXPECT_EQ(Read("Game.bin.bak"), "also junk");
    // Only the main file is renamed; the unreadable backup keeps its name and no new "Game.bin"
    // appears.
    EXPECT_EQ(Names(), (std::vector<std::string>{"Game.bin.bak", "Game.bin.damaged.1"}));
}
