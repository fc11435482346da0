#include "engine/foundation/KString.h"

#include <gtest/gtest.h>

using KEngine::KString;

TEST(KString, HashesOfThePartExamples)
{
    struct Case { const char* text; uint32_t hash; };
    const Case cases[] = {
        {"", 0}, {"abc", 416294u}, {"abcdefg", 3672766547u},
    };
    for (const Case& c : cases) EXPECT_EQ(KString(c.text).Hash(), c.hash) << c.text;
}
