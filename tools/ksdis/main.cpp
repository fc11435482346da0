// ksdis: prints a script program in the assembler's text form.
//   ksdis [PROGRAM]   (PROGRAM defaults to Scripts.prg)
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

#include "tools/ksdis/Disassembler.h"

int main(int argc, char** argv)
{
    // A first argument that starts with '-' is taken for an option, and as there are none it gets
    // the usage text and exit code 2, apart from the 1 for failures below.
    if (argc > 2 || (argc == 2 && argv[1][0] == '-')) {
        fprintf(stderr, "usage: ksdis [PROGRAM]\n");
        return 2;
    }
    const char* path = argc > 1 ? argv[1] : "Scripts.prg";
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        fprintf(stderr, "Error: cannot read %s\n", path);
        return 1;
    }
    // The extra parentheses keep this from being parsed as a function declaration.
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string text, error;
    if (!KTools::Disassemble(bytes.data(), bytes.size(), text, error)) {
        fprintf(stderr, "Error: %s: %s\n", path, error.c_str());
        return 1;
    }
    fputs(text.c_str(), stdout);
    return 0;
}
