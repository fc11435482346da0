// kmap: ".mp" map files from their text picture and back.
//
//   kmap build TEXT MAP   writes the map the text describes
//   kmap text MAP         prints a map file as text; building that text gives the same bytes
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "tools/kmap/MapWriter.h"

namespace {

int Usage()
{
    fprintf(stderr, "usage: kmap build TEXT MAP | kmap text MAP\n");
    return 2;
}

int Fail(const std::string& message)
{
    fprintf(stderr, "Error: %s\n", message.c_str());
    return 1;
}

bool ReadWhole(const char* path, std::string& bytes)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 4 && strcmp(argv[1], "build") == 0) {
        std::string text, error;
        if (!ReadWhole(argv[2], text)) return Fail(std::string("cannot read '") + argv[2] + "'");
        KTools::MapSource map;
        if (!KTools::ParseMapText(text, map, error)) return Fail(std::string(argv[2]) + ": " + error);
        const std::string bytes = KTools::WriteMap(map);
        std::ofstream out(argv[3], std::ios::binary);
        out.write(bytes.data(), std::streamsize(bytes.size()));
        out.close();
        if (!out) return Fail(std::string("cannot write '") + argv[3] + "'");
        return 0;
    }
    if (argc == 3 && strcmp(argv[1], "text") == 0) {
        std::string bytes, error;
        if (!ReadWhole(argv[2], bytes)) return Fail(std::string("cannot read '") + argv[2] + "'");
        KTools::MapSource map;
        if (!KTools::ReadMapBytes(bytes, map, error)) return Fail(std::string(argv[2]) + ": " + error);
        fputs(KTools::FormatMapText(map).c_str(), stdout);
        return 0;
    }
    return Usage();
}
