// The script assembler: the text form of a program (see README.md) to the bytes of
// "Scripts.prg".
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace KTools {

struct AssemblyOptions {
    std::string name = "source";           // the file name that messages print
    std::vector<std::string> includeDirs;  // searched after the including file's folder
    // Runs the loader's checks on the bytes and reports a refusal at the line that caused it.
    bool check = false;
};

// False with one message "FILE:LINE: ..." when the text is wrong.
bool Assemble(const std::string& text, std::vector<uint8_t>& program, std::string& error,
              const AssemblyOptions& options = {});
// The same for a file, with the loader's checks.
bool AssembleFile(const std::string& path, const std::vector<std::string>& includeDirs, std::vector<uint8_t>& program,
                  std::string& error);

// Splits one line into tokens: blanks and commas separate, ';' starts a comment, "..." is one
// token (kept with its quotes) with the escapes \" \\ \n \t \xNN.
std::vector<std::string> Tokenize(const std::string& line);
// The text of a quoted token, escapes undone.
std::string Unquote(const std::string& token);
// A quoted token for any bytes (the inverse of Unquote).
std::string Quote(const std::string& text);

}  // namespace KTools
