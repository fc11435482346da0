/*
 * Tests the disk stream against real files in a temporary folder: seeking and reading, the write
 * and append modes, and the paths it must refuse. Refused opens give null, while a read or write
 * the mode does not allow returns -1. The last test also covers ReadSystemFile and runs each open
 * on another thread, so that one which blocks is reported as a failure.
 */
#include "engine/foundation/KDiskStream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "engine/foundation/SystemPath.h"

#include "tests/support/TempDir.h"

using namespace KEngine;

namespace {

// Takes ownership of the raw pointer, so the stream is destroyed at the end of the caller's scope.
// Null means the open was refused.
std::unique_ptr<KDiskStream> Open(int mode, const std::string& path)
{
    return std::unique_ptr<KDiskStream>(OpenDiskStream(mode, path.c_str()));
}

}  // namespace

TEST(KDiskStream, SeeksAndReadsAcrossItsBuffer)
{
    KTest::TempDir dir;
    std::string bytes(200000, 0);
    // The pattern repeats every 251 bytes, which divides no power of two, so data taken from a
    // wrong multiple of such a buffer size would not match.
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i % 251);
    auto stream = Open(KDiskStream::kRead, dir.Write("data.bin", bytes));
    ASSERT_TRUE(stream);
    EXPECT_EQ(stream->GetSize(), 200000);
    struct Case { int at; int count; int got; };
    // Reading 12 bytes at 65530 crosses offset 65536. At 199990 only 10 bytes remain, and a seek
    // beyond the end succeeds but reads nothing.
    const Case cases[] = {{5, 0, 0}, {0, 10, 10}, {65530, 12, 12}, {100, 150000, 150000},
                          {199990, 100, 10}, {200000, 5, 0}, {300000, 5, 0}};
    for (const Case& c : cases) {
        ASSERT_EQ(stream->Seek(c.at), c.at);
        std::string got(size_t(c.count), 0);
        EXPECT_EQ(stream->Read(got.data(), c.count), c.got) << c.at;
        // The start is clamped because substr throws when it lies past the end of the string.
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
        // The first stream has been destroyed by now, so its three bytes are in the file and
        // appending starts behind them.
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
    // The file exists, so it is the mode value that gets refused.
    EXPECT_FALSE(Open(3, dir.File("sub/x")));
    // Writing may create a file but not the folders leading to it.
    EXPECT_FALSE(Open(KDiskStream::kWrite, dir.File("no/such/folder/x")));
}

TEST(KDiskStream, FifosAndDevicesAreRefusedWithoutBlocking)
{
    KTest::TempDir dir;
    const std::string fifo = dir.File("Scripts.prg");
    // A plain open of a FIFO waits until the other end is opened too, which nobody does here.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::vector<uint8_t> bytes;
    struct Case { const char* what; std::function<bool(const std::string&)> opens; };
    const Case cases[] = {
        {"read", [](const std::string& path) { return Open(KDiskStream::kRead, path) != nullptr; }},
        {"write", [](const std::string& path) { return Open(KDiskStream::kWrite, path) != nullptr; }},
        {"append", [](const std::string& path) { return Open(KDiskStream::kAppendWrite, path) != nullptr; }},
        {"whole file", [&](const std::string& path) { return ReadSystemFile(path, 1 << 20, bytes); }},
    };
    for (const Case& c : cases) {
        for (const std::string& path : {fifo, std::string("/dev/null")}) {
            // The future of std::async waits for its thread when destroyed, so a stuck open has to
            // be released before this iteration can end.
            auto opened = std::async(std::launch::async, c.opens, path);
            if (opened.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
                // Let the blocked open through (and a read after it see the end), so the test
                // fails instead of hanging.
                close(open(fifo.c_str(), O_RDWR | O_NONBLOCK));
                opened.wait();
                ADD_FAILURE() << c.what << " blocked on " << path;
                continue;
            }
            EXPECT_FALSE(opened.get()) << c.what << " " << path;
        }
    }
}
