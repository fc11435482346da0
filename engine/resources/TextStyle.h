// TextStyle: how a text is measured and drawn. The colour goes to the renderer as the colour of
// the text's quads, so white glyphs take it as their tint.
#pragma once

#include <cstdint>

namespace KEngine {

struct TextStyle {
    float red = 1.0f;
    float green = 1.0f;
    float blue = 1.0f;
    float alpha = 1.0f;
    float scale = 1.0f;
    int32_t spacing = 0;  // extra pixels between characters, before scaling
};
static_assert(sizeof(TextStyle) == 24);

}  // namespace KEngine
