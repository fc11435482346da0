/*
 * Checks how a format string such as "%i %v2" is read and compared with arguments. ParseArgFormat
 * turns the text into a list of kinds or gives -1. ArgsMatchFormat holds a format against the
 * arguments and, on a match, can report how many bytes they take. An argument is kept as raw
 * 32-bit words, so the tests can compare exact bits.
 */
#include "engine/script/ScriptArgs.h"

#include <gtest/gtest.h>

#include <vector>

using namespace KEngine::Script;

TEST(ScriptArgs, FormatsNameTheirKindsOrAreRefusedWhole)
{
    struct Case { const char* format; std::vector<ArgKind> kinds; bool refused; };
    const Case cases[] = {
        {"", {}, false},
        {nullptr, {}, false},
        {"%b%i%p%s%f%o", {ArgKind::Bool, ArgKind::Int, ArgKind::Pointer, ArgKind::String,
                          ArgKind::Float, ArgKind::Object}, false},
        {" %v2 %v3\t%v4 ", {ArgKind::Vec2, ArgKind::Vec3, ArgKind::Vec4}, false},
        {"%p%i", {ArgKind::Pointer, ArgKind::Int}, false},
        {"%i%d", {}, true},   // an unknown code after a good one: nothing at all
        {"%v5", {}, true},
        {"%v", {}, true},
        {"%", {}, true},
        {"i", {}, true},
        {"%i%i%i%i%i%i%i%i%i%i%i%i%i%i%i%i%i", {}, true},  // longer than any event
    };
    for (const Case& c : cases) {
        ArgKind kinds[kMaxFormatArgs];
        int count = ParseArgFormat(c.format, kinds);
        const char* shown = c.format ? c.format : "(null)";
        // A refused format gives -1 even when its first codes were good, so there are no kinds to
        // compare.
        if (c.refused) {
            EXPECT_EQ(count, -1) << shown;
            continue;
        }
        // Must stop here on a wrong count, or the loop below could read past the end of c.kinds.
        ASSERT_EQ(count, int(c.kinds.size())) << shown;
        for (int i = 0; i < count; ++i) EXPECT_EQ(kinds[i], c.kinds[i]) << shown << " " << i;
    }
}

TEST(ScriptArgs, ArgumentsKeepTheirExactBitsAndMustMatchTheFormat)
{
    const ScriptArg args[] = {ScriptArg(true), ScriptArg(int32_t(-5)), ScriptArg(0.1f),
                              ScriptArg(ScriptReference{0x1234}),
                              ScriptArg(ScriptVec3{1.0f, -2.0f, 0.5f})};
    EXPECT_EQ(args[0].words[0], 1u);
    // A negative int keeps its two's complement bits: 2^32 - 5 is 0xFFFFFFFB.
    EXPECT_EQ(args[1].words[0], 0xFFFFFFFBu);
    EXPECT_EQ(args[2].words[0], 0x3DCCCCCDu);  // the float itself, never a promoted double
    EXPECT_EQ(args[3].words[0], 0x1234u);
    EXPECT_EQ(args[4].WordCount(), 3);
    // The bits of -2.0f, the second component of the vector.
    EXPECT_EQ(args[4].words[1], 0xC0000000u);

    EXPECT_TRUE(ArgsMatchFormat("%b%i%f%o%v3", args, 5));
    EXPECT_FALSE(ArgsMatchFormat("%b%i%f%o", args, 5));     // one argument too many
    EXPECT_FALSE(ArgsMatchFormat("%b%i%f%o%v3%i", args, 5)); // one too few
    EXPECT_FALSE(ArgsMatchFormat("%b%f%i%o%v3", args, 5));  // kinds swapped
    EXPECT_FALSE(ArgsMatchFormat("%b%i%f%p%v3", args, 5));  // a pointer is not a reference
}

TEST(ScriptArgs, CodesBackToBackAndWithBlanksGiveTheSameAnswerAndByteCount)
{
    const ScriptArg i(int32_t(1)), v2(KEngine::Vec2{1.0f, 2.0f}), v3(ScriptVec3{1.0f, 2.0f, 3.0f}),
        v4(ScriptVec4{1.0f, 2.0f, 3.0f, 4.0f});
    struct Case { const char* format; std::vector<ScriptArg> args; bool match; uint32_t bytes; };
    // Each word counts 4 bytes: %v4%i%v2 takes 16 + 4 + 8 = 28. Blanks add nothing.
    const Case cases[] = {
        {"%v3", {v3}, true, 12},
        {"%v2", {v3}, false, 0},  // the digit counts, not only the letter
        {"%v4%i%v2", {v4, i, v2}, true, 28},
        {"%i %v2", {i, v2}, true, 12},
        {"%i ", {i}, true, 4},
        {"%i%", {i}, false, 0},
        {"%i%i", {i}, false, 0},
        {"%i", {i, i}, false, 0},
        {"%i%i%i%i%i%i%i%i%i%i%i%i%i%i%i%i%i", std::vector<ScriptArg>(17, i), false, 0},
    };
    for (const Case& c : cases) {
        uint32_t bytes = 0;
        EXPECT_EQ(ArgsMatchFormat(c.format, c.args.data(), int(c.args.size()), &bytes), c.match) << c.format;
        // The byte count is compared only after a match; the 0 in the refused rows is a filler.
        if (c.match) {
            EXPECT_EQ(bytes, c.bytes) << c.format;
        }
    }
}
