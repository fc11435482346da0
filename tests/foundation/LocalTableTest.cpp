/*
 * Checks how string tables are loaded and looked up. Each test writes UTF-16 files into a
 * temporary working folder, or packs them into an archive, then has KUString::InitManager load
 * them and compares LocalCount, the looked-up text and the captured log. The table and the mounted
 * archives outlive a single load, so the fixture clears both at the end, and loops that load
 * repeatedly call FreeAllLocals between cases.
 */
#include "engine/foundation/LocalTable.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/foundation/KUString.h"
#include "engine/foundation/PakArchive.h"
#include "engine/foundation/Status.h"
#include "tests/support/LogCapture.h"
#include "tests/support/PakFixture.h"
#include "tests/support/TempDir.h"
#include "tests/support/Utf16File.h"
#include "tests/support/WorkingFolder.h"

using namespace KEngine;

namespace {

// A working folder whose "Data\Locals\" the test fills; the table is empty before and after.
class LocalTableTest : public ::testing::Test {
protected:
    LocalTableTest() : here(dir.Path()) {}
    ~LocalTableTest() override
    {
        // The destructor body runs before the members are destroyed, so the table and the archives
        // are released while the folder still exists.
        FreeAllLocals();
        UnloadPakFiles();
    }

    // Without the byte order mark, InitManager refuses the file.
    void WriteTable(const std::string& name, std::u16string_view text, bool byteOrderMark = true)
    {
        KTest::WriteUtf16File(dir, "Data/Locals/" + name, text, byteOrderMark);
    }

    // An unknown id also gives empty text here, so tests that expect empty text need LocalCount as
    // well to prove that the line was loaded.
    static std::u16string Text(const char* id) { return KUString::FindLocal(id).Text(); }

    // Must stay declared before here, which is built from its path and destroyed first.
    KTest::TempDir dir;
    KTest::WorkingFolder here;
};

}  // namespace

TEST_F(LocalTableTest, LinesOfATable)
{
    struct Case { const char* what; std::u16string line; const char* id; std::u16string text; };
    // A line is id, comment column and text, separated by tabs. In the quotes case the outer
    // quotes go, each doubled quote becomes one, and what follows the closing quote is kept. A
    // quote does not protect a tab: a"<tab>b yields just a.
    const Case cases[] = {
        {"plain", u"MM_QUIT\tcomment column\tQuit", "MM_QUIT", u"Quit"},
        {"leading blanks", u"  \t MM_A\tx\tA", "MM_A", u"A"},
        {"trailing blanks before the tab", u"MM_B  \x01\tx\tB", "MM_B", u"B"},
        {"extra tab ends the text", u"MM_C\tx\tC\tignored", "MM_C", u"C"},
        {"empty text", u"MM_D\tx\t", "MM_D", u""},
        {"quotes", u"MM_E\tx\t\"Say \"\"hi\"\"\" now", "MM_E", u"Say \"hi\" now"},
        {"quoted tab still splits", u"MM_F\tx\ta\"\tb", "MM_F", u"a"},
        {"digits and underscores", u"_M1_2\tx\tok", "_M1_2", u"ok"},
        {"wide text", u"MM_G\tx\t\u00c9t\u00e9 \u4e16\u754c", "MM_G", u"\u00c9t\u00e9 \u4e16\u754c"},
        {"id cut to 255 units", u"ID" + std::u16string(300, u'x') + u"\tx\tlong", nullptr, u"long"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteTable("t.txt", c.line + u"\r\n");
        KUString::InitManager();
        // A null id stands for the cut one: the file holds 2 + 300 = 302 units, of which "ID" and
        // 253 x's remain, 255 in all.
        std::string id = c.id ? c.id : "ID" + std::string(253, 'x');
        EXPECT_EQ(LocalCount(), 1);
        EXPECT_EQ(Text(id.c_str()), c.text);
        // InitManager appends to the table, so without this the next case would count 2.
        FreeAllLocals();
    }
}

TEST_F(LocalTableTest, LinesThatDefineNothing)
{
    // invalidId tells the lines that are reported from those skipped silently: comments and lines
    // with fewer than two tabs leave no message. A lone quote as id counts as empty, and is
    // reported.
    struct Case { const char* what; std::u16string line; bool invalidId; };
    const Case cases[] = {
        {"comment", u"// MM_A\tx\tA", false},
        {"indented comment", u"   /MM_A\tx\tA", false},
        {"no tab", u"MM_A", false},
        {"no second tab", u"MM_A\tA", false},
        {"id starts with a digit", u"1MM\tx\tA", true},
        {"id with a hyphen", u"MM-A\tx\tA", true},
        {"id with a non-ASCII letter", u"MM_\u00c9\tx\tA", true},
        {"id with an inner space", u"MM A\tx\tA", true},
        {"empty id", u"\"\tx\tA", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The good second line proves that a refused line does not stop the rest of the file; it
        // is also the one entry counted below.
        WriteTable("t.txt", c.line + u"\nOK_1\tx\tok\n");
        KTest::LogCapture log;
        SetStatus(kStatusSuccess);
        KUString::InitManager();
        EXPECT_EQ(LocalCount(), 1);
        EXPECT_EQ(Text("OK_1"), u"ok");
        EXPECT_EQ(log.Text(), c.invalidId ? "KUString::ParseLocalTextFile(): invalid string id found." : "");
        FreeAllLocals();
    }
}

TEST_F(LocalTableTest, LineEndsAndLongLines)
{
    std::u16string longText(100000, u'w');
    // CR, LF and CR LF each end a line, and blank lines add nothing. The last line has no line end
    // at all, and its stray quote is dropped, leaving "e".
    WriteTable("t.txt", u"A\tx\ta\rB\tx\tb\nC\tx\tc\r\n\r\n\nD\tx\t" + longText + u"\rE\tx\te\"");
    KUString::InitManager();
    EXPECT_EQ(LocalCount(), 5);
    EXPECT_EQ(Text("A"), u"a");
    EXPECT_EQ(Text("B"), u"b");
    EXPECT_EQ(Text("C"), u"c");
    EXPECT_EQ(Text("D"), longText);
    EXPECT_EQ(Text("E"), u"e");
}

TEST_F(LocalTableTest, FilesInListingOrderTheFirstDefinitionWins)
{
    WriteTable("a.txt", u"SAME\tx\tfrom a\nONLY_A\tx\ta\n");
    WriteTable("b.txt", u"SAME\tx\tfrom b\nONLY_B\tx\tb\n");
    KUString::InitManager();
    EXPECT_EQ(Text("SAME"), u"from a");
    EXPECT_EQ(Text("ONLY_B"), u"b");
    // Loading again appends copies behind the first ones, which stay in force.
    KUString::InitManager();
    // Two files of two lines make 4 entries, duplicates included; the second load doubles them to
    // 8.
    EXPECT_EQ(LocalCount(), 8);
    EXPECT_EQ(Text("SAME"), u"from a");
}

TEST_F(LocalTableTest, FileWithoutByteOrderMarkIsRefused)
{
    WriteTable("a.txt", u"A\tx\ta\n", false);
    WriteTable("b.txt", u"B\tx\tb\n");
    // One byte is only half a mark, so this file is refused like a.txt.
    dir.Write("Data/Locals/c.txt", "\xFF");
    KTest::LogCapture log;
    // A refused file is logged but does not make the load fail, and b.txt between the two is still
    // read.
    EXPECT_TRUE(KUString::InitManager());
    EXPECT_EQ(log.Text(),
              "KUString::InitManager(): local text file 'Data\\Locals\\a.txt' is not wchar_t format."
              "KUString::InitManager(): local text file 'Data\\Locals\\c.txt' is not wchar_t format.");
    EXPECT_EQ(LocalCount(), 1);
    EXPECT_EQ(Text("B"), u"b");
}

TEST_F(LocalTableTest, TableOnlyInsideAPak)
{
    // Mounted from Data, the entry Locals\en.txt gets the name Data\Locals\en.txt, which is where
    // the tables are looked for. The archive must be mounted before InitManager runs.
    dir.Write("Data/text.pak", KTest::MakePak({{"Locals\\en.txt", KTest::Utf16Bytes(u"GAME_TITLE\tx\tBrindel\n")},
                                               {"Locals\\odd.txt", KTest::Utf16Bytes(u"X\tx\ty") + "\x01"}}));
    LoadPakFiles("Data");
    EXPECT_TRUE(KUString::InitManager());
    EXPECT_EQ(Text("GAME_TITLE"), u"Brindel");
    EXPECT_EQ(Text("X"), u"y");  // a trailing odd byte is no unit
}

TEST_F(LocalTableTest, NoTablesAtAll)
{
    KTest::LogCapture log;
    EXPECT_TRUE(KUString::InitManager());
    EXPECT_EQ(LocalCount(), 0);
    EXPECT_EQ(log.Text(), "");
}

TEST_F(LocalTableTest, LookupStatusesAndMessages)
{
    WriteTable("t.txt", u"MM_QUIT\tx\tQuit\n");
    KUString::InitManager();
    struct Case { bool logging; const char* id; int status; const char* message; std::u16string text; };
    // GetLocal logs a missing id and sets kStatusNotFound; FindLocal returns empty text and leaves
    // success. An empty id is a bad argument for both. Ids are case-sensitive, so mm_quit does not
    // find MM_QUIT.
    const Case cases[] = {
        {true, "MM_QUIT", kStatusSuccess, "", u"Quit"},
        {true, "", kStatusBadArgument, "KUString::GetLocal(): empty local string id.", u""},
        {true, "MM_NONE", kStatusNotFound, "KUString::GetLocal(): local string with id = 'MM_NONE' isn't found.", u""},
        {true, "mm_quit", kStatusNotFound, "KUString::GetLocal(): local string with id = 'mm_quit' isn't found.", u""},
        {false, "MM_QUIT", kStatusSuccess, "", u"Quit"},
        {false, "", kStatusBadArgument, "KUString::FindLocal(): empty local string id.", u""},
        {false, "MM_NONE", kStatusSuccess, "", u""},
    };
    for (const Case& c : cases) {
        KTest::LogCapture log;
        // Keeps the status of the previous case from deciding this one.
        SetStatus(kStatusSuccess);
        KUString text = c.logging ? KUString::GetLocal(c.id) : KUString::FindLocal(c.id);
        EXPECT_EQ(std::u16string(text.Text()), c.text) << c.id;
        EXPECT_EQ(GetStatus(), c.status) << c.id;
        EXPECT_EQ(log.Text(), c.message) << c.id;
    }
}

TEST_F(LocalTableTest, LookedUpTextOutlivesAReload)
{
    WriteTable("t.txt", u"MM_QUIT\tx\tQuit\n");
    KUString::InitManager();
    KUString quit = KUString::GetLocal("MM_QUIT");
    // The KUString taken above must keep its text although the table entry behind it is gone.
    FreeAllLocals();
    EXPECT_EQ(std::u16string(quit.Text()), u"Quit");
    EXPECT_TRUE(KUString::FindLocal("MM_QUIT").IsEmpty());
}
