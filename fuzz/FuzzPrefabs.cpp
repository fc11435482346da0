// Hostile bytes scanned as a prefab file and parsed; every prefab loaded is cloned, the clone
// destroyed, then every prefab released.
#include <cstdint>
#include <vector>

#include "engine/foundation/KMemoryStream.h"
#include "engine/scene/KObject.h"
#include "engine/scene/Prefabs.h"
#include "fuzz/ObjectFuzzProgram.h"

using namespace KEngine;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    if (size > (1u << 16)) return 0;
    KFuzz::LoadObjectProgram();
    std::vector<char> text(bytes, bytes + size);
    KMemoryStream stream(text.data(), int(text.size()));
    stream.OpenRead();
    ScanPrefabStream(stream, KString("Data\\Prefabs\\fuzz.pfb"));
    ParsePendingPrefabs();
    KArray<KUnknownPtr<KObject>> prefabs;
    GetLoadedPrefabs(prefabs);
    for (const KUnknownPtr<KObject>& prefab : prefabs) {
        KUnknownPtr<KObject> clone = prefab->Clone(KString("clone"));
        if (clone) DestroyManaged(clone.Get());
    }
    prefabs.Free();
    ReleaseAllPrefabs();
    PrefabRegistry::Clear();
    Script::UnloadScriptProgram();
    return 0;
}
