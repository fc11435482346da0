/*
 * Builds an XmlNode tree from a text buffer in one forward pass. The tokenizer hands out tokens
 * that point into the buffer, and a recursive-descent parser turns them into elements whose names
 * and values are copies, so the buffer may go once parsing ends. Each open tag reads its
 * attributes, then its children until the matching closing tag. Tokenizer and parser share one
 * cursor that never moves back, so the order of the reading calls decides what is seen.
 */
#include "engine/foundation/XmlDocument.h"

#include <cstring>
#include <memory>

#include "engine/foundation/KFile.h"

namespace Utility {

namespace {

// [SECTION] Tokenizer

enum TokenKind { kTokenEnd = 0, kTokenIdentifier = 1, kTokenNumber = 2, kTokenPunctuation = 3, kTokenString = 4 };

enum CharClass : unsigned char { kSkip, kLetter, kDigit, kPunct, kQuote };

// The table is filled at compile time. Control characters, spaces and bytes from 0x7F up are
// skipped between tokens, but inside a quoted string they are kept, since strings are not
// classified character by character.
struct CharClasses {
    CharClass table[256];
    constexpr CharClasses() : table()
    {
        for (int c = 0; c < 256; ++c) {
            if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_') table[c] = kLetter;
            else if (c >= '0' && c <= '9') table[c] = kDigit;
            else if (c == '"' || c == '\'') table[c] = kQuote;
            else if (c > ' ' && c < 0x7F) table[c] = kPunct;
            else table[c] = kSkip;
        }
    }
};

constexpr CharClasses kClasses;

// The cast keeps bytes above 0x7F from becoming negative indexes where char is signed.
inline CharClass ClassOf(char c) { return kClasses.table[static_cast<unsigned char>(c)]; }

// The text is not zero-terminated and belongs to the parsed buffer, so it must be used together
// with length.
struct Token {
    TokenKind kind = kTokenEnd;
    const char* text = nullptr;
    int length = 0;

    // The kind is tested first because an end token has a null text.
    bool Is(char c) const { return kind == kTokenPunctuation && *text == c; }
};

class XmlTokenizer {
public:
    XmlTokenizer(const char* text, const char* end) : cursor(text), end(end) {}

    Token Next()
    {
        Token token;
        while (cursor < end && ClassOf(*cursor) == kSkip) ++cursor;
        if (cursor >= end) return token;
        const char* start = cursor;
        switch (ClassOf(*cursor)) {
        case kLetter:
            ++cursor;
            while (cursor < end && (ClassOf(*cursor) == kLetter || ClassOf(*cursor) == kDigit)) ++cursor;
            token.kind = kTokenIdentifier;
            break;
        case kDigit:
            ++cursor;
            while (cursor < end && ClassOf(*cursor) == kDigit) ++cursor;
            token.kind = kTokenNumber;
            break;
        case kQuote: {
            // Looks for the same quote character that opened the string, so the other kind may
            // appear inside it.
            const void* close = memchr(start + 1, *start, size_t(end - start - 1));
            if (!close) {
                cursor = end;  // an open string runs off the end: no token
                return token;
            }
            cursor = static_cast<const char*>(close) + 1;
            token.kind = kTokenString;
            token.text = start + 1;
            // Both quotes are left out: for "ab" the cursor has moved 4 characters, which gives
            // length 2.
            token.length = static_cast<int>(cursor - start - 2);
            return token;
        }
        default:
            ++cursor;
            token.kind = kTokenPunctuation;
            break;
        }
        token.text = start;
        token.length = static_cast<int>(cursor - start);
        return token;
    }

    // Text between tags is not tokenized: a lone quote there is an apostrophe, not a string.
    void SkipText()
    {
        // Stops on the "<" itself, so the following Next() returns it as punctuation.
        const void* open = memchr(cursor, '<', size_t(end - cursor));
        cursor = open ? static_cast<const char*>(open) : end;
    }

    // Past a comment whose "<" was just read; a comment ends at its "-->", quotes or not.
    bool SkipComment()
    {
        if (end - cursor < 3 || memcmp(cursor, "!--", 3) != 0) return false;
        const char* close = nullptr;
        // The search begins after the opening "!--", so its dashes cannot also serve as the end:
        // "<!-->" is still open.
        for (const char* p = cursor + 3; p + 3 <= end; ++p) {
            if (memcmp(p, "-->", 3) == 0) { close = p + 3; break; }
        }
        // An unclosed comment uses up the text, so the next token is the end and the parse fails.
        cursor = close ? close : end;
        return true;
    }

private:
    const char* cursor;
    const char* end;
};

// [SECTION] Element parser

enum class Outcome { kElement, kClosed, kFailed };

class XmlParser {
public:
    XmlParser(const char* text, const char* end) : tokens(text, end) {}

    // One element of the parent (null: the document), or the parent's closing tag.
    Outcome ParseElement(XmlNodeImpl* parent, std::unique_ptr<XmlNodeImpl>& out, int depth)
    {
        for (;;) {
            tokens.SkipText();
            Token token = tokens.Next();
            if (token.kind == kTokenEnd) return Outcome::kFailed;
            // This must come before the next token is read, because a quote inside the comment
            // would otherwise start a string.
            if (tokens.SkipComment()) continue;
            Token head = tokens.Next();
            if (head.kind == kTokenIdentifier) return ParseOpenTag(head, out, depth);
            // A closing tag is reported as an outcome rather than an element; it ends the child
            // loop of the open element that made this call.
            if (head.Is('/')) return ParseCloseTag(parent);
            // Declarations and processing instructions: up to the next ">".
            while (head.kind != kTokenEnd && !head.Is('>')) head = tokens.Next();
        }
    }

private:
    Outcome ParseOpenTag(const Token& nameToken, std::unique_ptr<XmlNodeImpl>& out, int depth)
    {
        // The root has depth 0, so 256 nested levels are accepted and the 257th fails.
        if (depth >= kMaxXmlDepth) return Outcome::kFailed;
        // Until it is handed to out, the element is owned here, so a failing return also destroys
        // the attributes and children gathered so far.
        auto element = std::make_unique<XmlNodeImpl>(nameToken.text, nameToken.length);
        for (;;) {
            Token token = tokens.Next();
            if (token.kind == kTokenIdentifier) {
                if (!tokens.Next().Is('=')) return Outcome::kFailed;
                Token value = tokens.Next();
                if (value.kind != kTokenString) return Outcome::kFailed;
                // A repeated attribute name fails the whole parse instead of replacing the earlier
                // value.
                if (element->FindAttribute(token.text, token.length)) return Outcome::kFailed;
                element->AppendAttribute(new XmlAttribute(token.text, token.length, value.text, value.length));
            } else if (token.Is('/')) {
                // A self-closing tag is complete here and returns without looking for children.
                if (!tokens.Next().Is('>')) return Outcome::kFailed;
                out = std::move(element);
                return Outcome::kElement;
            } else if (token.Is('>')) {
                break;
            } else {
                return Outcome::kFailed;
            }
        }
        for (;;) {
            std::unique_ptr<XmlNodeImpl> child;
            // Passing this element as the parent lets the nested call check the closing tag
            // against its name.
            Outcome outcome = ParseElement(element.get(), child, depth + 1);
            if (outcome == Outcome::kFailed) return Outcome::kFailed;
            if (outcome == Outcome::kClosed) break;
            // Ownership moves from the local pointer to the parent element, which deletes its
            // children.
            element->AppendChild(child.release());
        }
        out = std::move(element);
        return Outcome::kElement;
    }

    Outcome ParseCloseTag(XmlNodeImpl* parent)
    {
        // At document level nothing is open, so a closing tag there is an error.
        if (!parent) return Outcome::kFailed;
        Token token = tokens.Next();
        if (token.Is('>')) return Outcome::kClosed;  // "</>" closes whatever is open
        if (token.kind != kTokenIdentifier) return Outcome::kFailed;
        // The token has no terminator, so the zero after the compared part proves equal lengths:
        // "</ab>" matches the first two letters of "abc" but fails on the "c".
        if (strncmp(parent->GetName(), token.text, size_t(token.length)) != 0 || parent->GetName()[token.length] != 0)
            return Outcome::kFailed;
        return tokens.Next().Is('>') ? Outcome::kClosed : Outcome::kFailed;
    }

    XmlTokenizer tokens;
};

}  // namespace

// Parsing stops after the first complete element, and text behind it is not examined. On entry
// root must be null or a tree that may be deleted.
bool XmlParse(const char* text, XmlNode*& root, int length)
{
    DeleteXmlDocument(root);
    root = nullptr;
    if (!text) return false;
    size_t size = length > 0 ? size_t(length) : strlen(text);
    XmlParser parser(text, text + size);
    std::unique_ptr<XmlNodeImpl> element;
    if (parser.ParseElement(nullptr, element, 0) != Outcome::kElement) return false;
    root = element.release();
    return true;
}

// A failure before the parse leaves an existing tree in root untouched; it is replaced only once
// the whole file has been read.
bool LoadXmlFile(const char* path, XmlNode*& root)
{
    KEngine::KFile file{KEngine::KString(path)};
    if (!file.OpenRead()) return false;
    int size = file.GetSize();
    if (size <= 0) return false;
    std::unique_ptr<char[]> buffer(new (std::nothrow) char[size_t(size)]);
    if (!buffer || file.Read(buffer.get(), size) != size) return false;
    file.Close();
    // The buffer has no terminator, so the parse relies on size, which is known to be positive
    // here.
    return XmlParse(buffer.get(), root, size);
}

void DeleteXmlDocument(XmlNode* root) { delete root; }

}  // namespace Utility
