/*
 * Checks the growing and the fixed form of a memory stream: how capacity grows, which writes and
 * seeks are refused, and how text is converted on its way in and out. Text is written with CR LF
 * line ends and read back with "\n", and an indenting mode adds tabs by counting braces. Position,
 * size and open mode live in the stream, so the order of the calls in each test matters.
 */
#include "engine/foundation/KMemoryStream.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/foundation/Status.h"

using namespace KEngine;

namespace {

// Built from data and size, so the result does not depend on an ending zero.
std::string Contents(const KMemoryStream& stream) { return std::string(stream.Data(), size_t(stream.GetSize())); }

}  // namespace

TEST(KMemoryStream, GrowsInWholeStepsAndHoldsOneLargeWrite)
{
    KMemoryStream stream;
    ASSERT_TRUE(stream.OpenWrite(0));
    std::string big(5000, 'x');
    stream.Write(big.data(), int(big.size()));
    EXPECT_EQ(stream.GetSize(), 5000);
    // 5000 bytes need five steps of 1024, as four hold only 4096.
    EXPECT_EQ(stream.Capacity(), 5120);
    EXPECT_EQ(Contents(stream), big);
}

TEST(KMemoryStream, ManySmallWritesReallocateRarely)
{
    // A saved object with a million-element array is written two bytes at a time.
    KMemoryStream stream;
    ASSERT_TRUE(stream.OpenWrite(0));
    int reallocations = 0;
    int capacity = stream.Capacity();
    for (int i = 0; i < (8 << 20) / 2; ++i) {
        stream.Write(",\n", 2);
        if (stream.Capacity() != capacity) {
            EXPECT_EQ(stream.Capacity() % 1024, 0);
            capacity = stream.Capacity();
            ++reallocations;
        }
    }
    EXPECT_EQ(stream.GetSize(), 8 << 20);
    // Growing by 1024 bytes at a time would take about 8192 reallocations for these 8388608 bytes,
    // so the step has to grow with the size.
    EXPECT_LT(reallocations, 40);
}

TEST(KMemoryStream, WriteBeforeAnyOpenStillGrows)
{
    KMemoryStream stream;
    stream.Write("abc", 3);
    EXPECT_EQ(Contents(stream), "abc");
}

TEST(KMemoryStream, FixedStreamNeverPassesItsSize)
{
    char bytes[4] = {'a', 'b', 'c', 'd'};
    KMemoryStream stream(bytes, 4);
    stream.OpenWrite(0);
    stream.Seek(2);
    stream.Write("XYZ", 3);  // would pass the end: refused whole
    EXPECT_EQ(std::string(bytes, 4), "abcd");
    // This lands on the third byte because the refused write left the position at 2.
    stream.Write("XY", 2);
    EXPECT_EQ(std::string(bytes, 4), "abXY");
    EXPECT_EQ(stream.GetSize(), 4);
}

TEST(KMemoryStream, SeekRefusesPositionsOutsideTheData)
{
    KMemoryStream stream;
    stream.OpenWrite(0);
    stream.Write("abcd", 4);
    struct Case { int position; bool accepted; int status; };
    const Case cases[] = {{0, true, kStatusSuccess}, {4, true, kStatusSuccess}, {5, false, kStatusFailure},
                          {-1, false, kStatusFailure}, {INT32_MIN, false, kStatusFailure}};
    for (const Case& c : cases) {
        // Starting from 1 makes it visible that a refused seek does not move the position.
        stream.Seek(1);
        EXPECT_EQ(stream.Seek(c.position), c.accepted) << c.position;
        EXPECT_EQ(GetStatus(), c.status) << c.position;
        EXPECT_EQ(stream.Tell(), c.accepted ? c.position : 1) << c.position;
    }
}

TEST(KMemoryStream, AppendModeWritesBehindTheData)
{
    KMemoryStream stream;
    stream.OpenWrite(0);
    stream.Write("ab", 2);
    // With the position at the front, only the append mode can bring the next write behind "ab".
    stream.Seek(0);
    stream.OpenWrite(KStream::kAppend);
    stream.Write("cd", 2);
    EXPECT_EQ(Contents(stream), "abcd");
}

TEST(KMemoryStream, TextLineEnds)
{
    KMemoryStream stream;
    stream.OpenWrite(0);
    stream.WriteText("a\nb\n", 0);
    EXPECT_EQ(Contents(stream), "a\r\nb\r\n");

    // Reading turns CR LF into "\n" and keeps a lone CR.
    KMemoryStream text;
    text.Write("x\r\ny\rz\r", 7);
    text.Seek(0);
    char buffer[16];
    // Seven bytes become six characters, since only the CR LF pair shrinks. The last CR has
    // nothing after it and is kept.
    EXPECT_EQ(text.ReadText(buffer, 15), 6);
    EXPECT_STREQ(buffer, "x\ny\rz\r");
    EXPECT_TRUE(text.IsEof());
}

TEST(KMemoryStream, IndentedTextFollowsTheBracesAcrossPieces)
{
    // The same writer as a file's, so a text composed in memory is the file byte for byte.
    KMemoryStream stream;
    stream.OpenWrite(KStream::kIndentText);
    stream.WriteText("a {\nb\n}\nc {\nd {\n", 0);
    stream.WriteText("x\n}\n", 0);
    stream.WriteText("}\n}\ne\n", 0);
    // A line gets one tab for each open brace, and a closing brace is counted before its own line:
    // x stands at depth 2, the brace after it at depth 1. The depth carries over from one
    // WriteText to the next, and the surplus closing brace stays at the margin.
    EXPECT_EQ(Contents(stream), "a {\r\n\tb\r\n}\r\nc {\r\n\td {\r\n\t\tx\r\n\t}\r\n}\r\n}\r\ne\r\n");

    // Reopening starts again at the left margin; without the mode braces are plain text.
    KMemoryStream plain;
    plain.OpenWrite(KStream::kIndentText);
    plain.WriteText("{\n", 0);
    plain.OpenWrite(0);
    plain.WriteText("{\nz\n", 0);
    EXPECT_EQ(Contents(plain), "{\r\n{\r\nz\r\n");
}

TEST(KMemoryStream, ReadStopsAtTheEndAndAtTheBufferSize)
{
    KMemoryStream stream;
    stream.Write("abcdef", 6);
    stream.Seek(4);
    char buffer[8] = {};
    EXPECT_EQ(stream.Read(buffer, 8), 2);
    EXPECT_EQ(stream.Read(buffer, 8), 0);
    EXPECT_EQ(stream.Read(nullptr, 8), 0);
    stream.Seek(0);
    // One byte more than the count passed to ReadText, for the ending zero.
    char small[4];
    EXPECT_EQ(stream.ReadText(small, 3), 3);
    EXPECT_STREQ(small, "abc");
}
