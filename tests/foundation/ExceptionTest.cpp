/*
 * Checks the text an exception builds from its place and message, and that a nested kind is caught
 * through the base class with its text intact.
 */
#include "engine/foundation/Exception.h"

#include <gtest/gtest.h>

#include "engine/foundation/KUnknownPtr.h"

using KEngine::Exception;

TEST(Exception, MessageIsWhereColonWhat)
{
    // Null and empty count alike: the colon appears only when both parts have text.
    struct Case { const char* where; const char* what; const char* text; };
    const Case cases[] = {
        {"KThread::RunVM", "Unresolved external function 3", "KThread::RunVM: Unresolved external function 3"},
        {"KThread::RunVM", "", "KThread::RunVM"},
        {"KThread::RunVM", nullptr, "KThread::RunVM"},
        {"", "what", "what"},
        {nullptr, "what", "what"},
        {"", "", ""},
    };
    for (const Case& c : cases) EXPECT_STREQ(Exception(c.where, c.what).GetText().CStr(), c.text);
}

TEST(Exception, DerivedKindsAreCaughtAsTheBase)
{
    using NullReference = KEngine::KUnknownPtr<KEngine::Managed>::NullReferenceException;
    try {
        throw NullReference("KThread::Call", "null reference");
    } catch (const Exception& e) {
        KEngine::KString first = e.GetText();
        EXPECT_STREQ(first.CStr(), "KThread::Call: null reference");
        // Repeated GetText calls share one string block rather than building new text.
        EXPECT_TRUE(first.SharesBlockWith(e.GetText()));
    }
}
