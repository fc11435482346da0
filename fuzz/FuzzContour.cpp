// Contour text over hostile input: what reads must write, read back and write again the same.
#include <cstdint>
#include <string>

#include "engine/foundation/KLexer.h"
#include "engine/foundation/KMemoryStream.h"
#include "engine/scene/KContour.h"

using namespace KEngine;

namespace {

// Contour text is read, written, read again and written again, with a trap if the second read
// fails or the two written texts differ; input that fails the first read is dropped.
bool Read(std::string text, KContour& contour)
{
    KMemoryStream stream(text.data(), int(text.size()));
    KCommentLexer lexer;
    return lexer.Attach(&stream) && ReadContourBlock(lexer, contour);
}

std::string Written(KContour& contour)
{
    KMemoryStream stream;
    stream.OpenWrite(0);
    contour.Write(stream);
    return std::string(stream.Data(), size_t(stream.GetSize()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 16)) return 0;
    KContour contour;
    if (!Read(std::string(reinterpret_cast<const char*>(data), size), contour)) return 0;
    const std::string text = Written(contour);
    KContour again;
    // The written text goes back between braces added here, whereas the raw input has to bring
    // whatever the block reader needs itself.
    if (!Read("{\n" + text + "}\n", again) || Written(again) != text) __builtin_trap();
    return 0;
}
