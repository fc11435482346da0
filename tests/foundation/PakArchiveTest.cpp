/*
 * Checks pak archives from mounting to reading, and the kpak tool that writes them. Tests build
 * archives in memory, damage some of them, write them to a temporary working folder and mount
 * them. They then compare the log, the sorted directory and the entry contents. The directory is
 * shared by the whole process, so the fixture unmounts at the end, and a test that mounts in a
 * loop unmounts after each case. Tool tests run kpak through the shell and compare its output and
 * exit code.
 */
#include "engine/foundation/PakArchive.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/foundation/KDiskStream.h"
#include "engine/foundation/KFile.h"
#include "engine/foundation/PakCrc.h"
#include "tests/support/LogCapture.h"
#include "tests/support/PakFixture.h"
#include "tests/support/TempDir.h"
#include "tests/support/WorkingFolder.h"

using namespace KEngine;
using KTest::MakePak;
using KTest::PakField;
using KTest::SetPakField;

namespace {

class PakArchiveTest : public ::testing::Test {
protected:
    PakArchiveTest() : here(dir.Path()) {}
    ~PakArchiveTest() override { UnloadPakFiles(); }

    // Names come in directory order, which is sorted by name with upper case before lower case,
    // not in the order stored.
    std::vector<std::string> MountedNames() const
    {
        std::vector<std::string> names;
        for (const PakEntry& entry : GetPakDirectory()) names.emplace_back(entry.fullName.CStr());
        return names;
    }

    // The entry's whole contents through a pak stream, or "<none>".
    static std::string ReadEntry(const char* path)
    {
        std::unique_ptr<KPakStream> stream(OpenPakStream(path));
        if (!stream) return "<none>";
        std::string bytes;
        char chunk[7];
        for (int got; (got = stream->Read(chunk, sizeof chunk)) > 0;) bytes.append(chunk, size_t(got));
        return bytes;
    }

    // Must stay declared before here, which is built from its path.
    KTest::TempDir dir;
    KTest::WorkingFolder here;
};

// The data starts at byte 12, right behind the header: alpha at 12, bravo at 17 and charlie at 22.
// These 5 + 5 + 7 = 17 bytes end at 29. The damage cases below rely on these positions.
const std::vector<KTools::PakFile> kThreeFiles = {{"a.txt", "alpha"}, {"Maps\\b.mp", "bravo"}, {"c.txt", "charlie"}};

// Offset of entry i's directory record in an archive of kThreeFiles.
size_t EntryRecord(const std::string& archive, int i)
{
    // The header field at 4 holds the directory's offset. Each record is a fixed part followed by
    // its name, so the walk adds both lengths, and it is right only for the names in kThreeFiles.
    size_t at = PakField(archive, 4);
    for (int k = 0; k < i; ++k) at += kPakEntryHeaderSize + kThreeFiles[size_t(k)].name.size();
    return at;
}

// Returns standard output only; commands redirect the error stream themselves when a test needs
// it. If the pipe cannot be opened, status is left as it was, which is why callers start it at -1.
std::string RunShell(const std::string& command, int& status)
{
    std::string output;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return output;
    char chunk[256];
    // The output is read to its end before pclose waits for the command, which could otherwise
    // block on a full pipe.
    for (size_t got; (got = fread(chunk, 1, sizeof chunk, pipe)) > 0;) output.append(chunk, got);
    status = WEXITSTATUS(pclose(pipe));
    return output;
}

}  // namespace

TEST_F(PakArchiveTest, MountLogsEveryArchive)
{
    std::string bad = MakePak({{"x.txt", "x"}});
    // The header field at 8 must equal the file's real size; one too many is enough to refuse the
    // archive.
    SetPakField(bad, 8, uint32_t(bad.size() + 1));
    dir.Write("Data/a.pak", MakePak(kThreeFiles));
    dir.Write("Data/b.PAK", bad);
    dir.Write("Data/c.txt", "not a pak");
    KTest::LogCapture log;
    LoadPakFiles("Data");
    EXPECT_EQ(log.Text(),
              "\n---- Initializing file system ----\n\n"
              "  Data\\a.pak - 3 files\n"
              "  Data\\b.PAK - corrupted\n"
              "LoadPakFiles: \n1 data files loaded.\n\n");
    // 'M' sorts before 'a', so the Maps entry comes first. The names carry the folder the archive
    // was mounted from.
    EXPECT_EQ(MountedNames(), (std::vector<std::string>{"Data\\Maps\\b.mp", "Data\\a.txt", "Data\\c.txt"}));

    KTest::LogCapture missing;
    // The first argument is the prefix put before entry names, the second the archive to open.
    EXPECT_FALSE(MountPakFile("Data\\", "Data\\gone.pak"));
    EXPECT_EQ(missing.Text(), "  Data\\gone.pak - can not open\n");
}

TEST_F(PakArchiveTest, NoArchiveInTheFolder)
{
    KTest::LogCapture log;
    LoadPakFiles("Data");
    EXPECT_EQ(log.Text(), "\n---- Initializing file system ----\n\nLoadPakFiles: No data files were found.\n\n");
    EXPECT_TRUE(GetPakDirectory().IsEmpty());
}

TEST_F(PakArchiveTest, DamagedArchivesKeepWhatChecksOut)
{
    struct Case {
        const char* what;
        std::function<void(std::string&)> damage;
        std::vector<std::string> mounted;  // empty: refused as corrupted
    };
    // Cutting the file also breaks its size field, which would refuse the archive outright.
    // Correcting the field lets the mount get as far as the damaged directory.
    auto fixSize = [](std::string& a) { SetPakField(a, 8, uint32_t(a.size())); };
    // Header fields are the entry count at 0, the directory offset at 4 and the file size at 8. In
    // a record, the data size is at 0, its offset at 4, the check value at 8 and the name length
    // at 14. Header damage refuses the whole archive, except for a wrong count; a bad entry is
    // dropped alone, and a broken record ends the directory but keeps the entries before it.
    const Case cases[] = {
        {"intact", [](std::string&) {}, {"a.txt", "Maps\\b.mp", "c.txt"}},
        {"one entry's data changed", [](std::string& a) { a[12 + 5] ^= 1; }, {"a.txt", "c.txt"}},
        {"stored check value changed", [](std::string& a) { SetPakField(a, EntryRecord(a, 2) + 8, 0); },
         {"a.txt", "Maps\\b.mp"}},
        {"file size field too small", [](std::string& a) { SetPakField(a, 8, uint32_t(a.size() - 1)); }, {}},
        {"file cut short", [](std::string& a) { a.pop_back(); }, {}},
        {"header cut short", [](std::string& a) { a.resize(11); }, {}},
        {"empty file", [](std::string& a) { a.clear(); }, {}},
        {"directory past the end", [](std::string& a) { SetPakField(a, 4, uint32_t(a.size() + 1)); }, {}},
        {"directory offset negative as int", [](std::string& a) { SetPakField(a, 4, 0xFFFFFFF0u); }, {}},
        {"last name cut short",
         [&](std::string& a) { a.resize(a.size() - 2); fixSize(a); }, {"a.txt", "Maps\\b.mp"}},
        {"last record cut short",
         [&](std::string& a) { a.resize(EntryRecord(a, 2) + 10); fixSize(a); }, {"a.txt", "Maps\\b.mp"}},
        {"name length 0 ends the directory",
         [](std::string& a) { a[EntryRecord(a, 1) + 14] = 0; a[EntryRecord(a, 1) + 15] = 0; }, {"a.txt"}},
        {"more entries counted than stored", [](std::string& a) { SetPakField(a, 0, 1000000); },
         {"a.txt", "Maps\\b.mp", "c.txt"}},
        {"fewer entries counted than stored", [](std::string& a) { SetPakField(a, 0, 1); }, {"a.txt"}},
        {"entry past the end", [](std::string& a) { SetPakField(a, EntryRecord(a, 0) + 4, uint32_t(a.size())); },
         {"Maps\\b.mp", "c.txt"}},
        {"entry size past the end", [](std::string& a) { SetPakField(a, EntryRecord(a, 1), uint32_t(a.size())); },
         {"a.txt", "c.txt"}},
        {"entry wrapping around 4 GiB",
         [](std::string& a) {
             // Offset plus size is 0xFFFFFFF0 + 0x20, which wraps to 0x10 in 32 bits and would
             // seem to lie inside the file.
             SetPakField(a, EntryRecord(a, 0) + 4, 0xFFFFFFF0u);
             SetPakField(a, EntryRecord(a, 0), 0x20u);
         },
         {"Maps\\b.mp", "c.txt"}},
        {"every entry bad", [](std::string& a) { for (int i = 12; i < 12 + 17; ++i) a[size_t(i)] ^= 0x55; }, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string archive = MakePak(kThreeFiles);
        c.damage(archive);
        dir.Write("one.pak", archive);
        KTest::LogCapture log;
        // Mounting succeeds if at least one entry checks out. With an empty prefix the entries
        // keep their bare names.
        EXPECT_EQ(MountPakFile("", "one.pak"), !c.mounted.empty());
        EXPECT_EQ(log.Text(), c.mounted.empty() ? std::string("  one.pak - corrupted\n")
                                                : "  one.pak - " + std::to_string(c.mounted.size()) + " files\n");
        EXPECT_EQ(MountedNames(), c.mounted);
        for (const std::string& name : c.mounted) EXPECT_NE(ReadEntry(name.c_str()), "<none>");
        // The next case rewrites one.pak and expects a directory that holds only its own entries.
        UnloadPakFiles();
    }
}

TEST_F(PakArchiveTest, ChangedEntryFallsBackToNothingButALooseFileStillOpens)
{
    std::string archive = MakePak(kThreeFiles);
    archive[12] ^= 1;  // first byte of "alpha"
    dir.Write("Data/x.pak", archive);
    LoadPakFiles("Data");
    // The entry failed its check at mount and never entered the directory, while its neighbours
    // stay readable.
    EXPECT_EQ(ReadEntry("Data\\a.txt"), "<none>");
    EXPECT_EQ(ReadEntry("Data\\c.txt"), "charlie");
    // With no entry of that name mounted, KFile opens the file on disk; 11 is the length of "loose
    // alpha", not of the packed "alpha".
    dir.Write("Data/a.txt", "loose alpha");
    KFile file{KString("Data\\a.txt")};
    ASSERT_TRUE(file.OpenRead());
    EXPECT_EQ(file.GetSize(), 11);
}

TEST_F(PakArchiveTest, LookupsIgnoreCaseAndSeparatorKind)
{
    dir.Write("Data/x.pak", MakePak({{"Maps\\x.mp", "map"}}));
    LoadPakFiles("Data");
    for (const char* path : {"Data\\Maps\\x.mp", "data\\maps\\X.MP", "DATA/MAPS/x.mp"})
        EXPECT_EQ(ReadEntry(path), "map") << path;
    // Only case and separators are forgiven: a trailing blank, a missing extension or a missing
    // folder prefix finds nothing.
    for (const char* path : {"", "Data\\Maps\\x.mp ", "Data\\Maps\\x", "Maps\\x.mp"})
        EXPECT_EQ(ReadEntry(path), "<none>") << path;
}

TEST_F(PakArchiveTest, SameNameInTwoArchivesFindsTheFirstMounted)
{
    dir.Write("Data/a.pak", MakePak({{"same.txt", "first"}, {"Z.txt", "z"}}));
    dir.Write("Data/b.pak", MakePak({{"SAME.txt", "second"}, {"same.txt", "third"}}));
    LoadPakFiles("Data");
    EXPECT_EQ(MountedNames(), (std::vector<std::string>{"Data\\SAME.txt", "Data\\Z.txt", "Data\\same.txt",
                                                        "Data\\same.txt"}));
    EXPECT_EQ(ReadEntry("Data\\same.txt"), "second");  // the sort is case-sensitive: SAME comes first
    // Names that are exactly equal keep their mount order, a.pak (0) before b.pak (1).
    EXPECT_EQ(GetPakDirectory()[2].pakIndex, 0);
    EXPECT_EQ(GetPakDirectory()[3].pakIndex, 1);
}

TEST_F(PakArchiveTest, PakStreamIsAWindowOnItsEntry)
{
    dir.Write("Data/x.pak", MakePak({{"a", "0123456789"}, {"b", "abcdef"}, {"empty", ""}}));
    LoadPakFiles("Data");
    std::unique_ptr<KPakStream> a(OpenPakStream("Data\\a"));
    std::unique_ptr<KPakStream> b(OpenPakStream("Data\\b"));
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->GetSize(), 10);
    char bytes[16] = {};
    // Interleaved reads on one archive each seek to their own place.
    EXPECT_EQ(a->Read(bytes, 4), 4);
    EXPECT_EQ(b->Read(bytes + 4, 2), 2);
    // Asks for 100 bytes but gets the 6 left in this entry, and must not run on into b's data.
    EXPECT_EQ(a->Read(bytes + 6, 100), 6);
    EXPECT_EQ(std::string(bytes, 12), std::string("0123ab456789"));
    EXPECT_TRUE(a->IsEof());
    // At the end Read gives -1, not 0. Write gives -1 too, even though the position would allow no
    // more anyway.
    EXPECT_EQ(a->Read(bytes, 1), -1);
    EXPECT_EQ(a->Write("x", 1), -1);
    struct Case { int to; int lands; };
    // Targets are clamped to the range 0 to 10, the entry's size, and Seek returns where it
    // landed.
    for (Case c : {Case{-5, 0}, Case{3, 3}, Case{10, 10}, Case{11, 10}, Case{INT32_MAX, 10}}) {
        EXPECT_EQ(a->Seek(c.to), c.lands) << c.to;
        EXPECT_EQ(a->Tell(), c.lands);
    }
    // Four bytes of b are still unread, so these failures come from the null buffer and the zero
    // length, not from the end of the entry.
    EXPECT_EQ(b->Read(nullptr, 1), -1);
    EXPECT_EQ(b->Read(bytes, 0), -1);

    std::unique_ptr<KPakStream> empty(OpenPakStream("Data\\empty"));
    ASSERT_TRUE(empty);
    // An empty entry opens like any other but is at its end from the start.
    EXPECT_TRUE(empty->IsEof());
    EXPECT_EQ(empty->Read(bytes, 1), -1);
}

TEST_F(PakArchiveTest, OpenEntryOutlivesTheUnmount)
{
    dir.Write("Data/x.pak", MakePak({{"a", "still here"}}));
    LoadPakFiles("Data");
    KFile file{KString("Data\\a")};
    ASSERT_TRUE(file.OpenRead());
    // The open file must keep reading from the archive after the directory is cleared; only new
    // lookups fail.
    UnloadPakFiles();
    EXPECT_TRUE(GetPakDirectory().IsEmpty());
    char bytes[16] = {};
    // Asks for 15 bytes and gets all 10; the zeroed rest of the buffer ends the string compared
    // below.
    EXPECT_EQ(file.Read(bytes, 15), 10);
    EXPECT_STREQ(bytes, "still here");
    EXPECT_FALSE(KFile(KString("Data\\a")).OpenRead());
}

TEST_F(PakArchiveTest, EntryLargerThanTheCheckBufferMounts)
{
    // Larger than one chunk, so the check value has to be carried over from one buffer to the
    // next.
    std::string big(size_t(kPakCrcChunkSize) + 4099, 0);
    // i * 31 repeats every 256 bytes; adding i >> 13 shifts the pattern every 8192 bytes, so that
    // distant blocks differ.
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 31 + (i >> 13));
    dir.Write("Data/x.pak", MakePak({{"small", "s"}, {"big.bin", big}}));
    LoadPakFiles("Data");
    EXPECT_EQ(ReadEntry("Data\\big.bin"), big);

    std::unique_ptr<KDiskStream> archive(OpenDiskStream(KDiskStream::kRead, "Data/x.pak"));
    ASSERT_TRUE(archive);
    archive->Seek(5);
    // The big entry starts at 13: 12 bytes of header plus the single byte of "small".
    EXPECT_EQ(ComputeStreamCrc(*archive, 13, uint32_t(big.size())), ComputePakCrc(big.data(), big.size()));
    // Computing the check value must put the stream back where the caller had it.
    EXPECT_EQ(archive->Tell(), 5);
}

TEST_F(PakArchiveTest, KpakToolWritesListsAndFinds)
{
    const std::string kpak = std::string(KARVEX_BIN_DIR) + "/kpak";
    dir.Write("src/Maps/Level1.mp", "level one");
    dir.Write("src/a.txt", "abc");
    dir.Write("src/Gfx/Ui/x.tga", std::string(70000, 't'));
    int status = -1;
    RunShell(kpak + " create out.pak src", status);
    ASSERT_EQ(status, 0);

    std::string listed = RunShell(kpak + " list out.pak 2>list.err", status);
    EXPECT_EQ(status, 0);
    // Each line is size and name, with backslashes for the folders, in the directory's
    // case-sensitive order.
    EXPECT_EQ(listed, "70000 Gfx\\Ui\\x.tga\n9 Maps\\Level1.mp\n3 a.txt\n");
    // The mount message goes to the error stream, so the listing on standard output can be
    // compared exactly.
    EXPECT_EQ(KTest::TempDir::Read(dir.File("list.err")), "  out.pak - 3 files\n");

    // The tool looks names up as the engine does, ignoring case and separator kind.
    EXPECT_EQ(RunShell(kpak + " cat out.pak maps/LEVEL1.MP", status), "level one");
    EXPECT_EQ(status, 0);
    EXPECT_EQ(RunShell(kpak + " cat out.pak 'GFX\\ui\\X.tga'", status), std::string(70000, 't'));
    RunShell(kpak + " cat out.pak Maps/Level2.mp 2>/dev/null", status);
    EXPECT_EQ(status, 1);

    // The engine mounts what the tool wrote.
    std::string archive = KTest::TempDir::Read(dir.File("out.pak"));
    dir.Write("Data/out.pak", archive);
    LoadPakFiles("Data");
    EXPECT_EQ(ReadEntry("data\\a.txt"), "abc");

    // One byte short no longer matches the size field, so the tool must refuse the archive and
    // exit with 1.
    archive.resize(archive.size() - 1);
    dir.Write("bad.pak", archive);
    RunShell(kpak + " list bad.pak 2>bad.err", status);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(KTest::TempDir::Read(dir.File("bad.err")), "  bad.pak - corrupted\n");
}

TEST_F(PakArchiveTest, TwoHundredThousandEmptyEntriesMount)
{
    // Growing the directory one step of 32 at a time copied it whole per step: this archive
    // took minutes to mount. The mount reserves what the directory's bytes can hold up front.
    std::vector<KTools::PakFile> files;
    // Starting at 1000000 gives every name seven digits, so name order is also number order.
    for (int i = 0; i < 200000; ++i) files.push_back({std::to_string(1000000 + i), ""});
    dir.Write("Data/many.pak", MakePak(files));
    ASSERT_TRUE(MountPakFile("Data\\", "Data\\many.pak"));
    EXPECT_EQ(GetPakDirectory().Count(), 200000);
    // The reservation made during the mount must leave the usual growth step at 32.
    EXPECT_EQ(GetPakDirectory().GrowBy(), 32);
}

TEST_F(PakArchiveTest, KpakCreateRefusesWhatWouldMakeAWrongArchive)
{
    const std::string kpak = std::string(KARVEX_BIN_DIR) + "/kpak";
    struct Case { const char* what; std::function<void()> make; const char* error; };
    // a/b and a\b would both be stored as a\b, and names that differ only in case would hide each
    // other, because lookups ignore case.
    const Case cases[] = {
        {"empty folder", [&] { std::filesystem::create_directories(dir.File("src/sub")); }, "no files under"},
        {"name with a backslash", [&] { dir.Write("src/a/b", "1"); dir.Write("src/a\\b", "2"); }, "separator"},
        {"names that differ in case", [&] { dir.Write("src/Maps/x.mp", "1"); dir.Write("src/maps/X.mp", "2"); },
         "letter case"},
        {"name with a newline", [&] { dir.Write("src/two\nlines", "1"); }, "two\\x0Alines"},
    };
    for (const Case& c : cases) {
        // Leftovers of the previous case would change what is packed, or pass for an archive
        // written by this one.
        std::filesystem::remove_all(dir.File("src"));
        std::filesystem::remove(dir.File("out.pak"));
        c.make();
        int status = -1;
        RunShell(kpak + " create out.pak src 2>err.txt", status);
        EXPECT_EQ(status, 1) << c.what;
        std::string error = KTest::TempDir::Read(dir.File("err.txt"));
        EXPECT_EQ(error.rfind("Error: ", 0), 0u) << c.what << ": " << error;
        EXPECT_NE(error.find(c.error), std::string::npos) << c.what << ": " << error;
        // The only line feed is the final one, so the message stays one line even when a file name
        // contains a line feed.
        EXPECT_EQ(error.find('\n'), error.size() - 1) << c.what << ": " << error;
        // A refused create must not leave an archive behind.
        EXPECT_FALSE(std::filesystem::exists(dir.File("out.pak"))) << c.what;
    }

    // A name that holds a newline, from some other writer, still lists as one line.
    dir.Write("odd.pak", MakePak({{"two\nlines", "x"}}));
    int status = -1;
    EXPECT_EQ(RunShell(kpak + " list odd.pak 2>/dev/null", status), "1 two\\x0Alines\n");
}

TEST_F(PakArchiveTest, KpakCreateSkipsLinksOutOfTheFolderAndReportsUnreadableFolders)
{
    const std::string kpak = std::string(KARVEX_BIN_DIR) + "/kpak";
    dir.Write("secret.txt", "outside");
    dir.Write("src/in.txt", "inside");
    // This link leads out of src, so it is skipped with a warning. The relative one below stays
    // inside and is stored as a file with the 6 bytes of its target.
    std::filesystem::create_symlink(dir.File("secret.txt"), dir.File("src/leak.txt"));
    std::filesystem::create_symlink("in.txt", dir.File("src/again.txt"));
    int status = -1;
    RunShell(kpak + " create out.pak src 2>err.txt", status);
    EXPECT_EQ(status, 0);
    std::string warning = KTest::TempDir::Read(dir.File("err.txt"));
    EXPECT_EQ(warning.rfind("Warning: skipped '", 0), 0u) << warning;
    EXPECT_NE(warning.find("leak.txt"), std::string::npos) << warning;
    EXPECT_EQ(RunShell(kpak + " list out.pak 2>/dev/null", status), "6 again.txt\n6 in.txt\n");

    // A folder the walk cannot enter: an error, not an uncaught exception. Root reads every
    // folder, so the tool then runs as nobody.
    std::filesystem::create_directories(dir.File("src/locked/deeper"));
    dir.Write("src/locked/deeper/x.txt", "x");
    // The other user needs access to the temporary folder itself, so that src/locked is the only
    // obstacle.
    std::filesystem::permissions(dir.Path(), std::filesystem::perms::all);
    std::filesystem::permissions(dir.File("src/locked"), std::filesystem::perms::none);
    std::string asUser = geteuid() == 0 ? "setpriv --reuid=65534 --regid=65534 --clear-groups " : "";
    // The shell's exit status is that of echo, so the tool's own code is printed into the output
    // and checked there.
    std::string output = RunShell(asUser + kpak + " create /dev/null src 2>&1; echo \" exit $?\"", status);
    // Restored at once, so that the folder can be entered and removed again afterwards.
    std::filesystem::permissions(dir.File("src/locked"), std::filesystem::perms::owner_all);
    EXPECT_EQ(output.rfind("Error: cannot read '", 0), 0u) << output;
    EXPECT_NE(output.find("locked"), std::string::npos) << output;
    EXPECT_NE(output.find(" exit 1\n"), std::string::npos) << output;
}
