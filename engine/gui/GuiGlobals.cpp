/*
 * Creates the shared state on the first call and returns that same object every time.
 */
#include "engine/gui/GuiGlobals.h"

namespace KEngine {

GuiGlobals& Gui()
{
    static GuiGlobals globals;
    return globals;
}

}  // namespace KEngine
