// ksasm: assembles the text form of a script program into "Scripts.prg".
//   ksasm SOURCE [OUTPUT]   (OUTPUT defaults to Scripts.prg)
#include <cstdio>
#include <fstream>
#include <sstream>

#include "tools/ksasm/Assembler.h"

int main(int argc, char** argv)
{
    if (argc < 2 || argc > 3) {
        fprintf(stderr, "usage: ksasm SOURCE [OUTPUT]\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        fprintf(stderr, "ksasm: cannot read %s\n", argv[1]);
        return 1;
    }
    std::stringstream text;
    text << in.rdbuf();
    std::vector<uint8_t> program;
    std::string error;
    if (!KTools::Assemble(text.str(), program, error)) {
        fprintf(stderr, "%s:%s\n", argv[1], error.c_str());
        return 1;
    }
    const char* output = argc == 3 ? argv[2] : "Scripts.prg";
    std::ofstream out(output, std::ios::binary);
    out.write(reinterpret_cast<const char*>(program.data()), std::streamsize(program.size()));
    if (!out) {
        fprintf(stderr, "ksasm: cannot write %s\n", output);
        return 1;
    }
    return 0;
}
