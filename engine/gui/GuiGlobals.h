// GuiGlobals: the values every widget shares with the desktop: who gets the mouse, whether it
// is captured, who gets the keys, and the text style of every font call.
#pragma once

#include "engine/resources/TextStyle.h"

namespace KEngine {

class KWidget;

struct GuiGlobals {
    KWidget* hotWidget = nullptr;  // under the pointer, or holding the capture
    bool capture = false;          // the hot widget keeps the mouse wherever the pointer is
    KWidget* focusedWidget = nullptr;
    TextStyle currentTextStyle;
};

GuiGlobals& Gui();

}  // namespace KEngine
