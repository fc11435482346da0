/*
 * Turns the bytes of a script program back into the text that the assembler takes. Disassemble
 * runs a Printer over the same bytes twice with one shared ProgramNames: the first run fills it
 * and its text is dropped, the second prints with it. Two runs are needed because a name can be
 * used before the bytes that define it, as when a struct field has an enum type and the enums
 * follow the structs. Each run reads strictly forward: header, identifiers, strings, structs,
 * enums, classes, code. What the named forms cannot express is printed as a number, an index or a
 * raw line, and malformed input ends the run with an exception that Disassemble turns into an
 * error message.
 */
#include "tools/ksdis/Disassembler.h"

#include <cmath>
#include <cstring>
#include <map>
#include <set>
#include <stdexcept>
#include <vector>

#include "engine/foundation/ByteReader.h"
#include "engine/script/Instructions.h"
#include "engine/script/KProgram.h"
#include "tools/ksasm/Assembler.h"

namespace KTools {

using namespace KEngine::Script;

namespace {

// Derives from runtime_error so that the handler in Disassemble reports it like the other format
// errors.
struct Short : std::runtime_error {
    Short() : std::runtime_error("the program ends early") {}
};

// The engine's byte reader; a short read ends the disassembly.
class Reader {
public:
    Reader(const uint8_t* bytes, size_t size) : bytes(bytes, size) {}
    uint8_t U8() { return Checked(bytes.U8()); }
    uint32_t U32() { return Checked(bytes.U32()); }
    const uint8_t* Bytes(size_t n) { return Checked(bytes.Bytes(n)); }
    std::string Text()
    {
        // The length byte counts the NUL: "abc" is stored as 4, 'a', 'b', 'c', 0. A length of 0
        // therefore has no NUL and throws below.
        uint8_t n = U8();
        std::string s(reinterpret_cast<const char*>(Bytes(n)), n);
        size_t nul = s.find('\0');
        // The assembler writes text plus one NUL; anything else is kept byte for byte by ksdis
        // only when it has that shape.
        if (nul == std::string::npos || nul + 1 != s.size()) throw std::runtime_error("text without its single NUL");
        return s.substr(0, nul);
    }

private:
    template <typename T>
    T Checked(T value)
    {
        // The read happens while the argument is evaluated, before this body runs, so Failed()
        // already covers it and a value from a failed read is not handed out.
        if (bytes.Failed()) throw Short();
        return value;
    }

    KEngine::ByteReader bytes;
};

// Null for a code without a name; TypedTail then prints the number.
const char* TypeName(uint8_t code)
{
    switch (code) {
    case kTypeBool: return "bool";
    case kTypeInt: return "int";
    case kTypeFloat: return "float";
    case kTypeString: return "string";
    case kTypeEnum: return "enum";
    case kTypeStruct: return "struct";
    case kTypeObject: return "object";
    case kTypeVec2: return "vec2";
    case kTypeVec3: return "vec3";
    case kTypeVec4: return "vec4";
    default: return nullptr;
    }
}

// Immediates the operation reads as floats; ksdis prints them as floats when that is exact.
bool IsFloatOperand(uint8_t op, int k)
{
    // The ranges depend on the numeric order of the opcodes: one added between two bounds is
    // treated as a float operation. k is the operand's position, 0 to 2.
    if (op >= kOpFAdd && op <= kOpFLe) return k > 0;
    if (op == kOpFloatToInt) return k == 1;
    if (op == kOpSleep) return k == 0;
    if (op >= kOpv2Move && op <= kOpv4Dot) return k > 0;
    return false;
}

// The shortest "%.9g" form that reads back to the same bits, or empty if there is none. 0x3F800000
// gives "1", then "1.0f"; 0x3DCCCCCD gives "0.100000001f". The ".0" is added only when the text
// has neither a point nor an exponent.
std::string FloatText(uint32_t bits)
{
    float f;
    memcpy(&f, &bits, 4);
    // Infinities and NaNs have no text here; Operand falls back to the integer with the same bits.
    if (!std::isfinite(f)) return "";
    char text[32];
    snprintf(text, sizeof text, "%.9g", f);
    float back = strtof(text, nullptr);
    uint32_t backBits;
    memcpy(&backBits, &back, 4);
    if (backBits != bits) return "";
    std::string s = text;
    if (s.find_first_of(".e") == std::string::npos) s += ".0";
    return s + "f";
}

// True when a name can stand without quotes and not be taken for something else: an index (#5), a
// label use (@L5), a label line (L5:), a number or a word of the format. "Player.Update" passes,
// "2fast" and "a b" do not.
bool IsBareWord(const std::string& s)
{
    if (s.empty() || strchr("#%!@$*\"-0123456789", s[0])) return false;
    if (s.back() == ':' || s == "end" || s == "serialised") return false;
    for (unsigned char c : s)
        if (c <= ' ' || c >= 127 || strchr(",;\"[]", c)) return false;
    return true;
}

// What a first reading learns for the second: class names, variables and function entries.
struct ProgramNames {
    struct Variable {
        std::string name;
        // Both in bytes; the offset counts from the start of the struct or class data that holds
        // the variable.
        uint32_t offset, storage;
        int structIndex;  // -1 unless a single struct
    };
    struct Class {
        std::string name;  // empty: print the index
        // A class index; 0 ends the walk up the bases in VariableAt.
        uint32_t base = 0;
        std::vector<Variable> variables;
    };
    // Indexed by class number, so a class without a printable name still gets an entry.
    std::vector<Class> classes;
    // structSizes, structFields and structNames run in parallel, one entry per struct in file
    // order.
    std::vector<uint32_t> structSizes;
    std::vector<std::vector<Variable>> structFields;
    std::vector<std::string> structNames, enumNames;  // empty: print the index
    std::map<uint32_t, std::string> entryLabels;  // instruction index -> Class.Function
    // Ordered by instruction, so the owner of any instruction is found from the nearest entry at
    // or before it.
    std::map<uint32_t, uint32_t> entryOwners;     // instruction index -> class
};

// One run over the program. The reader position, use counts and label sets belong to that run, so
// each run needs a new Printer; only names carries over, and it is written only while learning.
class Printer {
public:
    Printer(const uint8_t* bytes, size_t size, ProgramNames& names, bool learning)
        : in(bytes, size), names(names), learning(learning)
    {
    }

    std::string Run()
    {
        const uint8_t* header = in.Bytes(kProgramHeaderSize);
        if (header[0] != 'K' || header[1] != 'S') throw std::runtime_error("not a script program");
        // Header words are little-endian and are picked by byte offset, so they need no particular
        // reading order.
        auto u32 = [&](int at) {
            return uint32_t(header[at]) | uint32_t(header[at + 1]) << 8 | uint32_t(header[at + 2]) << 16 |
                   uint32_t(header[at + 3]) << 24;
        };
        if ((header[2] | header[3] << 8) != kProgramVersion) throw std::runtime_error("not version 128");
        if (u32(32) != 0) throw std::runtime_error("the reserved header word is not 0");
        uint32_t nIdent = u32(4), nString = u32(8), nStruct = u32(12), nEnum = u32(16), nClass = u32(20);
        instructionCount = u32(24);
        Line("natives " + std::to_string(u32(28)));
        for (uint32_t i = 0; i < nIdent; ++i) identifiers.push_back(in.Text());
        for (const std::string& s : identifiers) {
            // The counts must be complete before the first call of Name, which prints a repeated
            // text by its index.
            ++uses[s];
            Line("ident " + Quote(s));
        }
        for (uint32_t i = 0; i < nString; ++i) Line("string " + Quote(in.Text()));
        for (uint32_t i = 0; i < nStruct; ++i) {
            uint32_t name = in.U32(), n = in.U32();
            std::string structName = Unique(name, structNames);
            Line("struct " + structName);
            uint32_t size = 0;
            std::set<uint32_t> fieldNames;
            std::vector<ProgramNames::Variable> fields;
            for (uint32_t f = 0; f < n; ++f) {
                uint32_t fieldName = in.U32();
                std::string head = "  field " + Unique(fieldName, fieldNames);
                Line(head + TypedTail(&size));
                // Must follow TypedTail, which leaves this field's offset, storage and struct in
                // the last... members. A field without a bare name is not recorded, as it could
                // not appear in a dotted name.
                if (fieldName < identifiers.size() && IsBareWord(identifiers[fieldName]))
                    fields.push_back({identifiers[fieldName], lastOffset, lastStorage, lastStruct});
            }
            // Stored only after the fields are read, so a recorded field can link only to an
            // earlier struct. That keeps the links that Member follows free of cycles.
            if (learning) {
                names.structSizes.push_back(size);
                names.structFields.push_back(fields);
                // A "#3" or quoted name is not a bare word; the empty entry keeps the later
                // indexes aligned.
                names.structNames.push_back(IsBareWord(structName) ? structName : "");
            }
            Line("end");
        }
        for (uint32_t i = 0; i < nEnum; ++i) {
            std::string enumName = Unique(in.U32(), enumNames);
            if (learning) names.enumNames.push_back(IsBareWord(enumName) ? enumName : "");
            std::string line = "enum " + enumName;
            uint32_t n = in.U32();
            for (uint32_t e = 0; e < n; ++e) line.append(" ").append(Name(in.U32()));
            Line(line);
        }
        for (uint32_t i = 0; i < nClass; ++i) Class();
        Code();
        return out;
    }

private:
    void Line(const std::string& text) { out += text + "\n"; }

    // Unique texts print as themselves; duplicates by index, so they assemble to the same index.
    std::string Name(uint32_t index)
    {
        // The range test comes first because it guards the lookups after it.
        if (index >= identifiers.size() || uses[identifiers[index]] > 1 || identifiers[index].empty())
            return std::string("#").append(std::to_string(index));
        const std::string& s = identifiers[index];
        return IsBareWord(s) ? s : Quote(s);
    }

    // A name the assembler must see once in its scope; a repeated one prints as its index.
    std::string Unique(uint32_t index, std::set<uint32_t>& used)
    {
        // If index 5 comes twice in one scope, the first prints as its name and the second as
        // "#5".
        return used.insert(index).second ? Name(index) : "#" + std::to_string(index);
    }

    std::string LabelAt(uint32_t index)
    {
        auto it = names.entryLabels.find(index);
        return it != names.entryLabels.end() ? it->second : "L" + std::to_string(index);
    }

    // Notes the entry in labels so that Code prints a label line there. An entry past the code has
    // no line to carry a label and stays a plain number.
    std::string Entry(uint32_t entry)
    {
        if (entry >= instructionCount) return std::to_string(entry);
        labels.insert(entry);
        return "@" + LabelAt(entry);
    }

    // Labels after Class.Function for entries that name exactly one function or state.
    void LearnEntry(uint32_t name, uint32_t entry)
    {
        if (!learning || entry >= instructionCount) return;
        // emplace keeps the first owner when several classes share an entry.
        names.entryOwners.emplace(entry, classIndex);
        const std::string& className = names.classes[classIndex].name;
        std::string label = className + "." + (name < identifiers.size() ? identifiers[name] : "");
        bool bare = !className.empty() && name < identifiers.size() && IsBareWord(identifiers[name]) &&
                    uses[identifiers[name]] == 1;
        // An entry loses its label for good when a name is unusable, the label is taken or the
        // entry already has one. If A.Run and B.Run both start at 40, the second call erases
        // "A.Run" and 40 prints as L40; badEntries stops a third function from naming it again.
        if (!bare || !entryLabelsUsed.insert(label).second || names.entryLabels.count(entry)) {
            names.entryLabels.erase(entry);
            badEntries.insert(entry);
            return;
        }
        if (!badEntries.count(entry)) names.entryLabels[entry] = label;
    }

    std::string TypedTail(uint32_t* size = nullptr)
    {
        // Declarators are evaluated left to right, so their order here is the byte order of the
        // record; the same holds for the other multi-read declarations.
        uint8_t type = in.U8();
        uint32_t param = in.U32(), count = in.U32(), resize = in.U32(), offset = in.U32();
        if (size) {
            // Bytes per element: 8, 12 and 16 for vec2 to vec4, which relies on their codes being
            // consecutive; the summed size for a known struct; one word for the rest.
            uint32_t element = type >= kTypeVec2 && type <= kTypeVec4 ? 4u * (type - kTypeVec2 + 2)
                             : type == kTypeStruct && param < names.structSizes.size() ? names.structSizes[param]
                                                                                        : 4u;
            // A count of 0 still takes one word. A vec3 with count 2 takes 12 * 2 = 24 bytes.
            lastStorage = count == 0 ? 4 : element * count;
            lastOffset = offset;
            // Arrays of structs get -1, since a dotted name has no place for an element index.
            lastStruct = type == kTypeStruct && count == 1 && param < names.structSizes.size() ? int(param) : -1;
            *size += lastStorage;
        }
        const char* name = TypeName(type);
        std::string s = " ";
        s.append(name ? std::string(name) : std::to_string(type)).append(" ").append(std::to_string(offset));
        if (count != 1) s.append(" count ").append(std::to_string(count));
        const std::vector<std::string>* paramNames = type == kTypeStruct ? &names.structNames
                                                   : type == kTypeEnum   ? &names.enumNames
                                                                         : nullptr;
        // While learning, a type defined later is still unknown here and prints as a number; the
        // second run finds its name.
        if (paramNames && param < paramNames->size() && !(*paramNames)[param].empty())
            s.append(" param ").append((*paramNames)[param]);
        else if (param != 0) s.append(" param ").append(std::to_string(param));
        if (resize != 0xFFFFFFFFu) s.append(" resize ").append(std::to_string(resize));
        return s;
    }

    void Function(const char* indent, std::set<uint32_t>& used)
    {
        uint32_t name = in.U32(), slot = in.U32(), unused = in.U32(), entry = in.U32(), frame = in.U32();
        LearnEntry(name, entry);
        // The text puts the frame before the entry, the reverse of the byte order.
        std::string s = std::string(indent) + "function " + Unique(name, used) + " " + std::to_string(slot) + " " +
                        std::to_string(frame) + " " + Entry(entry);
        if (unused) s += " unused " + std::to_string(unused);
        Line(s);
    }

    void Class()
    {
        // Word 0 is the name, 1 the base, 2 the size; 3, 4 and 5 count the variables, functions
        // and states that follow; 6 and 7 are the slots, 8 the initial value, 9 and 10 the
        // constructor and destructor.
        uint32_t h[11];
        for (uint32_t& w : h) w = in.U32();
        classIndex = uint32_t(classCount++);
        std::string className = Unique(h[0], classNames);
        // Has to precede the variables and functions, which reach this entry through classIndex.
        if (learning) names.classes.push_back({IsBareWord(className) ? className : "", h[1], {}});
        Line("class " + className);
        // The conditional yields a temporary string, kept alive by the const reference.
        const std::string& baseName = h[1] < names.classes.size() ? names.classes[h[1]].name : "";
        Line("  base " + (h[1] != 0 && !baseName.empty() ? baseName : std::to_string(h[1])));
        Line("  size " + std::to_string(h[2]));
        Line("  slots " + std::to_string(h[6]) + " " + std::to_string(h[7]));
        Line("  initial " + std::to_string(h[8]));
        // Printed signed, so 0xFFFFFFFF reads as -1.
        Line("  constructor " + std::to_string(int32_t(h[9])));
        Line("  destructor " + std::to_string(int32_t(h[10])));
        std::set<uint32_t> variableNames, functionNames, stateNames;
        for (uint32_t v = 0; v < h[3]; ++v) {
            uint32_t name = in.U32();
            std::string s = "  var " + Unique(name, variableNames);
            // The flag and the extra word come before the type in the bytes but after it in the
            // text, so they are held until the tail is printed.
            bool serialised = in.U8() != 0;
            uint32_t extra = in.U32();
            uint32_t size = 0;
            s += TypedTail(&size);
            if (learning && name < identifiers.size() && IsBareWord(identifiers[name]))
                names.classes[classIndex].variables.push_back({identifiers[name], lastOffset, lastStorage, lastStruct});
            if (serialised) s += " serialised";
            if (extra) s += " extra " + std::to_string(extra);
            Line(s);
        }
        for (uint32_t f = 0; f < h[4]; ++f) Function("  ", functionNames);
        for (uint32_t st = 0; st < h[5]; ++st) {
            uint32_t name = in.U32(), slot = in.U32(), g = in.U32(), entry = in.U32(), locals = in.U32();
            LearnEntry(name, entry);
            Line("  state " + Unique(name, stateNames) + " " + std::to_string(slot) + " " + std::to_string(locals) +
                 " " + Entry(entry));
            // A new set for each state: a state's function may repeat a name used by the class or
            // another state.
            std::set<uint32_t> stateFunctionNames;
            for (uint32_t f = 0; f < g; ++f) Function("    ", stateFunctionNames);
            Line("  end");
        }
        Line("end");
    }

    // Built from single bytes because operand words start at odd offsets (7, 11, 15) in a record.
    static uint32_t Word(const uint8_t* p)
    {
        return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    }

    // The form the assembler writes for operand k, or empty when only 'raw' says it exactly.
    std::string Operand(uint32_t index, uint8_t op, int k, uint8_t use, uint8_t mode, uint32_t value)
    {
        // "-" tells Code to print nothing; empty makes it fall back to raw, which keeps a stray
        // mode or value in an unused operand.
        if (use == kUnused) return mode == 0 && value == 0 ? "-" : "";
        // Mode 9 is kind 1 (direct), base 2, so value 12 prints as "s[12]"; mode 10 is kind 2 with
        // the same base and prints "*s[12]". Kind 0 is an immediate.
        uint32_t kind = mode & 3, base = (mode >> 2) & 7;
        if (kind == 0) {
            if (base != 0) return "";
            if (OperandAccess(use) == kJump) {
                // Jumps count from their own instruction: at 10, the value 0xFFFFFFFD is -3 and
                // leads to 7. The 64-bit sum cannot wrap, and a target outside the code prints as
                // a signed number.
                int64_t target = int64_t(index) + int32_t(value);
                if (target >= 0 && target < int64_t(instructionCount)) {
                    labels.insert(uint32_t(target));
                    return "@" + LabelAt(uint32_t(target));
                }
            }
            if (IsFloatOperand(op, k)) {
                std::string f = FloatText(value);
                if (!f.empty()) return f;
            }
            return std::to_string(int32_t(value));
        }
        if (kind == 3 || base < 1 || base > 4) return "";
        std::string s = kind == 2 ? "*" : "";
        s.push_back("gsft"[base - 1]);
        s.append("[").append(std::to_string(int32_t(value))).append("]");
        return s;
    }

    // The variable at an own-data or global offset, in the class of the code and its bases.
    std::string VariableAt(uint32_t cls, uint32_t offset, uint32_t size)
    {
        // The step limit ends the walk when damaged base indexes form a loop.
        for (size_t steps = 0; cls < names.classes.size() && steps <= names.classes.size(); ++steps) {
            for (const ProgramNames::Variable& v : names.classes[cls].variables) {
                std::string name = Member(v, offset, size, 0);
                if (!name.empty()) return name;
            }
            if (names.classes[cls].base == 0) break;
            cls = names.classes[cls].base;
        }
        return "";
    }

    // v itself, or v.field... for an offset inside a struct variable.
    std::string Member(const ProgramNames::Variable& v, uint32_t offset, uint32_t size, int depth)
    {
        // The size must match too, so that a struct is told from its first field at the same
        // offset; size 0 accepts any. With a 12-byte struct pos at 16 and a 4-byte field y at 4,
        // offset 20 and size 4 give "pos.y".
        if (v.offset == offset && (v.storage == size || size == 0)) return v.name;
        // offset < v.offset is tested first so that the unsigned subtraction cannot wrap.
        if (v.structIndex < 0 || offset < v.offset || offset - v.offset >= v.storage || depth > 8) return "";
        for (const ProgramNames::Variable& f : names.structFields[size_t(v.structIndex)]) {
            std::string name = Member(f, offset - v.offset, size, depth + 1);
            if (!name.empty()) return v.name + "." + name;
        }
        return "";
    }

    // "s.hp g.score" for the named operands of one instruction.
    std::string OperandNames(uint32_t index, const uint8_t* r, const OpcodeInfo* info)
    {
        // upper_bound finds the first entry after the instruction, and the one before it is the
        // owner: with entries 0, 20 and 50, instruction 30 belongs to 20. Code ahead of the first
        // entry has no owner, so only its g operands can be named.
        auto owner = names.entryOwners.upper_bound(index);
        bool known = owner != names.entryOwners.begin();
        uint32_t cls = known ? std::prev(owner)->second : 0;
        std::string text;
        for (int k = 0; k < 3; ++k) {
            uint8_t mode = r[4 + k];
            uint32_t base = (mode >> 2) & 7;
            // Only direct g and s operands are named; g is looked up in class 0, s in the owner's
            // class and its bases.
            if (info->operands[k] == kUnused || (mode & 3) != 1 || (base != 1 && (base != 2 || !known))) continue;
            std::string name = VariableAt(base == 1 ? 0 : cls, Word(r + 7 + 4 * k), OperandSize(info->operands[k]));
            if (!name.empty()) text += std::string(text.empty() ? "" : " ") + (base == 1 ? "g." : "s.") + name;
        }
        return text;
    }

    void Code()
    {
        Line("code");
        // Fetched in one checked read, so a count larger than the data fails before any record is
        // touched.
        const uint8_t* records = in.Bytes(size_t(instructionCount) * kInstructionSize);
        std::vector<std::string> lines;
        for (uint32_t i = 0; i < instructionCount; ++i) {
            const uint8_t* r = records + size_t(i) * kInstructionSize;
            const OpcodeInfo* info = GetOpcodeInfo(r[0]);
            std::string text;
            // Byte 0 is the opcode, 1 to 3 are expected to be 0, 4 to 6 are the operand modes and
            // three words follow from 7. An unknown opcode or a nonzero byte in 1 to 3 goes to
            // raw.
            bool exact = info && r[1] == 0 && r[2] == 0 && r[3] == 0;
            if (exact) {
                text = info->mnemonic;
                for (int k = 0; k < 3 && exact; ++k) {
                    std::string operand = Operand(i, r[0], k, info->operands[k], r[4 + k], Word(r + 7 + 4 * k));
                    if (operand.empty()) exact = false;
                    else if (operand != "-") text += (text == info->mnemonic ? " " : ", ") + operand;
                }
                std::string named = exact ? OperandNames(i, r, info) : "";
                // Put after ';', so the assembler takes the names as a comment and they do not
                // affect the bytes.
                if (!named.empty()) text += "  ; " + named;
            }
            if (!exact) {
                text = "raw " + std::to_string(r[0]);
                for (int k = 0; k < 3; ++k) text.append(" ").append(std::to_string(r[4 + k]));
                for (int k = 0; k < 3; ++k) text.append(" ").append(std::to_string(Word(r + 7 + 4 * k)));
                // The three spare bytes are appended only when one of them is set.
                if (r[1] || r[2] || r[3])
                    for (int k = 1; k <= 3; ++k) text.append(" ").append(std::to_string(r[k]));
            }
            lines.push_back(text);
        }
        for (uint32_t i = 0; i < instructionCount; ++i) {
            if (labels.count(i)) Line(LabelAt(i) + ":");
            Line("  " + lines[i]);
        }
    }

    Reader in;
    ProgramNames& names;
    bool learning;
    std::set<uint32_t> classNames, structNames, enumNames;
    std::set<std::string> entryLabelsUsed;
    std::set<uint32_t> badEntries;
    // The last... members are a side result of TypedTail, valid until its next call with a size.
    uint32_t classIndex = 0, lastOffset = 0, lastStorage = 0;
    int lastStruct = -1;
    size_t classCount = 0;
    std::string out;
    std::vector<std::string> identifiers;
    std::map<std::string, int> uses;
    // Instructions that an entry or jump refers to; only these get a label line.
    std::set<uint32_t> labels;
    uint32_t instructionCount = 0;
};

}  // namespace

bool Disassemble(const uint8_t* bytes, size_t size, std::string& text, std::string& error)
{
    try {
        ProgramNames names;
        Printer(bytes, size, names, true).Run();
        // Assigned only once the second run has finished, so text keeps its old content on
        // failure.
        text = Printer(bytes, size, names, false).Run();
        return true;
    } catch (const std::exception& e) {
        error = e.what();
        return false;
    }
}

}  // namespace KTools
