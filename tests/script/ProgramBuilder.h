// A program in memory for the tests: identifiers, structs, enums, classes and raw instructions
// written in the byte layout of "Scripts.prg", then loaded in place of the current program.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/script/KProgram.h"

namespace KEngine::Script::Testing {

// Operand modes: kind = m & 3, base = (m >> 2) & 7.
constexpr uint8_t kImm = 0;
// Shifts bind tighter than the bar, so this is 1 | 4 = 5: kind 1, base 1. kFrameIndirect is 2 | 12
// = 14: kind 2, base 3.
constexpr uint8_t kGlobal = 1 | 1 << 2;
constexpr uint8_t kSelf = 1 | 2 << 2;
constexpr uint8_t kFrame = 1 | 3 << 2;
constexpr uint8_t kTop = 1 | 4 << 2;
constexpr uint8_t kFrameIndirect = 2 | 3 << 2;

// Serves both struct fields and class variables; Bytes() writes serialised only for the latter.
struct VarSpec {
    std::string name;
    uint8_t type;
    uint32_t offset;
    uint32_t count = 1;
    uint32_t typeParameter = 0;
    bool serialised = true;
    int32_t resizeFunction = -1;
};

struct FunctionSpec {
    std::string name;
    uint32_t slot;
    uint32_t entry;
    uint32_t frameSize = 8;
};

struct ClassSpec {
    std::string name;
    uint32_t base = 0;
    uint32_t dataSize = 4;
    std::vector<VarSpec> variables = {};
    std::vector<FunctionSpec> functions = {};
    // A lower limit: Bytes() raises it to the highest slot used plus one, so functions at slots 0
    // and 3 give 4.
    uint32_t functionSlots = 0;
};

// Collects declarations first and turns them into bytes only in Bytes(). The Add methods and
// Emit() return the position in their own list, which is the index the program uses to refer to
// that entry. The order of calls therefore fixes the numbering, and the class added first becomes
// class 0.
class ProgramBuilder {
public:
    uint32_t Identifier(const std::string& text)
    {
        // Reuses the index of an equal text; indices handed out earlier stay valid because the
        // list only grows at its end.
        for (size_t i = 0; i < identifiers.size(); ++i)
            if (identifiers[i] == text) return uint32_t(i);
        identifiers.push_back(text);
        return uint32_t(identifiers.size() - 1);
    }

    uint32_t AddStruct(const std::string& name, const std::vector<VarSpec>& fields)
    {
        structs.push_back({name, fields});
        return uint32_t(structs.size() - 1);
    }
    uint32_t AddEnum(const std::string& name, const std::vector<std::string>& names)
    {
        enums.push_back({name, names});
        return uint32_t(enums.size() - 1);
    }
    uint32_t AddClass(const ClassSpec& spec)
    {
        classes.push_back(spec);
        return uint32_t(classes.size() - 1);
    }
    // Index of the instruction emitted.
    uint32_t Emit(uint8_t op, uint8_t m0 = kImm, uint32_t v0 = 0, uint8_t m1 = kImm, uint32_t v1 = 0,
                  uint8_t m2 = kImm, uint32_t v2 = 0)
    {
        code.push_back({op, {m0, m1, m2}, {v0, v1, v2}});
        return uint32_t(code.size() - 1);
    }
    // Taken before a body is emitted, this is the entry for its FunctionSpec.
    uint32_t Next() const { return uint32_t(code.size()); }

    uint32_t nativeCount = 0;

    // Can be called again after more additions: out starts empty each time and names already known
    // keep their index.
    std::vector<uint8_t> Bytes()
    {
        // Names first, so the identifier section is complete before it is written.
        for (auto& s : structs) {
            Identifier(s.name);
            for (auto& f : s.fields) Identifier(f.name);
        }
        for (auto& e : enums) {
            Identifier(e.name);
            for (auto& n : e.names) Identifier(n);
        }
        for (auto& c : classes) {
            Identifier(c.name);
            for (auto& v : c.variables) Identifier(v.name);
            for (auto& f : c.functions) Identifier(f.name);
        }
        out.clear();
        out.push_back('K');
        out.push_back('S');
        U16(kProgramVersion);
        // The counts stand in the order of the sections below. The two fixed zeros have no data
        // after them. The size_t casts give the list a single element type, which the loop needs.
        for (size_t n : {identifiers.size(), size_t(0), structs.size(), enums.size(), classes.size(),
                         code.size(), size_t(nativeCount), size_t(0)})
            U32(uint32_t(n));
        for (auto& id : identifiers) {
            // The length counts the closing zero: Main is written as 5, four letters and 0. It has
            // to fit one byte, so a name can have at most 254 characters.
            out.push_back(uint8_t(id.size() + 1));
            out.insert(out.end(), id.begin(), id.end());
            out.push_back(0);
        }
        for (auto& s : structs) {
            // Finds the index entered by the first pass; a new name here would be missing from the
            // identifiers already written.
            U32(Identifier(s.name));
            U32(uint32_t(s.fields.size()));
            for (auto& f : s.fields) {
                U32(Identifier(f.name));
                out.push_back(f.type);
                U32(f.typeParameter);
                U32(f.count);
                U32(uint32_t(f.resizeFunction));
                U32(f.offset);
            }
        }
        for (auto& e : enums) {
            U32(Identifier(e.name));
            U32(uint32_t(e.names.size()));
            for (auto& n : e.names) U32(Identifier(n));
        }
        for (auto& c : classes) {
            uint32_t slots = c.functionSlots;
            for (auto& f : c.functions) slots = std::max(slots, f.slot + 1);
            for (uint32_t v : {Identifier(c.name), c.base, c.dataSize, uint32_t(c.variables.size()),
                               uint32_t(c.functions.size()), 0u, slots, 0u, 0u, 0u, 0u})
                U32(v);
            for (auto& v : c.variables) {
                U32(Identifier(v.name));
                // Unlike a struct field, a class variable carries the serialised byte and one more
                // word before its type, 26 bytes against 21.
                out.push_back(v.serialised ? 1 : 0);
                U32(0);
                out.push_back(v.type);
                U32(v.typeParameter);
                U32(v.count);
                U32(uint32_t(v.resizeFunction));
                U32(v.offset);
            }
            for (auto& f : c.functions) {
                U32(Identifier(f.name));
                U32(f.slot);
                U32(0);
                U32(f.entry);
                U32(f.frameSize);
            }
        }
        for (auto& i : code) {
            out.push_back(i.op);
            // Three filler bytes, so an instruction takes 4 + 3 + 12 = 19 bytes.
            out.insert(out.end(), 3, 0);
            for (uint8_t m : i.modes) out.push_back(m);
            for (uint32_t v : i.values) U32(v);
        }
        return out;
    }

    // Replaces the loaded program; false when the loader refuses the bytes.
    bool Load()
    {
        // The loader refuses a second program while one is loaded. Because this comes first, a
        // failed load does not bring the earlier program back.
        UnloadScriptProgram();
        std::vector<uint8_t> bytes = Bytes();
        return LoadScriptProgramFromBytes(bytes.data(), bytes.size(), "test.prg");
    }

private:
    struct StructSpec { std::string name; std::vector<VarSpec> fields; };
    struct EnumSpec { std::string name; std::vector<std::string> names; };
    struct Raw { uint8_t op; uint8_t modes[3]; uint32_t values[3]; };

    void U16(uint16_t v)
    {
        out.push_back(uint8_t(v));
        out.push_back(uint8_t(v >> 8));
    }
    void U32(uint32_t v)
    {
        // Low byte first: 0x11223344 goes out as 44 33 22 11.
        for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
    }

    std::vector<std::string> identifiers;
    std::vector<StructSpec> structs;
    std::vector<EnumSpec> enums;
    std::vector<ClassSpec> classes;
    std::vector<Raw> code;
    std::vector<uint8_t> out;
};

}  // namespace KEngine::Script::Testing
