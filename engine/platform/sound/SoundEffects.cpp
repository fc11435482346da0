/*
 * Builds the effects table in two steps: the XML is read into plain entries, then the usable ones
 * are loaded through the manager. Reading keeps incomplete elements; the second step drops them
 * one by one, so a bad entry does not stop the rest.
 */
#include "engine/platform/sound/SoundEffects.h"

#include <algorithm>
#include <cstring>

#include "engine/foundation/XmlDocument.h"
#include "engine/platform/sound/KSoundManager.h"

namespace KEngine {

namespace {

constexpr const char* kRootName = "SoundEffects";
constexpr float kDefaultEffectVolume = 1.0f;
constexpr int kDefaultPlaybacks = 1;
constexpr float kMinEffectVolume = 0.001f;
constexpr float kMaxEffectVolume = 1.0f;

}  // namespace

std::vector<SoundEffectEntry> ReadSoundEffectEntries(const char* path)
{
    std::vector<SoundEffectEntry> entries;
    Utility::XmlNode* root = nullptr;
    if (!Utility::LoadXmlFile(path, root)) return entries;
    if (root && strcmp(root->GetName(), kRootName) == 0) {
        for (Utility::XmlNode* node = root->GetFirstChild(); node; node = node->GetNextSibling()) {
            SoundEffectEntry entry;
            // The element's tag is the effect's name.
            entry.name = node->GetName();
            const char* file = node->GetAttribute("file", nullptr);
            entry.hasFile = file != nullptr;
            entry.file = file;
            entry.volume = node->GetAttributeFloat("volume", kDefaultEffectVolume);
            // An effect without this attribute gets 1, which LoadSound opens as a stream unless it
            // is a module.
            entry.playbacks = node->GetAttributeInt("playbacks", kDefaultPlaybacks);
            entries.push_back(entry);
        }
    }
    // Also reached when the root has another name.
    Utility::DeleteXmlDocument(root);
    return entries;
}

void LoadSoundEffects(KSoundManager& manager, const std::vector<SoundEffectEntry>& entries,
                      std::vector<SoundEffect>& table)
{
    for (const SoundEffectEntry& entry : entries) {
        if (entry.name.IsEmpty() || !entry.hasFile || entry.file.IsEmpty()) continue;
        // Written as a negation so that a NaN volume is skipped too. 0.0005 is dropped, 0.001
        // stays.
        if (!(entry.volume >= kMinEffectVolume) || entry.playbacks <= 0) continue;
        std::unique_ptr<KSoundSource> source = manager.LoadSound(entry.file.CStr(), entry.playbacks);
        if (!source) continue;
        // Appends without clearing the table or checking for duplicates. A volume of 1.5 is stored
        // as 1.
        table.push_back(SoundEffect{entry.name, std::move(source), std::min(entry.volume, kMaxEffectVolume)});
    }
}

}  // namespace KEngine
