// The sound-effects table of "Data\SoundEffects.xml": effects by name, in file order.
//
//     <SoundEffects>
//         <Menuclick1 file="Data\Sounds\Click.ogg" volume="0.8" playbacks="3"/>
//     </SoundEffects>
#pragma once

#include <memory>
#include <vector>

#include "engine/foundation/KString.h"
#include "engine/platform/sound/KSoundSource.h"

namespace KEngine {

class KSoundManager;

struct SoundEffect {
    KString name;
    std::unique_ptr<KSoundSource> source;
    float volume = 1.0f;
};

// One element of the file as written, before the skip rules.
struct SoundEffectEntry {
    KString name;
    bool hasFile = false;
    KString file;
    float volume = 1.0f;
    int playbacks = 1;
};

// The elements under the root "SoundEffects"; nothing for a file that is missing, unreadable or
// has another root.
std::vector<SoundEffectEntry> ReadSoundEffectEntries(const char* path);

// Loads every entry that names a file, with a volume of at least 0.001 and at least one playback,
// and whose sound loads; a volume above 1 becomes 1.
void LoadSoundEffects(KSoundManager& manager, const std::vector<SoundEffectEntry>& entries,
                      std::vector<SoundEffect>& table);

}  // namespace KEngine
