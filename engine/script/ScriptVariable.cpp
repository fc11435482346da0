/*
 * Finds where a named variable lies in a script object's data block. Offset looks it up by name
 * and caches the outcome in the class under this site's number. Both address methods add that
 * offset to the object's data address; on a miss one gives 0, the other the scratch slot.
 */
#include "engine/script/ScriptVariable.h"

#include "engine/foundation/Log.h"
#include "engine/script/KThread.h"

namespace KEngine::Script {

namespace {
constexpr int32_t kMissing = -1;
}

// Keeps the pointer, not a copy, so the name must outlive the site.
ScriptVariableSite::ScriptVariableSite(const char* variableName)
    : variableName(variableName), site(KClass::NewSite())
{
}

int32_t ScriptVariableSite::Offset(const KClass* scriptClass, uint32_t size) const
{
    if (!scriptClass) return kMissing;
    int32_t offset = scriptClass->SiteResult(site);
    // The cached answer ignores size, so ask one site for the same size every time.
    if (offset != KClass::kNotLookedUp) return offset;
    const KVariableRecord* record = KClass::FindVariableRecord(scriptClass, KString(variableName));
    if (!record) {
        Log("KClass::GetVarOffset(): class '%s' have no variable named '%s'.\n", scriptClass->name.CStr(),
            variableName);
        offset = kMissing;
    } else if (record->StorageSize() < size || uint64_t(record->offset) + size > scriptClass->dataSize) {
        // For example, 8 bytes at offset 12 would end at 20, so a class with 16 bytes of data
        // refuses them.
        Log("KClass::GetVarOffset(): variable '%s' of class '%s' does not hold %u bytes.\n", variableName,
            scriptClass->name.CStr(), size);
        offset = kMissing;
    } else {
        offset = int32_t(record->offset);
    }
    scriptClass->StoreSiteResult(site, offset);
    return offset;
}

ScriptAddress ScriptVariableSite::AddressIfPresent(const KThread& object, uint32_t size) const
{
    const int32_t offset = Offset(object.Class(), size);
    return offset != kMissing && object.Data() != 0 ? object.Data() + uint32_t(offset) : 0;
}

ScriptAddress ScriptVariableSite::Address(const KThread& object, uint32_t size)
{
    int32_t offset = Offset(object.Class(), size);
    if (offset != kMissing && object.Data() != 0) return object.Data() + uint32_t(offset);
    // The arena's own scratch bytes, outside every block: no block of ours outlives the program.
    const uint8_t zeros[kScratchSize] = {};
    // Zeroed on every miss, so a value written through an earlier one is not read back.
    ScriptArena::WriteBytes(ScriptArena::kScratch, zeros, kScratchSize);
    return ScriptArena::kScratch;
}

}  // namespace KEngine::Script
