// UTF-16LE files from u"" text, as the localisation tables and other wide-text files are stored.
#pragma once

#include <string>
#include <string_view>

#include "tests/support/TempDir.h"

namespace KTest {

// The bytes of text in UTF-16LE, behind the byte-order mark FF FE unless told otherwise.
std::string Utf16Bytes(std::u16string_view text, bool byteOrderMark = true);

// Writes those bytes to a file of the folder (parent folders created); returns its path.
std::string WriteUtf16File(const TempDir& dir, const std::string& name, std::u16string_view text,
                           bool byteOrderMark = true);

}  // namespace KTest
