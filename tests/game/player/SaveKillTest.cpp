// The writer killed at random moments of its saves: the save files must always read whole.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <random>
#include <set>
#include <string>

#include "engine/scene/KObjectList.h"
#include "game/player/GameFile.h"
#include "game/player/SaveFiles.h"
#include "tests/game/player/ProfileFixture.h"
#include "tests/support/TempDir.h"

namespace {

constexpr int kKillCount = 200;
constexpr int kWriterProfiles = 3;

// The one generation stamped all over a whole file; -1 when the file is not whole or mixed.
int32_t GenerationOf(const std::string& path)
{
    std::string bytes = KTest::TempDir::Read(path);
    GameFileContents contents;
    if (!ParseGameFile(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), contents)) return -1;
    int32_t generation = contents.classic.topScores[0];
    if (contents.timeless.topScores[0] != generation) return -1;
    for (const GameFileEntry& entry : contents.entries)
        for (const GameRecord* record : {&entry.classic, &entry.timeless})
            if (record->coins != generation || record->totalScore != generation) return -1;
    return generation;
}

// The same for "Config.cfg": every profile there, with one generation in its tutorial flags.
int32_t ConfigGenerationOf(const std::string& path)
{
    std::string bytes = KTest::TempDir::Read(path);
    ParseConfigText(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    if (ProfileList().Count() != kWriterProfiles) return -1;
    int32_t generation = static_cast<Profile*>(ProfileList().Head())->GetTutorialFlags();
    for (KEngine::KObject* object = ProfileList().Head(); object; object = KEngine::KObjectList::Next(object))
        if (static_cast<Profile*>(object)->GetTutorialFlags() != generation) return -1;
    return generation;
}

// Starts the writer on the folder; returns its id once it has loaded, and the pipe to close.
pid_t StartWriter(const std::string& folder, int& pipeEnd)
{
    int ends[2];
    if (pipe(ends) != 0) return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ends[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, ends[0]);
    std::string writer = std::string(KARVEX_BIN_DIR) + "/karvex_save_writer";
    std::string saveDir = "KARVEX_SAVE_DIR=" + folder;
    char* argv[] = {writer.data(), nullptr};
    char* envp[] = {saveDir.data(), nullptr};
    pid_t child = -1;
    int started = posix_spawn(&child, writer.c_str(), &actions, nullptr, argv, envp);
    posix_spawn_file_actions_destroy(&actions);
    close(ends[1]);
    pipeEnd = ends[0];
    char loaded;
    if (started != 0 || read(pipeEnd, &loaded, 1) != 1) return -1;
    return child;
}

}  // namespace

class SaveKill : public ProfileTest {};

TEST_F(SaveKill, KilledMidSaveTheFilesAlwaysReadWhole)
{
    ASSERT_TRUE(Load(kProfileProgram));
    KTest::TempDir dir;
    std::mt19937 random(18);
    // The kill comes a few saves in, at a random moment of the next one (a save costs a few syncs).
    std::uniform_int_distribution<int> savesBeforeKill(0, 3);
    std::uniform_int_distribution<int> delayMicroseconds(0, 3000);
    const std::set<std::string> allowed = {"Game.bin",   "Game.bin.bak",   "Game.bin.tmp",   "Game.bin.bak.tmp",
                                           "Config.cfg", "Config.cfg.bak", "Config.cfg.tmp", "Config.cfg.bak.tmp"};
    int32_t last = 0;  // the generation of "Game.bin" after the previous kill
    for (int kill = 0; kill < kKillCount; ++kill) {
        SCOPED_TRACE("kill " + std::to_string(kill));
        int pipeEnd = -1;
        pid_t writer = StartWriter(dir.Path(), pipeEnd);
        ASSERT_GT(writer, 0);
        const int saves = savesBeforeKill(random);
        char saved;
        for (int save = 0; save < saves; ++save) ASSERT_EQ(read(pipeEnd, &saved, 1), 1);
        usleep(useconds_t(delayMicroseconds(random)));
        ::kill(writer, SIGKILL);
        int status = 0;
        ASSERT_EQ(waitpid(writer, &status, 0), writer);
        close(pipeEnd);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the writer stopped by itself: " << status;

        // Only our own names: no file was ever found damaged and moved aside.
        for (const auto& entry : std::filesystem::directory_iterator(dir.Path()))
            EXPECT_TRUE(allowed.count(entry.path().filename().string())) << entry.path();
        // Whole files of one generation each; "Config.cfg", written first, at most one ahead.
        if (!std::filesystem::exists(dir.File("Config.cfg"))) {
            EXPECT_FALSE(std::filesystem::exists(dir.File("Game.bin")));
            EXPECT_EQ(saves, 0);
            continue;
        }
        int32_t config = ConfigGenerationOf(dir.File("Config.cfg"));
        ASSERT_GE(config, 1);
        if (!std::filesystem::exists(dir.File("Game.bin"))) {
            EXPECT_EQ(config, 1);
            EXPECT_EQ(saves, 0);
            continue;
        }
        int32_t game = GenerationOf(dir.File("Game.bin"));
        ASSERT_GE(game, last + saves);
        EXPECT_TRUE(config == game || config == game + 1) << config << " " << game;
        last = game;
        for (const char* backup : {"Config.cfg.bak", "Game.bin.bak"}) {
            if (!std::filesystem::exists(dir.File(backup))) continue;
            int32_t kept = std::string(backup) == "Game.bin.bak" ? GenerationOf(dir.File(backup))
                                                                 : ConfigGenerationOf(dir.File(backup));
            EXPECT_GE(kept, 1) << backup;
            EXPECT_LE(kept, config) << backup;
        }
    }
}
