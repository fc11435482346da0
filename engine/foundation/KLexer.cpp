/*
 * Cuts program text into tokens from a zero-terminated copy of the stream, so the scanning loops
 * stop at the zero byte without testing a length. Two positions are kept, the cursor in the copy
 * and the position of the stream. ReadToken first takes over the stream's position, skips blanks
 * and comments, cuts one token and then moves the stream behind it. Line feeds are counted as the
 * cursor passes them. The quoted-string writer at the end produces the form that the string branch
 * of ReadToken undoes.
 */
#include "engine/foundation/KLexer.h"

#include <cstring>
#include <new>

#include "engine/foundation/KStream.h"
#include "engine/foundation/Status.h"

namespace KEngine {

namespace {

// Tried in order; the first whole match wins.
struct Operator {
    const char* text;
    size_t length;
};
// A longer operator has to stand before its own prefix: with ">>" ahead of ">>=", the text ">>="
// would split into ">>" and "=". Operators not listed come out one character at a time, so "&&" is
// two tokens.
constexpr Operator kOperators[] = {
    {">>=", 3}, {"<<=", 3}, {">>", 2}, {"<<", 2}, {"..", 2}, {"<=", 2}, {">=", 2},
    {"==", 2},  {"!=", 2},  {"*=", 2}, {"/=", 2}, {"%=", 2}, {"+=", 2}, {"-=", 2},
};

bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsIdentifierChar(char c) { return IsLetter(c) || IsDigit(c) || c == '_'; }

// Collects token bytes up to the cap; what does not fit is dropped.
class TokenText {
public:
    void Append(const char* from, const char* to)
    {
        // Room never goes below zero because used grows by the clipped count, so once the cap is
        // reached later pieces add nothing.
        int room = KLexer::kMaxTokenLength - used;
        int count = static_cast<int>(to - from);
        if (count > room) count = room;
        memcpy(bytes + used, from, size_t(count));
        used += count;
    }
    // Into the caller's string, whose block is reused when it is its own.
    void AssignTo(KString& out) const { out.Assign(bytes, uint32_t(used)); }

private:
    char bytes[KLexer::kMaxTokenLength + 1];
    int used = 0;
};

// Past the comment at p ("//" or "/*"); null when the text ends inside it.
// A line comment ends at its line feed, which is left for the blank skipping to count.
const char* SkipComment(const char* p)
{
    if (p[1] == '/') return strchr(p, '\n');
    const char* end = strstr(p + 2, "*/");
    return end ? end + 2 : nullptr;
}

bool IsCommentStart(const char* p) { return p[0] == '/' && (p[1] == '/' || p[1] == '*'); }

}  // namespace

KLexer::~KLexer()
{
    Detach();
}

void KLexer::Detach()
{
    buffer.reset();
    attached = false;
    stream = nullptr;
    cursor = nullptr;
    length = 0;
    SetStatus(kStatusSuccess);
}

bool KLexer::Attach(KStream* source)
{
    // Detaching first means a failed attach leaves the lexer detached rather than on its former
    // text.
    Detach();
    if (!source) {
        SetStatus(kStatusFailure);
        return false;
    }
    stream = source;
    start = source->Tell();
    int size = source->GetSize();
    // A stream that stands past its end leaves nothing to read.
    int remaining = size > start ? size - start : 0;
    // The extra byte holds the terminator that the scanning depends on.
    buffer.reset(new (std::nothrow) char[size_t(remaining) + 1]());
    if (!buffer) {
        stream = nullptr;
        SetStatus(kStatusNoObject);
        return false;
    }
    int got = remaining ? source->Read(buffer.get(), remaining) : 0;
    length = got > 0 ? got : 0;
    // The stream may deliver fewer bytes than it announced, so the text ends where the read did.
    buffer[length] = 0;
    // Reading moved the stream to its end; it goes back to match a cursor at offset 0.
    source->Seek(start);
    line = 1;
    cursor = buffer.get();
    attached = true;
    SetStatus(kStatusSuccess);
    return true;
}

void KLexer::FollowStream()
{
    // With start 100 and length 50, a stream at 120 puts the cursor at offset 20, and one at 400
    // puts it at 50, on the terminator.
    int64_t offset = int64_t(stream->Tell()) - start;
    if (offset < 0) offset = 0;
    if (offset > length) offset = length;
    cursor = buffer.get() + offset;
}

void KLexer::KeepStreamInStep() { stream->Seek(start + static_cast<int>(cursor - buffer.get())); }

void KLexer::CountLines(const char* from, const char* to)
{
    for (const char* p = from; p < to; ++p)
        if (*p == '\n') ++line;
}

// [SECTION] Blanks and comments

bool KLexer::SkipBlanks()
{
    if (!attached) return false;
    while (IsBlank(*cursor)) {
        if (*cursor == '\n') ++line;
        ++cursor;
    }
    KeepStreamInStep();
    bool more = *cursor != 0;
    SetStatus(more ? kStatusSuccess : kStatusEndOfText);
    return more;
}

bool KLexer::SkipToToken()
{
    for (;;) {
        while (IsBlank(*cursor)) {
            if (*cursor == '\n') ++line;
            ++cursor;
        }
        if (*cursor == 0) return false;
        if (!IsCommentStart(cursor)) return true;
        const char* after = SkipComment(cursor);
        if (!after) {
            // An unterminated block comment, or a line comment without a line feed, uses up the
            // rest of the text.
            cursor += strlen(cursor);
            return false;
        }
        // A line comment adds nothing here, since its line feed lies outside the range and is
        // counted by the blank loop on the next round.
        CountLines(cursor, after);
        cursor = after;
    }
}

bool KLexer::SkipComments()
{
    if (!attached) return false;
    bool more = SkipToToken();
    KeepStreamInStep();
    SetStatus(more ? kStatusSuccess : kStatusEndOfText);
    return more;
}

// [SECTION] Tokens

KLexer::TokenKind KLexer::ReadToken(KString& out)
{
    // Cleared up front, so every kTokenEnd return leaves an empty string behind.
    out.Assign(nullptr, 0);
    if (!attached) return kTokenEnd;
    FollowStream();
    // The stream is put in step once, after the token.
    if (!SkipToToken()) {
        KeepStreamInStep();
        SetStatus(kStatusEndOfText);
        return kTokenEnd;
    }
    SetStatus(kStatusSuccess);

    TokenText text;
    TokenKind kind;
    const char* p = cursor;
    // The pieces gather in one TokenText, so the length cap applies to the joined string: "ab"
    // "cd" gives abcd.
    if (*p == '"') {
        // Adjacent strings, also across lines and comments, are one string; inside one, a
        // doubled quote stands for one quote.
        do {
            const char* from = p + 1;
            const char* close;
            for (;;) {
                close = strchr(from, '"');
                if (!close) {
                    cursor = p + strlen(p);
                    KeepStreamInStep();
                    SetStatus(kStatusEndOfText);
                    return kTokenEnd;
                }
                if (close[1] != '"') break;
                // The run is taken with its first quote and the second is stepped over, so "a""b"
                // yields a"b.
                text.Append(from, close + 1);
                from = close + 2;
            }
            text.Append(from, close);
            CountLines(p, close);
            cursor = close + 1;
            // Looking for another string moves the cursor past the blanks and comments behind this
            // one. When the text ends there, the status says so although the string itself is
            // still returned.
            SetStatus(SkipToToken() ? kStatusSuccess : kStatusEndOfText);
            p = cursor;
        } while (*p == '"');
        text.AssignTo(out);
        KeepStreamInStep();
        return kTokenString;
    }
    if (IsLetter(*p) || *p == '_') {
        while (IsIdentifierChar(*p)) ++p;
        kind = kTokenIdentifier;
    } else if (IsDigit(*p) || (*p == '.' && IsDigit(p[1]))) {
        // Any letters and digits after the prefix belong to the token, so 0x1Fu is one token and
        // checking the digits is left to the caller.
        if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
            p += 2;
            while (IsLetter(*p) || IsDigit(*p)) ++p;
        } else {
            while (IsDigit(*p)) ++p;
            if (*p == '.') {
                ++p;
                while (IsDigit(*p)) ++p;
            }
            // An exponent may carry a minus sign, which keeps 1.5e-3 in one token.
            if (*p == 'e' || *p == 'E') {
                ++p;
                if (*p == '-') ++p;
                while (IsDigit(*p)) ++p;
            }
        }
        kind = kTokenNumber;
    } else {
        size_t matched = 1;
        for (const Operator& op : kOperators) {
            // Comparing two characters first spares most strncmp calls; p[1] is readable because
            // p[0] is not the terminator.
            if (p[0] == op.text[0] && p[1] == op.text[1] && strncmp(p, op.text, op.length) == 0) {
                matched = op.length;
                break;
            }
        }
        p += matched;
        kind = kTokenOperator;
    }
    text.Append(cursor, p);
    cursor = p;
    text.AssignTo(out);
    KeepStreamInStep();
    return kind;
}

KLexer::Mark KLexer::GetMark()
{
    if (!attached) return Mark{};
    // Bytes a reader took directly from the stream are included in the mark.
    FollowStream();
    return Mark{static_cast<int>(cursor - buffer.get()), line};
}

void KLexer::Rewind(const Mark& mark)
{
    // The offset counts from the start of the current copy, so a mark is meaningful only until the
    // next Attach.
    if (!attached || mark.offset < 0 || mark.offset > length) return;
    cursor = buffer.get() + mark.offset;
    line = mark.line;
    // Without this the next ReadToken would follow the stream and undo the rewind.
    KeepStreamInStep();
}

// [SECTION] Tests of what follows

bool KLexer::IsAtBlank() { return attached && IsBlank(*cursor); }

bool KLexer::IsAtLineEnd()
{
    if (!attached) return false;
    FollowStream();
    // Only a line feed counts, so blanks that run into the end of the text give false.
    for (const char* p = cursor; IsBlank(*p); ++p)
        if (*p == '\n') return true;
    return false;
}

bool KLexer::IsAtEnd()
{
    if (!attached) return false;
    FollowStream();
    const char* p = cursor;
    while (IsBlank(*p)) ++p;
    return *p == 0;
}

bool KCommentLexer::IsAtBlank()
{
    if (!IsAttached()) return false;
    const char* p = Cursor();
    // Bytes from 0x80 up are not blank in this test, unlike in IsBlank, while 0x7F is.
    return (*p != 0 && static_cast<unsigned char>(*p) <= ' ') || *p == 0x7F || IsCommentStart(p);
}

bool KCommentLexer::IsAtEnd()
{
    if (!IsAttached()) return false;
    FollowStream();
    const char* p = Cursor();
    // Blanks and comments can alternate, so both are skipped in turn; p is a local copy and the
    // cursor stays put.
    for (;;) {
        while (IsBlank(*p)) ++p;
        if (!IsCommentStart(p)) return *p == 0;
        p = SkipComment(p);
        if (!p) return true;  // an unterminated block comment runs to the end
    }
}

}  // namespace KEngine

namespace KEngine {

void WriteQuotedString(KStream& stream, const char* text, uint32_t length)
{
    stream.WriteText("\"", 1);
    uint32_t runStart = 0;
    for (uint32_t i = 0; i < length; ++i) {
        if (text[i] != '"') continue;
        // Each run goes out with the quote that ends it, followed by a second quote: a"b is
        // written as "a""b".
        stream.Write(text + runStart, int(i + 1 - runStart));
        stream.Write("\"", 1);
        runStart = i + 1;
    }
    stream.Write(text + runStart, int(length - runStart));
    stream.Write("\"", 1);
}

}  // namespace KEngine
