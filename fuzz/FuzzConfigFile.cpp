// "Config.cfg" over hostile text: whatever profiles it gives are saved, read back and saved
// again; both saves must be equal, so options never drift from one start to the next.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "game/player/Profile.h"
#include "game/player/SaveFiles.h"
#include "tests/game/player/ProfileProgram.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool loaded = LoadProfileProgram(kProfileProgram) && atexit(&UnloadProfileProgram) == 0;
    if (!loaded) abort();
    ParseConfigText(data, size);
    std::vector<uint8_t> first = ComposeConfigText();
    ParseConfigText(first.data(), first.size());
    if (ComposeConfigText() != first) abort();
    ClearProfiles();
    return 0;
}
