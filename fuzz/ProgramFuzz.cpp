// Feeds arbitrary bytes to the script program loader. The global object is not created, since
// its constructor is script code that may never return. Loading and unloading must leave nothing
// behind in the script arena.
#include <cstdint>
#include <cstdlib>

#include "engine/foundation/Log.h"
#include "engine/script/KProgram.h"
#include "engine/script/ScriptArena.h"

using namespace KEngine::Script;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    uint32_t blocks = ScriptArena::LiveBlocks();
    if (LoadScriptTablesFromBytes(data, size, "Scripts.prg")) UnloadScriptProgram();
    if (ScriptArena::LiveBlocks() != blocks) abort();
    return 0;
}
