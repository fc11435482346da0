/*
 * Checks a profile's values, its place in the list and the record chosen by the game mode. Each
 * test loads the program first, because profiles are created from its class. The list, the current
 * profile, the selected mode and newGameCoins are global, and the fixture's teardown puts them
 * back for the next test.
 */
#include "game/player/Profile.h"

#include <gtest/gtest.h>

#include "engine/scene/KObjectList.h"
#include "tests/game/player/ProfileFixture.h"

using namespace KEngine;

TEST_F(ProfileTest, NewProfileHoldsTheScriptValuesUntilDefaultsAreApplied)
{
    ASSERT_TRUE(Load(kProfileProgram));
    Profile* profile = NewProfile("Player1");
    ASSERT_TRUE(profile);
    EXPECT_EQ(profile->GetColorDepth(), kConstructorColorDepth);
    EXPECT_FLOAT_EQ(profile->GetBrightness(), kConstructorBrightness);
    // This and the next literals repeat what the program's construct code stores: 0.75 at offset
    // 24, 0.125 at 28, 0 at 12 and 3 at 32.
    EXPECT_FLOAT_EQ(profile->GetSoundVolume(), 0.75f);
    EXPECT_FLOAT_EQ(profile->GetMusicVolume(), 0.125f);
    EXPECT_FALSE(profile->GetFullscreen());
    EXPECT_EQ(profile->GetTutorialFlags(), 3);
    EXPECT_EQ(profile->pendingHighScoreRow, -1);
    EXPECT_TRUE(profile->displayName.IsEmpty());
    EXPECT_TRUE(profile->classic == GameRecord());
    EXPECT_TRUE(profile->timeless == GameRecord());

    // Each value set from here on differs from its default, so a field that ProfileDefaults leaves
    // alone fails below.
    profile->displayName = KUString(u"Ann");
    profile->SetLastUsed(true);
    profile->SetSkipTutorial(true);
    profile->SetTutorialFlagsEx(9);
    profile->classic.progressLevel = 12;
    // Read when the records are reset: the 40 turns up as the coins of the classic record, and
    // through the final comparison in the timeless one too.
    GameRecord::newGameCoins = 40;
    ProfileDefaults(*profile);
    EXPECT_FALSE(profile->GetLastUsed());
    EXPECT_FALSE(profile->GetSkipTutorial());
    EXPECT_TRUE(profile->GetFullscreen());
    EXPECT_EQ(profile->GetColorDepth(), 32);
    EXPECT_FLOAT_EQ(profile->GetBrightness(), 0.5f);
    EXPECT_FLOAT_EQ(profile->GetSoundVolume(), 0.5f);
    EXPECT_FLOAT_EQ(profile->GetMusicVolume(), 1.0f);
    EXPECT_EQ(profile->GetTutorialFlags(), 0);
    EXPECT_EQ(profile->GetTutorialFlagsEx(), 0);
    EXPECT_TRUE(profile->displayName.IsEmpty());
    EXPECT_EQ(profile->classic.progressLevel, 0);
    EXPECT_EQ(profile->classic.coins, 40);
    EXPECT_TRUE(profile->classic.bombsOwned[0]);
    EXPECT_TRUE(profile->timeless == profile->classic);
}

TEST_F(ProfileTest, LevelsReadClampedIntoZeroToOne)
{
    ASSERT_TRUE(Load(kProfileProgram));
    Profile* profile = NewProfile("Player1");
    struct Case { float stored; float read; };
    // Only the value read back is checked: 1.7 gives 1, -0.2 gives 0, and 0.3 lies inside the
    // range and comes back unchanged.
    const Case cases[] = {{1.7f, 1.0f}, {-0.2f, 0.0f}, {0.3f, 0.3f}};
    for (const Case& c : cases) {
        profile->SetBrightness(c.stored);
        profile->SetSoundVolume(c.stored);
        profile->SetMusicVolume(c.stored);
        EXPECT_FLOAT_EQ(profile->GetBrightness(), c.read) << c.stored;
        EXPECT_FLOAT_EQ(profile->GetSoundVolume(), c.read) << c.stored;
        EXPECT_FLOAT_EQ(profile->GetMusicVolume(), c.read) << c.stored;
    }
}

TEST_F(ProfileTest, TutorialTipsAreBitsOfTheTwoFlagWords)
{
    ASSERT_TRUE(Load(kProfileProgram));
    Profile* profile = NewProfile("Player1");
    ASSERT_TRUE(profile);
    struct Case {
        int32_t tip;
        uint32_t flags, flagsEx;  // the words once the tip is shown
    };
    // Tips 0 to 31 are bits of the first word, and from 32 on bit tip - 32 of the second: tip 34
    // is bit 2, value 4. Tip 34 is the last one, as 35 already names none.
    const Case cases[] = {
        {0, 1u, 0}, {5, 1u << 5, 0}, {31, 1u << 31, 0}, {32, 0, 1u}, {34, 0, 1u << 2},
        // Numbers that name no tip: counted as shown, and no bit of either word touched.
        {35, 0, 0}, {63, 0, 0}, {64, 0, 0}, {-1, 0, 0}, {INT32_MIN, 0, 0},
    };
    for (const Case& c : cases) {
        // A case with both words zero stands for a number that is no tip, which reads as shown
        // from the start.
        const bool isTip = c.flags != 0 || c.flagsEx != 0;
        profile->SetTutorialFlags(0);
        profile->SetTutorialFlagsEx(0);
        EXPECT_EQ(profile->IsTutorialTipShown(c.tip), !isTip) << c.tip;
        profile->SetTutorialTipShown(c.tip);
        EXPECT_TRUE(profile->IsTutorialTipShown(c.tip)) << c.tip;
        // Compared unsigned, because tip 31 sets the sign bit of the stored int.
        EXPECT_EQ(uint32_t(profile->GetTutorialFlags()), c.flags) << c.tip;
        EXPECT_EQ(uint32_t(profile->GetTutorialFlagsEx()), c.flagsEx) << c.tip;

        // Every other bit set: this tip alone still reads as not shown.
        profile->SetTutorialFlags(int32_t(~c.flags));
        // For tip 34 the second word is now 0xfffffffb and the first all ones. For a number that
        // is no tip both words are all ones.
        profile->SetTutorialFlagsEx(int32_t(~c.flagsEx));
        EXPECT_EQ(profile->IsTutorialTipShown(c.tip), !isTip) << c.tip;
    }
}

TEST_F(ProfileTest, DestroyedProfilesLeaveTheListAndClearingDropsTheCurrentOne)
{
    ASSERT_TRUE(Load(kProfileProgram));
    Profile* first = NewProfile("A");
    Profile* second = NewProfile("B");
    NewProfile("C");
    ASSERT_EQ(ProfileList().Count(), 3);
    // Takes the middle one, so the check on the next object after "A" shows that the links on both
    // sides were joined again. The pointer is dead from here on.
    DestroyManaged(second);
    EXPECT_EQ(ProfileList().Count(), 2);
    EXPECT_EQ(KObjectList::Next(first)->GetName(), KString("C"));

    SetCurrentProfile(first);
    ClearProfiles();
    EXPECT_TRUE(ProfileList().IsEmpty());
    EXPECT_EQ(GetCurrentProfile(), nullptr);
}

TEST_F(ProfileTest, SelectedModeGivesTheCurrentProfilesRecordAndItsTable)
{
    ASSERT_TRUE(Load(kProfileProgram));
    // Without a current profile there is no record to give, whatever the mode.
    EXPECT_EQ(GetSelectedRecord(), nullptr);
    Profile* profile = NewProfile("A");
    SetCurrentProfile(profile);
    EXPECT_EQ(GetSelectedRecord(), &profile->classic);
    EXPECT_EQ(&GetSelectedRecordsTable(), &ClassicRecords());
    // Changing the mode is enough to switch both the record and the table; the profile is not
    // selected again.
    SelectGameMode(GameMode::kTimeless);
    EXPECT_EQ(GetSelectedRecord(), &profile->timeless);
    EXPECT_EQ(&GetSelectedRecordsTable(), &TimelessRecords());
}
