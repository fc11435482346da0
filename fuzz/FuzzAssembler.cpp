// Assembles arbitrary text with the loader's checks; whatever assembles must disassemble and
// assemble again to the same bytes. Texts that include files are skipped: the target reads none.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "tools/ksasm/Assembler.h"
#include "tools/ksdis/Disassembler.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string text(reinterpret_cast<const char*>(data), size);
    if (text.find("include") != std::string::npos) return 0;
    KTools::AssemblyOptions options;
    options.check = true;
    std::vector<uint8_t> bytes, again;
    std::string error, listing;
    if (!KTools::Assemble(text, bytes, error, options)) return 0;
    if (!KTools::Disassemble(bytes.data(), bytes.size(), listing, error)) abort();
    if (!KTools::Assemble(listing, again, error) || again != bytes) abort();
    return 0;
}
