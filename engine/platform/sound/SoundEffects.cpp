#include "engine/platform/sound/SoundEffects.h"

#include "engine/platform/sound/KSoundManager.h"

namespace KEngine {

namespace {

constexpr float kMinEffectVolume = 0.001f;

}  // namespace

void LoadSoundEffects(KSoundManager& manager, const std::vector<SoundEffectEntry>& entries,
                      std::vector<SoundEffect>& table)
{
    for (const SoundEffectEntry& entry : entries) {
        if (entry.name.IsEmpty() || !entry.hasFile || entry.file.IsEmpty()) continue;
        if (!(entry.volume >= kMinEffectVolume) || entry.playbacks <= 0) continue;
        std::unique_ptr<KSoundSource> source = manager.LoadSound(entry.file.CStr(), entry.playbacks);
        if (!source) continue;
        table.push_back(SoundEffect{entry.name, std::move(source), entry.volume > 1.0f ? 1.0f : entry.volume});
    }
}

}  // namespace KEngine

namespace KEngine {

std::vector<SoundEffectEntry> ReadSoundEffectEntries(const char*)
{
    return {};
}

}  // namespace KEngine
