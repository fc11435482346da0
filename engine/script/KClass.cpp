/*
 * Finds script classes, variables and functions by name, and copies, reads and writes variable
 * data through descriptors. Member searches start at the given class and follow base towards the
 * root, so a derived member hides a base one of the same name; the bulk operations go root first
 * instead. Records hold identifier indices, whose text comes from KProgram. Descriptors and site
 * results are caches filled on demand, even through a const class.
 */
#include "engine/script/KClass.h"

#include "engine/foundation/Log.h"
#include "engine/foundation/Status.h"
#include "engine/script/KProgram.h"

namespace KEngine::Script {

namespace {

const KString& IdentifierText(uint32_t index) { return KProgram::Get().Identifier(index); }

const char* NameOf(const KClass* scriptClass) { return scriptClass ? scriptClass->name.CStr() : ""; }

// Turns a null name into an empty one, so neither KString nor a %s in the log receives null.
const char* Text(const char* name) { return name ? name : ""; }

// The chain from the root down to the class, for the operations that go base first.
KArray<const KClass*> ChainRootFirst(const KClass* scriptClass)
{
    KArray<const KClass*> chain(8);
    for (const KClass* k = scriptClass; k; k = k->base) chain.Append(k);
    // The walk collects the most derived class first, so C, B, A is turned into A, B, C; a null
    // class leaves the chain empty and the bulk operations do nothing.
    for (int32_t i = 0, j = chain.Count() - 1; i < j; ++i, --j) std::swap(chain[i], chain[j]);
    return chain;
}

}  // namespace

// [SECTION] Lookups

KClass* KClass::LookupClass(const char* name) { return LookupClass(KString(Text(name))); }

KClass* KClass::LookupClass(const KString& searched)
{
    const KProgram& program = KProgram::Get();
    for (uint32_t i = 0; i < program.ClassCount(); ++i) {
        KClass* candidate = program.Class(i);
        if (candidate && candidate->name.Equals(searched)) return candidate;
    }
    return nullptr;
}

// Returns the raw record and builds no descriptors, which is enough for callers that need only an
// offset or a resize function.
const KVariableRecord* KClass::FindVariableRecord(const KClass* scriptClass, const KString& name)
{
    for (const KClass* k = scriptClass; k; k = k->base)
        for (const KVariableRecord& record : k->variables)
            if (IdentifierText(record.name).Equals(name)) return &record;
    return nullptr;
}

const KVariable* KClass::LookupVariable(const KClass* scriptClass, const char* name)
{
    return LookupVariable(scriptClass, KString(Text(name)));
}

const KVariable* KClass::LookupVariable(const KClass* scriptClass, const KString& searched)
{
    // Goes by index because a descriptor is found by its record's position within the same class.
    for (const KClass* k = scriptClass; k; k = k->base)
        for (int32_t i = 0; i < k->variables.Count(); ++i)
            if (IdentifierText(k->variables[i].name).Equals(searched)) return k->VariableDescriptor(i);
    return nullptr;
}

uint32_t KClass::GetVarOffset(const char* name, const KClass* scriptClass)
{
    const KVariableRecord* record = FindVariableRecord(scriptClass, KString(Text(name)));
    if (record) return record->offset;
    Log("KClass::GetVarOffset(): class '%s' have no variable named '%s'.\n", NameOf(scriptClass), Text(name));
    // A miss is logged but still returns an offset, 4, rather than a failure value.
    return 4;
}

int32_t KClass::GetVarSetSize(const char* name, const KClass* scriptClass)
{
    const KVariableRecord* record = FindVariableRecord(scriptClass, KString(Text(name)));
    if (record) return record->resizeFunction;
    Log("KClass::GetVarSetSize(): class '%s' have no variable named '%s'.\n", NameOf(scriptClass), Text(name));
    return 0;
}

bool KClass::ReadVariable(const KClass* scriptClass, const char* name, ScriptAddress data, KLexer& lexer)
{
    return ReadVariable(scriptClass, KString(Text(name)), data, lexer);
}

bool KClass::ReadVariable(const KClass* scriptClass, const KString& name, ScriptAddress data, KLexer& lexer)
{
    const KVariable* variable = LookupVariable(scriptClass, name);
    if (!variable)
        return LogStatus(kStatusFailure, "KClass::ReadVariable(): class '%s' have no variable named '%s'.\n",
                         NameOf(scriptClass), name.CStr());
    // The caller passes the start of the variable data, since the variable's offset is added here.
    return variable->Read(data + variable->offset, lexer);
}

const KFunction* KClass::FindFunction(const KClass* scriptClass, const char* name)
{
    KString searched(Text(name));
    const KClass* last = scriptClass;
    for (const KClass* k = scriptClass; k; k = k->base) {
        // Remembers the last class searched, so a miss logs the root's name: searching C, then B,
        // then A reports A.
        last = k;
        for (const KFunction& function : k->functions)
            if (IdentifierText(function.name).Equals(searched)) return &function;
    }
    Log("KClass::FindFunction(): class '%s' have no function named '%s'.\n", NameOf(last), Text(name));
    return nullptr;
}

int32_t KClass::GetFunctionIndex(const KClass* scriptClass, const char* name)
{
    const KFunction* function = FindFunction(scriptClass, name);
    return function ? int32_t(function->slot) : -1;
}

// [SECTION] Bulk operations over the variables

void KClass::CopyVariables(const KClass* scriptClass, ScriptAddress destination, ScriptAddress source)
{
    for (const KClass* k : ChainRootFirst(scriptClass)) {
        for (int32_t i = 0; i < k->variables.Count(); ++i) {
            const KVariable* variable = k->VariableDescriptor(i);
            if (variable) variable->Copy(destination + variable->offset, source + variable->offset);
        }
    }
}

void KClass::WriteVariables(const KClass* scriptClass, ScriptAddress data, KStream& stream, ScriptAddress defaults)
{
    for (const KClass* k : ChainRootFirst(scriptClass)) {
        for (int32_t i = 0; i < k->variables.Count(); ++i) {
            const KVariable* variable = k->VariableDescriptor(i);
            if (!variable || !variable->serialised) continue;
            ScriptAddress value = data + variable->offset;
            // A value equal to its default is left out; with null defaults every serialised
            // variable is written. The defaults must share the data's layout, as the same offset
            // is used on both.
            if (defaults && variable->Equals(value, defaults + variable->offset)) continue;
            variable->Write(value, stream);
        }
    }
}

// [SECTION] Descriptors and cached sites

const KVariable* KClass::VariableDescriptor(int32_t i) const
{
    if (i < 0 || i >= variables.Count()) return nullptr;
    // The first request builds descriptors for all records at once, keeping index i the same in
    // both arrays. The records must be complete by then, because later ones would get no
    // descriptor.
    if (descriptors.empty()) {
        descriptors.reserve(size_t(variables.Count()));
        for (const KVariableRecord& record : variables) descriptors.push_back(CreateVariableDescriptor(record));
    }
    return descriptors[size_t(i)].get();
}

int32_t KClass::NewSite()
{
    // One counter serves all classes, so a site number means the same call site in each class's
    // siteResults.
    static int32_t sites = 0;
    return sites++;
}

void KClass::StoreSiteResult(int32_t site, int32_t result) const
{
    if (site < 0) return;
    // Grows just far enough: storing site 5 in an empty array makes six entries, with 0 to 4 still
    // kNotLookedUp.
    if (site >= siteResults.Count()) siteResults.Resize(site + 1, kNotLookedUp);
    siteResults[site] = result;
}

}  // namespace KEngine::Script
