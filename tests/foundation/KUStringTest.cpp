/*
 * Checks a string of 16-bit units that, unlike KString, copies its text each time, along with its
 * conversion to and from Windows-1252. It also covers two free functions: FormatWide, which
 * formats into a buffer of the caller, and RoundToNearest. Results are compared by length and
 * content, and several tests look at the units around the end of a buffer, where a wrong count
 * would show.
 */
#include "engine/foundation/KUString.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <iterator>
#include <string>

using KEngine::FormatWide;
using KEngine::KString;
using KEngine::KUString;

namespace {

// Taking the length from the string reveals a zero unit counted as text, which a comparison up to
// the first zero would miss.
std::u16string Units(const KUString& s) { return std::u16string(s.Text(), s.Length()); }

}  // namespace

TEST(KUString, CopiesAreDeep)
{
    KUString a(u"abc");
    KUString b(a);
    EXPECT_NE(a.Text(), b.Text());
    b.InsertChar(u'x', 0);
    EXPECT_EQ(Units(a), u"abc");
    EXPECT_EQ(Units(b), u"xabc");

    KUString c;
    c = a;
    EXPECT_NE(c.Text(), a.Text());
    EXPECT_TRUE(c.Equals(a));
    // Assigning a string to itself must not release the text before it has been copied.
    c = c;
    EXPECT_EQ(Units(c), u"abc");

    c = KUString();
    EXPECT_TRUE(c.IsEmpty());
    // Text can be read even when the string is empty; it then points to the ending zero.
    EXPECT_EQ(c.Text()[0], u'\0');
    EXPECT_TRUE(KUString(static_cast<const char16_t*>(nullptr)).Equals(KUString(u"")));
}

TEST(KUString, AppendsOthersAndItself)
{
    KUString s(u"ab");
    s.Append(KUString());
    EXPECT_EQ(Units(s), u"ab");
    s.Append(s);
    EXPECT_EQ(Units(s), u"abab");
    KUString empty;
    empty.Append(s);
    EXPECT_EQ(Units(empty), u"abab");
}

TEST(KUString, InsertCharClampsTheIndex)
{
    struct Case { const char16_t* text; char16_t unit; uint32_t index; const char16_t* result; };
    // An index behind the end means the end, and a zero unit is not inserted, as it would cut the
    // text short for readers that stop at zero.
    const Case cases[] = {
        {u"abc", u'x', 0, u"xabc"}, {u"abc", u'x', 1, u"axbc"}, {u"abc", u'x', 3, u"abcx"},
        {u"abc", u'x', 99, u"abcx"}, {u"abc", u'\0', 1, u"abc"}, {u"", u'x', 5, u"x"},
    };
    for (const Case& c : cases) {
        KUString s(c.text);
        s.InsertChar(c.unit, c.index);
        EXPECT_EQ(Units(s), c.result) << c.index;
        EXPECT_EQ(s.Text()[s.Length()], u'\0');
    }
}

TEST(KUString, MidLeftAndRightCutToWhatRemains)
{
    const KUString six(u"abcdef");
    struct Case { KUString result; const char16_t* expected; };
    // A count is cut to what is left behind the start. Adding first would go wrong for the largest
    // count: 2 + 0xFFFFFFFF wraps to 1 in 32 bits.
    const Case cases[] = {
        {six.Mid(5, 3), u"f"}, {six.Mid(1, 2), u"bc"}, {six.Mid(0, 0), u""},
        {six.Mid(6, 1), u""}, {six.Mid(99, 1), u""}, {KUString().Mid(0, 3), u""},
        {six.Mid(2, 0xFFFFFFFFu), u"cdef"},
        {six.Left(10), u"abcdef"}, {six.Left(6), u"abcdef"}, {six.Left(2), u"ab"}, {six.Left(0), u""},
        {six.Right(10), u"abcdef"}, {six.Right(2), u"ef"}, {six.Right(0), u""},
    };
    for (const Case& c : cases) EXPECT_EQ(Units(c.result), c.expected);
}

TEST(KUString, ConvertsThroughWindows1252)
{
    struct Case { unsigned char byte; char16_t unit; };
    // Bytes 80 to 9F mostly stand for characters elsewhere in Unicode, such as 20AC for 80. The
    // five that Windows-1252 leaves undefined keep their own value, so that they survive the way
    // back.
    const Case cases[] = {
        {'A', u'A'}, {0x80, 0x20AC}, {0x8A, 0x0160}, {0x99, 0x2122}, {0x9F, 0x0178},
        {0x81, 0x0081}, {0x8D, 0x008D}, {0x8F, 0x008F}, {0x90, 0x0090}, {0x9D, 0x009D},
        {0xA0, 0x00A0}, {0xE9, 0x00E9}, {0xFF, 0x00FF},
    };
    for (const Case& c : cases) {
        const char narrow[2] = {static_cast<char>(c.byte), 0};
        KUString wide = KUString::FromNarrow(KString(narrow));
        ASSERT_EQ(wide.Length(), 1u) << int(c.byte);
        EXPECT_EQ(wide.Text()[0], c.unit) << int(c.byte);
        KString back = wide.ToNarrow();
        EXPECT_STREQ(back.CStr(), narrow) << int(c.byte);
    }

    std::string every;
    // Starts at 1 because a zero byte would end the text.
    for (int b = 1; b < 256; ++b) every += static_cast<char>(b);
    KString all(every.c_str());
    EXPECT_STREQ(KUString::FromNarrow(all).ToNarrow().CStr(), all.CStr());

    // 20AD lies right behind the euro sign 20AC, which does have a byte. Each unit without one
    // becomes a single question mark.
    const char16_t unmappable[] = {0x0100, 0x4E2D, 0x20AD, u'z', 0};
    EXPECT_STREQ(KUString(unmappable).ToNarrow().CStr(), "???z");

    EXPECT_EQ(KUString().ToNarrow().Capacity(), 0u);
    EXPECT_TRUE(KUString::FromNarrow(KString()).IsEmpty());
}

TEST(KUString, FormatWideConversions)
{
    char16_t buffer[64];
    struct Case { std::u16string result; const char16_t* expected; };
    // Returns a copy, since each call overwrites the same buffer.
    auto format = [&](auto... args) {
        FormatWide(buffer, 64, args...);
        return std::u16string(buffer);
    };
    // %s takes wide text, while %S takes narrow text and converts it through Windows-1252. A
    // negative width passed for the star means left-aligned, so -3 with 7 gives "7" and two
    // blanks. A percent sign at the very end prints nothing.
    const Case cases[] = {
        {format(u"[%s]", u"wide"), u"[wide]"},
        {format(u"[%S]", "n\xE9\x80"), u"[n\u00E9\u20AC]"},
        {format(u"[%5d]", 42), u"[   42]"},
        {format(u"[%-5d]", -42), u"[-42  ]"},
        {format(u"[%05d]", 42), u"[00042]"},
        {format(u"[%*d]", 4, 7), u"[   7]"},
        {format(u"[%.2f]", 3.14159), u"[3.14]"},
        {format(u"[%f]", 0.5), u"[0.500000]"},
        {format(u"[%c%c]", u'\u00E9', 'x'), u"[\u00E9x]"},
        {format(u"[%4s|%-4S]", u"ab", "cd"), u"[  ab|cd  ]"},
        {format(u"[%.1s]", u"abc"), u"[a]"},
        {format(u"%x %u %%", 255, 7u), u"ff 7 %"},
        {format(u"%ld", 1234567890123L), u"1234567890123"},
        {format(u"%s", static_cast<const char16_t*>(nullptr)), u"(null)"},
        {format(u"end%"), u"end"},
        {format(u"[%*d]", -3, 7), u"[7  ]"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.result, c.expected);

    // The most negative width is a left-aligned field as wide as the buffer allows.
    EXPECT_EQ(FormatWide(buffer, 64, u"[%*d]", INT_MIN, 7), 63);
    // The 63 units are the bracket, the 7 and 61 blanks; the closing bracket no longer fits.
    EXPECT_EQ(std::u16string(buffer).substr(0, 3), u"[7 ");
}

TEST(KUString, FormatWideCutsAtTheCallersBuffer)
{
    char16_t buffer[8];
    // Filled with a marker so that a write past the given size can be seen.
    std::fill(std::begin(buffer), std::end(buffer), u'#');
    // Five units hold four characters and the ending zero, so 123456 is cut after its first digit.
    // The result is the number of units written, not the length the full text would have had.
    EXPECT_EQ(FormatWide(buffer, 5, u"%s%d", u"abc", 123456), 4);
    EXPECT_EQ(std::u16string(buffer), u"abc1");
    EXPECT_EQ(buffer[5], u'#');

    EXPECT_EQ(FormatWide(buffer, 1, u"abc"), 0);
    EXPECT_EQ(buffer[0], u'\0');
    EXPECT_EQ(buffer[1], u'b');  // from the call before, not written

    std::u16string wide(400, u'\0');
    int written = FormatWide(wide.data(), wide.size(), u"%200d|%.150f", 1, 1.0);
    // 200 for the padded number, 1 for the bar, 2 for "1." and 150 decimals. All of it fits in 400
    // units, so no shorter limit may apply to a single field.
    EXPECT_EQ(written, 200 + 1 + 2 + 150);
}

TEST(KUString, RoundToNearestGoesHalfAwayFromZero)
{
    struct Case { float x; float rounded; };
    // Adding 0.5 and cutting would fail on the last rows: 0.49999997 + 0.5 rounds to 1 in float,
    // and 8388609 + 0.5 rounds to 8388610.
    const Case cases[] = {
        {2.5f, 3.0f}, {-2.5f, -3.0f}, {-2.4f, -2.0f}, {2.4f, 2.0f}, {0.0f, 0.0f},
        {0.5f, 1.0f}, {-0.5f, -1.0f}, {1.49f, 1.0f}, {100.5f, 101.0f},
        // Where x + 0.5 is not exact in float.
        {0.49999997f, 0.0f}, {-0.49999997f, -0.0f}, {8388609.0f, 8388609.0f},
        {-8388609.0f, -8388609.0f}, {16777215.0f, 16777215.0f}, {1e30f, 1e30f},
    };
    for (const Case& c : cases) EXPECT_EQ(KEngine::RoundToNearest(c.x), c.rounded) << c.x;

    // Quarters and their neighbours one step either side, both signs, then on past 2^23, from
    // where every float is whole.
    for (float x = 0.25f; x < 1e8f; x = x < 4096 ? x + 0.25f : x * 1.5f)
        for (float near : {std::nextafter(x, 0.0f), x, std::nextafter(x, 1e9f)})
            for (float probe : {near, -near}) {
                const float rounded = KEngine::RoundToNearest(probe);
                ASSERT_EQ(rounded, std::round(probe)) << probe;
                // -0 equals 0 in the comparison above, so the sign needs a check of its own: -0.25
                // has to give -0.
                ASSERT_EQ(std::signbit(rounded), std::signbit(probe)) << probe;
            }
    // NaN is unequal to itself, so it cannot be a row in the table.
    EXPECT_TRUE(std::isnan(KEngine::RoundToNearest(NAN)));
}
