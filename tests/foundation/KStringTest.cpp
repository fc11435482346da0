/*
 * Checks a string whose copies share one counted block until one of them changes. SharesBlockWith,
 * RefCount and Capacity make that sharing visible, so the tests can tell a shared block from a
 * copied one even when the text is equal. Empty text has two forms, a null handle with capacity 0
 * and a block of length 0, and both have to behave alike. A block also caches its hash, which each
 * change must clear.
 */
#include "engine/foundation/KString.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using KEngine::KString;

TEST(KString, HashesOfThePartExamples)
{
    struct Case { const char* text; uint32_t hash; };
    // Each step multiplies the hash so far by 65 and adds the next part, modulo 2^32. "abc" gives
    // (97 * 65 + 98) * 65 + 99 = 416294. "abcdefg" starts with 1684234849 for its first four bytes
    // and then adds e, f and g in the same way.
    const Case cases[] = {
        {"", 0}, {"abc", 416294u}, {"abcdefg", 3672766547u},
        {"abcd", 1684234849u},  // one whole little-endian group, no tail
        {"\xE9", 0xFFFFFFE9u},  // tail bytes are sign-extended
    };
    for (const Case& c : cases) EXPECT_EQ(KString(c.text).Hash(), c.hash) << c.text;
}

TEST(KString, EmptyTextIsTheNullHandle)
{
    EXPECT_EQ(KString("").Capacity(), 0u);
    EXPECT_EQ(KString(static_cast<const char*>(nullptr)).Capacity(), 0u);
    KString s("x");
    s.AllocBuffer(0);
    EXPECT_EQ(s.Capacity(), 0u);
}

TEST(KString, CopiesShareUntilOneChanges)
{
    KString a("name");
    KString b(a);
    EXPECT_TRUE(a.SharesBlockWith(b));
    EXPECT_EQ(a.RefCount(), 2);

    // The block is shared at this point, so b has to move to its own before writing, or a would
    // change too.
    b.Append("s");
    EXPECT_FALSE(a.SharesBlockWith(b));
    EXPECT_STREQ(a.CStr(), "name");
    EXPECT_STREQ(b.CStr(), "names");
    EXPECT_EQ(a.RefCount(), 1);

    KString c = a;
    c.Detach();
    EXPECT_FALSE(a.SharesBlockWith(c));
    EXPECT_STREQ(c.CStr(), "name");
    // Detach copies into a block of exactly the text's size.
    EXPECT_EQ(c.Capacity(), 4u);

    KString d = a;
    d.Assign("other");
    EXPECT_STREQ(a.CStr(), "name");
    EXPECT_STREQ(d.CStr(), "other");
}

TEST(KString, AssigningEmptyTextNullsASharedBlockAndEmptiesAUniqueOne)
{
    KString shared("abc");
    KString other(shared);
    // The block cannot be emptied in place while other still reads it, so this handle lets go of
    // it and becomes null.
    shared.Assign("");
    EXPECT_EQ(shared.Capacity(), 0u);
    EXPECT_STREQ(other.CStr(), "abc");
    EXPECT_EQ(other.RefCount(), 1);

    KString unique("abc");
    // Fills the hash cache, so that a value left over from "abc" would show up below.
    unique.Hash();
    unique.Assign("");
    // A block with one owner is kept for reuse: the capacity stays 3 while the length drops to 0.
    EXPECT_EQ(unique.Capacity(), 3u);
    EXPECT_EQ(unique.Length(), 0u);
    EXPECT_EQ(unique.Hash(), 0u);

    for (const KString* s : {&shared, &unique}) {
        EXPECT_TRUE(s->Equals(""));
        EXPECT_TRUE(s->Equals(static_cast<const char*>(nullptr)));
        EXPECT_TRUE(s->Equals(KString()));
        EXPECT_EQ(s->Compare(KString()), 0);
        EXPECT_STREQ(s->CStr(), "");
    }

    KString fromNull("abc");
    KString keep(fromNull);
    fromNull = KString();
    EXPECT_EQ(fromNull.Capacity(), 0u);
    EXPECT_STREQ(keep.CStr(), "abc");
}

TEST(KString, AppendsItselfAndPiecesOfItself)
{
    KString s("ab");
    // Source and target are the same block, so the old bytes must stay readable until they have
    // been copied.
    s.Append(s);
    EXPECT_STREQ(s.CStr(), "abab");

    // The argument points into the string's own text: "bab" from index 1 is added to "abab".
    s.Append(s.CStr() + 1);
    EXPECT_STREQ(s.CStr(), "ababbab");

    KString shared("xyz");
    KString copy(shared);
    // Here the piece lies in a block that copy still holds, so the append has to split off first
    // and leave "xyz" untouched.
    shared.Append(shared.CStr() + 2);
    EXPECT_STREQ(shared.CStr(), "xyzz");
    EXPECT_STREQ(copy.CStr(), "xyz");

    KString big("0123456789");
    std::string expected = "0123456789";
    for (int i = 0; i < 6; ++i) {  // grows past its capacity every time
        big.Append(big);
        expected += expected;
    }
    EXPECT_EQ(std::string(big.CStr()), expected);
    EXPECT_EQ(big.Length(), expected.size());

    KString empty;
    // Appending to nothing takes over the other block instead of copying it.
    empty.Append(shared);
    EXPECT_TRUE(empty.SharesBlockWith(shared));
}

TEST(KString, ConcatSharesWhenOneSideIsEmpty)
{
    const KString abc("abc");
    const KString empty;
    // An empty string that still owns a block, to cover the second form of empty beside the null
    // handle.
    KString emptyBlock("x");
    emptyBlock.Assign("");

    EXPECT_TRUE(empty.Concat(abc).SharesBlockWith(abc));
    EXPECT_TRUE(emptyBlock.Concat(abc).SharesBlockWith(abc));
    EXPECT_TRUE(abc.Concat(empty).SharesBlockWith(abc));
    EXPECT_TRUE(abc.Concat("").SharesBlockWith(abc));
    EXPECT_TRUE(abc.ConcatFront("").SharesBlockWith(abc));
    EXPECT_TRUE(("" + abc).SharesBlockWith(abc));

    struct Case { KString result; const char* text; };
    const Case cases[] = {
        {abc + abc, "abcabc"}, {abc + "de", "abcde"}, {"de" + abc, "deabc"},
        {empty + "de", "de"}, {empty.ConcatFront("de"), "de"},
    };
    for (const Case& c : cases) {
        EXPECT_STREQ(c.result.CStr(), c.text);
        EXPECT_FALSE(c.result.SharesBlockWith(abc)) << c.text;
        // A new block is made exactly as large as the joined text.
        EXPECT_EQ(c.result.Capacity(), strlen(c.text)) << c.text;
    }
    EXPECT_STREQ(abc.CStr(), "abc");
}

TEST(KString, CompareOrdersUnsignedBytes)
{
    KString emptyBlock("x");
    emptyBlock.Assign("");
    struct Case { KString a; KString b; int result; };
    // A string that is the beginning of another comes first. The byte E9 counts as 233 and sorts
    // behind z, which is 122; as a signed char it would be negative and sort before it.
    const Case cases[] = {
        {"abc", "abd", -1}, {"b", "abc", 1}, {"abc", "abc", 0},
        {"ab", "abc", -1}, {"abc", "ab", 1},
        {emptyBlock, KString(), 0}, {KString(), "a", -1}, {"a", emptyBlock, 1},
        {"\xE9", "z", 1}, {"z", "\xE9", -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.a.Compare(c.b), c.result) << c.a.CStr() << " ? " << c.b.CStr();
        int text = c.a.Compare(c.b.CStr());
        // For plain text only the sign of the result is relied on, so it is reduced to -1, 0 or 1;
        // 5 would become 1 - 0 = 1.
        EXPECT_EQ((text > 0) - (text < 0), c.result) << c.a.CStr() << " ? " << c.b.CStr();
    }
    KString same("q");
    EXPECT_EQ(same.Compare(same), 0);
}

TEST(KString, EqualsChecksTheBytesBehindEqualHashes)
{
    // One more in the first group and 65 less in the second give the same hash.
    KString a("abcdefgh"), b("bbcd$fgh");
    // The checks below prove something only if the hashes really are equal, so the test stops here
    // otherwise.
    ASSERT_EQ(a.Hash(), b.Hash());
    EXPECT_FALSE(a.Equals(b));
    EXPECT_TRUE(a.Differs(b));

    KString c("abcdefgh");
    EXPECT_FALSE(a.SharesBlockWith(c));
    EXPECT_TRUE(a.Equals(c));
    EXPECT_FALSE(KString("abcd").Equals(KString("abce")));
    EXPECT_FALSE(KString("abc").Equals(KString("abcd")));
}

TEST(KString, ChangesClearTheCachedHash)
{
    KString s("abc");
    ASSERT_EQ(s.Hash(), 416294u);
    s.Append("defg");
    EXPECT_EQ(s.Hash(), 3672766547u);

    s.Assign("abc");
    EXPECT_EQ(s.Hash(), 416294u);

    KString shared(s);
    // Needed before writing through Data, which would otherwise change the block that shared reads
    // as well.
    s.Detach();
    s.Data()[0] = 'x';
    EXPECT_EQ(s.Hash(), KString::HashBytes("xbc", 3));
    EXPECT_EQ(shared.Hash(), 416294u);

    s.Resize(2);
    EXPECT_EQ(s.Hash(), KString::HashBytes("xb", 2));
    s.Format("%s", "abcdefg");
    EXPECT_EQ(s.Hash(), 3672766547u);
}

TEST(KString, FormatCutsAtTheSharedBuffer)
{
    std::string longText(6000, 'x');
    KString s;
    s.Format("%s%s", longText.c_str(), "tail");
    // One place of the buffer goes to the ending zero. The x characters alone fill the rest, so
    // nothing of "tail" appears.
    EXPECT_EQ(s.Length(), uint32_t(KString::kFormatBufferSize - 1));
    EXPECT_EQ(std::string(s.CStr()), longText.substr(0, KString::kFormatBufferSize - 1));

    s.Format("%d-%s", 42, "x");
    EXPECT_STREQ(s.CStr(), "42-x");
    EXPECT_STREQ(KString::Formatted("%03d", 7).CStr(), "007");
}

TEST(KString, DirectoryAndExtensionOfPaths)
{
    struct Case { const char* path; const char* directory; const char* extension; };
    // Either slash separates, and the last one decides. The extension is what follows the last
    // dot, so "a.b.tga" gives "tga" and "name." gives nothing.
    const Case cases[] = {
        {"Data\\Maps\\x.mp", "Data\\Maps", "mp"},
        {"x.mp", "", "mp"},
        {"a.b.tga", "", "tga"},
        {"Data\\Maps", "Data", ""},
        {"Data/Maps/x", "Data/Maps", ""},
        {"Data\\Maps/x", "Data\\Maps", ""},
        {"\\root", "", ""},
        {"name.", "", ""},
        {"", "", ""},
    };
    for (const Case& c : cases) {
        // Both functions are found through their KString argument, since the test imports only
        // that name from KEngine.
        EXPECT_STREQ(GetDirectory(KString(c.path)).CStr(), c.directory) << c.path;
        EXPECT_STREQ(GetExtension(KString(c.path)).CStr(), c.extension) << c.path;
    }
}
