/*
 * Exercises saving and loading through real files in the test's folder. "Config.cfg" holds the
 * options of each profile as object text; "Game.bin" holds the display names, the game records and
 * the two records tables. LoadProfiles joins the two by internal name, so most tests prepare both
 * files, load, and then compare the list, the current profile and the log. The log grows over a
 * whole test, which is why its length is often noted before the step under test.
 */
#include "game/player/SaveFiles.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "engine/foundation/LocalTable.h"
#include "engine/scene/KObjectList.h"
#include "game/player/GameFile.h"
#include "game/player/Profile.h"
#include "tests/game/player/ProfileFixture.h"

using namespace KEngine;

namespace {

class SaveFiles : public ProfileTest {
protected:
    // In list order, which the matching tests rely on. Loading replaces the list, so it has to be
    // taken again after each LoadProfiles.
    std::vector<Profile*> Listed() const
    {
        std::vector<Profile*> profiles;
        for (KObject* object = ProfileList().Head(); object; object = KObjectList::Next(object))
            profiles.push_back(dynamic_cast<Profile*>(object));
        return profiles;
    }
    static std::vector<std::string> ProfileNames(const std::vector<Profile*>& profiles)
    {
        std::vector<std::string> names;
        for (Profile* profile : profiles) names.push_back(profile->GetName().CStr());
        return names;
    }
    // "Game.bin" with one entry per internal name, display names "<name>!".
    static void WriteGameFile(const std::vector<std::string>& names)
    {
        // Entries keep the order of the names, duplicates included, since that order decides which
        // profile gets which entry.
        GameFileContents contents;
        for (const std::string& name : names) {
            GameFileEntry& entry = contents.entries.emplace_back();
            entry.internalName = name;
            entry.displayName = KUString::FromNarrow(KString((name + "!").c_str()));
        }
        // A failed assertion leaves only this helper; the calling test carries on.
        ASSERT_TRUE(WriteSavedGameFile(contents));
    }
    // "Config.cfg" with a bare profile object per name.
    static std::string ConfigText(const std::vector<std::string>& names)
    {
        std::string text;
        // Names go in without escaping, so they must hold no quote or backslash. With no option
        // lines, a profile gets nothing but its name from this text.
        for (const std::string& name : names) text += "ClassProfile \"" + name + "\"\n{\n}\n\n";
        return text;
    }
};

}  // namespace

// [SECTION] Start-up

TEST_F(SaveFiles, FirstStartHasAnUnlistedCurrentProfileWithTheDefaults)
{
    ASSERT_TRUE(Load(kProfileProgram));
    // Loaded before LoadProfiles, which resets the tables on a first start and takes their empty
    // name from here.
    std::u16string table = u"SC_EMPTY\tx\tFree\r\n";
    ParseLocalText(table.data(), uint32_t(table.size()));
    ASSERT_TRUE(LoadProfiles());
    EXPECT_TRUE(ProfileList().IsEmpty());
    Profile* current = GetCurrentProfile();
    ASSERT_TRUE(current);
    // The current profile lives outside the list, which is why saving below leaves nothing to read
    // back.
    EXPECT_FALSE(ProfileList().Contains(current));
    EXPECT_TRUE(current->GetName().IsEmpty());
    EXPECT_EQ(current->GetColorDepth(), 32);
    EXPECT_TRUE(current->classic.bombsOwned[0]);
    // Row 9 is the last of the ten, so the name was filled in to the end, and its score is 100000
    // - 9 * 10000.
    EXPECT_EQ(Utf8(ClassicRecords().topNames[9]), "Free");
    EXPECT_EQ(TimelessRecords().topScores[9], 10000);
    EXPECT_EQ(log.Text(), "");
    EXPECT_TRUE(Names().empty());

    // Nothing of it is saved until the name dialog lists a profile.
    ASSERT_TRUE(SaveConfigFile());
    ASSERT_TRUE(SaveGameFile());
    ASSERT_TRUE(LoadProfiles());
    EXPECT_TRUE(ProfileList().IsEmpty());
}

TEST_F(SaveFiles, EverythingSavedReadsBackAndTheLastUsedProfileIsCurrent)
{
    ASSERT_TRUE(Load(kProfileProgram));
    ClassicRecords().Reset();
    TimelessRecords().Reset();
    ClassicRecords().levelTimeHolders[42] = KUString(u"Ann");
    TimelessRecords().topScores[0] = 7;
    Profile* ann = NewProfile("Player1");
    ProfileDefaults(*ann);
    ann->displayName = KUString(u"Ann");
    // Levels 90 to 99 are set and 89 is not, so flags that come back shifted by one would show at
    // the lower edge.
    for (int level = 90; level < 100; ++level) ann->classic.levelFlags[level] = true;
    ann->timeless.coins = 1234;
    ann->SetSoundVolume(0.3f);
    // Negative, to show that the sign survives the trip through the text file.
    ann->SetTutorialFlagsEx(-5);
    // The name is written between quotes in the config text, so its own quotes and backslash have
    // to be escaped and restored.
    Profile* odd = NewProfile("a \"quoted\" \\ name");
    ProfileDefaults(*odd);
    // Long and, with its first character, outside ASCII: the display name has to come back whole
    // and with the same characters.
    std::u16string longName(200, u'x');
    longName[0] = u'\u00c9';
    odd->displayName = KUString(longName.data(), uint32_t(longName.size()));
    odd->classic.progressLevel = 77;
    // The last-used flag is not set by hand. Being current when saved is what makes this profile
    // the last used one after loading.
    SetCurrentProfile(odd);
    ASSERT_TRUE(SaveConfigFile());
    ASSERT_TRUE(SaveGameFile());
    const std::string config = Read("Config.cfg");
    const std::string game = Read("Game.bin");
    const size_t logBefore = log.Text().size();

    // The list and the classic table are emptied, so what is checked of them below can only come
    // from the files.
    ClearProfiles();
    ClassicRecords() = RecordsTable();
    ASSERT_TRUE(LoadProfiles());
    std::vector<Profile*> profiles = Listed();
    ASSERT_EQ(ProfileNames(profiles), (std::vector<std::string>{"Player1", "a \"quoted\" \\ name"}));
    EXPECT_EQ(GetCurrentProfile(), profiles[1]);
    EXPECT_TRUE(profiles[1]->GetLastUsed());
    EXPECT_FALSE(profiles[0]->GetLastUsed());
    EXPECT_EQ(Utf8(profiles[0]->displayName), "Ann");
    for (int level = 90; level < 100; ++level) EXPECT_TRUE(profiles[0]->classic.levelFlags[level]);
    EXPECT_FALSE(profiles[0]->classic.levelFlags[89]);
    EXPECT_EQ(profiles[0]->timeless.coins, 1234);
    EXPECT_FLOAT_EQ(profiles[0]->GetSoundVolume(), 0.3f);
    EXPECT_EQ(profiles[0]->GetTutorialFlagsEx(), -5);
    EXPECT_EQ(profiles[0]->GetColorDepth(), 32);
    EXPECT_TRUE(profiles[1]->displayName == KUString(longName.data(), uint32_t(longName.size())));
    EXPECT_EQ(profiles[1]->classic.progressLevel, 77);
    EXPECT_EQ(Utf8(ClassicRecords().levelTimeHolders[42]), "Ann");
    EXPECT_EQ(TimelessRecords().topScores[0], 7);
    // Loading intact files adds nothing to the log.
    EXPECT_EQ(log.Text().substr(logBefore), "");

    // Saving what was read writes the same bytes.
    ASSERT_TRUE(SaveConfigFile());
    ASSERT_TRUE(SaveGameFile());
    EXPECT_EQ(Read("Config.cfg"), config);
    EXPECT_EQ(Read("Game.bin"), game);
}

TEST_F(SaveFiles, ConfigFileIsIndentedObjectTextWithCrLf)
{
    ASSERT_TRUE(Load(kProfileProgram));
    Profile* profile = NewProfile("Player1");
    ProfileDefaults(*profile);
    profile->SetSoundVolume(0.25f);
    // Makes bLastUsed true in the text below, although the defaults set it to false.
    SetCurrentProfile(profile);
    ASSERT_TRUE(SaveConfigFile());
    // Variables follow the order of their declaration in the script class, floats carry six
    // decimals, and an empty line closes each object. 0.25 is exact in binary, so no rounding
    // enters the expected text.
    EXPECT_EQ(Read("Config.cfg"), "ClassProfile \"Player1\"\r\n{\r\n"
                                  "\tbLastUsed = true;\r\n"
                                  "\tbFullscreen = true;\r\n"
                                  "\tnColorDepth = 32;\r\n"
                                  "\tfBrightness = 0.500000;\r\n"
                                  "\tfSoundVol = 0.250000;\r\n"
                                  "\tfMusicVol = 1.000000;\r\n"
                                  "\tnTutorialFlags = 0;\r\n"
                                  "\tnTutorialFlagsEx = 0;\r\n"
                                  "\tbSkipTutorial = false;\r\n"
                                  "}\r\n\r\n");
}

TEST_F(SaveFiles, ProfilesAndEntriesAreMatchedInOrderAndTheUnmatchedDropped)
{
    ASSERT_TRUE(Load(kProfileProgram));
    struct Case {
        const char* what;
        std::vector<std::string> config, game, kept, displayNames;
        std::string log;
    };
    // In the second case "B" finds no entry, yet "C" still gets its own; in the third the surplus
    // "X" is passed over the same way. In the last case one "P" uses up the only entry and the
    // other is dropped, so an entry serves a single profile.
    const Case cases[] = {
        {"duplicate internal names", {"P", "P"}, {"P", "P"}, {"P", "P"}, {"P!", "P!"}, ""},
        {"a profile without entry", {"A", "B", "C"}, {"A", "C"}, {"A", "C"}, {"A!", "C!"},
         "Profile 'B' has no record and was dropped.\n"},
        {"an entry without profile", {"A", "C"}, {"A", "X", "C"}, {"A", "C"}, {"A!", "C!"},
         "Record of 'X' has no profile and was dropped.\n"},
        {"one entry for two profiles", {"P", "P"}, {"P"}, {"P"}, {"P!"}, "Profile 'P' has no record and was dropped.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Clear();
        Write("Config.cfg", ConfigText(c.config));
        WriteGameFile(c.game);
        // Taken after the files are written, so only the messages of this case's load are
        // compared.
        const size_t logBefore = log.Text().size();
        ASSERT_TRUE(LoadProfiles());
        std::vector<Profile*> profiles = Listed();
        EXPECT_EQ(ProfileNames(profiles), c.kept);
        std::vector<std::string> displayNames;
        for (Profile* profile : profiles) displayNames.push_back(Utf8(profile->displayName));
        EXPECT_EQ(displayNames, c.displayNames);
        EXPECT_EQ(log.Text().substr(logBefore), c.log);
        // None was last used: a fresh unnamed profile is current.
        ASSERT_TRUE(GetCurrentProfile());
        EXPECT_FALSE(ProfileList().Contains(GetCurrentProfile()));
    }
}

TEST_F(SaveFiles, DuplicateNamesTakeTheirEntriesInOrder)
{
    ASSERT_TRUE(Load(kProfileProgram));
    Write("Config.cfg", ConfigText({"P", "P"}));
    GameFileContents contents;
    // Both entries share the internal name "P", so nothing but their order can tell them apart.
    for (const char16_t* name : {u"First", u"Second"}) {
        GameFileEntry& entry = contents.entries.emplace_back();
        entry.internalName = "P";
        entry.displayName = KUString(name);
    }
    // Shows that the record moves together with the display name: the second profile must get both
    // from the second entry.
    contents.entries[1].classic.coins = 2;
    ASSERT_TRUE(WriteSavedGameFile(contents));
    ASSERT_TRUE(LoadProfiles());
    std::vector<Profile*> profiles = Listed();
    ASSERT_EQ(profiles.size(), 2u);
    EXPECT_EQ(Utf8(profiles[0]->displayName), "First");
    EXPECT_EQ(Utf8(profiles[1]->displayName), "Second");
    EXPECT_EQ(profiles[1]->classic.coins, 2);
}

// [SECTION] What "Config.cfg" may hold

TEST_F(SaveFiles, ConfigFileCreatesOnlyProfilesAndReadsToTheEnd)
{
    ASSERT_TRUE(Load(kProfileProgram));
    // Inside "A" a nested object and a prefab stand before fSoundVol, which is read only if
    // reading resumes after a skipped block. "B" comes last, behind an unknown class, another
    // known class, a class derived from ClassProfile and a prefab, so each of them must be passed
    // over to reach it.
    Write("Config.cfg", "ClassProfile \"A\"\r\n{\r\n\tnColorDepth = 24;\r\n\tClassOther \"inner\"\r\n\t{\r\n"
                        "\t\tnValue = 1;\r\n\t}\r\n\tprefab(\"Box\") \"ref\"\r\n\t{\r\n\t}\r\n\tfSoundVol = 0.5;\r\n}\r\n\r\n"
                        "Unknown \"u\"\r\n{\r\n\tx = 1;\r\n}\r\n"
                        "ClassOther \"o\"\r\n{\r\n\tnValue = 2;\r\n}\r\n"
                        "ClassProfileEx \"ex\"\r\n{\r\n\tnColorDepth = 8;\r\n}\r\n"
                        "prefab(\"Box\") \"p\"\r\n{\r\n}\r\n"
                        "ClassProfile \"B\"\r\n{\r\n\tfSoundVol = 1.7;\r\n\tfMusicVol = -0.2;\r\n\tfBrightness = 2;\r\n}\r\n");
    WriteGameFile({"A", "B"});
    ASSERT_TRUE(LoadProfiles());
    std::vector<Profile*> profiles = Listed();
    ASSERT_EQ(ProfileNames(profiles), (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(profiles[0]->GetColorDepth(), 24);
    EXPECT_FLOAT_EQ(profiles[0]->GetSoundVolume(), 0.5f);
    // The nested ClassOther was skipped, not attached as a child.
    EXPECT_TRUE(profiles[0]->Children().IsEmpty());
    // Clamped when read, so the next save writes the clamped values.
    EXPECT_FLOAT_EQ(profiles[1]->GetSoundVolume(), 1.0f);
    EXPECT_FLOAT_EQ(profiles[1]->GetMusicVolume(), 0.0f);
    // Written as the whole number 2 in the file, which is accepted for a float and then clamped.
    EXPECT_FLOAT_EQ(profiles[1]->GetBrightness(), 1.0f);
    // Begins with the quote that closes the class name, giving for example "object 'prefab'
    // skipped, ...". ClassProfileEx is among the skipped, so deriving from ClassProfile is not
    // enough.
    const std::string filtered = "' skipped, only 'ClassProfile' objects are read here.\n";
    for (const char* skipped : {"ClassOther", "prefab", "Unknown", "ClassProfileEx"})
        EXPECT_NE(log.Text().find("object '" + std::string(skipped) + filtered), std::string::npos) << skipped;
    ASSERT_TRUE(SaveConfigFile());
    EXPECT_NE(Read("Config.cfg").find("\tfMusicVol = 0.000000;\r\n"), std::string::npos);
}

TEST_F(SaveFiles, NameLongerThanItsLengthByteDropsTheProfile)
{
    ASSERT_TRUE(Load(kProfileProgram));
    // The limit is 255 bytes, so 300 is well past it.
    const std::string longName(300, 'n');
    Write("Config.cfg", ConfigText({"A", longName, "B"}));
    WriteGameFile({"A", "B"});
    ASSERT_TRUE(LoadProfiles());
    EXPECT_EQ(ProfileNames(Listed()), (std::vector<std::string>{"A", "B"}));
    // The whole log is compared: the long name causes this one message and no second one about a
    // record that was not found, and "B" after it still loads.
    EXPECT_EQ(log.Text(), "Profile '" + longName + "' has a name of more than 255 bytes and was dropped.\n");
}

// [SECTION] Failures

TEST_F(SaveFiles, LoadProfilesFailsWithoutAUsableProfileClass)
{
    struct Case { const char* what; const char* program; bool factory; const char* log; };
    // Load succeeds for all three; what is lacking is only noticed by LoadProfiles, each time with
    // its own message.
    const Case cases[] = {
        {"no fMusicVol", kProfileProgramWithoutMusicVolume, true,
         "Error: Script class 'ClassProfile' has no variable 'fMusicVol' of type float.\n"},
        {"no ClassProfile", kProgramWithoutProfile, true, "Error: Script class 'ClassProfile' is missing.\n"},
        {"no factory", kProfileProgram, false, "Error: Script class 'ClassProfile' has no profile factory.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(Load(c.program, c.factory));
        // Gives the load a profile to read, so the empty list below comes from the failure and not
        // from an absent file.
        Write("Config.cfg", ConfigText({"A"}));
        const size_t logBefore = log.Text().size();
        EXPECT_FALSE(LoadProfiles());
        EXPECT_EQ(log.Text().substr(logBefore), c.log);
        EXPECT_TRUE(ProfileList().IsEmpty());
        // Unlike a first start, a failed load does not put a fresh profile in place.
        EXPECT_EQ(GetCurrentProfile(), nullptr);
        // Each case loads another program, so the present one and its factories go first.
        Unload();
    }
}

TEST_F(SaveFiles, DamagedGameFileFallsBackToItsBackupThenToAFreshStart)
{
    ASSERT_TRUE(Load(kProfileProgram));
    Write("Config.cfg", ConfigText({"A", "B"}));
    WriteGameFile({"A"});
    // The second write turns the first file into the backup, so "Game.bin.bak" knows only "A".
    // That is how the checks below can tell the backup from the newer file: "B" loses its record.
    WriteGameFile({"A", "B"});
    Write("Game.bin", "damaged");
    ASSERT_TRUE(LoadProfiles());
    EXPECT_EQ(ProfileNames(Listed()), (std::vector<std::string>{"A"}));
    EXPECT_NE(log.Text().find("restored from"), std::string::npos);
    EXPECT_NE(log.Text().find("Profile 'B' has no record and was dropped.\n"), std::string::npos);

    // With the backup damaged too, every profile goes and the tables are reset.
    Write("Game.bin", "damaged");
    Write("Game.bin.bak", "damaged");
    // Changed by hand, so that the 100000 expected below proves a reset and is not left from
    // before.
    ClassicRecords().topScores[0] = 1;
    ASSERT_TRUE(LoadProfiles());
    EXPECT_TRUE(ProfileList().IsEmpty());
    ASSERT_TRUE(GetCurrentProfile());
    EXPECT_EQ(ClassicRecords().topScores[0], 100000);
    // Damaged files are kept under separate numbered names, so a later one does not overwrite an
    // earlier one.
    EXPECT_TRUE(std::filesystem::exists(File("Game.bin.damaged.2")));
}

TEST_F(SaveFiles, SaversReportAWriteThatFails)
{
    ASSERT_TRUE(Load(kProfileProgram));
    NewProfile("A");
    ASSERT_TRUE(SaveConfigFile());
    ASSERT_TRUE(SaveGameFile());
    const std::string config = Read("Config.cfg"), game = Read("Game.bin");
    // The savers write to a ".tmp" file first. A directory of that name makes opening it fail, and
    // unlike file permissions this works for a privileged user as well.
    std::filesystem::create_directory(File("Config.cfg.tmp"));
    std::filesystem::create_directory(File("Game.bin.tmp"));
    // Makes the content to be saved differ from the files, so finding the old bytes afterwards
    // shows that neither file was touched.
    NewProfile("B");
    EXPECT_FALSE(SaveConfigFile());
    EXPECT_FALSE(SaveGameFile());
    EXPECT_EQ(Read("Config.cfg"), config);
    EXPECT_EQ(Read("Game.bin"), game);
    // The messages name the final file, not the temporary one that could not be opened.
    EXPECT_EQ(log.Text(), "Error: Cannot write save file '" + File("Config.cfg") + "': Is a directory.\n" +
                              "Error: Cannot write save file '" + File("Game.bin") + "': Is a directory.\n");
}
