// KUString: the wide string of every text the player sees, UTF-16 code units.
//
// Each string owns its buffer of length + 1 units and is copied deeply; null is the empty
// string. Conversions to and from KString go through the ANSI code page (Windows-1252).
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>

#include "engine/foundation/KString.h"

namespace KEngine {

class KUString {
public:
    KUString() = default;
    KUString(const char16_t* text);
    KUString(const char16_t* text, uint32_t length);
    KUString(const KUString& other);
    KUString(KUString&& other) noexcept : text(other.text), length(other.length) { other.text = nullptr; other.length = 0; }
    ~KUString();

    KUString& operator=(const KUString& other);
    KUString& operator=(KUString&& other) noexcept;

    // Never null: the empty string reads as u"".
    const char16_t* Text() const { return text ? text : u""; }
    uint32_t Length() const { return length; }
    bool IsEmpty() const { return length == 0; }

    void InsertChar(char16_t unit, uint32_t index);
    void Append(const KUString& other);
    bool Equals(const KUString& other) const;
    bool operator==(const KUString& other) const { return Equals(other); }

    KUString Mid(uint32_t start, uint32_t count) const;
    KUString Left(uint32_t count) const;
    KUString Right(uint32_t count) const;

    KString ToNarrow() const;
    static KUString FromNarrow(const KString& narrow);

    // The localisation table (LocalTable.cpp): every "txt" file of "Data\Locals\", loose or in a
    // pak, appended in listing order. Always true.
    static bool InitManager();
    // The text of an id, copied so that it outlives a reload of the table; empty on a miss.
    // GetLocal logs misses, FindLocal only an empty id.
    static KUString GetLocal(const KString& id);
    static KUString FindLocal(const KString& id);

private:
    // Replaces the buffer with a copy of units; on allocation failure the string is left as it was.
    bool Take(const char16_t* units, uint32_t count);

    char16_t* text = nullptr;
    uint32_t length = 0;
};

// Units of a zero-terminated UTF-16 text.
uint32_t WideLength(const char16_t* text);

// Windows-1252, both ways. Bytes without a character map to the control of the same value;
// units the page cannot show become '?'.
char16_t AnsiToUnit(unsigned char byte);
char UnitToAnsi(char16_t unit);

// printf-style formatting of UTF-16 text into buffer (capacity in units, terminator included);
// the result is cut to fit. %s takes a const char16_t*, %S a narrow const char*, %c a unit;
// the numeric conversions and their flags, width and precision are those of printf.
// Returns the units written, terminator not counted.
int FormatWide(char16_t* buffer, size_t capacity, const char16_t* format, ...);

// Half away from zero, returned as a float: the values of std::round, inline, since every label
// rounds its place each frame. Adding 0.5 instead would round 0.49999997 up.
inline float RoundToNearest(float x)
{
    // From 2^23 up every float is whole (and NaN stays NaN); below it the truncation is exact.
    if (!(std::fabs(x) < 8388608.0f)) return x;
    const float whole = static_cast<float>(static_cast<int32_t>(x));
    const float rest = x - whole;
    const float rounded = rest >= 0.5f ? whole + 1.0f : rest <= -0.5f ? whole - 1.0f : whole;
    return std::copysign(rounded, x);
}

}  // namespace KEngine
