// ksasm: assembles the text form of a script program into "Scripts.prg", then runs the loader's
// checks on it.
//   ksasm [-I FOLDER]... SOURCE [OUTPUT]   (OUTPUT defaults to Scripts.prg)
// include "FILE" looks in the including file's folder, then the -I folders, then the folder of
// the engine's declarations (engine.ksi).
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "tools/ksasm/Assembler.h"

int main(int argc, char** argv)
{
    std::vector<std::string> includeDirs, files;
    bool usage = false;
    for (int i = 1; i < argc; ++i) {
        if (!strcmp(argv[i], "-I") && i + 1 < argc) includeDirs.push_back(argv[++i]);
        else if (argv[i][0] == '-' && argv[i][1] != 0) usage = true;
        else files.push_back(argv[i]);
    }
    if (usage || files.empty() || files.size() > 2) {
        fprintf(stderr, "usage: ksasm [-I FOLDER]... SOURCE [OUTPUT]\n");
        return 2;
    }
    includeDirs.push_back(KSASM_INCLUDE_DIR);
    std::vector<uint8_t> program;
    std::string error;
    if (!KTools::AssembleFile(files[0], includeDirs, program, error)) {
        fprintf(stderr, "Error: %s\n", error.c_str());
        return 1;
    }
    const std::string output = files.size() == 2 ? files[1] : "Scripts.prg";
    std::ofstream out(output, std::ios::binary);
    out.write(reinterpret_cast<const char*>(program.data()), std::streamsize(program.size()));
    if (!out) {
        fprintf(stderr, "Error: cannot write %s\n", output.c_str());
        return 1;
    }
    return 0;
}
