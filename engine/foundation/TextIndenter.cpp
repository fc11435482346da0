/*
 * Converts text character by character, carrying block depth and the line-start flag between
 * calls. Tabs are written only when a line's first character arrives, so empty lines get none.
 */
#include "engine/foundation/TextIndenter.h"

namespace KEngine {

void TextIndenter::Convert(const char* text, int count, std::string& out)
{
    auto indentation = [&] { out.append(size_t(depth), '\t'); };
    for (int i = 0; i < count; ++i) {
        char c = text[i];
        bool braceLine = indent && (c == '{' || c == '}') && i + 1 < count && text[i + 1] == '\n';
        if (braceLine) {
            // A closing brace lowers the depth before its tabs and an opening one raises it
            // afterwards, so a pair lines up.
            if (c == '}' && depth > 0) --depth;
            if (atLineStart) indentation();
            out += c;
            out += "\r\n";
            if (c == '{') ++depth;
            atLineStart = true;
            ++i;  // the line feed is consumed
        } else if (c == '\n') {
            out += "\r\n";
            atLineStart = true;
        } else {
            if (indent && atLineStart) {
                indentation();
                atLineStart = false;
            }
            out += c;
        }
    }
}

}  // namespace KEngine
