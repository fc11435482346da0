// The localisation table: narrow ids ("MM_QUIT") to the texts the player sees, loaded from
// UTF-16LE files by KUString::InitManager and looked up by KUString::GetLocal / FindLocal.
//
// File format: a byte-order mark, then one entry per line: id, TAB, an ignored column, TAB, text
// (up to the line end or a further TAB). Lines end at CR or LF; leading units up to 0x20 are
// skipped; a line starting with "/" is a comment; a double quote takes the next unit literally.
#pragma once

#include <cstdint>

namespace KEngine {

constexpr const char* kLocalsFolder = "Data\\Locals\\";
constexpr const char* kLocalsExtension = "txt";
constexpr uint32_t kMaxLocalIdLength = 255;

// Appends the entries of one file's units (after the byte-order mark) to the table.
void ParseLocalText(const char16_t* units, uint32_t count);

// Deletes every entry.
void FreeAllLocals();

int32_t LocalCount();

}  // namespace KEngine
