// KLexer: program-text tokens (identifiers, numbers, strings, operators) from a KStream.
//
// Attach copies the rest of the stream into the lexer's buffer. The stream's position is kept in
// step with the cursor, so a reader may read the stream directly between tokens and the lexer
// continues behind what it read.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/foundation/KString.h"

namespace KEngine {

class KStream;

class KLexer {
public:
    enum TokenKind { kTokenEnd = 0, kTokenIdentifier = 1, kTokenNumber = 2, kTokenString = 3, kTokenOperator = 4 };
    // Longer tokens are cut to this many bytes (the rest of the token is still consumed).
    static constexpr int kMaxTokenLength = 4095;

    KLexer() = default;
    virtual ~KLexer();
    KLexer(const KLexer&) = delete;
    KLexer& operator=(const KLexer&) = delete;

    // All false when not attached.
    virtual bool IsAtBlank();
    virtual bool IsAtLineEnd();
    virtual bool IsAtEnd();

    // Copies the stream from its position to its end. Status 2 and false when the buffer cannot
    // be allocated.
    bool Attach(KStream* stream);
    void Detach();
    bool IsAttached() const { return attached; }

    // The next token; kTokenEnd at the end of the text and for an unterminated string.
    TokenKind ReadToken(KString& out);
    // False with status 5 when the text ends.
    bool SkipBlanks();
    bool SkipComments();

    int GetLine() const { return line; }

    // Where the cursor stands, line count included, for a reader that looks ahead and comes back.
    struct Mark {
        int offset = 0;
        int line = 1;
    };
    Mark GetMark();
    void Rewind(const Mark& mark);

protected:
    // Blanks are the bytes up to 0x20 read as signed, so every byte from 0x80 up is one too;
    // the zero byte is the end of the text.
    static bool IsBlank(char c) { return c != 0 && static_cast<signed char>(c) <= ' '; }
    // The cursor follows a reader that moved the stream, clamped to the buffer.
    void FollowStream();
    void KeepStreamInStep();
    const char* Cursor() const { return cursor; }

private:
    void CountLines(const char* from, const char* to);
    // Past blanks and comments, the stream left where it was; false at the end of the text.
    bool SkipToToken();

    bool attached = false;
    KStream* stream = nullptr;
    int start = 0;
    int length = 0;
    std::unique_ptr<char[]> buffer;
    const char* cursor = nullptr;
    int line = 1;
};

// A string token as ReadToken reads it back: in double quotes, each quote inside doubled. The
// opening quote goes through the text writer (it may indent the line); the rest is written as
// raw bytes, so no length limit, line-end or indent rewriting touches the text.
void WriteQuotedString(KStream& stream, const char* text, uint32_t length);
inline void WriteQuotedString(KStream& stream, const KString& text)
{
    WriteQuotedString(stream, text.CStr(), text.Length());
}

// The lexer of the object-text readers: comments count as blank for its end and blank tests.
class KCommentLexer final : public KLexer {
public:
    bool IsAtBlank() override;
    bool IsAtEnd() override;

    void SetName(const KString& newName) { name = newName; }
    const KString& GetName() const { return name; }

private:
    KString name;
};

}  // namespace KEngine
