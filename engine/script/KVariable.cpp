/*
 * Copies, compares and resizes script values in the arena, guided by descriptors built from the
 * program's records. CreateVariableDescriptor picks the subclass for a type code, and a struct
 * descriptor calls it again for its fields, so nested types become a tree. The whole-variable
 * methods find the element count and addresses, then hand single elements to the virtual methods;
 * a struct's versions of those call back into Copy and Equals with the field offset added.
 * Descriptors hold no values: names and types come from KProgram, and dynamic arrays grow or
 * shrink through a script function called on the global script object.
 */
#include "engine/script/KVariable.h"

#include <cmath>

#include "engine/foundation/Log.h"
#include "engine/foundation/Status.h"
#include "engine/script/KProgram.h"
#include "engine/script/KThread.h"
#include "engine/script/ScriptEvent.h"
#include "engine/script/ScriptArray.h"
#include "engine/script/ScriptObject.h"
#include "engine/script/ScriptString.h"

namespace KEngine::Script {

// [SECTION] Whole variables

KVariable::KVariable(const KVariableRecord& record)
    : typeCode(record.typeCode),
      elementSize(int32_t(record.elementSize)),
      name(record.name),
      serialised(record.serialised),
      extraText(record.extraText),
      count(record.count),
      offset(record.offset),
      resizeFunction(record.resizeFunction)
{
}

const char* KVariable::Name() const { return KProgram::Get().Identifier(name).CStr(); }

uint32_t KVariable::ElementCount(ScriptAddress variable) const
{
    return IsDynamic() ? ScriptArrayLength(ScriptArena::ReadWord(variable)) : count;
}

ScriptAddress KVariable::ElementAddress(ScriptAddress variable, uint32_t i) const
{
    // The pointer is read at each call and must not be kept across a resize, which may give the
    // array another block. With 12-byte elements, element 2 lies 24 bytes past the first.
    ScriptAddress first = IsDynamic() ? ScriptArena::ReadWord(variable) : variable;
    return first + i * uint32_t(elementSize);
}

void KVariable::Copy(ScriptAddress destination, ScriptAddress source) const
{
    uint32_t n = ElementCount(source);
    if (IsDynamic()) {
        // The result is not needed, because the count found afterwards decides how much is copied.
        // A source of 5 elements and a destination left with 3 copies 3; a destination left longer
        // keeps its extra elements.
        ResizeDynamic(n, destination);
        // A resize function that gave fewer elements gets only those.
        uint32_t room = ElementCount(destination);
        if (room < n) n = room;
    }
    for (uint32_t i = 0; i < n; ++i)
        CopySingleValue(ElementAddress(destination, i), ElementAddress(source, i));
}

bool KVariable::Equals(ScriptAddress a, ScriptAddress b) const
{
    uint32_t n = ElementCount(a);
    // Fixed arrays pass this test by definition. Two empty dynamic arrays are equal, since the
    // loop below then has nothing to compare.
    if (n != ElementCount(b)) return false;
    for (uint32_t i = 0; i < n; ++i)
        if (!SingleValueEquals(ElementAddress(a, i), ElementAddress(b, i))) return false;
    return true;
}

bool KVariable::ResizeDynamic(uint32_t newCount, ScriptAddress variable) const
{
    if (!IsDynamic()) return false;
    // The product is taken in 64 bits: 1048576 elements of 4096 bytes would wrap to 0 in 32. The
    // extra 4 bytes are the count word in front of the elements.
    if (newCount > kMaxDynamicArrayCount ||
        uint64_t(newCount) * uint32_t(elementSize) + 4 > ScriptArena::kLargestBlock) {
        return LogStatus(kStatusFailure, "KVariable::ResizeDynamic(): %u elements are too many for '%s'.\n",
                         newCount, Name());
    }
    // An array that already has the right count causes no script call, so copying between equal
    // lengths reuses the destination's block.
    if (ElementCount(variable) == newCount) return true;
    KThread* global = GetGlobalScriptObject();
    // The script function receives the address of the variable, not of its elements. Without a
    // function, a global object or room for the arguments the call is skipped, and the count check
    // below reports the failure.
    if (resizeFunction >= 0 && global && PushArgs(*global, "%p%i", ScriptPointer{variable}, int32_t(newCount)))
        global->CallFunction(uint32_t(resizeFunction));
    // The elements are about to be written: a resize function that did not give them all is a
    // failure, not a licence to write past the block.
    if (ElementCount(variable) == newCount) return true;
    return LogStatus(kStatusFailure, "KVariable::ResizeDynamic(): '%s' could not be resized to %u elements.\n",
                     Name(), newCount);
}

// [SECTION] Scalars: bool, int, float and enum values are one 32-bit word

bool KWordVar::IsEmpty(ScriptAddress value) const { return ScriptArena::ReadWord(value) == 0; }

void KWordVar::CopySingleValue(ScriptAddress destination, ScriptAddress source) const
{
    ScriptArena::WriteWord(destination, ScriptArena::ReadWord(source));
}

// Words must match bit for bit, so bools holding 1 and 2 differ although both are written as
// "true".
bool KWordVar::SingleValueEquals(ScriptAddress a, ScriptAddress b) const
{
    return ScriptArena::ReadWord(a) == ScriptArena::ReadWord(b);
}

// A float comparison also takes negative zero as empty, which the word test of KWordVar would not.
bool KFloatVar::IsEmpty(ScriptAddress value) const { return ScriptArena::ReadFloat(value) == 0.0f; }

bool KFloatVar::SingleValueEquals(ScriptAddress a, ScriptAddress b) const
{
    // The tolerance is absolute. From 16 upward neighbouring floats lie further apart than
    // kEpsilon, so only identical values match there. NaN equals nothing, itself included.
    return std::fabs(ScriptArena::ReadFloat(a) - ScriptArena::ReadFloat(b)) < kEpsilon;
}

// Keeps the pointer and not a copy, so the program's enum must outlive this descriptor.
KEnumVar::KEnumVar(const KVariableRecord& record, const KEnum* type) : KWordVar(record), type(type) {}

// [SECTION] Strings and references

KString KStringVar::Text(ScriptAddress value)
{
    ScriptAddress handle = ScriptArena::ReadWord(value);
    return handle ? ScriptStringAt(handle) : KString();
}

void KStringVar::SetText(ScriptAddress value, const KString& text)
{
    ScriptAddress handle = ScriptArena::ReadWord(value);
    if (handle == 0) {
        // The script creates handles when it assigns; a value read from text may come first.
        handle = NewScriptString();
        ScriptArena::WriteWord(value, handle);
    }
    ScriptStringAt(handle) = text;
}

bool KStringVar::IsEmpty(ScriptAddress value) const { return Text(value).IsEmpty(); }

void KStringVar::CopySingleValue(ScriptAddress destination, ScriptAddress source) const
{
    // Leaves two values without handles as they are, where SetText would create a handle just to
    // hold empty text.
    if (ScriptArena::ReadWord(source) == 0 && ScriptArena::ReadWord(destination) == 0) return;
    // The text is passed on, not the handle, so each variable keeps its own string.
    SetText(destination, Text(source));
}

bool KStringVar::SingleValueEquals(ScriptAddress a, ScriptAddress b) const { return Text(a).Equals(Text(b)); }

bool KObjectVar::IsEmpty(ScriptAddress value) const { return ScriptArena::ReadWord(value) == 0; }

void KObjectVar::CopySingleValue(ScriptAddress destination, ScriptAddress source) const
{
    AssignScriptReference(destination, ScriptArena::ReadWord(source));
}

bool KObjectVar::SingleValueEquals(ScriptAddress a, ScriptAddress b) const
{
    // Compares identity, not contents: two references are equal when they hold the same address or
    // are both null.
    return ScriptArena::ReadWord(a) == ScriptArena::ReadWord(b);
}

// [SECTION] Structs and vectors

KStructVar::KStructVar(const KVariableRecord& record, const KStruct* type) : KVariable(record)
{
    for (const KVariableRecord& field : type->fields) {
        auto descriptor = CreateVariableDescriptor(field);
        // A field without a descriptor is left out, and so is neither copied, compared, read nor
        // written.
        if (descriptor) fields.push_back(std::move(descriptor));
    }
}

const KVariable* KStructVar::FindField(const KString& fieldName) const
{
    for (const auto& field : fields)
        if (KProgram::Get().Identifier(field->name).Equals(fieldName)) return field.get();
    return nullptr;
}

bool KStructVar::IsEmpty(ScriptAddress) const { return false; }

void KStructVar::CopySingleValue(ScriptAddress destination, ScriptAddress source) const
{
    // Field offsets count from the start of the struct. Copy rather than CopySingleValue is called
    // so that array fields are resized and copied element by element.
    for (const auto& field : fields) field->Copy(destination + field->offset, source + field->offset);
}

bool KStructVar::SingleValueEquals(ScriptAddress a, ScriptAddress b) const
{
    for (const auto& field : fields)
        if (!field->Equals(a + field->offset, b + field->offset)) return false;
    return true;
}

KVecVar::KVecVar(const KVariableRecord& record, int components) : KVariable(record), components(components) {}

bool KVecVar::IsEmpty(ScriptAddress) const { return false; }

void KVecVar::CopySingleValue(ScriptAddress destination, ScriptAddress source) const
{
    // Room for the largest vector: CreateVariableDescriptor passes 2, 3 or 4 components, at most
    // 16 bytes.
    uint32_t bytes[kMaxComponents];
    ScriptArena::ReadBytes(source, bytes, uint32_t(components) * 4);
    ScriptArena::WriteBytes(destination, bytes, uint32_t(components) * 4);
}

bool KVecVar::SingleValueEquals(ScriptAddress a, ScriptAddress b) const
{
    for (int i = 0; i < components; ++i) {
        float x = ScriptArena::ReadFloat(a + 4 * i), y = ScriptArena::ReadFloat(b + 4 * i);
        // Written as a negated "less than" so that a NaN difference counts as unequal; a plain ">=
        // kEpsilon" would let it through.
        if (!(std::fabs(x - y) < KFloatVar::kEpsilon)) return false;
    }
    return true;
}

// [SECTION] Descriptors of file records

std::unique_ptr<KVariable> CreateVariableDescriptor(const KVariableRecord& record)
{
    switch (record.typeCode) {
    case kTypeBool: return std::make_unique<KBoolVar>(record);
    case kTypeInt: return std::make_unique<KIntVar>(record);
    case kTypeFloat: return std::make_unique<KFloatVar>(record);
    case kTypeString: return std::make_unique<KStringVar>(record);
    case kTypeObject: return std::make_unique<KObjectVar>(record);
    case kTypeVec2: return std::make_unique<KVecVar>(record, 2);
    case kTypeVec3: return std::make_unique<KVecVar>(record, 3);
    case kTypeVec4: return std::make_unique<KVecVar>(record, 4);
    case kTypeEnum: {
        const KEnum* type = KProgram::Get().Enum(record.typeParameter);
        return type ? std::make_unique<KEnumVar>(record, type) : nullptr;
    }
    case kTypeStruct: {
        const KStruct* type = KProgram::Get().Struct(record.typeParameter);
        return type ? std::make_unique<KStructVar>(record, type) : nullptr;
    }
    default: return nullptr;
    }
}

}  // namespace KEngine::Script
