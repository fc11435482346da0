// The cached script-variable accessor: native classes read and write a variable of their script
// object in place, found by name once per script class and kept in the class.
//
// A class without the variable is logged once and gets the arena's zeroed scratch slot, so
// writes through it never land on a real variable of the object.
#pragma once

#include <cstdint>

#include "engine/script/KClass.h"
#include "engine/script/KThread.h"
#include "engine/script/ScriptArena.h"

namespace KEngine::Script {

// Declared static like events (ScriptEvent.h), for the same reason.
class ScriptVariableSite {
public:
    explicit ScriptVariableSite(const char* variableName);
    // The lookup site of this variable's offset in the classes (KClass::SiteResult).
    int32_t Site() const { return site; }

    // The address of the variable in the object's data block, or the zeroed scratch slot when
    // the object's class has no variable of that name holding size bytes.
    ScriptAddress Address(const KThread& object, uint32_t size);
    // The variable's offset in that class, -1 when it has none.
    int32_t Offset(const KClass* scriptClass, uint32_t size) const;
    // The address in the object's data block, 0 when the class has no such variable.
    ScriptAddress AddressIfPresent(const KThread& object, uint32_t size) const;

    static constexpr uint32_t kScratchSize = 16;

private:
    const char* variableName;
    int32_t site;
};

template <typename T>
class ScriptVariable : public ScriptVariableSite {
public:
    static_assert(sizeof(T) <= kScratchSize);
    using ScriptVariableSite::ScriptVariableSite;

    // Inline where the class has the variable and the object its data, as every frame reads it.
    ScriptAddress Address(const KThread& object)
    {
        const KClass* scriptClass = object.Class();
        const int32_t offset = scriptClass ? scriptClass->SiteResult(Site()) : KClass::kNotLookedUp;
        if (offset >= 0 && object.Data() != 0) return object.Data() + uint32_t(offset);
        return ScriptVariableSite::Address(object, sizeof(T));
    }
    T Get(const KThread& object) { return ScriptArena::Read<T>(Address(object)); }
    void Set(const KThread& object, const T& value) { ScriptArena::Write(Address(object), value); }
};

// A variable larger than the scratch slot (a box, a pair of colours): zero when the class lacks
// it, and writes then go nowhere.
template <typename T>
class ScriptBlockVariable : public ScriptVariableSite {
public:
    using ScriptVariableSite::ScriptVariableSite;

    T Get(const KThread& object) const
    {
        T value{};
        if (const ScriptAddress at = AddressIfPresent(object, sizeof(T))) ScriptArena::ReadBytes(at, &value, sizeof(T));
        return value;
    }
    void Set(const KThread& object, const T& value) const
    {
        if (const ScriptAddress at = AddressIfPresent(object, sizeof(T))) ScriptArena::WriteBytes(at, &value, sizeof(T));
    }
};

}  // namespace KEngine::Script
