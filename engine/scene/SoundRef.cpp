/*
 * Keeps one flat list of loaded sounds and searches it by name before loading, so that equal names
 * share one object.
 */
#include "engine/scene/SoundRef.h"

#include "engine/foundation/KArray.h"
#include "engine/platform/sound/Sound.h"

namespace KEngine {

namespace {

KArray<KUnknownPtr<SoundRef>>& Cache()
{
    static KArray<KUnknownPtr<SoundRef>> cache;
    return cache;
}

}  // namespace

KUnknownPtr<SoundRef> GetSound(const KString& name)
{
    KSoundManager* manager = GetSoundManager();
    // Leaves before the cache is touched, so no entry is made without a manager and a later call
    // can still load.
    if (!manager) return {};
    KArray<KUnknownPtr<SoundRef>>& cache = Cache();
    for (int32_t i = 0; i < cache.Count(); ++i)
        if (cache[i] && cache[i]->GetName().Equals(name)) return cache[i];
    KUnknownPtr<SoundRef> sound(new SoundRef(name, manager->LoadSound(name.CStr(), SoundRef::kPlaybacks)));
    cache.Append(sound);
    return sound;
}

void ReleaseSoundCache() { Cache().Free(); }

}  // namespace KEngine
