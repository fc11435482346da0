/*
 * Implements a wide string that owns a malloc'ed buffer, the Windows-1252 conversions and a
 * printf-like formatter for UTF-16. Each edit builds a complete new buffer before it frees the old
 * one, so a failed allocation can leave the text unchanged, and a source inside the old buffer
 * stays readable during the copy. The formatter walks the format once, writes text conversions
 * itself and hands the numeric ones to snprintf as rebuilt narrow directives.
 */
#include "engine/foundation/KUString.h"

#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace KEngine {

// [SECTION] Code page

namespace {

// Windows-1252 positions 0x80-0x9F; the five holes keep their own value.
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

}  // namespace

char16_t AnsiToUnit(unsigned char byte)
{
    return byte >= 0x80 && byte < 0xA0 ? kCp1252High[byte - 0x80] : char16_t(byte);
}

// Units 0x80-0x9F are left to the table search and not passed through: 0x0081 is found at index 1
// and returns as byte 0x81, while 0x0080 stands nowhere in the table and becomes '?'. 0x20AC, at
// index 0, gives byte 0x80.
char UnitToAnsi(char16_t unit)
{
    if (unit < 0x80 || (unit >= 0xA0 && unit <= 0xFF)) return static_cast<char>(unit);
    for (int i = 0; i < 32; ++i)
        if (kCp1252High[i] == unit) return static_cast<char>(0x80 + i);
    return '?';
}

uint32_t WideLength(const char16_t* text)
{
    uint32_t n = 0;
    if (text)
        while (text[n]) ++n;
    return n;
}

// [SECTION] KUString

bool KUString::Take(const char16_t* units, uint32_t count)
{
    char16_t* buffer = nullptr;
    if (count) {
        // Computed in 64 bits, because a count near the 32-bit limit would wrap to a tiny size and
        // the copy would run past the buffer.
        uint64_t bytes = (uint64_t(count) + 1) * 2;
        if (bytes > UINT32_MAX) return false;
        buffer = static_cast<char16_t*>(malloc(bytes));
        if (!buffer) return false;
        memcpy(buffer, units, size_t(count) * 2);
        buffer[count] = 0;
    }
    // Freed only after the copy, since units may point into this string's own text. A count of 0
    // arrives here with a null buffer, the empty string.
    free(text);
    text = buffer;
    length = count;
    return true;
}

KUString::KUString(const char16_t* source) : KUString(source, WideLength(source)) {}

KUString::KUString(const char16_t* source, uint32_t count)
{
    if (source && count) Take(source, count);
}

KUString::KUString(const KUString& other) { Take(other.text, other.length); }

KUString::~KUString() { free(text); }

// If the copy cannot be allocated, the string ends up empty and does not keep its old text, unlike
// after a failed Append or InsertChar.
KUString& KUString::operator=(const KUString& other)
{
    if (this != &other && !Take(other.text, other.length)) {
        free(text);
        text = nullptr;
        length = 0;
    }
    return *this;
}

KUString& KUString::operator=(KUString&& other) noexcept
{
    if (this != &other) {
        free(text);
        text = other.text;
        length = other.length;
        other.text = nullptr;
        other.length = 0;
    }
    return *this;
}

// Ignores a zero unit, which would end the text early for readers of Text(), and treats an index
// past the end as an append. Inserting 'b' at 1 into "ac" copies one unit, writes 'b' at 1, moves
// 'c' to 2 and terminates at 3.
void KUString::InsertChar(char16_t unit, uint32_t index)
{
    if (unit == 0) return;
    if (index > length) index = length;
    auto* buffer = static_cast<char16_t*>(malloc((size_t(length) + 2) * 2));
    if (!buffer) return;
    if (index) memcpy(buffer, text, size_t(index) * 2);
    buffer[index] = unit;
    if (length > index) memcpy(buffer + index + 1, text + index, size_t(length - index) * 2);
    buffer[length + 1] = 0;
    free(text);
    text = buffer;
    ++length;
}

void KUString::Append(const KUString& other)
{
    if (other.length == 0) return;
    uint64_t total = uint64_t(length) + other.length;
    if (total + 1 > UINT32_MAX / 2) return;
    auto* buffer = static_cast<char16_t*>(malloc((size_t(total) + 1) * 2));
    if (!buffer) return;
    if (length) memcpy(buffer, text, size_t(length) * 2);
    memcpy(buffer + length, other.text, size_t(other.length) * 2);  // other may be this
    buffer[total] = 0;
    free(text);
    text = buffer;
    length = static_cast<uint32_t>(total);
}

bool KUString::Equals(const KUString& other) const
{
    return length == other.length && (length == 0 || memcmp(text, other.text, size_t(length) * 2) == 0);
}

KUString KUString::Mid(uint32_t start, uint32_t count) const
{
    if (length == 0 || count == 0 || start >= length) return KUString();
    // Comparing against the remainder avoids start + count, which could wrap: Mid(1, UINT32_MAX)
    // on "abc" is cut to 2 units and gives "bc".
    if (count > length - start) count = length - start;
    return KUString(text + start, count);
}

KUString KUString::Left(uint32_t count) const { return count >= length ? *this : KUString(text, count); }

KUString KUString::Right(uint32_t count) const
{
    return count >= length ? *this : KUString(text + (length - count), count);
}

KString KUString::ToNarrow() const
{
    if (length == 0) return KString();
    KString narrow;
    narrow.Reserve(length);  // one byte per unit: Windows-1252 is a single-byte page
    char* out = narrow.Data();
    for (uint32_t i = 0; i < length; ++i) out[i] = UnitToAnsi(text[i]);
    narrow.SetLength(length);
    return narrow;
}

KUString KUString::FromNarrow(const KString& narrow)
{
    uint32_t count = narrow.Length();
    if (count == 0) return KUString();
    KUString wide;
    auto* buffer = static_cast<char16_t*>(malloc((size_t(count) + 1) * 2));
    if (!buffer) return wide;
    const char* bytes = narrow.CStr();
    for (uint32_t i = 0; i < count; ++i) buffer[i] = AnsiToUnit(static_cast<unsigned char>(bytes[i]));
    buffer[count] = 0;
    // The filled buffer is handed over directly, because going through Take would copy it a second
    // time; the destructor of the string frees it.
    wide.text = buffer;
    wide.length = count;
    return wide;
}

// [SECTION] Formatting

namespace {

struct WideWriter {
    char16_t* buffer;
    size_t capacity;  // units, terminator included
    size_t used = 0;

    void Put(char16_t unit)
    {
        // The last unit is held back for the terminator, so a capacity of 4 stores 3 units;
        // whatever follows is dropped silently.
        if (used + 1 < capacity) buffer[used++] = unit;
    }
    void PutNarrow(const char* bytes)
    {
        for (; *bytes; ++bytes) Put(AnsiToUnit(static_cast<unsigned char>(*bytes)));
    }
};

// Pads a text conversion (%s, %S, %c) to its field width.
template <typename Emit>
void PutPadded(WideWriter& out, size_t units, int width, bool left, Emit emit)
{
    size_t pad = width > 0 && size_t(width) > units ? size_t(width) - units : 0;
    if (!left)
        for (size_t i = 0; i < pad; ++i) out.Put(u' ');
    emit();
    if (left)
        for (size_t i = 0; i < pad; ++i) out.Put(u' ');
}

}  // namespace

// Flags, width, precision and size letters are parsed in printf's order, and the arguments are
// consumed in that same order. With 42, "%05d" is rebuilt as the narrow "%05d" and its output
// "00042" is widened into the buffer.
int FormatWide(char16_t* buffer, size_t capacity, const char16_t* format, ...)
{
    if (!buffer || capacity == 0) return 0;
    WideWriter out{buffer, capacity};
    va_list args;
    va_start(args, format);
    for (const char16_t* f = format ? format : u""; *f; ++f) {
        if (*f != u'%') {
            out.Put(*f);
            continue;
        }
        // Collect one conversion as a narrow printf directive.
        char directive[32];
        size_t n = 0;
        directive[n++] = '%';
        ++f;
        bool left = false;
        // The test for zero is needed because strchr also finds its own terminator. The range test
        // turns away units whose low byte merely looks like a flag, such as 0x0130, which narrows
        // to '0'.
        while (*f && strchr("-+ #0", char(*f)) && *f < 0x80) {
            if (*f == u'-') left = true;
            // Surplus flags are skipped to bound the directive: at most 8 characters here, 1 for
            // an added '-', 4 for the width, 5 for the precision and 3 for the size and conversion
            // make 21 of the 32 bytes.
            if (n < 8) directive[n++] = char(*f);
            ++f;
        }
        int width = -1, precision = -1;
        if (*f == u'*') {
            width = va_arg(args, int);
            // INT_MIN has no positive twin; any huge width is cut to 4096 below.
            if (width < 0) {
                // As in printf, a negative width from '*' means left alignment: -6 becomes the
                // flag '-' and the width 6.
                if (!left && n < 9) directive[n++] = '-';
                left = true;
                width = width == INT_MIN ? INT_MAX : -width;
            }
            ++f;
        } else {
            for (width = 0; *f >= u'0' && *f <= u'9'; ++f) width = width * 10 + (*f - u'0');
        }
        if (*f == u'.') {
            ++f;
            if (*f == u'*') {
                precision = va_arg(args, int);
                ++f;
            } else {
                for (precision = 0; *f >= u'0' && *f <= u'9'; ++f) precision = precision * 10 + (*f - u'0');
            }
        }
        if (width > 4096) width = 4096;
        if (precision > 4096) precision = 4096;
        // A missing width is written as 0, which printf reads as the zero flag. With no width to
        // fill it changes nothing, so "%d" becomes "%0d" and prints the same.
        n += snprintf(directive + n, sizeof directive - n - 4, "%d", width < 0 ? 0 : width);
        if (precision >= 0) n += snprintf(directive + n, sizeof directive - n - 4, ".%d", precision);
        int longs = 0;
        while (*f == u'l' || *f == u'h' || *f == u'z') {
            if (*f == u'l') ++longs;
            if (*f == u'z') longs = 3;
            ++f;
        }
        char16_t conversion = *f;
        char number[4096 + 512];  // a field of width or precision 4096, plus a double's 309 digits
        switch (conversion) {
        case u'%': out.Put(u'%'); break;
        case u's': {
            const char16_t* s = va_arg(args, const char16_t*);
            if (!s) s = u"(null)";
            // The whole text is measured before the precision cuts it, so it must be
            // zero-terminated even then. Padding counts the cut text: "%5.3s" of "label" gives two
            // spaces and "lab".
            size_t units = WideLength(s);
            if (precision >= 0 && size_t(precision) < units) units = size_t(precision);
            PutPadded(out, units, width, left, [&] { for (size_t i = 0; i < units; ++i) out.Put(s[i]); });
            break;
        }
        case u'S': {
            const char* s = va_arg(args, const char*);
            if (!s) s = "(null)";
            size_t units = strlen(s);
            if (precision >= 0 && size_t(precision) < units) units = size_t(precision);
            PutPadded(out, units, width, left, [&] {
                for (size_t i = 0; i < units; ++i) out.Put(AnsiToUnit(static_cast<unsigned char>(s[i])));
            });
            break;
        }
        case u'c': {
            auto unit = static_cast<char16_t>(va_arg(args, int));
            PutPadded(out, 1, width, left, [&] { out.Put(unit); });
            break;
        }
        case u'd': case u'i': case u'u': case u'x': case u'X': case u'o': {
            // The modifier and the type given to va_arg below must stay in step, or this argument
            // and those after it are misread.
            const char* modifier = longs >= 3 ? "z" : (longs == 2 ? "ll" : (longs == 1 ? "l" : ""));
            n += snprintf(directive + n, sizeof directive - n, "%s%c", modifier, char(conversion));
            if (longs >= 3) snprintf(number, sizeof number, directive, va_arg(args, size_t));
            else if (longs == 2) snprintf(number, sizeof number, directive, va_arg(args, long long));
            else if (longs == 1) snprintf(number, sizeof number, directive, va_arg(args, long));
            else snprintf(number, sizeof number, directive, va_arg(args, int));
            out.PutNarrow(number);
            break;
        }
        case u'f': case u'F': case u'e': case u'E': case u'g': case u'G': {
            snprintf(directive + n, sizeof directive - n, "%c", char(conversion));
            snprintf(number, sizeof number, directive, va_arg(args, double));
            out.PutNarrow(number);
            break;
        }
        case u'p': {
            snprintf(number, sizeof number, "%p", va_arg(args, void*));
            out.PutNarrow(number);
            break;
        }
        // Stepping back lets the loop's own ++f land on the terminator again and not beyond it.
        case 0: --f; break;  // a lone '%' at the end
        // An unknown conversion prints its letter without the '%' and reads no argument for it.
        default: out.Put(conversion); break;
        }
    }
    va_end(args);
    buffer[out.used] = 0;
    return static_cast<int>(out.used);
}

}  // namespace KEngine
