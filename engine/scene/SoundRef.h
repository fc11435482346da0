// SoundRef and the scene's sound cache: sprites and scripts play sounds by name through GetSound,
// which loads each name once per scene. A name that failed to load stays cached as failed (a
// SoundRef without source, which plays nothing) until the scene's cache is released.
#pragma once

#include <memory>

#include "engine/foundation/KString.h"
#include "engine/foundation/KUnknownPtr.h"
#include "engine/foundation/Managed.h"
#include "engine/platform/sound/KSoundSource.h"

namespace KEngine {

class SoundRef : public Managed {
public:
    // A sample loaded for this many playbacks at once.
    static constexpr int kPlaybacks = 4;

    SoundRef(const KString& name, std::unique_ptr<KSoundSource> source) : name(name), source(std::move(source)) {}

    const KString& GetName() const { return name; }
    // Null when the load failed.
    KSoundSource* GetSource() const { return source.get(); }

private:
    KString name;
    std::unique_ptr<KSoundSource> source;
};

// The cached sound of that name (same hash and bytes, letter case counts), loaded on first ask;
// null while sound is off. Never logs.
KUnknownPtr<SoundRef> GetSound(const KString& name);
// Drops the cache's reference to every sound (scene clearing); holders keep theirs.
void ReleaseSoundCache();

}  // namespace KEngine
