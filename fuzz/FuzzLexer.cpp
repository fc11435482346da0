// The lexer over hostile text. The first byte picks the lexer kind, where in the stream it
// attaches and whether a reader moves the stream between tokens.
#include <cstdint>
#include <vector>

#include "engine/foundation/KLexer.h"
#include "engine/foundation/KMemoryStream.h"

using namespace KEngine;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0 || size > (1u << 20)) return 0;
    uint8_t control = data[0];
    std::vector<char> bytes(data + 1, data + size);
    KMemoryStream stream(bytes.data(), int(bytes.size()));
    stream.Seek((control & 7) < bytes.size() ? control & 7 : 0);

    KLexer plain;
    KCommentLexer commented;
    KLexer& lexer = (control & 8) ? static_cast<KLexer&>(commented) : plain;
    if (!lexer.Attach(&stream)) return 0;
    KString token;
    for (int steps = 0; steps <= int(bytes.size()); ++steps) {
        lexer.IsAtEnd();
        lexer.IsAtLineEnd();
        lexer.IsAtBlank();
        if (lexer.ReadToken(token) == KLexer::kTokenEnd) break;
        if (token.Length() > uint32_t(KLexer::kMaxTokenLength)) __builtin_trap();
        if ((control & 16) && stream.Tell() + 1 <= stream.GetSize()) {
            char skipped;
            stream.Read(&skipped, 1);
        }
        if ((control & 32) && steps == 3) stream.Seek(0);  // back before the attach point
    }
    return 0;
}
