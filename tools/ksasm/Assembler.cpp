#include "tools/ksasm/Assembler.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <stdexcept>

#include "engine/script/Instructions.h"
#include "engine/script/KProgram.h"

namespace KTools {

using namespace KEngine::Script;

// [SECTION] Tokens

std::vector<std::string> Tokenize(const std::string& line)
{
    std::vector<std::string> tokens;
    size_t i = 0;
    while (i < line.size()) {
        char c = line[i];
        if (c == ';') break;
        if (c == ' ' || c == '\t' || c == ',' || c == '\r') {
            ++i;
            continue;
        }
        size_t start = i;
        if (c == '"') {
            for (++i; i < line.size() && line[i] != '"'; ++i)
                if (line[i] == '\\') ++i;
            tokens.push_back(line.substr(start, ++i - start));
            continue;
        }
        while (i < line.size() && !strchr(" \t,;\r\"", line[i])) ++i;
        tokens.push_back(line.substr(start, i - start));
    }
    return tokens;
}

std::string Unquote(const std::string& token)
{
    std::string out;
    for (size_t i = 1; i + 1 < token.size(); ++i) {
        char c = token[i];
        if (c != '\\' || i + 2 >= token.size()) {
            out += c;
            continue;
        }
        char e = token[++i];
        if (e == 'n') out += '\n';
        else if (e == 't') out += '\t';
        else if (e == 'x' && i + 2 < token.size()) {
            out += char(strtol(token.substr(i + 1, 2).c_str(), nullptr, 16));
            i += 2;
        } else out += e;
    }
    return out;
}

std::string Quote(const std::string& text)
{
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
        } else if (c == '\n') out += "\\n";
        else if (c == '\t') out += "\\t";
        else if (c < 32 || c >= 127 || c == ';' || c == ',') {
            char hex[8];
            snprintf(hex, sizeof hex, "\\x%02x", c);
            out += hex;
        } else out += char(c);
    }
    return out + "\"";
}

namespace {

// [SECTION] Declarations

struct Line {
    int number = 0;
    std::vector<std::string> tokens;
};

struct VarDecl {
    Line line;
    std::string name, type;
    uint32_t offset = 0, count = 1;
    std::string param, resize = "-1", extra = "0";
    bool serialised = false;
};

struct FuncDecl {
    Line line;
    std::string name, slot, frame, entry, unused = "0";
};

struct StateDecl {
    Line line;
    std::string name, slot, locals, entry;
    std::vector<FuncDecl> functions;
};

struct ClassDecl {
    Line line;
    std::string name, base = "0", size = "4", initial = "0", constructor = "0", destructor = "0";
    std::optional<std::string> functionSlots, stateSlots;
    std::vector<VarDecl> vars;
    std::vector<FuncDecl> functions;
    std::vector<StateDecl> states;
};

struct StructDecl {
    std::string name;
    std::vector<VarDecl> fields;
};

struct EnumDecl {
    std::string name;
    std::vector<std::string> enumerators;
};

struct InstrDecl {
    Line line;
    bool raw = false;
};

struct Failure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

[[noreturn]] void Fail(const Line& line, const std::string& what)
{
    throw Failure("line " + std::to_string(line.number) + ": " + what);
}

bool ParseInteger(const std::string& token, int64_t& value)
{
    if (token.empty()) return false;
    char* end = nullptr;
    errno = 0;
    long long v = strtoll(token.c_str(), &end, 0);
    if (*end != 0 || errno != 0) {
        unsigned long long u = strtoull(token.c_str(), &end, 0);
        if (*end != 0 || errno != 0) return false;
        v = static_cast<long long>(u);
    }
    value = v;
    return true;
}

bool ParseFloat(const std::string& token, uint32_t& bits)
{
    if (token.size() < 2 || token.back() != 'f') return false;
    std::string body = token.substr(0, token.size() - 1);
    float f;
    if (body == "nan") f = NAN;
    else if (body == "inf") f = INFINITY;
    else if (body == "-inf") f = -INFINITY;
    else {
        char* end = nullptr;
        f = strtof(body.c_str(), &end);
        if (*end != 0 || body.empty()) return false;
    }
    memcpy(&bits, &f, 4);
    return true;
}

void PutU8(std::vector<uint8_t>& out, uint32_t v) { out.push_back(uint8_t(v)); }
void PutU32(std::vector<uint8_t>& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}

const std::map<std::string, uint8_t> kTypes = {
    {"bool", kTypeBool},     {"int", kTypeInt},       {"float", kTypeFloat},   {"string", kTypeString},
    {"enum", kTypeEnum},     {"struct", kTypeStruct}, {"object", kTypeObject}, {"vec2", kTypeVec2},
    {"vec3", kTypeVec3},     {"vec4", kTypeVec4},
};

// [SECTION] The assembler

class AssemblerState {
public:
    void Parse(const std::string& text)
    {
        std::vector<Line> lines;
        size_t start = 0;
        int number = 0;
        while (start <= text.size()) {
            size_t end = text.find('\n', start);
            if (end == std::string::npos) end = text.size();
            Line line{++number, Tokenize(text.substr(start, end - start))};
            if (!line.tokens.empty()) lines.push_back(line);
            start = end + 1;
        }
        for (size_t i = 0; i < lines.size(); ++i) ParseTop(lines, i);
    }

    std::vector<uint8_t> Emit()
    {
        // Names are interned while the sections are encoded, so encode before the header.
        std::vector<uint8_t> structsBytes, enumsBytes, classesBytes, codeBytes;
        for (const StructDecl& s : structs) EmitStruct(s, structsBytes);
        for (const EnumDecl& e : enums) {
            PutU32(enumsBytes, Intern(e.name));
            PutU32(enumsBytes, uint32_t(e.enumerators.size()));
            for (const std::string& n : e.enumerators) PutU32(enumsBytes, Intern(n));
        }
        for (const ClassDecl& c : classes) EmitClass(c, classesBytes);
        for (size_t i = 0; i < code.size(); ++i) EmitInstruction(uint32_t(i), codeBytes);

        std::vector<uint8_t> out;
        out.push_back('K');
        out.push_back('S');
        out.push_back(uint8_t(kProgramVersion));
        out.push_back(uint8_t(kProgramVersion >> 8));
        for (uint32_t n : {uint32_t(identifiers.size()), uint32_t(strings.size()), uint32_t(structs.size()),
                           uint32_t(enums.size()), uint32_t(classes.size()), uint32_t(code.size()), natives, 0u})
            PutU32(out, n);
        for (const auto* table : {&identifiers, &strings})
            for (const std::string& s : *table) {
                if (s.size() > 254) throw Failure("text longer than 254 bytes: " + s);
                PutU8(out, uint32_t(s.size() + 1));
                out.insert(out.end(), s.begin(), s.end());
                out.push_back(0);
            }
        for (const auto* part : {&structsBytes, &enumsBytes, &classesBytes, &codeBytes})
            out.insert(out.end(), part->begin(), part->end());
        return out;
    }

private:
    // [SECTION] Parsing

    static void Need(const Line& line, size_t count)
    {
        if (line.tokens.size() < count) Fail(line, "'" + line.tokens[0] + "' needs more values");
    }

    void ParseTop(const std::vector<Line>& lines, size_t& i)
    {
        const Line& line = lines[i];
        const std::string& word = line.tokens[0];
        if (word == "natives") {
            Need(line, 2);
            natives = uint32_t(Number(line, line.tokens[1]));
        } else if (word == "native") {
            Need(line, 3);
            nativeNames[line.tokens[1]] = uint32_t(Number(line, line.tokens[2]));
        } else if (word == "ident") {
            Need(line, 2);
            identifiers.push_back(Text(line.tokens[1]));
        } else if (word == "string") {
            Need(line, 2);
            if (line.tokens.size() >= 3) stringNames[line.tokens[1]] = uint32_t(strings.size());
            strings.push_back(Text(line.tokens.back()));
        } else if (word == "enum") {
            Need(line, 2);
            EnumDecl e{line.tokens[1], {}};
            for (size_t t = 2; t < line.tokens.size(); ++t) e.enumerators.push_back(line.tokens[t]);
            enums.push_back(e);
        } else if (word == "struct") {
            Need(line, 2);
            StructDecl s{line.tokens[1], {}};
            for (++i; i < lines.size() && lines[i].tokens[0] != "end"; ++i) {
                if (lines[i].tokens[0] != "field") Fail(lines[i], "a struct holds only fields");
                s.fields.push_back(ParseVar(lines[i]));
            }
            if (i == lines.size()) Fail(line, "struct without 'end'");
            structs.push_back(s);
        } else if (word == "class") {
            ParseClass(lines, i);
        } else if (word == "code") {
            // Marks where the code starts; instructions may come anywhere outside blocks.
        } else if (word.back() == ':' && word.size() > 1) {
            labels[word.substr(0, word.size() - 1)] = uint32_t(code.size());
            if (line.tokens.size() > 1) {
                Line rest = line;
                rest.tokens.erase(rest.tokens.begin());
                AddInstruction(rest);
            }
        } else {
            AddInstruction(line);
        }
    }

    void AddInstruction(const Line& line)
    {
        InstrDecl in{line, line.tokens[0] == "raw"};
        if (in.raw) {
            if (line.tokens.size() != 8 && line.tokens.size() != 11) Fail(line, "raw takes 7 or 10 numbers");
        } else {
            int op = FindOpcode(line.tokens[0].c_str());
            if (op < 0) Fail(line, "unknown operation '" + line.tokens[0] + "'");
            const OpcodeInfo* info = GetOpcodeInfo(uint8_t(op));
            size_t used = 0;
            for (uint8_t use : info->operands)
                if (use != kUnused) ++used;
            if (line.tokens.size() - 1 != used)
                Fail(line, "'" + line.tokens[0] + "' takes " + std::to_string(used) + " operands");
        }
        code.push_back(in);
    }

    VarDecl ParseVar(const Line& line)
    {
        Need(line, 4);
        VarDecl v;
        v.line = line;
        v.name = line.tokens[1];
        v.type = line.tokens[2];
        v.offset = uint32_t(Number(line, line.tokens[3]));
        for (size_t t = 4; t < line.tokens.size(); ++t) {
            const std::string& key = line.tokens[t];
            if (key == "serialised") {
                v.serialised = true;
                continue;
            }
            if (t + 1 >= line.tokens.size()) Fail(line, "'" + key + "' needs a value");
            const std::string& value = line.tokens[++t];
            if (key == "count") v.count = uint32_t(Number(line, value));
            else if (key == "param") v.param = value;
            else if (key == "resize") v.resize = value;
            else if (key == "extra") v.extra = value;
            else Fail(line, "unknown attribute '" + key + "'");
        }
        return v;
    }

    FuncDecl ParseFunction(const Line& line)
    {
        Need(line, 5);
        FuncDecl f{line, line.tokens[1], line.tokens[2], line.tokens[3], line.tokens[4]};
        if (line.tokens.size() >= 7 && line.tokens[5] == "unused") f.unused = line.tokens[6];
        return f;
    }

    void ParseClass(const std::vector<Line>& lines, size_t& i)
    {
        const Line& head = lines[i];
        Need(head, 2);
        ClassDecl c;
        c.line = head;
        c.name = head.tokens[1];
        for (++i; i < lines.size() && lines[i].tokens[0] != "end"; ++i) {
            const Line& line = lines[i];
            const std::string& word = line.tokens[0];
            if (word == "var") c.vars.push_back(ParseVar(line));
            else if (word == "function") c.functions.push_back(ParseFunction(line));
            else if (word == "state") {
                Need(line, 5);
                StateDecl s{line, line.tokens[1], line.tokens[2], line.tokens[3], line.tokens[4], {}};
                for (++i; i < lines.size() && lines[i].tokens[0] != "end"; ++i) {
                    if (lines[i].tokens[0] != "function") Fail(lines[i], "a state holds only functions");
                    s.functions.push_back(ParseFunction(lines[i]));
                }
                if (i == lines.size()) Fail(line, "state without 'end'");
                c.states.push_back(s);
            } else if (word == "slots") {
                Need(line, 3);
                c.functionSlots = line.tokens[1];
                c.stateSlots = line.tokens[2];
            } else {
                Need(line, 2);
                if (word == "base") c.base = line.tokens[1];
                else if (word == "size") c.size = line.tokens[1];
                else if (word == "initial") c.initial = line.tokens[1];
                else if (word == "constructor") c.constructor = line.tokens[1];
                else if (word == "destructor") c.destructor = line.tokens[1];
                else Fail(line, "unknown class entry '" + word + "'");
            }
        }
        if (i == lines.size()) Fail(head, "class without 'end'");
        classes.push_back(c);
    }

    // [SECTION] Values

    static std::string Text(const std::string& token) { return token[0] == '"' ? Unquote(token) : token; }

    int64_t Number(const Line& line, const std::string& token)
    {
        int64_t v;
        if (!ParseInteger(token, v)) Fail(line, "number expected: '" + token + "'");
        return v;
    }

    // An identifier: "#N" is the index itself, any other name (bare or quoted) is looked up or
    // added.
    uint32_t Intern(const std::string& token)
    {
        int64_t index;
        if (token.size() > 1 && token[0] == '#' && ParseInteger(token.substr(1), index)) return uint32_t(index);
        std::string name = Text(token);
        for (size_t i = 0; i < identifiers.size(); ++i)
            if (identifiers[i] == name) return uint32_t(i);
        identifiers.push_back(name);
        return uint32_t(identifiers.size() - 1);
    }

    // A number, or a name with its sigil: @label, %function or state slot, !native, $string.
    uint32_t Value(const Line& line, const std::string& token, uint32_t index = 0)
    {
        int64_t v;
        if (ParseInteger(token, v)) return uint32_t(v);
        uint32_t bits;
        if (ParseFloat(token, bits)) return bits;
        std::string name = token.size() > 1 ? Text(token.substr(1)) : "";
        switch (token[0]) {
        case '@': {
            auto it = labels.find(name);
            if (it == labels.end()) Fail(line, "unknown label '" + name + "'");
            return index == UINT32_MAX ? it->second : it->second - index;
        }
        case '%':
            for (const ClassDecl& c : classes) {
                for (const FuncDecl& f : c.functions)
                    if (Text(f.name) == name) return Value(f.line, f.slot);
                for (const StateDecl& s : c.states)
                    for (const FuncDecl& f : s.functions)
                        if (Text(f.name) == name) return Value(f.line, f.slot);
            }
            for (const ClassDecl& c : classes)
                for (const StateDecl& s : c.states)
                    if (Text(s.name) == name) return Value(s.line, s.slot);
            Fail(line, "unknown function or state '" + name + "'");
        case '!': {
            auto it = nativeNames.find(name);
            if (it == nativeNames.end()) Fail(line, "unknown native '" + name + "'");
            return it->second;
        }
        case '$': {
            auto it = stringNames.find(name);
            if (it == stringNames.end()) Fail(line, "unknown string '" + name + "'");
            return it->second;
        }
        default:
            Fail(line, "value expected: '" + token + "'");
        }
    }
    uint32_t Entry(const Line& line, const std::string& token) { return Value(line, token, UINT32_MAX); }

    uint32_t TypeParameter(const VarDecl& v)
    {
        if (v.param.empty()) return 0;
        int64_t n;
        if (ParseInteger(v.param, n)) return uint32_t(n);
        std::string name = Text(v.param);
        if (v.type == "struct")
            for (size_t i = 0; i < structs.size(); ++i)
                if (Text(structs[i].name) == name) return uint32_t(i);
        if (v.type == "enum")
            for (size_t i = 0; i < enums.size(); ++i)
                if (Text(enums[i].name) == name) return uint32_t(i);
        Fail(v.line, "unknown " + v.type + " '" + name + "'");
    }

    uint8_t TypeCode(const VarDecl& v)
    {
        auto it = kTypes.find(v.type);
        if (it != kTypes.end()) return it->second;
        return uint8_t(Number(v.line, v.type));
    }

    // [SECTION] Encoding

    void EmitTypedTail(const VarDecl& v, std::vector<uint8_t>& out)
    {
        PutU8(out, TypeCode(v));
        PutU32(out, TypeParameter(v));
        PutU32(out, v.count);
        PutU32(out, Value(v.line, v.resize));
        PutU32(out, v.offset);
    }

    void EmitStruct(const StructDecl& s, std::vector<uint8_t>& out)
    {
        PutU32(out, Intern(s.name));
        PutU32(out, uint32_t(s.fields.size()));
        for (const VarDecl& f : s.fields) {
            PutU32(out, Intern(f.name));
            EmitTypedTail(f, out);
        }
    }

    void EmitFunction(const FuncDecl& f, std::vector<uint8_t>& out)
    {
        PutU32(out, Intern(f.name));
        PutU32(out, Value(f.line, f.slot));
        PutU32(out, Value(f.line, f.unused));
        PutU32(out, Entry(f.line, f.entry));
        PutU32(out, Value(f.line, f.frame));
    }

    uint32_t ClassIndex(const Line& line, const std::string& token)
    {
        int64_t n;
        if (ParseInteger(token, n)) return uint32_t(n);
        std::string name = Text(token);
        for (size_t i = 0; i < classes.size(); ++i)
            if (Text(classes[i].name) == name) return uint32_t(i);
        Fail(line, "unknown class '" + name + "'");
    }

    // Without a 'slots' line: one past the highest slot used, and at least the base's counts.
    void SlotCounts(const ClassDecl& c, uint32_t& functionSlots, uint32_t& stateSlots, int depth = 0)
    {
        functionSlots = c.functionSlots ? Value(c.line, *c.functionSlots) : 0;
        stateSlots = c.stateSlots ? Value(c.line, *c.stateSlots) : 0;
        if (c.functionSlots) return;
        auto fit = [](uint32_t& count, uint32_t slot) { count = std::max(count, slot + 1); };
        for (const FuncDecl& f : c.functions) fit(functionSlots, Value(f.line, f.slot));
        for (const StateDecl& s : c.states) {
            fit(stateSlots, Value(s.line, s.slot));
            for (const FuncDecl& f : s.functions) fit(functionSlots, Value(f.line, f.slot));
        }
        uint32_t base = ClassIndex(c.line, c.base);
        if (base != 0 && base < classes.size() && depth < 64) {
            uint32_t bf, bs;
            SlotCounts(classes[base], bf, bs, depth + 1);
            functionSlots = std::max(functionSlots, bf);
            stateSlots = std::max(stateSlots, bs);
        }
    }

    void EmitClass(const ClassDecl& c, std::vector<uint8_t>& out)
    {
        uint32_t functionSlots, stateSlots;
        SlotCounts(c, functionSlots, stateSlots);
        PutU32(out, Intern(c.name));
        PutU32(out, ClassIndex(c.line, c.base));
        PutU32(out, Value(c.line, c.size));
        PutU32(out, uint32_t(c.vars.size()));
        PutU32(out, uint32_t(c.functions.size()));
        PutU32(out, uint32_t(c.states.size()));
        PutU32(out, functionSlots);
        PutU32(out, stateSlots);
        PutU32(out, Value(c.line, c.initial));
        PutU32(out, Value(c.line, c.constructor));
        PutU32(out, Value(c.line, c.destructor));
        for (const VarDecl& v : c.vars) {
            PutU32(out, Intern(v.name));
            PutU8(out, v.serialised ? 1 : 0);
            PutU32(out, Value(v.line, v.extra));
            EmitTypedTail(v, out);
        }
        for (const FuncDecl& f : c.functions) EmitFunction(f, out);
        for (const StateDecl& s : c.states) {
            PutU32(out, Intern(s.name));
            PutU32(out, Value(s.line, s.slot));
            PutU32(out, uint32_t(s.functions.size()));
            PutU32(out, Entry(s.line, s.entry));
            PutU32(out, Value(s.line, s.locals));
            for (const FuncDecl& f : s.functions) EmitFunction(f, out);
        }
    }

    // g[n] s[n] f[n] t[n] address the global data, own data, frame and top of stack; a leading
    // '*' reads the address from there. Anything else is an immediate.
    void EncodeOperand(const Line& line, const std::string& token, uint32_t index, uint8_t& mode, uint32_t& value)
    {
        std::string t = token;
        bool indirect = !t.empty() && t[0] == '*';
        if (indirect) t = t.substr(1);
        static const std::string kBases = "gsft";
        if (t.size() >= 4 && t[1] == '[' && t.back() == ']' && kBases.find(t[0]) != std::string::npos) {
            uint32_t base = uint32_t(kBases.find(t[0])) + 1;
            mode = uint8_t((indirect ? 2 : 1) | base << 2);
            value = Value(line, t.substr(2, t.size() - 3));
            return;
        }
        if (indirect) Fail(line, "'*' needs g[], s[], f[] or t[]");
        mode = 0;
        value = Value(line, t, index);
    }

    void EmitInstruction(uint32_t index, std::vector<uint8_t>& out)
    {
        const InstrDecl& in = code[index];
        const Line& line = in.line;
        uint8_t record[kInstructionSize] = {};
        auto put32 = [&](int at, uint32_t v) {
            for (int b = 0; b < 4; ++b) record[at + b] = uint8_t(v >> (8 * b));
        };
        if (in.raw) {
            record[0] = uint8_t(Number(line, line.tokens[1]));
            for (int k = 0; k < 3; ++k) record[4 + k] = uint8_t(Number(line, line.tokens[2 + k]));
            for (int k = 0; k < 3; ++k) put32(7 + 4 * k, Value(line, line.tokens[5 + k], index));
            if (line.tokens.size() == 11)
                for (int k = 0; k < 3; ++k) record[1 + k] = uint8_t(Number(line, line.tokens[8 + k]));
        } else {
            uint8_t op = uint8_t(FindOpcode(line.tokens[0].c_str()));
            record[0] = op;
            size_t next = 1;
            for (int k = 0; k < 3; ++k) {
                if (GetOpcodeInfo(op)->operands[k] == kUnused) continue;
                uint32_t value;
                EncodeOperand(line, line.tokens[next++], index, record[4 + k], value);
                put32(7 + 4 * k, value);
            }
        }
        out.insert(out.end(), record, record + kInstructionSize);
    }

    uint32_t natives = 0;
    std::map<std::string, uint32_t> nativeNames, stringNames, labels;
    std::vector<std::string> identifiers, strings;
    std::vector<StructDecl> structs;
    std::vector<EnumDecl> enums;
    std::vector<ClassDecl> classes;
    std::vector<InstrDecl> code;
};

}  // namespace

bool Assemble(const std::string& text, std::vector<uint8_t>& program, std::string& error)
{
    try {
        AssemblerState state;
        state.Parse(text);
        program = state.Emit();
        return true;
    } catch (const Failure& failure) {
        error = failure.what();
        return false;
    }
}

}  // namespace KTools
