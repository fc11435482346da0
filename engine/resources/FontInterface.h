// FontInterface: what widgets measure and draw text through. Text is NUL-terminated UTF-16; a
// maximum character count of -1 takes the whole text.
#pragma once

#include "engine/resources/TextStyle.h"

namespace KEngine {

class KRenderer2D;

class FontInterface {
public:
    virtual ~FontInterface() = default;
    virtual float GetHeight(const TextStyle& style) = 0;
    virtual float GetCharWidth(const TextStyle& style, char16_t code) = 0;
    virtual bool MeasureText(const TextStyle& style, const char16_t* text, float& width, int maxChars) = 0;
    virtual bool DrawText(const TextStyle& style, KRenderer2D& renderer, float x, float y, const char16_t* text,
                          int maxChars) = 0;
};

}  // namespace KEngine
