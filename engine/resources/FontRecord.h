// FontRecord: a font slot of the desktop, the face and the style its texts are drawn with.
#pragma once

#include "engine/resources/TextStyle.h"

namespace KEngine {

class KFont;

struct FontRecord {
    KFont* font = nullptr;  // not owned; null until loaded
    TextStyle style;
};

}  // namespace KEngine
