// The save folder: "Config.cfg", "Game.bin", the log and "Render.log" live there.
#pragma once

#include "engine/foundation/KString.h"

namespace KEngine {

// The first call finds and creates the folder: $KARVEX_SAVE_DIR when set, else $XDG_DATA_HOME
// (default ~/.local/share) + "KarvexGames/Brindel/". On failure it stays "./". Later calls only
// return it. Always ends with a separator.
const KString& GetDataFolder();

}  // namespace KEngine
