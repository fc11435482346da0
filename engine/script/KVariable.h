// KVariable: the descriptor of one script variable or struct field. It knows the value's type
// and place, and copies, compares, reads and writes values in the object text syntax.
//
// Values are addressed by script address (the arena, never host pointers). Every operation on a
// whole variable handles scalars, fixed arrays stored in place and dynamic arrays (a pointer to
// elements preceded by their 32-bit count); the *SingleValue operations act on one element.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/foundation/KString.h"
#include "engine/script/KVariableRecord.h"
#include "engine/script/ScriptArena.h"

namespace KEngine {
class KLexer;
class KStream;
}  // namespace KEngine

namespace KEngine::Script {

struct KEnum;
struct KStruct;

// A dynamic array larger than this is refused before any script code is asked to allocate it.
constexpr uint32_t kMaxDynamicArrayCount = 1u << 20;

class KVariable {
public:
    explicit KVariable(const KVariableRecord& record);
    virtual ~KVariable() = default;
    KVariable(const KVariable&) = delete;
    KVariable& operator=(const KVariable&) = delete;

    virtual bool IsEmpty(ScriptAddress value) const = 0;
    virtual void CopySingleValue(ScriptAddress destination, ScriptAddress source) const = 0;
    virtual bool SingleValueEquals(ScriptAddress a, ScriptAddress b) const = 0;
    // False when the text is not a value of this type (the status code and the log say why).
    virtual bool ReadSingleValue(ScriptAddress value, KLexer& lexer) const = 0;
    virtual void WriteSingleValue(ScriptAddress value, KStream& stream) const = 0;

    // Whole variables at their addresses (data block + offset).
    void Copy(ScriptAddress destination, ScriptAddress source) const;
    bool Equals(ScriptAddress a, ScriptAddress b) const;
    // One assignment of object text after its name: [subscript] = value(s).
    bool Read(ScriptAddress variable, KLexer& lexer) const;
    void Write(ScriptAddress variable, KStream& stream) const;
    // Asks the global resize function to give a dynamic array newCount elements; false when the
    // array does not have them afterwards.
    bool ResizeDynamic(uint32_t newCount, ScriptAddress variable) const;

    // Elements of the variable now (a dynamic array's current count).
    uint32_t ElementCount(ScriptAddress variable) const;
    bool IsDynamic() const { return count == 0; }
    bool IsStruct() const { return typeCode == kTypeStruct; }
    const char* Name() const;

    int32_t typeCode;
    int32_t elementSize;
    uint32_t name;  // identifier index
    bool serialised;
    KString extraText;
    uint32_t count;  // 1 scalar, n > 1 fixed array, 0 dynamic array
    uint32_t offset;
    int32_t resizeFunction;

private:
    // Address of element i; for a dynamic array, of its current block.
    ScriptAddress ElementAddress(ScriptAddress variable, uint32_t i) const;
    bool ReadElements(ScriptAddress variable, uint32_t n, KLexer& lexer) const;
};

// Values of one 32-bit word (bool, int, float, enum), copied as words.
class KWordVar : public KVariable {
public:
    using KVariable::KVariable;
    bool IsEmpty(ScriptAddress value) const override;
    void CopySingleValue(ScriptAddress destination, ScriptAddress source) const final;
    bool SingleValueEquals(ScriptAddress a, ScriptAddress b) const override;
};

class KBoolVar final : public KWordVar {
public:
    using KWordVar::KWordVar;
    bool ReadSingleValue(ScriptAddress value, KLexer& lexer) const override;
    void WriteSingleValue(ScriptAddress value, KStream& stream) const override;
};

class KIntVar final : public KWordVar {
public:
    using KWordVar::KWordVar;
    bool ReadSingleValue(ScriptAddress value, KLexer& lexer) const override;
    void WriteSingleValue(ScriptAddress value, KStream& stream) const override;
};

class KFloatVar final : public KWordVar {
public:
    static constexpr float kEpsilon = 1e-6f;
    using KWordVar::KWordVar;
    bool IsEmpty(ScriptAddress value) const override;
    bool SingleValueEquals(ScriptAddress a, ScriptAddress b) const override;
    bool ReadSingleValue(ScriptAddress value, KLexer& lexer) const override;
    void WriteSingleValue(ScriptAddress value, KStream& stream) const override;
};

class KEnumVar final : public KWordVar {
public:
    KEnumVar(const KVariableRecord& record, const KEnum* type);
    bool ReadSingleValue(ScriptAddress value, KLexer& lexer) const override;
    void WriteSingleValue(ScriptAddress value, KStream& stream) const override;

private:
    const KEnum* type;
};

class KStringVar final : public KVariable {
public:
    using KVariable::KVariable;
    // The text of a string value; empty without a handle.
    static KString Text(ScriptAddress value);
    // Creates the handle when the value has none.
    static void SetText(ScriptAddress value, const KString& text);

    bool IsEmpty(ScriptAddress value) const override;
    void CopySingleValue(ScriptAddress destination, ScriptAddress source) const override;
    bool SingleValueEquals(ScriptAddress a, ScriptAddress b) const override;
    bool ReadSingleValue(ScriptAddress value, KLexer& lexer) const override;
    void WriteSingleValue(ScriptAddress value, KStream& stream) const override;
};

class KStructVar final : public KVariable {
public:
    KStructVar(const KVariableRecord& record, const KStruct* type);
    bool IsEmpty(ScriptAddress value) const override;
    void CopySingleValue(ScriptAddress destination, ScriptAddress source) const override;
    bool SingleValueEquals(ScriptAddress a, ScriptAddress b) const override;
    bool ReadSingleValue(ScriptAddress value, KLexer& lexer) const override;
    void WriteSingleValue(ScriptAddress value, KStream& stream) const override;

    const KVariable* FindField(const KString& fieldName) const;

private:
    std::vector<std::unique_ptr<KVariable>> fields;
};

class KObjectVar final : public KVariable {
public:
    using KVariable::KVariable;
    bool IsEmpty(ScriptAddress value) const override;
    void CopySingleValue(ScriptAddress destination, ScriptAddress source) const override;
    bool SingleValueEquals(ScriptAddress a, ScriptAddress b) const override;
    bool ReadSingleValue(ScriptAddress value, KLexer& lexer) const override;
    void WriteSingleValue(ScriptAddress value, KStream& stream) const override;
};

class KVecVar final : public KVariable {
public:
    static constexpr int kMaxComponents = 4;
    KVecVar(const KVariableRecord& record, int components);
    bool IsEmpty(ScriptAddress value) const override;
    void CopySingleValue(ScriptAddress destination, ScriptAddress source) const override;
    bool SingleValueEquals(ScriptAddress a, ScriptAddress b) const override;
    bool ReadSingleValue(ScriptAddress value, KLexer& lexer) const override;
    void WriteSingleValue(ScriptAddress value, KStream& stream) const override;

private:
    int components;
};

// The descriptor of a file record; null for a type code without one (0, 8 to 11, above 14) or a
// type parameter naming no enum or struct of the program.
std::unique_ptr<KVariable> CreateVariableDescriptor(const KVariableRecord& record);

}  // namespace KEngine::Script
