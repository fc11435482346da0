// TextIndenter: the text conversion of every KStream that writes text. "\n" becomes CR LF and, in
// the indenting mode, a line that is only "{" or "}" opens or closes a block whose lines are
// indented with one tab per level. The state carries across calls, so text may arrive in pieces.
#pragma once

#include <string>

namespace KEngine {

class TextIndenter {
public:
    void Start(bool indenting)
    {
        indent = indenting;
        depth = 0;
        atLineStart = false;
    }

    // Appends the converted text to out.
    void Convert(const char* text, int count, std::string& out);

private:
    bool indent = false;
    int depth = 0;
    bool atLineStart = false;
};

}  // namespace KEngine
