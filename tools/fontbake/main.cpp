// karvex_fontbake: bakes a face into the image and character list of a bitmap font.
//
//     karvex_fontbake FACE PIXELS OUT [--chars FILE] [--width N] [--outline RRGGBB] [--shadow RRGGBB]
//
// Writes OUT.tga and OUT.map.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <sstream>
#include <string>

#include "tools/fontbake/FontBaker.h"

namespace {

// Status 2 stands for a malformed command line, apart from the 1 that Fail returns once a file or
// the bake has failed.
int Usage()
{
    std::fprintf(stderr, "usage: karvex_fontbake FACE PIXELS OUT [--chars FILE] [--width N] [--outline RRGGBB] "
                         "[--shadow RRGGBB]\n");
    return 2;
}

int Fail(const std::string& message)
{
    std::fprintf(stderr, "Error: %s\n", message.c_str());
    return 1;
}

// strtol stops at the first foreign character, so the two end tests turn down both an empty text
// and "16px". The cap of 1 << 20 also keeps the value within int. On false, value is unchanged.
bool Number(const char* text, int& value)
{
    char* end = nullptr;
    const long parsed = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || parsed < 0 || parsed > 1 << 20) return false;
    value = int(parsed);
    return true;
}

bool Colour(const std::string& text, uint32_t& value)
{
    // Checked first because strtoul alone would take a sign, a 0x prefix or a shorter text.
    if (text.size() != 6 || text.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) return false;
    value = uint32_t(std::strtoul(text.c_str(), nullptr, 16));
    return true;
}

bool WriteFile(const std::string& path, const std::string& bytes)
{
    // Binary mode keeps a 0x0A byte in the image from becoming CR LF on Windows.
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    return bool(out);
}

int Run(int argc, char** argv)
{
    if (argc < 4) return Usage();
    FontBake::BakeOptions options;
    options.facePath = argv[1];
    if (!Number(argv[2], options.pixelSize)) return Usage();
    const std::string output = argv[3];
    options.characters = FontBake::DefaultCharacters();
    // Options come as name and value, hence the step of two; a name left at the end without a
    // value goes to Usage.
    for (int i = 4; i < argc; i += 2) {
        const std::string option = argv[i];
        if (i + 1 >= argc) return Usage();
        const std::string value = argv[i + 1];
        if (option == "--chars") {
            std::ifstream in(value, std::ios::binary);
            if (!in) return Fail("cannot read " + value);
            std::stringstream text;
            text << in.rdbuf();
            if (!FontBake::DecodeCharacters(text.str(), options.characters)) return Fail(value + " is not UTF-8 text");
        } else if (option == "--width") {
            if (!Number(value.c_str(), options.width)) return Usage();
        } else if (option == "--outline") {
            if (!Colour(value, options.outlineColour)) return Usage();
            // A flag of its own, since black, 000000, is a valid outline colour too.
            options.outline = true;
        } else if (option == "--shadow") {
            if (!Colour(value, options.shadowColour)) return Usage();
            options.shadow = true;
        } else {
            return Usage();
        }
    }

    FontBake::BakedFont font;
    std::string error;
    // Both files are complete in memory before the first is opened, so a failed bake leaves
    // earlier output untouched.
    if (!FontBake::Bake(options, font, error)) return Fail(error);
    for (const std::string& warning : font.warnings) std::fprintf(stderr, "Warning: %s\n", warning.c_str());
    if (!WriteFile(output + ".tga", font.tga)) return Fail("cannot write " + output + ".tga");
    if (!WriteFile(output + ".map", font.map)) return Fail("cannot write " + output + ".map");
    std::printf("%s.tga: %d x %d, line height %d\n", output.c_str(), font.width, font.height, font.lineHeight);
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    // An exception such as std::bad_alloc would otherwise end in std::terminate; here it becomes a
    // message and status 1.
    try {
        return Run(argc, argv);
    } catch (const std::exception& error) {
        return Fail(error.what());
    }
}
