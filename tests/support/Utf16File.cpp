/*
 * Splits each UTF-16 unit into low byte then high byte, whatever the host's byte order, so U+0160
 * becomes 60 01, and writes the result through TempDir.
 */
#include "tests/support/Utf16File.h"

namespace KTest {

std::string Utf16Bytes(std::u16string_view text, bool byteOrderMark)
{
    std::string bytes = byteOrderMark ? std::string("\xFF\xFE") : std::string();
    for (char16_t unit : text) {
        bytes += static_cast<char>(unit & 0xFF);
        bytes += static_cast<char>(unit >> 8);
    }
    return bytes;
}

std::string WriteUtf16File(const TempDir& dir, const std::string& name, std::u16string_view text, bool byteOrderMark)
{
    return dir.Write(name, Utf16Bytes(text, byteOrderMark));
}

}  // namespace KTest
