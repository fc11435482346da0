/*
 * Feeds short texts to a KLexer and checks the tokens, status, line numbers and stream positions
 * that come back. Most cases go through a TextStream and are compared as "kind:text" strings,
 * where 1 stands for a name, 2 for a number, 3 for a quoted string and 4 for other marks. The
 * tests that depend on state between calls read one token at a time, since the lexer and its
 * stream move forward together. A lexer works on the stream it was given by address, so the stream
 * has to outlive it.
 */
#include "engine/foundation/KLexer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/foundation/KFile.h"
#include "engine/foundation/KMemoryStream.h"
#include "engine/foundation/Status.h"
#include "tests/support/TempDir.h"

using namespace KEngine;

namespace {

// A memory stream holding text, read from its start.
struct TextStream {
    explicit TextStream(const std::string& text)
    {
        // Passing the size keeps a zero byte inside the text, which the "a\0b" case needs.
        stream.Write(text.data(), int(text.size()));
        // Writing leaves the position behind the text, and a lexer starts where the stream stands,
        // so without this step it would find nothing to read.
        stream.Seek(0);
    }
    KMemoryStream stream;
};

// Every token as "kind:text" up to the end.
std::vector<std::string> Tokens(KLexer& lexer, TextStream& source)
{
    // An ASSERT cannot be used here, because it returns without a value and this function has a
    // result.
    EXPECT_TRUE(lexer.Attach(&source.stream));
    std::vector<std::string> tokens;
    KString token;
    // The end token stops the loop before it is stored, so a text without tokens gives an empty
    // list.
    for (int kind; (kind = lexer.ReadToken(token)) != KLexer::kTokenEnd;)
        tokens.push_back(std::to_string(kind) + ":" + token.CStr());
    return tokens;
}

// For cases that need nothing from the lexer afterwards. The source is declared first and
// therefore destroyed after the lexer that points to it.
std::vector<std::string> Tokens(const std::string& text)
{
    TextStream source(text);
    KLexer lexer;
    return Tokens(lexer, source);
}

using Strings = std::vector<std::string>;

}  // namespace

TEST(KLexer, TokensOfEachKind)
{
    struct Case { std::string text; Strings tokens; };
    // The longest mark wins, so ">>=" is one token, while "->" comes out as two. A number takes a
    // minus sign after its e but not a plus: "1.5e-3" is one token, "1.5e+3" is three. The byte E9
    // gives no token yet ends the name before it. Strings with only blanks or comments between
    // them are joined into one.
    const Case cases[] = {
        {"a>>=b", {"1:a", "4:>>=", "1:b"}},
        {"a->b", {"1:a", "4:-", "4:>", "1:b"}},
        {"<<= << <= < .. . == != *= /= %= += -= =", {"4:<<=", "4:<<", "4:<=", "4:<", "4:..", "4:.", "4:==", "4:!=",
                                                    "4:*=", "4:/=", "4:%=", "4:+=", "4:-=", "4:="}},
        {"1.5e-3", {"2:1.5e-3"}},
        {"1.5e+3", {"2:1.5e", "4:+", "2:3"}},
        {".5 5. 42 0x1Fz 0Xg 3E7", {"2:.5", "2:5.", "2:42", "2:0x1Fz", "2:0Xg", "2:3E7"}},
        {"_x1 y_2 Z", {"1:_x1", "1:y_2", "1:Z"}},
        {"a\xE9" "b", {"1:a", "1:b"}},
        {"\"ab\"\n// note\n/* block */ \"cd\" x", {"3:abcd", "1:x"}},
        {"\"with // and /* inside\"", {"3:with // and /* inside"}},
        {"\"\"", {"3:"}},
        // A doubled quote inside a string is one quote; backslashes stay as they are.
        {"\"a\"\"b\" x \"\"\"\"", {"3:a\"b", "1:x", "3:\""}},
        {"\"ab\"\"cd\" x \"ab\" /*c*/ \"cd\"", {"3:ab\"cd", "1:x", "3:abcd"}},
        {"\"Data\\Gfx\\\" x", {"3:Data\\Gfx\\", "1:x"}},
        {"a // comment\nb /* c\nd */ c", {"1:a", "1:b", "1:c"}},
        {"#@", {"4:#", "4:@"}},
    };
    for (const Case& c : cases) EXPECT_EQ(Tokens(c.text), c.tokens) << c.text;
}

TEST(KLexer, EndOfTextGivesStatusFive)
{
    struct Case { std::string text; Strings tokens; };
    // An unclosed string, an unclosed comment and a zero byte all end the text just as running out
    // of bytes does; what was opened gives no token.
    const Case cases[] = {
        {"", {}},
        {"   \n\t ", {}},
        {"a \"open", {"1:a"}},
        {"a /* open", {"1:a"}},
        {"a // last line", {"1:a"}},
        {std::string("a\0b", 3), {"1:a"}},
    };
    for (const Case& c : cases) {
        TextStream source(c.text);
        KLexer lexer;
        EXPECT_EQ(Tokens(lexer, source), c.tokens) << c.text;
        EXPECT_EQ(GetStatus(), kStatusEndOfText) << c.text;
        // The token starts out filled, so that the check below proves ReadToken empties it at the
        // end.
        KString token("x");
        EXPECT_EQ(lexer.ReadToken(token), KLexer::kTokenEnd);
        EXPECT_TRUE(token.IsEmpty());
    }
    KLexer lexer;
    TextStream source(" x ");
    lexer.Attach(&source.stream);
    EXPECT_TRUE(lexer.SkipBlanks());
    // The loop above leaves the end status set, so success here shows that it was replaced.
    EXPECT_EQ(GetStatus(), kStatusSuccess);
}

TEST(KLexer, LongTokensAreCut)
{
    std::string longName(5000, 'n');
    // Two strings that the lexer joins to 6000 characters, so the cut falls inside the second one:
    // 3000 of s, then t up to the limit.
    std::string longString = "\"" + std::string(3000, 's') + "\" \"" + std::string(3000, 't') + "\"";
    Strings tokens = Tokens(longName + " " + longString + " end");
    // Exactly three tokens means the surplus of a cut token is consumed and does not come back as
    // a token of its own.
    ASSERT_EQ(tokens.size(), 3u);
    EXPECT_EQ(tokens[0], "1:" + std::string(KLexer::kMaxTokenLength, 'n'));
    EXPECT_EQ(tokens[1], "3:" + std::string(3000, 's') + std::string(KLexer::kMaxTokenLength - 3000, 't'));
    EXPECT_EQ(tokens[2], "1:end");
}

TEST(KLexer, CountsLines)
{
    TextStream source("a\nb /* one\ntwo */ c\n\"x\ny\" d");
    KLexer lexer;
    lexer.Attach(&source.stream);
    KString token;
    std::vector<int> lines;
    while (lexer.ReadToken(token) != KLexer::kTokenEnd) lines.push_back(lexer.GetLine());
    EXPECT_EQ(lines, (std::vector<int>{1, 2, 3, 5, 5}));
}

TEST(KLexer, StreamStaysInStepWithTheCursor)
{
    TextStream source("head:name 1234 tail");
    source.stream.Seek(5);  // the lexer starts where the stream stands
    KLexer lexer;
    ASSERT_TRUE(lexer.Attach(&source.stream));
    EXPECT_EQ(source.stream.Tell(), 5);
    KString token;
    EXPECT_EQ(lexer.ReadToken(token), KLexer::kTokenIdentifier);
    EXPECT_STREQ(token.CStr(), "name");
    // "name" fills positions 5 to 8, so the stream stands at 9, on the blank.
    EXPECT_EQ(source.stream.Tell(), 9);
    // A reader takes bytes directly; the lexer continues behind them.
    char raw[4];
    // Takes " 12" from positions 9 to 11, which leaves "34" for the lexer.
    ASSERT_EQ(source.stream.Read(raw, 3), 3);
    EXPECT_EQ(lexer.ReadToken(token), KLexer::kTokenNumber);
    EXPECT_STREQ(token.CStr(), "34");
    // A stream moved before the lexer's start or past its end leaves the cursor clamped.
    source.stream.Seek(0);
    EXPECT_EQ(lexer.ReadToken(token), KLexer::kTokenIdentifier);
    EXPECT_STREQ(token.CStr(), "name");
    source.stream.Seek(source.stream.GetSize());
    EXPECT_TRUE(lexer.IsAtEnd());
}

TEST(KLexer, AttachPastTheEndOfAFile)
{
    KTest::TempDir dir;
    dir.Write("short.txt", "abc");
    // A real file is needed here, because it accepts a seek past its end, while KMemoryStream
    // refuses one.
    KFile file{KString(dir.File("short.txt").c_str())};
    ASSERT_TRUE(file.OpenRead());
    ASSERT_TRUE(file.Seek(100));
    KLexer lexer;
    ASSERT_TRUE(lexer.Attach(&file));
    KString token;
    EXPECT_EQ(lexer.ReadToken(token), KLexer::kTokenEnd);
    EXPECT_TRUE(lexer.IsAtEnd());
}

TEST(KLexer, EndLineEndAndBlankTests)
{
    // commentAtEnd is the answer of KCommentLexer, which passes over comments as well as blanks.
    // atLineEnd needs an actual line break before the next visible character, so the empty text
    // gives false.
    struct Case { std::string text; bool atEnd; bool commentAtEnd; bool atLineEnd; };
    const Case cases[] = {
        {"", true, true, false},
        {"  \n ", true, true, true},
        {" x", false, false, false},
        {" x\n", false, false, false},
        {" \t\n x", false, false, true},
        {" // note", false, true, false},
        {" /* open", false, true, false},
        {" /* c */ x", false, false, false},
        {" /* c */ // d\n /**/", false, true, false},
    };
    for (const Case& c : cases) {
        // Each lexer gets its own stream, since lexer and stream share one position.
        TextStream plain(c.text), commented(c.text);
        KLexer lexer;
        KCommentLexer commentLexer;
        lexer.Attach(&plain.stream);
        commentLexer.Attach(&commented.stream);
        EXPECT_EQ(lexer.IsAtEnd(), c.atEnd) << c.text;
        EXPECT_EQ(commentLexer.IsAtEnd(), c.commentAtEnd) << c.text;
        // Asked after IsAtEnd on the same lexer, so this also shows that IsAtEnd does not use up
        // the line break.
        EXPECT_EQ(lexer.IsAtLineEnd(), c.atLineEnd) << c.text;
    }

    TextStream source("x /*c*/");
    KCommentLexer commentLexer;
    commentLexer.Attach(&source.stream);
    EXPECT_FALSE(commentLexer.IsAtBlank());
    KString token;
    commentLexer.ReadToken(token);
    EXPECT_TRUE(commentLexer.IsAtBlank());

    // Without a stream each question is answered false, even IsAtEnd, while ReadToken still
    // reports the end so that reading loops stop.
    KLexer detached;
    EXPECT_FALSE(detached.IsAtEnd());
    EXPECT_FALSE(detached.IsAtBlank());
    EXPECT_FALSE(detached.IsAtLineEnd());
    EXPECT_FALSE(detached.SkipComments());
    EXPECT_EQ(detached.ReadToken(token), KLexer::kTokenEnd);
}
