/*
 * Tests KFile together with the path, listing and pak functions around it, in a temporary working
 * folder. The first part covers text: line ends become a line feed on reading and CR LF on
 * writing, with optional indentation by braces. The rest covers status codes, seeking, and how
 * loose files and pak entries appear as one tree under Data. Tests that check the status set it to
 * a different value first where an old one could pass for the result.
 */
#include "engine/foundation/KFile.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/foundation/PakArchive.h"
#include "engine/foundation/Status.h"
#include "tests/support/PakFixture.h"
#include "tests/support/TempDir.h"
#include "tests/support/WorkingFolder.h"

using namespace KEngine;

namespace {

// A temporary working folder with "Data" in it; the pak directory is empty before and after.
class KFileTest : public ::testing::Test {
protected:
    KFileTest() : here(dir.Path()) {}
    ~KFileTest() override { UnloadPakFiles(); }

    void MountPak(const std::vector<KTools::PakFile>& files)
    {
        // Entry names are relative to the folder holding the pak: the entry Maps\x.mp is opened as
        // Data\Maps\x.mp.
        dir.Write("Data/test.pak", KTest::MakePak(files));
        LoadPakFiles("Data");
    }

    std::string ReadAll(const char* path)
    {
        KFile file{KString(path)};
        // The marker keeps a file that cannot be opened apart from an empty one.
        if (!file.OpenRead()) return "<closed>";
        std::string bytes(size_t(file.GetSize()), 0);
        // Trims the string to the bytes actually read, so a short read shows up in the comparison.
        bytes.resize(size_t(file.Read(bytes.data(), int(bytes.size()))));
        return bytes;
    }

    // Must stay declared before the next member, whose constructor takes this path and which is
    // destroyed first.
    KTest::TempDir dir;
    KTest::WorkingFolder here;
};

std::vector<std::string> Listed(const char* folder, const char* extension)
{
    std::vector<std::string> names;
    for (const KString& path : ListFiles(folder, extension)) names.emplace_back(path.CStr());
    return names;
}

}  // namespace

TEST(MakePath, JoinsFolderNameAndExtension)
{
    struct Case { const char* folder; const char* name; const char* extension; const char* path; };
    // An empty folder becomes a dot, and an empty name gives the folder alone without the
    // extension. Separators and the extension's dot are added only where they are missing, and a
    // dot inside the name does not count as an extension.
    const Case cases[] = {
        {"Data", "*", "pak", "Data\\*.pak"},
        {"", "x", ".tga", ".\\x.tga"},
        {"Data\\", "", "tga", "Data\\"},
        {"Data\\Maps\\", "a", "", "Data\\Maps\\a"},
        {"Data", "a.b", "c", "Data\\a.b.c"},
    };
    for (const Case& c : cases) EXPECT_STREQ(MakePath(c.folder, c.name, c.extension).CStr(), c.path) << c.path;
}

TEST_F(KFileTest, ReadTextTurnsEveryLineEndIntoLineFeed)
{
    // The room is the most characters the first call may store; a second call must then deliver
    // the rest.
    struct Case { std::string bytes; int room; std::string first; std::string rest; };
    const Case cases[] = {
        {"a\r\nb", 16, "a\nb", ""},
        {"a\rb", 16, "a\nb", ""},
        {"a\r", 16, "a\n", ""},
        {"a\nb", 16, "a\nb", ""},
        // A lone CR that fills the buffer leaves the byte behind it for the next call.
        {"a\rb", 2, "a\n", "b"},
        {"a\r\nb", 2, "a\n", "b"},
        {"abc", 2, "ab", "c"},
    };
    for (const Case& c : cases) {
        dir.Write("text.txt", c.bytes);
        KFile file{KString("text.txt")};
        ASSERT_TRUE(file.OpenRead());
        // One extra place holds the terminating zero, which ReadText writes beyond the room it is
        // given. The filler shows that the zero really came from the call.
        std::vector<char> buffer(size_t(c.room) + 1, '#');
        int stored = file.ReadText(buffer.data(), c.room);
        EXPECT_EQ(std::string(buffer.data(), size_t(stored)), c.first) << c.bytes;
        EXPECT_EQ(buffer[size_t(stored)], 0);
        char rest[16];
        stored = file.ReadText(rest, 15);
        EXPECT_EQ(std::string(rest, size_t(stored)), c.rest) << c.bytes;
    }
}

TEST_F(KFileTest, ReadTextAcrossTheReadBufferOfTheDiskStream)
{
    std::string lines, expected;
    // The file comes to about 349,000 bytes with lines of varying length, so CR LF pairs fall at
    // many different offsets, and a pair split by a buffer refill must still give one line feed.
    for (int i = 0; i < 30000; ++i) {
        lines += "line " + std::to_string(i) + "\r\n";
        expected += "line " + std::to_string(i) + "\n";
    }
    dir.Write("long.txt", lines);
    KFile file{KString("long.txt")};
    ASSERT_TRUE(file.OpenRead());
    std::string text(expected.size() + 1, 0);
    EXPECT_EQ(file.ReadText(text.data(), int(expected.size())), int(expected.size()));
    text.pop_back();
    EXPECT_EQ(text, expected);
    EXPECT_TRUE(file.IsEof());
}

TEST_F(KFileTest, IndentedTextFollowsTheBraces)
{
    KFile file{KString("out.txt")};
    ASSERT_TRUE(file.OpenWrite(KStream::kIndentText));
    file.WriteText("a {\nb\n}\n", 0);
    // Depth carries on across calls and formatted text is indented like any other. A closing brace
    // is written one level further out, and the third one here has no partner, so depth must stop
    // at zero.
    file.Printf("c {\nd {\n%s\n}\n}\n}\ne\n", "x");
    file.Close();
    EXPECT_EQ(KTest::TempDir::Read(dir.File("out.txt")),
              "a {\r\n\tb\r\n}\r\n"
              "c {\r\n\td {\r\n\t\tx\r\n\t}\r\n}\r\n}\r\ne\r\n");
}

TEST_F(KFileTest, PlainTextAndAppendMode)
{
    KFile file{KString("out.txt")};
    ASSERT_TRUE(file.OpenWrite(0));
    file.WriteText("{\nab", 0);
    // A length of 2 writes only the c and the line end, where 0 in the call before meant the whole
    // text.
    file.WriteText("c\nd", 2);
    // Opening again without Close must still keep what was written so far.
    ASSERT_TRUE(file.OpenWrite(KStream::kAppend));
    file.Write("!", 1);
    file.Close();
    EXPECT_EQ(KTest::TempDir::Read(dir.File("out.txt")), "{\r\nabc\r\n!");
}

TEST_F(KFileTest, PrintfCutsTextLongerThanItsBuffer)
{
    KFile file{KString("out.txt")};
    ASSERT_TRUE(file.OpenWrite(0));
    std::string longText(10000, 'y');
    file.Printf("%s", longText.c_str());
    file.Close();
    // The last place of the buffer goes to the terminating zero.
    EXPECT_EQ(KTest::TempDir::Read(dir.File("out.txt")), std::string(KFile::kPrintfBufferSize - 1, 'y'));
}

TEST_F(KFileTest, ClosedAndEmptyPathFiles)
{
    KFile unnamed;
    SetStatus(kStatusSuccess);
    EXPECT_FALSE(unnamed.OpenRead());
    EXPECT_EQ(GetStatus(), kStatusFailure);
    SetStatus(kStatusSuccess);
    EXPECT_FALSE(unnamed.OpenWrite(0));
    EXPECT_EQ(GetStatus(), kStatusFailure);

    KFile missing{KString("missing.txt")};
    EXPECT_FALSE(missing.OpenRead());
    SetStatus(kStatusSuccess);
    EXPECT_FALSE(missing.Seek(0));
    EXPECT_EQ(GetStatus(), kStatusFailure);
    char byte;
    EXPECT_EQ(missing.Read(&byte, 1), 0);
    EXPECT_EQ(missing.GetSize(), 0);
    EXPECT_EQ(missing.Tell(), 0);
    EXPECT_TRUE(missing.IsEof());
    EXPECT_EQ(missing.ReadText(&byte, 0), 0);
}

TEST_F(KFileTest, SeekAndEndOfFile)
{
    dir.Write("f.bin", "0123456789");
    KFile file{KString("f.bin")};
    ASSERT_TRUE(file.OpenRead());
    EXPECT_EQ(file.GetSize(), 10);
    EXPECT_TRUE(file.Seek(7));
    char bytes[8] = {};
    // From offset 7 only three of the ten bytes are left, so the read comes up short.
    EXPECT_EQ(file.Read(bytes, 8), 3);
    EXPECT_STREQ(bytes, "789");
    EXPECT_TRUE(file.IsEof());
    EXPECT_FALSE(file.Seek(-1));
    // Seeking back must clear the end-of-file state.
    EXPECT_TRUE(file.Seek(0));
    EXPECT_FALSE(file.IsEof());
}

TEST_F(KFileTest, LooseFilesWinOverPaksAndPaksFillIn)
{
    MountPak({{"Maps\\x.mp", "from pak"}, {"Maps\\y.mp", "only in pak"}});
    dir.Write("Data/Maps/x.mp", "loose");
    EXPECT_EQ(ReadAll("Data\\Maps\\x.mp"), "loose");
    EXPECT_EQ(ReadAll("Data\\Maps\\y.mp"), "only in pak");
    // Pak entries are found whatever the letter case or the kind of slash.
    EXPECT_EQ(ReadAll("data/maps/Y.MP"), "only in pak");
    EXPECT_EQ(ReadAll("Data\\Maps\\z.mp"), "<closed>");
}

TEST_F(KFileTest, ListingMergesDiskAndPakEntriesBelowTheFolder)
{
    // The entry en.txt is hidden by the loose EN.txt, as names are compared without case. LocalsX
    // only shares the beginning of the folder's name, and the last entry lies above it.
    MountPak({{"Locals\\en.txt", "e"}, {"Locals\\de.TXT", "d"}, {"Locals\\Old\\fr.txt", "f"},
              {"Locals\\readme.md", "r"}, {"LocalsX\\it.txt", "i"}, {"it.txt", "i"}});
    dir.Write("Data/Locals/EN.txt", "loose");
    dir.Write("Data/Locals/zz.txt", "loose");
    dir.Write("Data/Locals/Sub/zz.txt", "not listed: the disk side is one folder");
    // Disk files come first, then pak entries, which are also taken from subfolders.
    EXPECT_EQ(Listed("Data\\Locals\\", "txt"),
              (std::vector<std::string>{"Data\\Locals\\EN.txt", "Data\\Locals\\zz.txt",
                                        "Data\\Locals\\Old\\fr.txt", "Data\\Locals\\de.TXT"}));
    EXPECT_EQ(Listed("data/locals", ".txt").size(), 4u);
    // An empty extension matches every file, which adds readme.md as the fifth.
    EXPECT_EQ(Listed("Data\\Locals", "").size(), 5u);
}

TEST_F(KFileTest, FindFirstAndFindNextWalkTheListing)
{
    dir.Write("Data/Prefabs/a.pfb", "a");
    dir.Write("Data/Prefabs/b.pfb", "b");
    KFile file;
    ASSERT_TRUE(file.FindFirst("Data\\Prefabs", "pfb"));
    EXPECT_EQ(GetStatus(), kStatusSuccess);
    std::vector<std::string> seen{file.GetPath().CStr()};
    // The file is left open on purpose: FindNext has to close it before moving to the next path.
    ASSERT_TRUE(file.OpenRead());
    while (file.FindNext()) {
        EXPECT_FALSE(file.IsOpen());
        seen.emplace_back(file.GetPath().CStr());
    }
    EXPECT_EQ(GetStatus(), kStatusNotFound);
    EXPECT_EQ(seen, (std::vector<std::string>{"Data\\Prefabs\\a.pfb", "Data\\Prefabs\\b.pfb"}));

    SetStatus(kStatusSuccess);
    EXPECT_FALSE(file.FindFirst("Data\\Nothing", "pfb"));
    EXPECT_EQ(GetStatus(), kStatusNotFound);
}
