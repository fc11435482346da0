/*
 * Implements a counted, copy-on-write byte string whose handle points at the text, with the
 * bookkeeping in a header just before it. Copying a handle raises a count. A writer obtains a
 * block held by one handle, with its cached hash cleared, through Reserve, Resize or Detach, and
 * then fills in the bytes; Assign and Append are built on these steps, while the Concat family
 * fills a fresh block. The counts are plain integers and formatting goes through one static
 * buffer, so use from several threads needs outside locking.
 */
#include "engine/foundation/KString.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

namespace KEngine {

namespace {

char g_formatBuffer[KString::kFormatBufferSize];

uint32_t TextLength(const char* text) { return text ? static_cast<uint32_t>(strlen(text)) : 0; }

}  // namespace

// [SECTION] Blocks

char* KString::NewBlock(uint32_t capacity)
{
    // The extra byte holds the terminator: a capacity of 5 takes 16 + 5 + 1 = 22 bytes.
    auto* header = static_cast<Header*>(malloc(sizeof(Header) + size_t(capacity) + 1));
    if (!header) throw std::bad_alloc();
    header->hash = 0;
    header->capacity = capacity;
    header->length = 0;
    header->refCount = 1;
    char* bytes = reinterpret_cast<char*>(header + 1);
    bytes[0] = 0;
    return bytes;
}

bool KString::Owns(const char* bytes) const
{
    // The bound is the capacity, not the length, so the terminator and spare bytes count as ours
    // too.
    return text && bytes >= text && bytes <= text + HeaderOf()->capacity;
}

KString::KString(const char* source) : KString(source, TextLength(source)) {}

KString::KString(const char* source, uint32_t length)
{
    if (!source || length == 0) return;
    text = NewBlock(length);
    memcpy(text, source, length);
    text[length] = 0;
    HeaderOf()->length = length;
}

KString::KString(const KString& other) : text(other.text)
{
    if (text) ++HeaderOf()->refCount;
}

KString& KString::operator=(const KString& other)
{
    if (text == other.text) return *this;
    if (!other.text) {
        Assign(nullptr);
        return *this;
    }
    ++other.HeaderOf()->refCount;  // raise before dropping: other may live in our own block's owner
    Release();
    text = other.text;
    return *this;
}

KString& KString::operator=(KString&& other) noexcept
{
    if (this != &other) {
        // If both handles share one block, this drops one of its counts and the other moves over
        // with the pointer.
        Release();
        text = other.text;
        other.text = nullptr;
    }
    return *this;
}

void KString::Release()
{
    if (!text) return;
    if (--HeaderOf()->refCount <= 0) free(HeaderOf());
    text = nullptr;
}

void KString::AllocBuffer(uint32_t capacity)
{
    Release();
    if (capacity) text = NewBlock(capacity);
}

// Gives a unique block for a caller about to overwrite the text. A new block starts empty and the
// old text is not carried over, while a reused one keeps its old bytes and length until the caller
// sets them.
void KString::Reserve(uint32_t capacity)
{
    if (text && HeaderOf()->refCount < 2 && HeaderOf()->capacity >= capacity) {
        HeaderOf()->hash = 0;
        return;
    }
    Release();
    text = NewBlock(capacity);
}

// Keeps the text up to the shorter length and leaves any bytes beyond it for the caller to fill:
// Resize(5) on a shared "abc" copies 3 bytes into a block of capacity 5 and puts the terminator at
// index 5.
void KString::Resize(uint32_t length)
{
    if (!text || HeaderOf()->capacity < length || HeaderOf()->refCount > 1) {
        char* grown = NewBlock(length);
        uint32_t keep = Length() < length ? Length() : length;
        if (keep) memcpy(grown, text, keep);
        Release();
        text = grown;
    } else {
        HeaderOf()->hash = 0;
    }
    text[length] = 0;
    HeaderOf()->length = length;
}

void KString::Detach()
{
    if (!text) return;
    if (HeaderOf()->refCount < 2) {
        HeaderOf()->hash = 0;
        return;
    }
    uint32_t length = HeaderOf()->length;
    char* copy = NewBlock(length);
    memcpy(copy, text, length + 1);
    reinterpret_cast<Header*>(copy)[-1].length = length;
    Release();
    text = copy;
}

// Writes in place without detaching, so the block must be unique or every handle on it changes. A
// length past the capacity is clamped, which keeps the terminator inside the block.
void KString::SetLength(uint32_t length)
{
    if (!text) return;
    Header* header = HeaderOf();
    header->length = length <= header->capacity ? length : header->capacity;
    header->hash = 0;
    text[header->length] = 0;
}

// [SECTION] Assignment and concatenation

void KString::Assign(const char* source) { Assign(source, TextLength(source)); }

void KString::Assign(const char* source, uint32_t length)
{
    if (!source || length == 0) {
        if (text && HeaderOf()->refCount < 2) {
            HeaderOf()->length = 0;
            HeaderOf()->hash = 0;
            text[0] = 0;
        } else {
            Release();
        }
        return;
    }
    if (Owns(source)) {  // assigning a piece of ourselves
        // Reserve could free the block under the source, or reuse it and leave memcpy with
        // overlapping ranges, so the piece first gets a block of its own.
        KString copy(source, length);
        *this = static_cast<KString&&>(copy);
        return;
    }
    Reserve(length);
    memcpy(text, source, length);
    text[length] = 0;
    HeaderOf()->length = length;
}

void KString::Append(const char* source)
{
    uint32_t added = TextLength(source);
    if (added == 0) return;
    if (!text) {
        Assign(source, added);
        return;
    }
    if (Owns(source)) {  // appending a piece of ourselves: Resize may free the bytes
        KString keep(source, added);
        Append(keep);
        return;
    }
    uint32_t old = HeaderOf()->length;
    Resize(old + added);
    memcpy(text + old, source, added);
}

void KString::Append(const KString& other)
{
    if (other.IsEmpty()) return;
    if (!text) {
        *this = other;
        return;
    }
    KString keep(other);  // holds the bytes alive when other is this string itself
    uint32_t old = HeaderOf()->length;
    uint32_t added = keep.Length();
    // When other is this string, keep has raised the count to at least 2, so Resize moves to a new
    // block and keep.text stays readable.
    Resize(old + added);
    memcpy(text + old, keep.text, added);
}

KString KString::Concat(const char* source) const
{
    uint32_t added = TextLength(source);
    if (IsEmpty()) return KString(source, added);
    if (added == 0) return *this;
    KString result;
    result.text = NewBlock(Length() + added);
    memcpy(result.text, text, Length());
    memcpy(result.text + Length(), source, added);
    result.SetLength(Length() + added);
    return result;
}

KString KString::Concat(const KString& other) const
{
    if (IsEmpty()) return other;
    if (other.IsEmpty()) return *this;
    return Concat(other.text);
}

KString KString::ConcatFront(const char* source) const
{
    uint32_t front = TextLength(source);
    if (front == 0) return *this;
    if (IsEmpty()) return KString(source, front);
    KString result;
    result.text = NewBlock(front + Length());
    memcpy(result.text, source, front);
    memcpy(result.text + front, text, Length());
    result.SetLength(front + Length());
    return result;
}

KString operator+(const char* text, const KString& string) { return string.ConcatFront(text); }

namespace {

// Formats into the shared buffer; the result is cut to its size.
const char* FormatShared(const char* format, va_list args)
{
    if (!format) return "";
    vsnprintf(g_formatBuffer, sizeof g_formatBuffer, format, args);
    return g_formatBuffer;
}

}  // namespace

void KString::Format(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const char* text = FormatShared(format, args);
    va_end(args);
    // The arguments may point into this very string, since they are already rendered into the
    // shared buffer before the block is touched.
    Assign(text);
}

KString KString::Formatted(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const char* text = FormatShared(format, args);
    va_end(args);
    return KString(text);
}

// [SECTION] Comparison and hashing

int KString::Compare(const KString& other) const
{
    if (text == other.text) return 0;
    uint32_t a = Length(), b = other.Length();
    if (a == 0 || b == 0) return a == b ? 0 : (a == 0 ? -1 : 1);
    int c = memcmp(text, other.text, (a < b ? a : b) + 1);  // the terminator orders prefixes
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

int KString::Compare(const char* other) const
{
    return strcmp(CStr(), other ? other : "");  // strcmp compares as unsigned char
}

bool KString::Equals(const char* other) const { return strcmp(CStr(), other ? other : "") == 0; }

// Takes four bytes at a time as a low-byte-first word, then the one to three left over singly and
// sign-extended. "ab" has no whole word, so it gives 97 * 65 + 98 = 6403.
uint32_t KString::HashBytes(const char* bytes, uint32_t length)
{
    uint32_t h = 0;
    uint32_t whole = length / 4;
    const auto* p = reinterpret_cast<const unsigned char*>(bytes);
    for (uint32_t i = 0; i < whole; ++i, p += 4)
        h = h * 65u + (uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
    for (uint32_t i = whole * 4; i < length; ++i, ++p)
        h = h * 65u + uint32_t(int32_t(static_cast<signed char>(*p)));
    return h;
}

// Stores the result in the block's header, where every handle sharing it finds it. Since 0 means
// not computed, each change of the bytes must zero the field, and a text that really hashes to 0
// is hashed again on each call.
uint32_t KString::ComputeHash() const
{
    Header* header = HeaderOf();
    header->hash = HashBytes(text, header->length);
    return header->hash;
}

// [SECTION] Paths

KString GetDirectory(const KString& path)
{
    const char* text = path.CStr();
    const char* cut = nullptr;
    for (const char* p = text; *p; ++p)
        if (*p == '\\' || *p == '/') cut = p;
    if (!cut) return KString();
    // "Data/a\b.txt" gives "Data/a"; a separator at index 0 gives length 0 and so the null handle.
    return KString(text, static_cast<uint32_t>(cut - text));
}

KString GetExtension(const KString& path)
{
    const char* dot = strrchr(path.CStr(), '.');
    return dot ? KString(dot + 1) : KString();
}

}  // namespace KEngine
