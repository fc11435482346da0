/*
 * Checks that a tutorial tip is set up once per profile and then shown as a modal tip. The profile
 * keeps one bit for each tip in two 32-bit words: SetUpTutorialTip tests and sets the bit, starts
 * the fade-out of the tip already in the CurrentTip slot and returns the shared tutorial tip, or
 * null when there is nothing to show. ShowTutorialTip goes on to put that tip in the slot. Each
 * test therefore depends on the current profile, the string table and the slot, which the fixture
 * prepares.
 */
#include "game/ui/TutorialTip.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "engine/foundation/LocalTable.h"
#include "game/player/Profile.h"
#include "game/ui/CurrentTip.h"
#include "game/ui/Tip.h"
#include "tests/game/ui/UiFixture.h"

namespace {

using namespace KEngine;

// Long enough to wrap differently at 350 and at 600 pixels.
constexpr const char16_t* kTipText = u"Match three jewels of a kind in a row or a column, and the stones below them turn to gold.";

class TutorialTipTest : public KTest::UiFixture {
protected:
    void SetUp() override
    {
        UiFixture::SetUp();
        std::u16string table;
        // All tips get the same text, so a balloon built by hand from kTipText can be compared
        // with any tip number.
        for (int n = 0; n < kTutorialTipCount; ++n) {
            const std::string id = "TUT_" + std::to_string(n);
            table += std::u16string(id.begin(), id.end()) + u"\t\t" + kTipText + u"\r\n";
        }
        ParseLocalText(table.data(), uint32_t(table.size()));
        UseProfile(false);
        // The call empties the list of started sounds, so a test sees only its own.
        Sounds();
    }
    void TearDown() override
    {
        // TutorialTip() returns the same object in every test, so it must let go of its layout
        // before the base fixture destroys the font.
        TutorialTip().Release();
        other.Release();
        UiFixture::TearDown();
    }

    // Another screen's tip on the desktop, as the tutorial tip finds it.
    void ShowOtherTip()
    {
        other.Setup(u"Another tip", 1, 100, 100, 300);
        // The whole state is replaced, so nothing from an earlier case is left in the slot.
        CurrentTip() = CurrentTipState{&other, 1.0f, 2.0f, 0, 1};
    }

    Tip other;
};

TEST_F(TutorialTipTest, ATipIsSetUpOnceWithItsBitSet)
{
    struct Case {
        const char* what;
        int32_t flags, flagsEx;  // before
        int32_t n, corner, x, y;
        float width;
        bool shows;
        uint32_t flagsAfter, flagsExAfter;
        float wrap;  // the width the text is wrapped to
    };
    // Tips 0 to 31 use bit n of the first word and later ones bit n - 32 of the second, so tip 34
    // sets 1 << 2. Tip 34 is the last one. A width below 1 falls back to 350, and numbers outside
    // the range leave both words as they were.
    const Case cases[] = {
        {"first word", 0, 0, 5, 1, 400, 300, 350, true, 1u << 5, 0, 350},
        {"already shown", 1 << 5, 0, 5, 1, 400, 300, 350, false, 1u << 5, 0, 0},
        {"bit 31", 0, 0, 31, 0, 400, 260, 600, true, 1u << 31, 0, 600},
        {"second word", 0, 0, 32, 4, 550, 550, 350, true, 0, 1u, 350},
        {"second word, the first full", -1, 0, 34, 3, 70, 490, 350, true, UINT32_MAX, 1u << 2, 350},
        {"shown in the second word", 0, 1 << 2, 34, 3, 70, 490, 350, false, 0, 1u << 2, 0},
        {"width 0", 0, 0, 28, 0, 400, 300, 0, true, 1u << 28, 0, 350},
        {"width below 1", 0, 0, 21, 4, 600, 300, 0.5f, true, 1u << 21, 0, 350},
        {"no tip 35", 0, 0, 35, 1, 400, 300, 350, false, 0, 0, 0},
        {"no tip -1", 0, 0, -1, 1, 400, 300, 350, false, 0, 0, 0},
        {"no tip 64", 3, 3, 64, 1, 400, 300, 350, false, 3, 3, 0},
        {"no tip INT_MIN", 0, 0, INT_MIN, 1, 400, 300, 350, false, 0, 0, 0},
    };
    Tip narrow, wide;
    narrow.Setup(kTipText, 0, 400, 300, 350);
    wide.Setup(kTipText, 0, 400, 300, 600);
    // If both widths wrapped the text alike, the comparisons below could not tell 350 from 600.
    ASSERT_NE(narrow.Width(), wide.Width()) << "the text shows the width it is wrapped to";
    narrow.Release();
    wide.Release();

    Profile* profile = GetCurrentProfile();
    for (const Case& c : cases) {
        profile->SetTutorialFlags(c.flags);
        profile->SetTutorialFlagsEx(c.flagsEx);
        ShowOtherTip();
        ClearLog();
        Tip* shown = SetUpTutorialTip(c.n, c.corner, c.x, c.y, c.width);

        // The flags are signed, so bit 31 makes the value negative; the casts let it compare with
        // 1u << 31.
        EXPECT_EQ(uint32_t(profile->GetTutorialFlags()), c.flagsAfter) << c.what;
        EXPECT_EQ(uint32_t(profile->GetTutorialFlagsEx()), c.flagsExAfter) << c.what;
        // Setting up only readies the tutorial tip and does not put it in the slot, even when it
        // succeeds.
        EXPECT_EQ(CurrentTip().tip, &other) << c.what;
        EXPECT_EQ(CurrentTip().showing, 0) << c.what << ": the other tip fades out in every case";
        const bool refused = !Profile::IsTutorialTip(c.n);
        // Only a number that is no tip is logged; a tip already seen is turned down silently.
        EXPECT_EQ(LogText(), refused ? "ShowTutorialTip(): no tip " + std::to_string(c.n) + ".\n" : "") << c.what;
        if (!c.shows) {
            EXPECT_EQ(shown, nullptr) << c.what;
            continue;
        }
        ASSERT_EQ(shown, &TutorialTip()) << c.what;

        // The same balloon as a tip set up by hand with the text, the corner, the point and the width.
        Tip expected;
        // The request has to come before Setup, which copies it and adds the room for the key line
        // to the height.
        expected.pressAnyKeyRequest = 1;
        expected.Setup(kTipText, c.corner, c.x, c.y, c.wrap);
        EXPECT_TRUE(shown->ShowsPressAnyKey()) << c.what;
        EXPECT_EQ(shown->Width(), expected.Width()) << c.what;
        EXPECT_EQ(shown->Height(), expected.Height()) << c.what;
        EXPECT_EQ(shown->TextX(), expected.TextX()) << c.what;
        EXPECT_EQ(shown->TextY(), expected.TextY()) << c.what;
        expected.Release();
    }
}

TEST_F(TutorialTipTest, EachProfileSeesATipOnce)
{
    Profile* first = GetCurrentProfile();
    EXPECT_EQ(SetUpTutorialTip(7, 1, 400, 300, 350), &TutorialTip());
    EXPECT_EQ(SetUpTutorialTip(7, 1, 400, 300, 350), nullptr);

    // UseProfile appends a new profile instead of replacing the old one, so first can still be
    // read below.
    UseProfile(false);
    ASSERT_NE(GetCurrentProfile(), first);
    EXPECT_EQ(SetUpTutorialTip(7, 1, 400, 300, 350), &TutorialTip());
    EXPECT_EQ(GetCurrentProfile()->GetTutorialFlags(), 1 << 7);
    EXPECT_EQ(first->GetTutorialFlags(), 1 << 7);
}

TEST_F(TutorialTipTest, WithoutAProfileNoTipIsSetUp)
{
    SetCurrentProfile(nullptr);
    ShowOtherTip();
    EXPECT_EQ(SetUpTutorialTip(3, 4, 550, 550, 350), nullptr);
    // Without a profile there is no bit to test, yet the other tip still starts to fade.
    EXPECT_EQ(CurrentTip().tip, &other);
    EXPECT_EQ(CurrentTip().showing, 0);
}

TEST_F(TutorialTipTest, ShowTutorialTipShowsItModalAtSpeedOne)
{
    ShowOtherTip();
    ShowTutorialTip(28, 0, 400, 300, 350);
    // This is a reference to the live slot, so the checks after the second call read its new
    // state.
    const CurrentTipState& current = CurrentTip();
    EXPECT_EQ(current.tip, &TutorialTip());
    EXPECT_EQ(current.showing, 1);
    EXPECT_EQ(current.modal, 1);
    EXPECT_EQ(current.speed, 1.0f);
    // Reading the sounds also clears them, so the empty list further down covers the second call
    // alone.
    EXPECT_EQ(Sounds(), std::vector<std::string>{"ModalTip"});

    // Seen: the other tip fades out and nothing takes its place.
    ShowOtherTip();
    ShowTutorialTip(28, 0, 400, 300, 350);
    EXPECT_EQ(current.tip, &other);
    EXPECT_EQ(current.showing, 0);
    EXPECT_TRUE(Sounds().empty());
}

}  // namespace
