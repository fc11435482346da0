// KClass: one script class of the loaded program, with its variables, functions and states.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/foundation/KArray.h"
#include "engine/foundation/KString.h"
#include "engine/foundation/KUnknownPtr.h"
#include "engine/foundation/Managed.h"
#include "engine/script/KFunction.h"
#include "engine/script/KVariable.h"
#include "engine/script/KVariableRecord.h"
#include "engine/script/ScriptArena.h"

namespace KEngine {
class KLexer;
class KStream;
}  // namespace KEngine

namespace KEngine::Script {

class KClass;

// Creates the native object of a script class (null reference when it cannot).
using ClassFactory = void (*)(KUnknownPtr<Managed>* out, KClass* scriptClass, const char* objectName);

class KClass {
public:
    KClass() = default;
    virtual ~KClass() = default;

    uint32_t index = 0;
    KString name;
    KClass* base = nullptr;  // null when the file gives base 0
    uint32_t dataSize = 0;
    uint32_t initialState = 0;  // state slot, 0 = none
    int32_t constructorSlot = 0;  // 0 or negative = none
    int32_t destructorSlot = 0;
    uint32_t functionSlotCount = 0;  // inherited slots included
    uint32_t stateSlotCount = 0;
    KArray<KVariableRecord> variables;
    KArray<KFunction> functions;
    KArray<KState> states;
    ClassFactory factory = nullptr;

    // [SECTION] Reflection (KClass.cpp): names compare hash first, then bytes; members are
    // searched in the class, then in its bases up to the root.
    static KClass* LookupClass(const char* name);
    static KClass* LookupClass(const KString& name);
    static const KVariable* LookupVariable(const KClass* scriptClass, const char* name);
    static const KVariable* LookupVariable(const KClass* scriptClass, const KString& name);
    // The variable's offset in the data block; a miss is logged and gives 4.
    static uint32_t GetVarOffset(const char* name, const KClass* scriptClass);
    // The variable's resize-function index; a miss is logged and gives 0.
    static int32_t GetVarSetSize(const char* name, const KClass* scriptClass);
    static bool ReadVariable(const KClass* scriptClass, const char* name, ScriptAddress data, KLexer& lexer);
    static bool ReadVariable(const KClass* scriptClass, const KString& name, ScriptAddress data, KLexer& lexer);
    static const KFunction* FindFunction(const KClass* scriptClass, const char* name);
    static int32_t GetFunctionIndex(const KClass* scriptClass, const char* name);
    // Root class first, then down to the class; within a class its own variables in order.
    static void CopyVariables(const KClass* scriptClass, ScriptAddress destination, ScriptAddress source);
    // Serialised variables only; with defaults (not 0), only those that differ from them.
    static void WriteVariables(const KClass* scriptClass, ScriptAddress data, KStream& stream,
                               ScriptAddress defaults);

    // The record of the variable, own variables first, then the bases'; null on a miss.
    static const KVariableRecord* FindVariableRecord(const KClass* scriptClass, const KString& name);
    // Descriptor of own variable i, built on first use; null for a record without one.
    const KVariable* VariableDescriptor(int32_t i) const;

    // What a cached accessor or event (a numbered site) found for this class; kNotLookedUp
    // before its first use here.
    static constexpr int32_t kNotLookedUp = INT32_MIN;
    // A number for a new site, the same in every class.
    static int32_t NewSite();
    int32_t SiteResult(int32_t site) const
    {
        return siteResults.IsValidIndex(site) ? siteResults[site] : kNotLookedUp;
    }
    void StoreSiteResult(int32_t site, int32_t result) const;

private:
    mutable std::vector<std::unique_ptr<KVariable>> descriptors;
    mutable KArray<int32_t> siteResults;
};

}  // namespace KEngine::Script
