// The script disassembler: the bytes of "Scripts.prg" back to the assembler's text form, so that
// assembling the text gives the same bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace KTools {

// False with a message when the bytes end early or do not start like a program.
bool Disassemble(const uint8_t* bytes, size_t size, std::string& text, std::string& error);

}  // namespace KTools
