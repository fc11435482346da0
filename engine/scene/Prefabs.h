// Prefabs: named template objects defined in "Data\Prefabs\*.pfb". Every definition is first
// registered as canonical text (the scan), then parsed into a KObject tree with bases parsed on
// demand, so a prefab may derive from one defined later or in another file. KObject::LoadPrefabs,
// FindPrefab and ParsePrefab are the entry points the engine uses; the two below serve tests,
// tools and fuzzing with text that is not in files.
//
//     # notplaceable
//     ClassSprite "Coin" { ... }
//     prefab("Coin") "BigCoin" { ... }
#pragma once

#include "engine/foundation/KArray.h"
#include "engine/foundation/KString.h"
#include "engine/foundation/KUnknownPtr.h"

namespace KEngine {

class KObject;
class KStream;

// The pending definitions of the scan.
class PrefabRegistry {
public:
    // Frees every pending definition (at exit).
    static void Clear();
    static int PendingCount();
};

// Registers the definitions of one prefab text, fileName naming it in the messages; a syntax
// error is logged with the file and line and ends the scan of that text.
void ScanPrefabStream(KStream& stream, const KString& fileName);
// Parses every pending definition, logs how many prefabs are loaded, and returns that count.
int ParsePendingPrefabs();
// The loaded prefabs, newest first.
void GetLoadedPrefabs(KArray<KUnknownPtr<KObject>>& out);
// Destroys every loaded prefab (first in the list first) and empties the list (at shutdown).
void ReleaseAllPrefabs();

}  // namespace KEngine
