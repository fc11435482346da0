/*
 * Checks the writer and the reader of the game file against bytes put together by hand.
 * ReferenceFile builds those bytes and SampleContents the same data as structures, so a change to
 * one needs the same change in the other. Composing the sample has to give the reference, and
 * parsing the reference has to give the sample. Further tests alter, cut or extend the bytes to
 * pin which input is clamped, which is refused as damage and what the writer leaves out. The last
 * one compares the reference with a file kept in the source tree.
 */
#include "game/player/GameFile.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "tests/support/TempDir.h"

using namespace KEngine;

namespace {

// [SECTION] A reference file built field by field at the layout's offsets

void Put32(std::string& out, uint32_t value)
{
    // The lowest byte goes first: 0x4b57a8b3 is written as b3 a8 57 4b, whatever the byte order of
    // the machine.
    for (int shift = 0; shift < 32; shift += 8) out += char(value >> shift);
}

void PutWide(std::string& out, std::u16string_view text)
{
    // The length counts 16-bit units and not bytes, and no terminator follows: "Ann" takes 4 + 6 =
    // 10 bytes.
    Put32(out, uint32_t(text.size()));
    for (char16_t unit : text) {
        out += char(unit & 0xff);
        out += char(unit >> 8);
    }
}

void Set32(uint8_t* at, uint32_t value)
{
    // Writing byte by byte keeps this valid at unaligned offsets such as 1 and 106. Four bytes
    // must be available at the target.
    for (int i = 0; i < 4; ++i) at[i] = uint8_t(value >> (8 * i));
}

// Makes one 126-byte record. It starts as zeros, so a fill function sets just the fields that
// differ, and it has to stay inside the block. The size is passed explicitly because the zeros
// would otherwise end the string.
std::string Block(const std::function<void(uint8_t*)>& fill)
{
    uint8_t block[126] = {};
    fill(block);
    return std::string(reinterpret_cast<char*>(block), sizeof block);
}

// Both tables: top row i named "T<i>" with 1000 + i, level 5 held by "S" (50) and "T" (51).
std::string ReferenceTables()
{
    std::string out;
    for (int table = 0; table < 2; ++table) {
        for (int row = 0; row < 10; ++row) {
            PutWide(out, std::u16string(u"T") + char16_t(u'0' + row));
            // The second table's scores are one higher, 1001 to 1010, so tables written or read in
            // the wrong order show up.
            Put32(out, 1000 + row + table);
        }
        for (int level = 0; level < 100; ++level) {
            // A level nobody holds still takes 16 bytes: two zero lengths and two zero numbers.
            PutWide(out, level == 5 ? u"S" : u"");
            Put32(out, level == 5 ? 50 : 0);
            PutWide(out, level == 5 ? u"T" : u"");
            // The time is stored as a negative number; -51 becomes cd ff ff ff.
            Put32(out, level == 5 ? uint32_t(-51) : 0);
        }
    }
    return out;
}

const std::u16string kLongName = [] {
    std::u16string name;
    for (int i = 0; i < 200; ++i) name += char16_t(u'a' + i % 26);
    // The last unit lies outside ASCII, so a conversion to single-byte text on the way would be
    // noticed.
    name[199] = u'\u00e9';
    return name;
}();

// The order is magic, profile count, the profiles and then both tables. A profile is a length byte
// with the internal name, the wide display name, and two records, classic before timeless.
std::string ReferenceFile()
{
    std::string out;
    Put32(out, 0x4b57a8b3);
    Put32(out, 2);
    out += char(7);
    out += "Player1";
    PutWide(out, u"Ann");
    out += Block([](uint8_t* b) {
        b[0] = 42;
        // The highest and the lowest bit are set, so a signed or shortened read would lose one of
        // them.
        Set32(b + 1, 0x80000001);
        b[5 + 0] = 1;
        // The 100 flags occupy offsets 5 to 104, directly before the current level at 105. Setting
        // the last ten makes a field shifted by one byte visible.
        for (int level = 90; level < 100; ++level) b[5 + level] = 1;
        b[105] = 41;
        Set32(b + 106, 123456);
        Set32(b + 110, 300);
        b[114] = 4;
        b[115 + 1] = 1;
        b[115 + 2] = 2;
        b[120 + 0] = 1;
        b[120 + 4] = 1;
        b[125] = 2;
    });
    out += Block([](uint8_t* b) {
        b[120] = 1;
        Set32(b + 106, uint32_t(-7));  // a negative total score stays as it is
    });
    out += char(5);
    out += "a\"b\\c";
    PutWide(out, kLongName);
    out += Block([](uint8_t* b) { b[0] = 100; });
    out += Block([](uint8_t* b) { b[125] = 1; });
    return out + ReferenceTables();
}

// The structure form of ReferenceFile, value for value. Fields not set here must have defaults
// that match the zero bytes of Block.
GameFileContents SampleContents()
{
    GameFileContents contents;
    contents.entries.resize(2);
    GameFileEntry& first = contents.entries[0];
    first.internalName = "Player1";
    first.displayName = KUString(u"Ann");
    GameRecord& classic = first.classic;
    classic.progressLevel = 42;
    classic.artifacts = 0x80000001;
    classic.levelFlags[0] = true;
    for (int level = 90; level < 100; ++level) classic.levelFlags[level] = true;
    classic.currentLevel = 41;
    classic.totalScore = 123456;
    classic.coins = 300;
    classic.runesOwned = 4;
    classic.runeLevels[1] = 1;
    classic.runeLevels[2] = 2;
    classic.bombsOwned[0] = classic.bombsOwned[4] = true;
    classic.manaLevel = 2;
    first.timeless.bombsOwned[0] = true;
    first.timeless.totalScore = -7;
    GameFileEntry& second = contents.entries[1];
    second.internalName = "a\"b\\c";
    second.displayName = KUString(kLongName.data(), uint32_t(kLongName.size()));
    second.classic.progressLevel = 100;
    second.timeless.manaLevel = 1;
    RecordsTable* tables[] = {&contents.classic, &contents.timeless};
    for (int table = 0; table < 2; ++table) {
        for (int row = 0; row < 10; ++row) {
            // The array ends in 0 because this constructor is given no length, unlike the one used
            // for kLongName.
            char16_t name[] = {u'T', char16_t(u'0' + row), 0};
            tables[table]->topNames[row] = KUString(name);
            tables[table]->topScores[row] = 1000 + row + table;
        }
        tables[table]->levelScoreHolders[5] = KUString(u"S");
        tables[table]->levelBestScores[5] = 50;
        tables[table]->levelTimeHolders[5] = KUString(u"T");
        tables[table]->levelBestTimes[5] = -51;
    }
    return contents;
}

std::string Compose(const GameFileContents& contents)
{
    std::vector<uint8_t> bytes = ComposeGameFile(contents);
    return std::string(bytes.begin(), bytes.end());
}

bool Parse(const std::string& bytes, GameFileContents& contents)
{
    // The size is passed along, so the parser can tell where the bytes end; the truncation test
    // depends on this.
    return ParseGameFile(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), contents);
}

void ExpectSameTables(const RecordsTable& a, const RecordsTable& b)
{
    for (int row = 0; row < RecordsTable::kTopRowCount; ++row) {
        EXPECT_TRUE(a.topNames[row] == b.topNames[row]);
        EXPECT_EQ(a.topScores[row], b.topScores[row]);
    }
    // Levels without a holder are compared as well, so a stray name or score in them fails.
    for (int level = 0; level < RecordsTable::kLevelCount; ++level) {
        EXPECT_TRUE(a.levelScoreHolders[level] == b.levelScoreHolders[level]);
        EXPECT_EQ(a.levelBestScores[level], b.levelBestScores[level]);
        EXPECT_TRUE(a.levelTimeHolders[level] == b.levelTimeHolders[level]);
        EXPECT_EQ(a.levelBestTimes[level], b.levelBestTimes[level]);
    }
}

}  // namespace

// [SECTION] The layout

TEST(GameFile, ComposedBytesEqualTheReferenceLayout)
{
    EXPECT_EQ(Compose(SampleContents()), ReferenceFile());
}

TEST(GameFile, ReadsBackEveryField)
{
    const GameFileContents sample = SampleContents();
    GameFileContents read;
    ASSERT_TRUE(Parse(ReferenceFile(), read));
    ASSERT_EQ(read.entries.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(read.entries[i].internalName, sample.entries[i].internalName);
        EXPECT_TRUE(read.entries[i].displayName == sample.entries[i].displayName);
        EXPECT_TRUE(read.entries[i].classic == sample.entries[i].classic) << i;
        EXPECT_TRUE(read.entries[i].timeless == sample.entries[i].timeless) << i;
    }
    // The length is in units, so the accented last letter counts as one.
    EXPECT_EQ(read.entries[1].displayName.Length(), 200u);
    for (int level = 90; level < 100; ++level) EXPECT_TRUE(read.entries[0].classic.levelFlags[level]);
    ExpectSameTables(read.classic, sample.classic);
    ExpectSameTables(read.timeless, sample.timeless);
}

TEST(GameFile, OneByteFieldsHoldTheLowByteAndReadBackClampedIntoTheirRange)
{
    struct Case {
        const char* what;
        size_t offset;
        uint8_t byte;
        std::function<int32_t(const GameRecord&)> field;
        int32_t read;
    };
    // Numbers above their range come back as its upper end, for example 255 as progress level 100
    // and 200 as current level 99, while flags treat a nonzero byte as true. The coins case sets
    // the top byte of 300, which makes the 32-bit value negative, and that reads as 0.
    const Case cases[] = {
        {"progress level", 0, 255, [](const GameRecord& r) { return r.progressLevel; }, 100},
        {"progress level in range", 0, 100, [](const GameRecord& r) { return r.progressLevel; }, 100},
        {"level flag", 5 + 97, 2, [](const GameRecord& r) { return int32_t(r.levelFlags[97]); }, 1},
        {"current level", 105, 200, [](const GameRecord& r) { return r.currentLevel; }, 99},
        {"runes owned", 114, 9, [](const GameRecord& r) { return r.runesOwned; }, 5},
        {"rune level", 115 + 3, 7, [](const GameRecord& r) { return r.runeLevels[3]; }, 2},
        {"bomb", 120 + 2, 0x80, [](const GameRecord& r) { return int32_t(r.bombsOwned[2]); }, 1},
        {"mana level", 125, 3, [](const GameRecord& r) { return r.manaLevel; }, 2},
        {"coins below zero", 110 + 3, 0x80, [](const GameRecord& r) { return r.coins; }, 0},
    };
    std::string reference = ReferenceFile();
    // Skips the 8-byte header, the length byte, the 7 letters of "Player1", the 4-byte length and
    // the 3 units of "Ann", which puts the first classic record at offset 26.
    const size_t classicBlock = 8 + 1 + 7 + 4 + 2 * 3;
    for (const Case& c : cases) {
        std::string bytes = reference;
        bytes[classicBlock + c.offset] = char(c.byte);
        GameFileContents read;
        ASSERT_TRUE(Parse(bytes, read)) << c.what;
        EXPECT_EQ(c.field(read.entries[0].classic), c.read) << c.what;
    }

    // Values too large for their byte are written as its low byte.
    GameFileContents contents = SampleContents();
    // The writer does not clamp: 300 is stored as 44, and -1 below as 255.
    contents.entries[0].classic.progressLevel = 300;
    contents.entries[0].classic.runeLevels[0] = -1;
    std::string bytes = Compose(contents);
    EXPECT_EQ(uint8_t(bytes[classicBlock + 0]), 300 & 0xff);
    EXPECT_EQ(uint8_t(bytes[classicBlock + 115]), 0xff);
}

// [SECTION] Damage and bounds

TEST(GameFile, EveryTruncationAndABadMagicAreDamage)
{
    const std::string reference = ReferenceFile();
    GameFileContents read;
    // The reference is 4388 bytes long, and each shorter length from 0 up has to be refused,
    // including cuts that fall exactly between two fields.
    for (size_t length = 0; length < reference.size(); ++length)
        EXPECT_FALSE(Parse(reference.substr(0, length), read)) << length;
    std::string badMagic = reference;
    // Flips one bit in the last magic byte, 0x4b to 0x4a, and leaves the rest of the file whole.
    badMagic[3] ^= 0x01;
    EXPECT_FALSE(Parse(badMagic, read));
    // Bytes past the tables are not part of the layout and do no harm.
    EXPECT_TRUE(Parse(reference + "extra", read));
}

TEST(GameFile, CountsAndLengthsOverTheirBoundAreDamage)
{
    const std::string reference = ReferenceFile();
    const std::string tables = ReferenceTables();
    // The smallest profile is 1 + 4 + 2 * 126 = 257 bytes, so there is room here for 1100 of them
    // and for empty tables. The file with 1001 profiles is therefore not too short, and the bound
    // on the count alone has to refuse it.
    const std::string padding(1100 * 257 + 5000, '\0');
    // An entry with an empty internal name whose display name has the given length.
    auto entryWithName = [](uint32_t units) {
        std::string entry(1, '\0');
        PutWide(entry, std::u16string(units, u'x'));
        return entry + std::string(2 * 126, '\0');
    };
    auto file = [](uint32_t count, const std::string& body) {
        std::string out;
        Put32(out, 0x4b57a8b3);
        Put32(out, count);
        return out + body;
    };
    struct Case { const char* what; std::string bytes; bool whole; };
    const Case cases[] = {
        {"1001 profiles", file(1001, padding), false},
        {"more profiles than the bytes hold", file(3, reference.substr(8)), false},
        {"a count that would exhaust memory", file(0xffffffff, padding), false},
        {"a display name of 1025 units", file(1, entryWithName(1025) + tables), false},
        {"a display name of 1024 units", file(1, entryWithName(1024) + tables), true},
        {"a top name of 1025 units", file(0, [&] {
             // Overwrites the length of the first top name with 1025, which is 01 04 00 00. The
             // length 4 is given because the text contains zeros, and the padding supplies enough
             // bytes that the name is not refused for being cut off.
             std::string body = tables;
             return body.replace(0, 4, "\x01\x04\0\0", 4) + padding;
         }()), false},
        {"no profiles", file(0, tables), true},
    };
    for (const Case& c : cases) {
        GameFileContents read;
        EXPECT_EQ(Parse(c.bytes, read), c.whole) << c.what;
    }
}

TEST(GameFile, ComposingKeepsTheFileReadable)
{
    // A name the length byte cannot hold is left out; a display name past the bound is cut; no
    // more profiles than a reader accepts are written.
    GameFileContents contents = SampleContents();
    // One byte can count to 255, so this profile cannot be written and the second one becomes the
    // first in the file read back.
    contents.entries[0].internalName = std::string(300, 'n');
    std::u16string huge(1500, u'y');
    contents.entries[1].displayName = KUString(huge.data(), uint32_t(huge.size()));
    // Names in the tables have the same bound of 1024 units as display names.
    contents.classic.topNames[0] = contents.entries[1].displayName;
    GameFileContents read;
    ASSERT_TRUE(Parse(Compose(contents), read));
    ASSERT_EQ(read.entries.size(), 1u);
    EXPECT_EQ(read.entries[0].internalName, "a\"b\\c");
    EXPECT_EQ(read.entries[0].displayName.Length(), 1024u);
    EXPECT_EQ(read.classic.topNames[0].Length(), 1024u);

    contents.entries.resize(1001);
    // The names have to be replaced: entry 0 still has its 300 letters and would be left out,
    // which would give 1000 profiles even without a limit on the count.
    for (GameFileEntry& entry : contents.entries) entry.internalName = "p";
    ASSERT_TRUE(Parse(Compose(contents), read));
    // The same contents object is parsed into twice, so this also shows that old entries are
    // replaced and not added to.
    EXPECT_EQ(read.entries.size(), 1000u);
}

TEST(GameFile, FuzzSeedIsTheReferenceFile)
{
    // fuzz_gamebin starts from this file; it must stay a whole file as the layout evolves.
    const std::string seed = std::string(KARVEX_SOURCE_DIR) + "/fuzz/corpus/gamebin/reference.bin";
    // The stored file does not follow ReferenceFile by itself; after a change to the reference it
    // has to be written anew or this test fails.
    const std::string bytes = KTest::TempDir::Read(seed);
    EXPECT_EQ(bytes, ReferenceFile());
}
