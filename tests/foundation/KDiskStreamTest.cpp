#include "engine/foundation/KDiskStream.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "tests/support/TempDir.h"

using namespace KEngine;

namespace {

std::unique_ptr<KDiskStream> Open(int mode, const std::string& path)
{
    return std::unique_ptr<KDiskStream>(OpenDiskStream(mode, path.c_str()));
}

}  // namespace

TEST(KDiskStream, SeeksAndReadsAcrossItsBuffer)
{
    KTest::TempDir dir;
    std::string bytes(200000, 0);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i % 251);
    auto stream = Open(KDiskStream::kRead, dir.Write("data.bin", bytes));
    ASSERT_TRUE(stream);
    EXPECT_EQ(stream->GetSize(), 200000);
    struct Case { int at; int count; int got; };
    const Case cases[] = {{5, 0, 0}, {0, 10, 10}, {65530, 12, 12}, {100, 150000, 150000},
                          {199990, 100, 10}, {200000, 5, 0}, {300000, 5, 0}};
    for (const Case& c : cases) {
        ASSERT_EQ(stream->Seek(c.at), c.at);
        std::string got(size_t(c.count), 0);
        EXPECT_EQ(stream->Read(got.data(), c.count), c.got) << c.at;
        EXPECT_EQ(got.substr(0, size_t(c.got)), bytes.substr(size_t(std::min(c.at, 200000)), size_t(c.got))) << c.at;
        EXPECT_EQ(stream->Tell(), c.at + c.got);
    }
    EXPECT_TRUE(stream->IsEof());
    EXPECT_EQ(stream->Seek(-1), -1);
    EXPECT_EQ(stream->Write("x", 1), -1);
}

TEST(KDiskStream, WriteModesTruncateOrAppend)
{
    KTest::TempDir dir;
    std::string path = dir.Write("out.txt", "old contents");
    {
        auto stream = Open(KDiskStream::kWrite, path);
        ASSERT_TRUE(stream);
        EXPECT_EQ(stream->GetSize(), 0);
        EXPECT_EQ(stream->Write("new", 3), 3);
        char byte;
        EXPECT_EQ(stream->Read(&byte, 1), -1);
    }
    {
        auto stream = Open(KDiskStream::kAppendWrite, path);
        ASSERT_TRUE(stream);
        EXPECT_EQ(stream->GetSize(), 3);
        EXPECT_EQ(stream->Write("er", 2), 2);
    }
    EXPECT_EQ(KTest::TempDir::Read(path), "newer");
}

TEST(KDiskStream, RefusesWhatIsNoFile)
{
    KTest::TempDir dir;
    dir.Write("sub/x", "x");
    EXPECT_FALSE(Open(KDiskStream::kRead, ""));
    EXPECT_FALSE(Open(KDiskStream::kRead, dir.File("missing")));
    EXPECT_FALSE(Open(KDiskStream::kRead, dir.File("sub")));
    EXPECT_FALSE(Open(3, dir.File("sub/x")));
    EXPECT_FALSE(Open(KDiskStream::kWrite, dir.File("no/such/folder/x")));
}
