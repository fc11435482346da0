// ksdis: prints a script program in the assembler's text form.
//   ksdis [PROGRAM]   (PROGRAM defaults to Scripts.prg)
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

#include "tools/ksdis/Disassembler.h"

int main(int argc, char** argv)
{
    const char* path = argc > 1 ? argv[1] : "Scripts.prg";
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        fprintf(stderr, "ksdis: cannot read %s\n", path);
        return 1;
    }
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string text, error;
    if (!KTools::Disassemble(bytes.data(), bytes.size(), text, error)) {
        fprintf(stderr, "ksdis: %s: %s\n", path, error.c_str());
        return 1;
    }
    fputs(text.c_str(), stdout);
    return 0;
}
