/*
 * Translates the text form of a script program into the bytes the engine's loader reads. Assemble
 * drives one AssemblerState through Parse, Emit and, if asked, Check. Parse splits the text into
 * token lines, splices in included files and stores declarations and instructions with most names
 * unresolved, so code may use classes, functions and labels declared further down. Emit first
 * resolves class layouts and slots, then encodes each section, interning identifiers on the way,
 * and writes the header last. Errors are thrown with the source line and become the error text in
 * Assemble.
 */
#include "tools/ksasm/Assembler.h"

#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <stdexcept>
#include <tuple>

#include "engine/script/Instructions.h"
#include "engine/script/KProgram.h"

namespace KTools {

using namespace KEngine::Script;

// [SECTION] Tokens

std::vector<std::string> Tokenize(const std::string& line)
{
    // Commas count as blanks, so "a, b" and "a b" give the same tokens. A quoted token keeps its
    // quotes and escapes, which lets later code tell text from a bare word by its first character;
    // Text() removes them.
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
            // A backslash skips the character after it, so an escaped quote does not end the
            // token. The ++i after the loop takes in the closing quote, and substr cuts the length
            // at the end of the line.
            for (++i; i < line.size() && line[i] != '"'; ++i)
                if (line[i] == '\\') ++i;
            tokens.push_back(line.substr(start, ++i - start));
            continue;
        }
        // strchr finds the terminator for a NUL byte: NUL is part of the token, not a separator.
        while (i < line.size() && (line[i] == 0 || !strchr(" \t,;\r\"", line[i]))) ++i;
        tokens.push_back(line.substr(start, i - start));
    }
    return tokens;
}

std::string Unquote(const std::string& token)
{
    // Drops the first and last characters without looking at them, so the caller must pass a
    // quoted token. For "a\x41" with its quotes, 'a' is copied, then x takes the two digits 41 and
    // gives 'A', so the result is aA.
    std::string out;
    for (size_t i = 1; i + 1 < token.size(); ++i) {
        char c = token[i];
        // A backslash directly before the closing quote has nothing to escape and is kept as a
        // plain character.
        if (c != '\\' || i + 2 >= token.size()) {
            out += c;
            continue;
        }
        char e = token[++i];
        if (e == 'n') out += '\n';
        else if (e == 't') out += '\t';
        else if (e == 'x' && i + 2 < token.size()) {
            out += char(strtol(token.substr(i + 1, 2).c_str(), nullptr, 16));
            // Steps over the two digits just used; the loop's own ++i then moves to the character
            // after them.
            i += 2;
        } else out += e;
    }
    return out;
}

std::string Quote(const std::string& text)
{
    // Writes text in the form Unquote reads back. Bytes outside printable ASCII, and the
    // characters ';' and ',', become exactly two hex digits because Unquote takes exactly two: ';'
    // is written as \x3b.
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
    // Index into AssemblerState::files; number counts from 1 within that file. Together they give
    // the place shown in an error.
    int file = 0;
    int number = 0;
    std::vector<std::string> tokens;
};

// A resolved type: code, parameter (struct or enum index), element size and count.
struct TypeInfo {
    uint8_t code = 0;
    uint32_t param = 0;
    uint32_t elementSize = 0;
    uint32_t count = 1;
    // A count of 0 takes 4 bytes whatever the element size. A vec3 with count 2 takes 12 * 2 = 24
    // bytes, and with count 0 it takes 4.
    uint32_t Storage() const { return count == 0 ? 4 : elementSize * count; }
};

struct VarDecl {
    Line line;
    std::string name, type;
    std::optional<std::string> offset;  // none: laid out by the assembler
    uint32_t count = 1;
    // Kept as text because these may be names of things declared later. The default "-1" for
    // resize is compared as text in EmitTypedTail and written as 0xFFFFFFFF.
    std::string param, resize = "-1", extra = "0";
    bool serialised = false;
    // Resolved.
    TypeInfo info;
    // The resolved offset. It is negative for arguments and the result, which lie below the
    // frame's base.
    int32_t at = 0;
};

// The frame of a function or state written with a body: its arguments, locals and labels.
struct Scope {
    // Scopes are held through shared_ptr because instructions keep a plain pointer to theirs while
    // the declarations that own them are copied between vectors.
    Line head;
    int owner = -1;  // class index
    bool isState = false;
    std::optional<VarDecl> result;
    std::vector<VarDecl> args, locals;
    // Labels with a leading dot, by instruction index. Each scope has its own table, so two
    // functions can both have a ".loop".
    std::map<std::string, uint32_t> labels;
    // Set by Claim at the body's first instruction. ParseBody refuses a body without one, so a
    // finished scope has a real entry.
    uint32_t entry = 0;
    int64_t last = -1;  // its last instruction; a state's functions have their own
    // Resolved.
    uint32_t argBytes = 0, localBytes = 0;
    bool laidOut = false;
};

struct FuncDecl {
    Line line;
    std::string name;
    // Either these three are set or scope is, depending on the form parsed. EmitFunction tests
    // scope and reads entry and frame only when it is null.
    std::optional<std::string> slot, frame, entry;  // given in the raw form
    std::string unused = "0";
    std::shared_ptr<Scope> scope;                   // the form with a body
    uint32_t resolvedSlot = 0;
};

struct StateDecl {
    Line line;
    std::string name;
    std::optional<std::string> slot, locals, entry;
    std::vector<FuncDecl> functions;
    std::shared_ptr<Scope> scope;
    uint32_t resolvedSlot = 0;
};

struct ClassDecl {
    Line line;
    // Index 0 as a base means no base in ResolveClass, and slot 0 means no function or state, so
    // "0" stands for "none" in these fields.
    std::string name, base = "0", initial = "0", constructor = "0", destructor = "0";
    std::optional<std::string> size, functionSlots, stateSlots;
    std::vector<VarDecl> vars;
    std::vector<FuncDecl> functions;
    std::vector<StateDecl> states;
    // Resolved: own and inherited names.
    int state = 0;  // 0 not yet, 1 resolving, 2 done
    // Stays -1 when the base is class 0, is the class itself, or closes a cycle.
    int baseIndex = -1;
    // The first 4 bytes of a class without a base are left free: its variables start at offset 4.
    uint32_t dataSize = 4, functionSlotCount = 0, stateSlotCount = 0;
    // Points into the vars of this class or of a base. ResolveClass fills it after parsing, when
    // those vectors no longer grow and the addresses stay put.
    std::map<std::string, const VarDecl*> varByName;
    std::map<std::string, uint32_t> functionSlot, stateSlot;
    std::map<std::string, const FuncDecl*> functionByName;
};

struct StructDecl {
    Line line;
    std::string name;
    std::vector<VarDecl> fields;
    // Runs through the same steps as ClassDecl::state; ResolveStruct uses it to compute a size
    // once and to stop recursion.
    int state = 0;
    uint32_t size = 0;
};

struct EnumDecl {
    Line line;
    std::string name;
    std::vector<std::string> enumerators;
};

struct NativeDecl {
    Line line;
    uint32_t index = 0;
    // Tells "no arguments" from "arguments not stated". Plan refuses the call form for a native
    // whose format was not given.
    bool typed = false;  // the argument format is given
    std::vector<std::string> args;
    std::string result;
};

// One line of the call form: `call NAME(ARG, ...) [-> DEST]`.
struct CallDecl {
    Line line;
    std::string callee;
    std::vector<std::string> args;
    std::optional<std::string> dest;
};

struct InstrDecl {
    Line line;
    bool raw = false;
    // The body this instruction belongs to, or null for code outside a body. It supplies local
    // labels, frame names and the size popped by a bare 'ret'.
    Scope* scope = nullptr;
    int owner = -1;
    std::shared_ptr<CallDecl> call;  // one part of an expanded call
    // Which step of the expanded call this entry is. The entries of one call share the CallDecl
    // and differ only here.
    int part = 0;
};

struct Constant {
    Line line;
    uint32_t bits = 0;
    bool isFloat = false;
};

// An error whose text already holds file and line; Assemble hands it to the caller unchanged.
struct Failure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Decimal, or hexadecimal after 0x; an optional leading '-'. False for anything else and for
// values beyond 64 bits.
bool ParseInteger(const std::string& token, int64_t& value)
{
    // For "-0x10" the sign moves i to 1, the prefix moves it to 3, and the digits give 16,
    // returned as -16. The value is written only on success.
    size_t i = token[0] == '-' ? 1 : 0;
    int base = 10;
    // At least one digit must follow the prefix. A lone "0x" is read as decimal and fails at the
    // x.
    if (token.size() > i + 2 && token[i] == '0' && (token[i + 1] == 'x' || token[i + 1] == 'X')) {
        base = 16;
        i += 2;
    }
    if (i >= token.size()) return false;
    uint64_t v = 0;
    for (; i < token.size(); ++i) {
        char c = token[i];
        int d = c >= '0' && c <= '9' ? c - '0' : base == 16 && isxdigit(uint8_t(c)) ? (tolower(c) - 'a' + 10) : -1;
        if (d < 0) return false;
        // Tests before multiplying, because the unsigned product would wrap around silently.
        if (v > (UINT64_MAX - uint64_t(d)) / uint64_t(base)) return false;
        v = v * uint64_t(base) + uint64_t(d);
    }
    // The same limit holds for both signs, so negating the magnitude cannot overflow; -2^63 is
    // refused as a result.
    if (v > uint64_t(INT64_MAX)) return false;
    value = token[0] == '-' ? -int64_t(v) : int64_t(v);
    return true;
}

// 1.5f, -2e3f, nanf, inff, -inff, or a number with a point or exponent: 1.5, 2e3.
bool ParseFloat(const std::string& token, uint32_t& bits)
{
    if (token.empty()) return false;
    std::string body = token.back() == 'f' ? token.substr(0, token.size() - 1) : token;
    bool suffixed = body.size() != token.size();
    float f;
    if (suffixed && body == "nan") f = NAN;
    else if (suffixed && body == "inf") f = INFINITY;
    else if (suffixed && body == "-inf") f = -INFINITY;
    else {
        // Without the f suffix a point or exponent is required. This keeps "12" an integer while
        // "12f", "12.0" and "1e1" are floats.
        if (body.empty() || (!suffixed && body.find_first_of(".eE") == std::string::npos)) return false;
        // strtof alone would also take hexadecimal floats and spelled-out infinities; this filter
        // leaves only plain decimal forms.
        if (body.find_first_not_of("0123456789+-.eE") != std::string::npos) return false;
        char* end = nullptr;
        f = strtof(body.c_str(), &end);
        // Everything must be consumed: "1.5.2" stops at the second point and is refused.
        if (*end != 0) return false;
    }
    // Copies the bit pattern, since values travel through the assembler as 32 raw bits whatever
    // their type.
    memcpy(&bits, &f, 4);
    return true;
}

void PutU8(std::vector<uint8_t>& out, uint32_t v) { out.push_back(uint8_t(v)); }
void PutU32(std::vector<uint8_t>& out, uint32_t v)
{
    // Low byte first, whatever the host's byte order: 0x01020304 becomes 04 03 02 01.
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}

// The type words of declarations and of native argument lists. ResolveType looks here before it
// tries structs and enums, so a struct named like one of these words is not found by that name.
const std::map<std::string, uint8_t> kTypes = {
    {"bool", kTypeBool},     {"int", kTypeInt},       {"float", kTypeFloat},   {"string", kTypeString},
    {"enum", kTypeEnum},     {"struct", kTypeStruct}, {"object", kTypeObject}, {"vec2", kTypeVec2},
    {"vec3", kTypeVec3},     {"vec4", kTypeVec4},
};

const char* TypeWord(uint8_t code)
{
    // The returned pointer stays valid because it points into a key of the constant map, not into
    // a copy.
    for (const auto& [word, c] : kTypes)
        if (c == code) return word.c_str();
    return "?";
}

bool IsName(const std::string& s)
{
    // Keeps constant names free of a leading digit, a sign, a sigil or a dot, so they do not read
    // as an integer or as a Class.variable path.
    if (s.empty() || !(isalpha(uint8_t(s[0])) || s[0] == '_')) return false;
    for (char c : s)
        if (!(isalnum(uint8_t(c)) || c == '_')) return false;
    return true;
}

std::vector<std::string> Split(const std::string& text, char separator)
{
    // Empty parts are kept: "a,,b" gives three parts with an empty one in the middle, and an empty
    // text gives one empty part.
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        size_t end = text.find(separator, start);
        parts.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) return parts;
        start = end + 1;
    }
}

// Where emitted records came from, for the loader's refusals.
using RecordKey = std::tuple<int, uint32_t, uint32_t, uint32_t>;

// [SECTION] The assembler

class AssemblerState {
public:
    // Only a reference to the options is kept, so they must outlive this object.
    explicit AssemblerState(const AssemblyOptions& options) : options(options) {}

    void Parse(const std::string& text)
    {
        std::vector<Line> lines;
        ReadLines(text, options.name, lines);
        // ParseTop may move i forward to the 'end' of a block it has read; the loop's ++i then
        // goes to the line after it.
        for (size_t i = 0; i < lines.size(); ++i) ParseTop(lines, i);
    }

    std::vector<uint8_t> Emit()
    {
        // Must come before any encoding: instructions and class fields look up slots and offsets
        // in any class, and Slot searches maps that ResolveClass fills.
        for (size_t c = 0; c < classes.size(); ++c) ResolveClass(int(c));
        // Names are interned while the sections are encoded, so encode before the header.
        std::vector<uint8_t> structsBytes, enumsBytes, classesBytes, codeBytes;
        for (size_t s = 0; s < structs.size(); ++s) EmitStruct(uint32_t(s), structsBytes);
        for (size_t e = 0; e < enums.size(); ++e) {
            const EnumDecl& en = enums[e];
            Record(ProgramPart::Enum, uint32_t(e), 0, 0, en.line);
            PutU32(enumsBytes, Intern(en.line, en.name));
            PutU32(enumsBytes, uint32_t(en.enumerators.size()));
            for (const std::string& n : en.enumerators) PutU32(enumsBytes, Intern(en.line, n));
        }
        for (size_t c = 0; c < classes.size(); ++c) EmitClass(uint32_t(c), classesBytes);
        for (size_t i = 0; i < code.size(); ++i) {
            Record(ProgramPart::Instruction, uint32_t(i), 0, 0, code[i].line);
            EmitInstruction(uint32_t(i), codeBytes);
        }

        std::vector<uint8_t> out;
        // Header: two letters, the version low byte first, then eight 32-bit numbers, the last of
        // them 0.
        out.push_back('K');
        out.push_back('S');
        out.push_back(uint8_t(kProgramVersion));
        out.push_back(uint8_t(kProgramVersion >> 8));
        for (uint32_t n : {uint32_t(identifiers.size()), uint32_t(strings.size()), uint32_t(structs.size()),
                           uint32_t(enums.size()), uint32_t(classes.size()), uint32_t(code.size()), NativeCount(), 0u})
            PutU32(out, n);
        // The identifiers named by 'ident' lines come first, as parsing added them. Names interned
        // during encoding follow in order of first use.
        for (size_t i = 0; i < identifiers.size(); ++i) PutText(identifiers[i], identifierLines[i], out);
        for (size_t i = 0; i < strings.size(); ++i) {
            Record(ProgramPart::String, uint32_t(i), 0, 0, stringLines[i]);
            PutText(strings[i], stringLines[i], out);
        }
        // The sections follow the texts in the order structs, enums, classes, code, as their
        // counts do in the header.
        for (const auto* part : {&structsBytes, &enumsBytes, &classesBytes, &codeBytes})
            out.insert(out.end(), part->begin(), part->end());
        return out;
    }

    // The loader's checks on what Emit produced; a refusal is reported at its source line.
    void Check(const std::vector<uint8_t>& bytes)
    {
        ProgramRefusal refusal;
        if (CheckScriptProgram(bytes.data(), bytes.size(), refusal)) return;
        RecordKey key{int(refusal.part), refusal.record, refusal.member, refusal.stateFunction};
        // Emit stored a line for each record under the same coordinates the loader reports. If the
        // exact member is not known, the line of the class with that index is tried, and after
        // that the header line.
        auto it = records.find(key);
        if (it == records.end()) it = records.find({int(ProgramPart::Class), refusal.record, 0, 0});
        Line line = it != records.end() ? it->second : headerLine;
        Fail(line, std::string("the loader refuses ") + refusal.where.CStr() + ": " + refusal.reason);
    }

private:
    // [SECTION] Lines and files

    [[noreturn]] void Fail(const Line& line, const std::string& what) const
    {
        throw Failure(files[size_t(line.file)] + ":" + std::to_string(line.number) + ": " + what);
    }

    void ReadLines(const std::string& text, const std::string& name, std::vector<Line>& lines)
    {
        // The file's index is taken here and kept in a local, because Include calls back into this
        // method and adds more names to files.
        files.push_back(name);
        int file = int(files.size() - 1);
        size_t start = 0;
        int number = 0;
        // The test is <= so that a last line without a newline is read too. A text that ends in a
        // newline gives one more empty line, which is dropped below.
        while (start <= text.size()) {
            size_t end = text.find('\n', start);
            if (end == std::string::npos) end = text.size();
            // The number rises for blank and comment lines too, so it matches what an editor
            // shows.
            Line line{file, ++number, Tokenize(text.substr(start, end - start))};
            start = end + 1;
            if (line.tokens.empty()) continue;
            if (line.tokens[0] == "include") Include(line, lines);
            else lines.push_back(line);
        }
        // Fallback position for a refusal with no record of its own. Lines are read before they
        // are parsed, so a 'natives' line later replaces it.
        if (file == 0) headerLine = Line{0, 1, {}};
    }

    // An included file's lines take the place of the include line; a file already included is
    // skipped, so shared declarations may be included from several files.
    void Include(const Line& line, std::vector<Line>& lines)
    {
        if (line.tokens.size() != 2 || line.tokens[1][0] != '"') Fail(line, "include takes one quoted file name");
        std::string wanted = Unquote(line.tokens[1]);
        const std::string& from = files[size_t(line.file)];
        size_t slash = from.rfind('/');
        // The including file's own folder is searched first, then the include folders in the order
        // given. "lib/a.ks" including "b.ks" tries "lib/b.ks" first. The pieces are copied because
        // ReadLines grows files, which may move the string that from refers to.
        std::vector<std::string> folders{slash == std::string::npos ? std::string(".") : from.substr(0, slash)};
        folders.insert(folders.end(), options.includeDirs.begin(), options.includeDirs.end());
        // An absolute name is used as it stands: the single empty folder adds nothing in front of
        // it.
        if (!wanted.empty() && wanted[0] == '/') folders.assign(1, "");
        for (const std::string& folder : folders) {
            std::string path = folder.empty() ? wanted : folder + "/" + wanted;
            std::ifstream in(path, std::ios::binary);
            if (!in) continue;
            char resolved[PATH_MAX];
            // The resolved path is the key, so one file reached through different relative paths
            // or links counts as the same.
            std::string key = realpath(path.c_str(), resolved) ? resolved : path;
            // The key is stored before the file is read. Two files that include each other
            // therefore stop at the second visit instead of recursing without end.
            if (!included.insert(key).second) return;
            if (included.size() > 64) Fail(line, "too many included files");
            std::stringstream text;
            text << in.rdbuf();
            ReadLines(text.str(), path, lines);
            return;
        }
        Fail(line, "cannot find included file '" + wanted + "'");
    }

    static void Need(const Line& line, size_t count)
    {
        // The count includes the leading word: Need(line, 3) asks for the word and two values.
        if (line.tokens.size() < count) Fail0(line, "'" + line.tokens[0] + "' needs more values");
    }
    // Need() has no object; the message is finished by the caller's catch in Parse.
    [[noreturn]] static void Fail0(const Line& line, const std::string& what)
    {
        throw LineFailure{line, what};
    }

public:
    // Carries the line out of the static Need, which cannot reach files to build a message.
    // Assemble catches it and calls Rethrow, which adds the file name and line number.
    struct LineFailure {
        Line line;
        std::string what;
    };
    [[noreturn]] void Rethrow(const LineFailure& f) const { Fail(f.line, f.what); }

private:
    // [SECTION] Parsing

    void ParseTop(const std::vector<Line>& lines, size_t& i)
    {
        const Line& line = lines[i];
        const std::string& word = line.tokens[0];
        if (word == "natives") {
            Need(line, 2);
            // Several 'natives' lines may appear, for example in included files; the largest
            // number wins.
            nativeCount = std::max(nativeCount.value_or(0), uint32_t(Number(line, line.tokens[1], 0, UINT32_MAX)));
            headerLine = line;
        } else if (word == "native") {
            ParseNative(line);
        } else if (word == "const") {
            Need(line, 3);
            const std::string& name = line.tokens[1];
            if (!IsName(name)) Fail(line, "constant name expected: '" + name + "'");
            if (constants.count(name)) Fail(line, "duplicate constant '" + name + "'");
            Constant k{line, 0, false};
            const std::string& v = line.tokens[2];
            int64_t n;
            // The integer reading is tried first, so 10 stays an integer and 10.0 becomes a float.
            // A negative value is stored in two's complement: -1 becomes 0xFFFFFFFF.
            if (ParseInteger(v, n)) k.bits = Fit32(line, n);
            else if (ParseFloat(v, k.bits)) k.isFloat = true;
            else if (constants.count(v)) {
                // Copies the value of a constant defined earlier. Constants are read while
                // parsing, so one defined further down is not found here.
                k.bits = constants[v].bits;
                k.isFloat = constants[v].isFloat;
            } else Fail(line, "number expected: '" + v + "'");
            constants[name] = k;
        } else if (word == "ident") {
            Need(line, 2);
            // No test for duplicates: the position in the list is the identifier's index, so
            // repeated names must keep their places. Intern finds the first of them by name, and
            // "#N" reaches the others.
            identifiers.push_back(Text(line.tokens[1]));
            identifierLines.push_back(line);
        } else if (word == "string") {
            Need(line, 2);
            if (line.tokens.size() >= 3) {
                // The string's index is the list size before it is added. With only a text on the
                // line there is no name, and the string can be reached by index alone.
                if (!stringNames.emplace(Text(line.tokens[1]), uint32_t(strings.size())).second)
                    Fail(line, "duplicate string '" + Text(line.tokens[1]) + "'");
            }
            strings.push_back(Text(line.tokens.back()));
            stringLines.push_back(line);
        } else if (word == "enum") {
            Need(line, 2);
            CheckUnique(line, enums, line.tokens[1], "enum");
            enums.push_back({line, line.tokens[1], {line.tokens.begin() + 2, line.tokens.end()}});
            std::set<std::string> seen;
            for (const std::string& e : enums.back().enumerators)
                if (!seen.insert(Text(e)).second) Fail(line, "duplicate enumerator '" + Text(e) + "'");
        } else if (word == "struct") {
            Need(line, 2);
            CheckUnique(line, structs, line.tokens[1], "struct");
            StructDecl s{line, line.tokens[1], {}};
            // Moves the caller's i to the 'end' line. Only fields are allowed between, so a
            // forgotten 'end' is reported at the next line that is not a field.
            for (++i; i < lines.size() && lines[i].tokens[0] != "end"; ++i) {
                if (lines[i].tokens[0] != "field") Fail(lines[i], "a struct holds only fields");
                s.fields.push_back(ParseVar(lines[i], 3));
                CheckUniqueVar(lines[i], s.fields, "field");
            }
            if (i == lines.size()) Fail(line, "struct without 'end'");
            structs.push_back(s);
        } else if (word == "class") {
            ParseClass(lines, i);
        } else if (word == "code") {
            // Marks where the code starts; instructions may come anywhere outside blocks.
        } else if (word == "end") {
            Fail(line, "'end' without a block");
        } else {
            // Code outside a body has no scope and no class, so local labels, f.name and s.name
            // are refused for it.
            ParseCode(line, nullptr, -1);
        }
    }

    // native NAME INDEX [ARGTYPE...] [-> RESULTTYPE]
    void ParseNative(const Line& line)
    {
        Need(line, 3);
        std::string name = Text(line.tokens[1]);
        // Anything after the index means the format is given. "native N 3" has no stated format,
        // while "native N 3 void" states that there are no arguments.
        NativeDecl n{line, uint32_t(Number(line, line.tokens[2], 0, UINT32_MAX)), line.tokens.size() > 3, {}, {}};
        for (size_t t = 3; t < line.tokens.size(); ++t) {
            const std::string& type = line.tokens[t];
            if (type == "->") {
                // The result type must be the last token; ++t then consumes it and the loop ends.
                if (t + 2 != line.tokens.size()) Fail(line, "'->' takes one result type");
                n.result = line.tokens[++t];
                ArgumentType(line, n.result);
            } else if (type == "void") {
                n.typed = true;
            } else {
                ArgumentType(line, type);
                n.args.push_back(type);
            }
        }
        if (!natives.emplace(name, n).second) Fail(line, "duplicate native '" + name + "'");
    }

    // The first `limit` declarations must not have the name already.
    template <typename Container>
    void CheckUnique(const Line& line, const Container& decls, const std::string& name, const char* what,
                     size_t limit = SIZE_MAX)
    {
        // #N names an identifier by index: the raw form, for programs that repeat names.
        if (name[0] == '#') return;
        // Some callers check before adding a declaration and others after. The latter pass the
        // list size less one, so the new entry is not compared with itself.
        size_t n = 0;
        for (const auto& d : decls)
            if (n++ < limit && Text(d.name) == Text(name))
                Fail(line, std::string("duplicate ") + what + " '" + Text(name) + "'");
    }
    void CheckUniqueVar(const Line& line, const std::vector<VarDecl>& vars, const char* what)
    {
        CheckUnique(line, vars, vars.back().name, what, vars.size() - 1);
    }

    // A label, an instruction, or both.
    void ParseCode(const Line& line, Scope* scope, int owner)
    {
        const std::string& word = line.tokens[0];
        if (word.back() == ':' && word.size() > 1) {
            std::string name = word.substr(0, word.size() - 1);
            // A label holds the index of the next instruction to be added, so several labels on
            // lines of their own can mark the same one.
            uint32_t at = uint32_t(code.size());
            if (name[0] == '.') {
                if (!scope) Fail(line, "local label '" + name + "' outside a function or state");
                if (!scope->labels.emplace(name, at).second) Fail(line, "duplicate label '" + name + "'");
            } else if (!labels.emplace(name, at).second) {
                Fail(line, "duplicate label '" + name + "'");
            }
            if (line.tokens.size() > 1) {
                Line rest = line;
                // The rest of the line is handled as an instruction, not parsed again, so one line
                // holds at most one label.
                rest.tokens.erase(rest.tokens.begin());
                AddInstruction(rest, scope, owner);
            }
            return;
        }
        AddInstruction(line, scope, owner);
    }

    void AddInstruction(const Line& line, Scope* scope, int owner)
    {
        InstrDecl in{line, line.tokens[0] == "raw", scope, owner, nullptr, 0};
        if (in.raw) {
            // Seven numbers are the opcode, three operand modes and three values. Ten add the
            // three bytes between the opcode and the modes.
            if (line.tokens.size() != 8 && line.tokens.size() != 11) Fail(line, "raw takes 7 or 10 numbers");
        } else if (line.tokens[0] == "call" && line.tokens.size() > 1 && line.tokens[1].find('(') != std::string::npos) {
            AddCall(line, scope, owner);
            return;
        } else {
            int op = FindOpcode(line.tokens[0].c_str());
            if (op < 0) Fail(line, "unknown operation '" + line.tokens[0] + "'");
            const OpcodeInfo* info = GetOpcodeInfo(uint8_t(op));
            // An operation has three operand places and some may be unused, so the number the
            // source must give is counted from the table.
            size_t used = 0;
            for (uint8_t use : info->operands)
                if (use != kUnused) ++used;
            // Inside a function 'ret' alone pops the function's arguments.
            bool bareReturn = op == kOpReturn && scope && line.tokens.size() == 1;
            if (line.tokens.size() - 1 != used && !bareReturn)
                Fail(line, "'" + line.tokens[0] + "' takes " + std::to_string(used) + " operands");
        }
        // Claim reads the size of code as the index of the coming instruction, so it must run
        // before push_back.
        Claim(scope);
        code.push_back(in);
    }

    // The body's entry is its first instruction.
    void Claim(Scope* scope)
    {
        if (!scope) return;
        // If the body's first instruction gets index 10, entry and last are both 10; the next one
        // moves only last to 11. Functions inside a state claim their own scopes, so they do not
        // count as the state's entry.
        if (scope->last < 0) scope->entry = uint32_t(code.size());
        scope->last = int64_t(code.size());
    }

    // The parts of a call: reserve, the result's address, one move per argument, commit, the call.
    void AddCall(const Line& line, Scope* scope, int owner)
    {
        std::string text;
        // Puts back the commas Tokenize dropped. The tokens of "call F(a, b) -> g.x" become
        // "F(a,b),->,g.x": the callee is F, the arguments are "a,b" and the rest is ",->,g.x".
        for (size_t t = 1; t < line.tokens.size(); ++t) text += (t > 1 ? "," : "") + line.tokens[t];
        size_t open = text.find('('), close = text.find(')');
        if (close == std::string::npos || close < open) Fail(line, "call without ')'");
        auto call = std::make_shared<CallDecl>();
        call->line = line;
        call->callee = text.substr(0, open);
        std::string inside = text.substr(open + 1, close - open - 1);
        if (!inside.empty()) {
            for (const std::string& arg : Split(inside, ',')) {
                if (arg.empty()) Fail(line, "empty argument");
                call->args.push_back(arg);
            }
        }
        std::string rest = text.substr(close + 1);
        if (!rest.empty() && rest[0] == ',') rest.erase(0, 1);
        if (!rest.empty()) {
            if (rest.compare(0, 2, "->") != 0) Fail(line, "a call ends with ')' or '-> DESTINATION'");
            // The arrow may stand alone, which leaves a comma after it, or be joined to the
            // destination. Both "->,g.x" and "->g.x" give "g.x".
            rest.erase(0, rest.size() > 2 && rest[2] == ',' ? 3 : 2);
            if (rest.empty() || rest.find(',') != std::string::npos) Fail(line, "'->' takes one destination");
            call->dest = rest;
        }
        // One entry for the call and one per argument, one more for a destination, and two for
        // reserve and commit when anything is passed. Two arguments with a destination give 2 + 1
        // + 1 + 2 = 6; none of either gives 1.
        int parts = int(call->args.size()) + 1;
        if (call->dest) ++parts;
        if (parts > 1) parts += 2;
        for (int p = 0; p < parts; ++p) {
            Claim(scope);
            // The entries are added now, though types and slots are known only in Emit, because
            // label positions count instructions. EmitCallPart must arrive at the same number of
            // parts.
            code.push_back(InstrDecl{line, false, scope, owner, call, p});
        }
    }

    VarDecl ParseVar(const Line& line, size_t minimum)
    {
        Need(line, minimum);
        VarDecl v;
        v.line = line;
        v.name = line.tokens[1];
        v.type = line.tokens[2];
        static const std::set<std::string> kKeys = {"count", "param", "resize", "extra", "serialised"};
        size_t t = 3;
        // The offset has no keyword, so the token after the type is one unless it is a known key:
        // in "var x int 16 count 4" the 16 is the offset, in "var x int count 4" there is none.
        if (t < line.tokens.size() && !kKeys.count(line.tokens[t])) v.offset = line.tokens[t++];
        for (; t < line.tokens.size(); ++t) {
            const std::string& key = line.tokens[t];
            if (key == "serialised") {
                v.serialised = true;
                continue;
            }
            if (t + 1 >= line.tokens.size()) Fail(line, "'" + key + "' needs a value");
            const std::string& value = line.tokens[++t];
            // Read at once, so a constant used as a count must be defined above this line. The
            // other attributes stay text until Emit.
            if (key == "count") v.count = uint32_t(Number(line, value, 0, UINT32_MAX));
            else if (key == "param") v.param = value;
            else if (key == "resize") v.resize = value;
            else if (key == "extra") v.extra = value;
            else Fail(line, "unknown attribute '" + key + "'");
        }
        return v;
    }

    // The raw form `function NAME SLOT FRAMESIZE ENTRY [unused N]`, or `function NAME` with a body.
    FuncDecl ParseFunction(const std::vector<Line>& lines, size_t& i, int owner)
    {
        const Line& line = lines[i];
        Need(line, 2);
        FuncDecl f;
        f.line = line;
        f.name = line.tokens[1];
        // The raw form is one line without 'end', so i stays where it is. The form with a body
        // leaves i on its 'end'. In both cases the caller's loop steps to the next line.
        if (line.tokens.size() >= 5) {
            f.slot = line.tokens[2];
            f.frame = line.tokens[3];
            f.entry = line.tokens[4];
            if (line.tokens.size() >= 7 && line.tokens[5] == "unused") f.unused = line.tokens[6];
            return f;
        }
        if (line.tokens.size() != 2) Fail(line, "'function' takes a name, or a slot, frame size and entry");
        f.scope = ParseBody(lines, i, owner, false);
        return f;
    }

    std::shared_ptr<Scope> ParseBody(const std::vector<Line>& lines, size_t& i, int owner, bool isState,
                                     StateDecl* state = nullptr)
    {
        // Created before the body is read because the instructions added below store its address.
        auto scope = std::make_shared<Scope>();
        scope->head = lines[i];
        scope->owner = owner;
        scope->isState = isState;
        for (++i; i < lines.size() && lines[i].tokens[0] != "end"; ++i) {
            const Line& line = lines[i];
            const std::string& word = line.tokens[0];
            if (word == "local") {
                scope->locals.push_back(ParseVar(line, 3));
                CheckFrameName(*scope, line);
            } else if (word == "arg" && !isState) {
                scope->args.push_back(ParseVar(line, 3));
                CheckFrameName(*scope, line);
            } else if (word == "result" && !isState) {
                Need(line, 2);
                if (scope->result) Fail(line, "duplicate result");
                // Made into a declaration named "result" so that f.result is found like an
                // argument. LayOutFrame later gives it its place and size.
                VarDecl r;
                r.line = line;
                r.name = "result";
                r.type = line.tokens[1];
                scope->result = r;
                ArgumentType(line, r.type);
            } else if (word == "function" && state) {
                state->functions.push_back(ParseFunction(lines, i, owner));
                // line still refers to the function's first line although ParseFunction has moved
                // i, so a duplicate is reported at the declaration.
                CheckUnique(line, state->functions, line.tokens[1], "function", state->functions.size() - 1);
            } else if (word == "var" || word == "state" || word == "function" || word == "class") {
                // These words cannot start here. They are caught by name so the message tells
                // which declaration stands inside which body.
                Fail(line, "'" + word + "' inside a " + (isState ? "state" : "function") + " body");
            } else {
                ParseCode(line, scope.get(), owner);
            }
        }
        const char* what = isState ? "state" : "function";
        if (i == lines.size()) Fail(scope->head, std::string(what) + " without 'end'");
        // Running past the last instruction would run whatever code follows.
        const InstrDecl* last = scope->last >= 0 ? &code[size_t(scope->last)] : nullptr;
        // A raw instruction is accepted unread as the last one. A call in the call form gives -1
        // and is refused, since control comes back after it.
        int op = last && !last->raw && !last->call ? FindOpcode(last->line.tokens[0].c_str()) : -1;
        if (!last || (!last->raw && op != kOpReturn && op != kOpJump && op != kOpGotoState))
            Fail(last ? last->line : scope->head, std::string("the ") + what + " can run past its end: finish it with 'ret' or 'jmp'");
        return scope;
    }

    void CheckFrameName(const Scope& scope, const Line& line)
    {
        const std::string& name = line.tokens[1];
        // The new name is already in its list and counts once, so more than 1 means a duplicate. A
        // declared result takes the name "result" in advance.
        int seen = name == "result" && scope.result ? 1 : 0;
        for (const auto* list : {&scope.args, &scope.locals})
            for (const VarDecl& v : *list) seen += v.name == name;
        if (seen > 1) Fail(line, "duplicate argument or local '" + name + "'");
    }

    void ParseClass(const std::vector<Line>& lines, size_t& i)
    {
        const Line& head = lines[i];
        Need(head, 2);
        CheckUnique(head, classes, head.tokens[1], "class");
        // The class gets its index before its body is read, so the instructions inside can already
        // carry it as their owner.
        int owner = int(classes.size());
        classes.emplace_back();
        ClassDecl* c = &classes.back();
        c->line = head;
        c->name = head.tokens[1];
        for (++i; i < lines.size() && lines[i].tokens[0] != "end"; ++i) {
            const Line& line = lines[i];
            const std::string& word = line.tokens[0];
            if (word == "var") {
                c->vars.push_back(ParseVar(line, 3));
                CheckUniqueVar(line, c->vars, "variable");
            } else if (word == "function") {
                FuncDecl f = ParseFunction(lines, i, owner);
                c = &classes[size_t(owner)];
                CheckUnique(line, c->functions, f.name, "function");
                c->functions.push_back(f);
            } else if (word == "state") {
                ParseState(lines, i, owner);
                c = &classes[size_t(owner)];
            } else if (word == "slots") {
                Need(line, 3);
                c->functionSlots = line.tokens[1];
                c->stateSlots = line.tokens[2];
            } else {
                // These entries take one value, kept as text. Base and size are resolved in
                // ResolveClass, and the three slots in EmitClass.
                Need(line, 2);
                if (word == "base") c->base = line.tokens[1];
                else if (word == "size") c->size = line.tokens[1];
                else if (word == "initial") c->initial = line.tokens[1];
                else if (word == "constructor") c->constructor = line.tokens[1];
                else if (word == "destructor") c->destructor = line.tokens[1];
                else Fail(line, "unknown class entry '" + word + "'");
            }
        }
        if (i == lines.size()) Fail(head, "class without 'end'");
    }

    // The raw form `state NAME SLOT LOCALSIZE ENTRY` holds only function lines; `state NAME` has
    // a body: locals, functions and the state's code.
    void ParseState(const std::vector<Line>& lines, size_t& i, int owner)
    {
        const Line& line = lines[i];
        Need(line, 2);
        CheckUnique(line, classes[size_t(owner)].states, line.tokens[1], "state");
        StateDecl s;
        s.line = line;
        s.name = line.tokens[1];
        if (line.tokens.size() >= 5) {
            s.slot = line.tokens[2];
            s.locals = line.tokens[3];
            s.entry = line.tokens[4];
            for (++i; i < lines.size() && lines[i].tokens[0] != "end"; ++i) {
                if (lines[i].tokens[0] != "function") Fail(lines[i], "a state holds only functions");
                s.functions.push_back(ParseFunction(lines, i, owner));
                CheckUnique(lines[i], s.functions, s.functions.back().name, "function", s.functions.size() - 1);
            }
            if (i == lines.size()) Fail(line, "state without 'end'");
        } else {
            if (line.tokens.size() != 2) Fail(line, "'state' takes a name, or a slot, locals size and entry");
            s.scope = ParseBody(lines, i, owner, true, &s);
        }
        // Added only once the whole state is read, so the duplicate check at the top compares it
        // with earlier states alone.
        classes[size_t(owner)].states.push_back(s);
    }

    // [SECTION] Values

    static std::string Text(const std::string& token) { return token[0] == '"' ? Unquote(token) : token; }

    uint32_t Fit32(const Line& line, int64_t v)
    {
        // Takes the signed and the unsigned range together, so -1 and 4294967295 are both valid
        // and give the same bits.
        if (v < INT32_MIN || v > int64_t(UINT32_MAX)) Fail(line, "value out of range for 32 bits: " + std::to_string(v));
        return uint32_t(v);
    }

    int64_t Number(const Line& line, const std::string& token, int64_t low, int64_t high)
    {
        int64_t v;
        auto k = constants.find(token);
        // An integer constant is read as signed: bits of 0xFFFFFFFF count as -1, which a range
        // starting at 0 refuses. A float constant is not taken and ends in the error below.
        if (k != constants.end() && !k->second.isFloat) v = int32_t(k->second.bits);
        else if (!ParseInteger(token, v)) Fail(line, "number expected: '" + token + "'");
        if (v < low || v > high)
            Fail(line, "value out of range: " + token + " (" + std::to_string(low) + " to " + std::to_string(high) + ")");
        return v;
    }

    uint32_t NativeCount() const
    {
        if (nativeCount) return *nativeCount;
        uint32_t highest = 0;
        for (const auto& [name, n] : natives) highest = std::max(highest, n.index);
        return highest;
    }

    // An identifier: "#N" is the index itself, any other name (bare or quoted) is looked up or
    // added.
    uint32_t Intern(const Line& line, const std::string& token)
    {
        int64_t index;
        // "#5" gives index 5 without looking at the list. If no number follows the '#', the token
        // is treated as an ordinary name.
        if (token.size() > 1 && token[0] == '#' && ParseInteger(token.substr(1), index))
            return Fit32(line, index);
        std::string name = Text(token);
        // The first match is used, so a name declared more than once by 'ident' resolves to its
        // lowest index.
        for (size_t i = 0; i < identifiers.size(); ++i)
            if (identifiers[i] == name) return uint32_t(i);
        identifiers.push_back(name);
        identifierLines.push_back(line);
        return uint32_t(identifiers.size() - 1);
    }

    void PutText(const std::string& s, const Line& line, std::vector<uint8_t>& out) const
    {
        // The length byte counts the closing NUL, so 254 characters give 255, the most a byte
        // holds. "abc" is written as 4, the three letters and 0.
        if (s.size() > 254) Fail(line, "text longer than 254 bytes");
        // The loader ends a text at its first NUL.
        if (s.find('\0') != std::string::npos) Fail(line, "text with a NUL byte");
        PutU8(out, uint32_t(s.size() + 1));
        out.insert(out.end(), s.begin(), s.end());
        out.push_back(0);
    }

    // What kind of name '%' may mean at a given place. The operation or class field decides it,
    // since functions and states number their slots separately.
    enum class Want { Any, Function, State };

    // The classes from c up its base chain.
    std::vector<const ClassDecl*> Chain(int c)
    {
        std::vector<const ClassDecl*> chain;
        // The size limit ends the walk even if the base links formed a loop.
        while (c >= 0 && c < int(classes.size()) && chain.size() <= classes.size()) {
            chain.push_back(&classes[size_t(c)]);
            c = classes[size_t(c)].baseIndex;
        }
        return chain;
    }

    std::optional<uint32_t> FindSlot(const ClassDecl& c, const std::string& name, Want want)
    {
        // With Any, a function hides a state of the same name. The maps also hold inherited names,
        // so no walk up the bases is needed.
        if (want != Want::State)
            if (auto it = c.functionSlot.find(name); it != c.functionSlot.end()) return it->second;
        if (want != Want::Function)
            if (auto it = c.stateSlot.find(name); it != c.stateSlot.end()) return it->second;
        return std::nullopt;
    }

    // A function's or state's slot: Class.Name, or Name in the class of the code, then in the
    // global class, then in any class as long as every class agrees.
    uint32_t Slot(const Line& line, const std::string& name, int owner, Want want)
    {
        size_t dot = name.find('.');
        if (dot != std::string::npos) {
            int c = FindClass(name.substr(0, dot));
            if (c < 0) Fail(line, "unknown class '" + name.substr(0, dot) + "'");
            if (auto slot = FindSlot(classes[size_t(c)], name.substr(dot + 1), want)) return *slot;
            Fail(line, "class '" + name.substr(0, dot) + "' has no function or state '" + name.substr(dot + 1) + "'");
        }
        // With no owner only the global class is tried here, because a negative index is passed
        // over.
        for (int c : {owner, 0})
            if (c >= 0 && c < int(classes.size()))
                if (auto slot = FindSlot(classes[size_t(c)], name, want)) return *slot;
        std::optional<uint32_t> found;
        std::string where;
        for (const ClassDecl& c : classes)
            if (auto slot = FindSlot(c, name, want)) {
                // The same name in unrelated classes is fine while the slot is the same. Slots 3
                // and 3 resolve to 3, but 3 and 5 are refused since the class cannot be guessed.
                if (found && *found != *slot)
                    Fail(line, "ambiguous name '" + name + "' (" + where + " and " + Text(c.name) +
                                   "): say Class." + name);
                found = slot;
                where = Text(c.name);
            }
        if (!found) Fail(line, "unknown function or state '" + name + "'");
        return *found;
    }

    // A number, a constant, Class.variable (its offset), or a name with its sigil: @label,
    // %function or state slot, !native, $string.
    uint32_t Value(const Line& line, const std::string& token, uint32_t index, const Scope* scope, int owner,
                   Want want = Want::Any)
    {
        int64_t v;
        // Numbers come before names, so "1.5" is a float and is not split at its dot as a path.
        // Constants come next, ahead of the sigils and paths.
        if (ParseInteger(token, v)) return Fit32(line, v);
        uint32_t bits;
        if (ParseFloat(token, bits)) return bits;
        if (auto k = constants.find(token); k != constants.end()) return k->second.bits;
        std::string name = token.size() > 1 ? Text(token.substr(1)) : "";
        switch (token[0]) {
        case '@': {
            // A leading dot selects the labels of the enclosing body. Without a scope such a name
            // is sought among the global labels, where ParseCode does not put it, and so it fails.
            const std::map<std::string, uint32_t>& table = name[0] == '.' && scope ? scope->labels : labels;
            auto it = table.find(name);
            if (it == table.end()) Fail(line, "unknown label '" + name + "'");
            // Jumps are relative: from instruction 10 to a label at 7 the result is -3 in 32 bits.
            // The index UINT32_MAX asks for the absolute position, and an index of 0 gives the
            // same.
            return index == UINT32_MAX ? it->second : it->second - index;
        }
        case '%': return Slot(line, name, owner, want);
        case '!': {
            auto it = natives.find(name);
            if (it == natives.end()) Fail(line, "unknown native '" + name + "'");
            return it->second.index;
        }
        case '$': {
            auto it = stringNames.find(name);
            if (it == stringNames.end()) Fail(line, "unknown string '" + name + "'");
            return it->second;
        }
        default: break;
        }
        size_t dot = token.find('.');
        if (dot != std::string::npos && FindClass(token.substr(0, dot)) >= 0) {
            TypeInfo type;
            // Only the offset is wanted here; the type found on the way is dropped.
            return uint32_t(VariablePath(line, FindClass(token.substr(0, dot)), token.substr(dot + 1), type));
        }
        Fail(line, "value expected: '" + token + "'");
    }
    // Entry points are absolute instruction indexes, and without a scope only global labels can be
    // named.
    uint32_t Entry(const Line& line, const std::string& token) { return Value(line, token, UINT32_MAX, nullptr, -1); }
    // A slot field of a class: a number, %Name or a bare name.
    uint32_t SlotField(const Line& line, const std::string& token, int owner, Want want)
    {
        int64_t v;
        // The default "0" takes this path and means no slot. Only a token that is neither a number
        // nor a constant is looked up as a name.
        if (ParseInteger(token, v) || constants.count(token)) return uint32_t(Number(line, token, INT32_MIN, UINT32_MAX));
        return Slot(line, token[0] == '%' ? token.substr(1) : token, owner, want);
    }

    int FindClass(const std::string& token)
    {
        int64_t n;
        // A number is a class index if it is in range. Callers get -1 both for an index that is
        // too large and for an unknown name.
        if (ParseInteger(token, n)) return n >= 0 && n < int64_t(classes.size()) ? int(n) : -1;
        std::string name = Text(token);
        for (size_t i = 0; i < classes.size(); ++i)
            if (Text(classes[i].name) == name) return int(i);
        return -1;
    }

    // [SECTION] Types and layout

    void ArgumentType(const Line& line, const std::string& type)
    {
        auto it = kTypes.find(type);
        // Structs are refused. Enum passes: it enters the outer test but is exempted by the inner
        // one.
        if (it == kTypes.end() || it->second == kTypeStruct || it->second == kTypeEnum)
            if (type != "enum") Fail(line, "argument type expected: '" + type + "'");
    }

    // TYPE may be a type word, a code number, or a struct or enum by name.
    TypeInfo ResolveType(const VarDecl& v, int structLimit)
    {
        TypeInfo t;
        t.count = v.count;
        std::string param = v.param;
        if (auto it = kTypes.find(v.type); it != kTypes.end()) t.code = it->second;
        else if (int s = FindIndex(structs, v.type); s >= 0) {
            t.code = kTypeStruct;
            // The type name itself serves as the parameter, replacing any 'param' given on the
            // line.
            param = v.type;
        } else if (int e = FindIndex(enums, v.type); e >= 0) {
            t.code = kTypeEnum;
            param = v.type;
        } else {
            int64_t code;
            if (!ParseInteger(v.type, code)) Fail(v.line, "unknown type '" + v.type + "'");
            t.code = uint8_t(Number(v.line, v.type, 0, 255));
        }
        if (!param.empty()) {
            int64_t n;
            if (ParseInteger(param, n)) t.param = Fit32(v.line, n);
            else if (t.code == kTypeStruct && FindIndex(structs, param) >= 0) t.param = uint32_t(FindIndex(structs, param));
            else if (t.code == kTypeEnum && FindIndex(enums, param) >= 0) t.param = uint32_t(FindIndex(enums, param));
            else Fail(v.line, "unknown " + std::string(TypeWord(t.code)) + " '" + Text(param) + "'");
        }
        switch (t.code) {
        case kTypeStruct:
            // Only earlier structs; a later one is the loader's to refuse.
            t.elementSize = int(t.param) < structLimit ? ResolveStruct(t.param) : 0;
            break;
        // The vector codes follow one another, so the size comes from the distance to vec2: for
        // vec3 it is 4 * (1 + 2) = 12.
        case kTypeVec2: case kTypeVec3: case kTypeVec4: t.elementSize = 4u * (t.code - kTypeVec2 + 2); break;
        default: t.elementSize = 4;
        }
        return t;
    }

    template <typename T>
    int FindIndex(const std::vector<T>& decls, const std::string& token)
    {
        std::string name = Text(token);
        for (size_t i = 0; i < decls.size(); ++i)
            if (Text(decls[i].name) == name) return int(i);
        return -1;
    }

    // Variables without an offset follow the previous one; the next free offset starts at first.
    uint32_t LayOut(std::vector<VarDecl>& vars, uint32_t first, int structLimit, int32_t sign = 1)
    {
        uint32_t next = first;
        for (VarDecl& v : vars) {
            v.info = ResolveType(v, structLimit);
            uint32_t storage = v.info.Storage();
            if (v.offset) {
                v.at = int32_t(Number(v.line, *v.offset, INT32_MIN, UINT32_MAX));
                // A placed variable moves the next free offset only forward. Starting at 4, an int
                // goes to 4, a vec3 placed at 16 ends at 28, and the next variable goes to 28 and
                // not into the gap at 8.
                if (sign > 0) next = std::max<uint64_t>(next, uint64_t(uint32_t(v.at)) + storage);
            } else {
                v.at = int32_t(next);
                next += storage;
            }
        }
        return next;
    }

    uint32_t ResolveStruct(uint32_t s)
    {
        StructDecl& st = structs[s];
        if (st.state == 2) return st.size;
        // A struct still being worked out counts as 0 bytes, which ends the recursion.
        if (st.state == 1) return 0;
        st.state = 1;
        // The struct's own index is the limit, so its fields can take their size only from structs
        // declared before it.
        LayOut(st.fields, 0, int(s));
        st.size = 0;
        // Sums the fields' storage and does not look at their offsets, so gaps left by explicit
        // offsets are not counted.
        for (const VarDecl& f : st.fields) st.size += f.info.Storage();
        st.state = 2;
        return st.size;
    }

    // Offsets, sizes and slots of a class after its base's; names for the lookups.
    void ResolveClass(int index)
    {
        ClassDecl& c = classes[size_t(index)];
        // Both finished and unfinished classes return here, so the method can be called from any
        // lookup and does its work once.
        if (c.state != 0) return;
        c.state = 1;
        int base = FindClass(c.base);
        int64_t number;
        if (base < 0 && !ParseInteger(c.base, number)) Fail(c.line, "unknown class '" + Text(c.base) + "'");
        // Class 0 is the global class and, as a base, means none; its layout is not inherited.
        if (base > 0 && base != index) {
            ResolveClass(base);
            // A cycle is the loader's to refuse; the layout ignores it.
            if (classes[size_t(base)].state == 2) c.baseIndex = base;
        }
        const ClassDecl* b = c.baseIndex >= 0 ? &classes[size_t(c.baseIndex)] : nullptr;
        if (b) {
            // The base's names are copied in first, and the class's own entries are then written
            // over them. A lookup in one map therefore covers the whole chain.
            c.varByName = b->varByName;
            c.functionSlot = b->functionSlot;
            c.stateSlot = b->stateSlot;
            c.functionByName = b->functionByName;
        }
        uint32_t end = LayOut(c.vars, b ? b->dataSize : 4, int(structs.size()));
        // A variable of the base's name hides the base's in this class's code.
        for (const VarDecl& v : c.vars) c.varByName[Text(v.name)] = &v;
        // A stated size replaces the computed one, and derived classes continue from it.
        c.dataSize = c.size ? uint32_t(Number(c.line, *c.size, 0, UINT32_MAX)) : end;

        // Explicit slots first; a named function takes its base's slot, a new name the next one
        // (slot 0 means none, so they start at 1). The counts cover every slot used.
        uint32_t functionCount = b ? b->functionSlotCount : 0, stateCount = b ? b->stateSlotCount : 0;
        // slot + 1 cannot wrap, because explicit slots are limited to UINT32_MAX - 1 below.
        auto useFunction = [&](uint32_t slot) { functionCount = std::max(functionCount, slot + 1); };
        auto useState = [&](uint32_t slot) { stateCount = std::max(stateCount, slot + 1); };
        auto explicitSlot = [&](FuncDecl& f) {
            if (!f.slot) return;
            f.resolvedSlot = uint32_t(Number(f.line, *f.slot, 0, UINT32_MAX - 1));
            useFunction(f.resolvedSlot);
        };
        // Explicit slots are collected before names get theirs, so that a new name is numbered
        // above all of them, even those given further down in the class.
        for (FuncDecl& f : c.functions) explicitSlot(f);
        for (StateDecl& s : c.states) {
            for (FuncDecl& f : s.functions) explicitSlot(f);
            if (s.slot) {
                s.resolvedSlot = uint32_t(Number(s.line, *s.slot, 0, UINT32_MAX - 1));
                useState(s.resolvedSlot);
            }
        }
        // Next free numbers. If the base has a count of 3, an override of its function in slot 2
        // keeps 2, a new name gets 3, and the count becomes 4.
        uint32_t highestFunction = std::max(functionCount, 1u), highestState = std::max(stateCount, 1u);
        // Names this class defines, including those in its states. Functions of the same name in
        // several states share one slot, so a call reaches whichever the object's slot stands for.
        std::map<std::string, uint32_t> own;
        auto namedSlot = [&](FuncDecl& f) {
            std::string name = Text(f.name);
            if (!f.slot) {
                if (auto it = own.find(name); it != own.end()) f.resolvedSlot = it->second;
                else if (auto jt = c.functionSlot.find(name); jt != c.functionSlot.end()) f.resolvedSlot = jt->second;
                else f.resolvedSlot = highestFunction++;
                useFunction(f.resolvedSlot);
            }
            own.emplace(name, f.resolvedSlot);
            // emplace keeps an entry that is already there, so a function of the class, or an
            // inherited one, wins over a function of the same name inside a state.
            c.functionByName.emplace(name, &f);
        };
        for (FuncDecl& f : c.functions) {
            c.functionByName.erase(Text(f.name));  // an override replaces the base's function
            namedSlot(f);
        }
        for (StateDecl& s : c.states)
            for (FuncDecl& f : s.functions) namedSlot(f);
        // Merged only now: until here functionSlot holds the base's slots alone, which is what
        // namedSlot compares with.
        for (const auto& [name, slot] : own) c.functionSlot[name] = slot;
        for (StateDecl& s : c.states) {
            if (!s.slot) {
                auto it = c.stateSlot.find(Text(s.name));
                // State slots follow the same rule as functions: a known name keeps the base's
                // slot and a new one takes the next number.
                s.resolvedSlot = it != c.stateSlot.end() ? it->second : highestState++;
                useState(s.resolvedSlot);
            }
            c.stateSlot[Text(s.name)] = s.resolvedSlot;
        }
        // Stated counts replace the computed ones, and a derived class starts numbering its new
        // names from them.
        c.functionSlotCount = c.functionSlots ? uint32_t(Number(c.line, *c.functionSlots, 0, UINT32_MAX)) : functionCount;
        c.stateSlotCount = c.stateSlots ? uint32_t(Number(c.line, *c.stateSlots, 0, UINT32_MAX)) : stateCount;
        c.state = 2;
    }

    void LayOutFrame(Scope& s)
    {
        if (s.laidOut) return;
        s.laidOut = true;
        // The result is passed as a 4-byte address, whatever its type, ahead of the arguments.
        uint32_t argBytes = s.result ? 4 : 0;
        for (VarDecl& v : s.args) {
            v.info = ResolveType(v, int(structs.size()));
            argBytes += v.info.Storage();
        }
        s.argBytes = argBytes;
        // Arguments end just below the frame's base. A result, an int and a vec3 take 4 + 4 + 12 =
        // 20 bytes: the result is at -20, the int at -16 and the vec3 at -12. EmitCallPart fills
        // the stack in this same order.
        int32_t next = -int32_t(argBytes);
        if (s.result) {
            // Typed as a 4-byte int because the place holds an address, not the value itself.
            s.result->info = TypeInfo{kTypeInt, 0, 4, 1};
            s.result->at = next;
            next += 4;
        }
        for (VarDecl& v : s.args) {
            v.at = next;
            next += int32_t(v.info.Storage());
        }
        // In a function the frame header lies between the base and the locals; a state's locals
        // start at 0. The header is subtracted again, so localBytes counts only the locals.
        uint32_t first = s.isState ? 0 : kFrameHeaderSize;
        s.localBytes = LayOut(s.locals, first, int(structs.size())) - first;
    }

    // s.a.b[2], g.x, f.local: the offset from the base and the type of what it names.
    int32_t NamedOperand(const Line& line, const std::string& token, const Scope* scope, int owner, TypeInfo& type)
    {
        char base = token[0];
        // Skips the base letter and the dot: "f.pos.x" leaves "pos.x".
        std::string path = token.substr(2);
        if (base == 'g') return VariablePath(line, 0, path, type);
        if (base == 's') {
            if (owner < 0) Fail(line, "'" + token + "' outside a class's function or state");
            return VariablePath(line, owner, path, type);
        }
        if (!scope) Fail(line, "'" + token + "' outside a function or state body");
        // Frames are laid out on demand, since code can name a local before anything else has
        // needed the offsets.
        LayOutFrame(const_cast<Scope&>(*scope));
        // Cuts the variable's name off the path; what follows the first '.' or '[' is left for
        // Member.
        size_t end = path.find_first_of(".[");
        std::string name = path.substr(0, end);
        const VarDecl* v = scope->result && name == "result" ? &*scope->result : nullptr;
        for (const auto* list : {&scope->args, &scope->locals})
            for (const VarDecl& d : *list)
                if (d.name == name) v = &d;
        if (!v) Fail(line, "unknown argument or local '" + name + "'");
        return Member(line, *v, end == std::string::npos ? "" : path.substr(end), type);
    }

    int32_t VariablePath(const Line& line, int owner, const std::string& path, TypeInfo& type)
    {
        if (owner >= int(classes.size())) Fail(line, "no class for '" + path + "'");
        // Does nothing for a class already resolved. It is here because offsets exist only after
        // resolving.
        ResolveClass(owner);
        size_t end = path.find_first_of(".[");
        std::string name = path.substr(0, end);
        const ClassDecl& c = classes[size_t(owner)];
        auto it = c.varByName.find(name);
        if (it == c.varByName.end()) Fail(line, "class '" + Text(c.name) + "' has no variable '" + name + "'");
        return Member(line, *it->second, end == std::string::npos ? "" : path.substr(end), type);
    }

    // The rest of a path after a variable: .field, .x/.y/.z/.w of a vector, [index] of a fixed array.
    int32_t Member(const Line& line, const VarDecl& v, std::string rest, TypeInfo& type)
    {
        // Walks the path while keeping offset and type in step. For a vec3 array of 2 at offset 8,
        // "[1].y" adds 12 for the index and 4 for y: offset 24, type float.
        type = v.info;
        int64_t at = v.at;
        while (!rest.empty()) {
            if (rest[0] == '[') {
                size_t close = rest.find(']');
                if (close == std::string::npos) Fail(line, "'[' without ']'");
                // Single values and arrays with count 0 cannot be indexed: a count of 0 has no
                // elements in place.
                if (type.count <= 1) Fail(line, "'" + Text(v.name) + "' is not a fixed array");
                int64_t k = Number(line, rest.substr(1, close - 1), 0, int64_t(type.count) - 1);
                at += k * type.elementSize;
                // From here the path names one element, which lets a field or component follow.
                type.count = 1;
                rest.erase(0, close + 1);
                continue;
            }
            if (rest[0] != '.') Fail(line, "'.' or '[' expected in '" + rest + "'");
            // The search starts at 1 to pass the dot that begins this step.
            size_t end = rest.find_first_of(".[", 1);
            std::string field = rest.substr(1, end == std::string::npos ? std::string::npos : end - 1);
            rest.erase(0, end == std::string::npos ? rest.size() : end);
            if (type.count != 1) Fail(line, "an array needs an index before '." + field + "'");
            if (type.code >= kTypeVec2 && type.code <= kTypeVec4) {
                size_t component = std::string("xyzw").find(field);
                // The length test is needed because "xy" is also found in "xyzw". The size limits
                // the letters: a vec2 has 8 / 4 = 2 components, so z is refused.
                if (field.size() != 1 || component >= type.elementSize / 4)
                    Fail(line, "no component '" + field + "' in a " + TypeWord(type.code));
                at += int64_t(component) * 4;
                type = TypeInfo{kTypeFloat, 0, 4, 1};
                continue;
            }
            if (type.code != kTypeStruct || type.param >= structs.size()) Fail(line, "'." + field + "' of a value without fields");
            StructDecl& st = structs[type.param];
            // Field offsets and types are valid only once the struct is laid out.
            ResolveStruct(type.param);
            const VarDecl* f = nullptr;
            for (const VarDecl& d : st.fields)
                if (Text(d.name) == field) f = &d;
            if (!f) Fail(line, "struct '" + Text(st.name) + "' has no field '" + field + "'");
            at += f->at;
            type = f->info;
        }
        return int32_t(at);
    }

    // [SECTION] Encoding

    void Record(ProgramPart part, uint32_t record, uint32_t member, uint32_t stateFunction, const Line& line)
    {
        // For a function inside a state, member is the state's index and stateFunction the
        // function's. Check builds its key from the refusal in the same way.
        records[{int(part), record, member, stateFunction}] = line;
    }

    void EmitTypedTail(const VarDecl& v, int owner, std::vector<uint8_t>& out)
    {
        PutU8(out, v.info.code);
        PutU32(out, v.info.param);
        PutU32(out, v.count);
        // A struct field has no class of its own, so its function name is looked up from the
        // global class.
        PutU32(out, v.resize == "-1" ? UINT32_MAX : SlotField(v.line, v.resize, owner < 0 ? 0 : owner, Want::Function));
        PutU32(out, uint32_t(v.at));
    }

    void EmitStruct(uint32_t s, std::vector<uint8_t>& out)
    {
        // Must run before the fields are written, since it fills their types and offsets.
        ResolveStruct(s);
        const StructDecl& st = structs[s];
        Record(ProgramPart::Struct, s, 0, 0, st.line);
        PutU32(out, Intern(st.line, st.name));
        PutU32(out, uint32_t(st.fields.size()));
        for (size_t f = 0; f < st.fields.size(); ++f) {
            const VarDecl& field = st.fields[f];
            Record(ProgramPart::Field, s, uint32_t(f), 0, field.line);
            PutU32(out, Intern(field.line, field.name));
            EmitTypedTail(field, -1, out);
        }
    }

    void EmitFunction(FuncDecl& f, std::vector<uint8_t>& out)
    {
        PutU32(out, Intern(f.line, f.name));
        PutU32(out, f.resolvedSlot);
        PutU32(out, uint32_t(Number(f.line, f.unused, INT32_MIN, UINT32_MAX)));
        if (f.scope) {
            // The frame size below needs localBytes, which is 0 until the frame is laid out.
            LayOutFrame(*f.scope);
            PutU32(out, f.scope->entry);
            // The stored frame size covers header and locals but not the arguments, which the
            // caller has already put on the stack.
            PutU32(out, kFrameHeaderSize + f.scope->localBytes);
        } else {
            PutU32(out, Entry(f.line, *f.entry));
            PutU32(out, uint32_t(Number(f.line, *f.frame, INT32_MIN, UINT32_MAX)));
        }
    }

    void EmitClass(uint32_t index, std::vector<uint8_t>& out)
    {
        ClassDecl& c = classes[index];
        int owner = int(index);
        Record(ProgramPart::Class, index, 0, 0, c.line);
        PutU32(out, Intern(c.line, c.name));
        int base = FindClass(c.base);
        // A base given as an index beyond the last class is written as it stands, which leaves the
        // verdict to the loader. Unknown names were already refused in ResolveClass.
        PutU32(out, base >= 0 ? uint32_t(base) : uint32_t(Number(c.line, c.base, 0, UINT32_MAX)));
        PutU32(out, c.dataSize);
        // The counts come before the lists, and the lists below must keep the same order:
        // variables, functions, then states with their own functions.
        PutU32(out, uint32_t(c.vars.size()));
        PutU32(out, uint32_t(c.functions.size()));
        PutU32(out, uint32_t(c.states.size()));
        PutU32(out, c.functionSlotCount);
        PutU32(out, c.stateSlotCount);
        PutU32(out, SlotField(c.line, c.initial, owner, Want::State));
        PutU32(out, SlotField(c.line, c.constructor, owner, Want::Function));
        PutU32(out, SlotField(c.line, c.destructor, owner, Want::Function));
        for (size_t v = 0; v < c.vars.size(); ++v) {
            const VarDecl& var = c.vars[v];
            Record(ProgramPart::Variable, index, uint32_t(v), 0, var.line);
            PutU32(out, Intern(var.line, var.name));
            PutU8(out, var.serialised ? 1 : 0);
            // Index 0 makes a label here an absolute position.
            PutU32(out, Value(var.line, var.extra, 0, nullptr, owner));
            EmitTypedTail(var, owner, out);
        }
        for (size_t f = 0; f < c.functions.size(); ++f) {
            Record(ProgramPart::Function, index, uint32_t(f), 0, c.functions[f].line);
            EmitFunction(c.functions[f], out);
        }
        for (size_t k = 0; k < c.states.size(); ++k) {
            StateDecl& s = c.states[k];
            Record(ProgramPart::State, index, uint32_t(k), 0, s.line);
            PutU32(out, Intern(s.line, s.name));
            PutU32(out, s.resolvedSlot);
            PutU32(out, uint32_t(s.functions.size()));
            if (s.scope) {
                LayOutFrame(*s.scope);
                PutU32(out, s.scope->entry);
                PutU32(out, s.scope->localBytes);
            } else {
                PutU32(out, Entry(s.line, *s.entry));
                PutU32(out, uint32_t(Number(s.line, *s.locals, INT32_MIN, UINT32_MAX)));
            }
            for (size_t f = 0; f < s.functions.size(); ++f) {
                Record(ProgramPart::StateFunction, index, uint32_t(k), uint32_t(f), s.functions[f].line);
                EmitFunction(s.functions[f], out);
            }
        }
    }

    // g[n] s[n] f[n] t[n] address the global data, own data, frame and top of stack, g.name,
    // s.name and f.name the same by name; a leading '*' reads the address from there. Anything
    // else is an immediate.
    void EncodeOperand(const InstrDecl& in, const std::string& token, uint32_t index, uint8_t use, Want want,
                       uint8_t& mode, uint32_t& value, TypeInfo* named = nullptr)
    {
        const Line& line = in.line;
        std::string t = token;
        bool indirect = !t.empty() && t[0] == '*';
        if (indirect) t = t.substr(1);
        static const std::string kBases = "gsft";
        // The shortest form is four characters, such as g[0]. Anything between the brackets that
        // Value accepts may be used.
        if (t.size() >= 4 && t[1] == '[' && t.back() == ']' && kBases.find(t[0]) != std::string::npos) {
            uint32_t base = uint32_t(kBases.find(t[0])) + 1;
            // The low two bits tell how to read the operand: 0 immediate, 1 direct, 2 through an
            // address. The base goes above them, g = 1 to t = 4. So f[8] gives 1 | 3 << 2 = 13,
            // and *f[8] gives 14.
            mode = uint8_t((indirect ? 2 : 1) | base << 2);
            value = Value(line, t.substr(2, t.size() - 3), 0, in.scope, in.owner);
            return;
        }
        // The limit of 3 leaves out 't', which has no named form, and also the result for a letter
        // that is no base.
        if (t.size() > 2 && t[1] == '.' && kBases.find(t[0]) < 3) {
            TypeInfo type;
            value = uint32_t(NamedOperand(line, t, in.scope, in.owner, type));
            mode = uint8_t((indirect ? 2 : 1) | (kBases.find(t[0]) + 1) << 2);
            uint32_t size = OperandSize(use);
            // Catches a name of the wrong width, such as a vec3 for a 4-byte operand. With '*' the
            // name holds an address, so its own size says nothing about the value.
            if (!indirect && size && OperandAccess(use) != kJump && type.Storage() != size)
                Fail(line, "'" + t + "' is " + std::to_string(type.Storage()) + " bytes, the operand " +
                               std::to_string(size));
            // An indirect operand reports an empty type. Code 0 tells EmitCallPart that the type
            // is not known and its checks are to be skipped.
            if (named) *named = indirect ? TypeInfo{} : type;
            return;
        }
        if (indirect) Fail(line, "'*' needs g[], s[], f[], t[] or a name");
        mode = 0;
        // Only an immediate gets the instruction's index, so a label given as a plain operand
        // becomes a distance.
        value = Value(line, t, index, in.scope, in.owner, want);
    }

    void EmitInstruction(uint32_t index, std::vector<uint8_t>& out)
    {
        const InstrDecl& in = code[index];
        const Line& line = in.line;
        // Record layout: the opcode at byte 0, three bytes that only the long raw form sets, the
        // operand modes at 4 to 6, and the values at 7, 11 and 15, low byte first. What is not set
        // stays 0.
        uint8_t record[kInstructionSize] = {};
        auto put32 = [&](int at, uint32_t v) {
            for (int b = 0; b < 4; ++b) record[at + b] = uint8_t(v >> (8 * b));
        };
        if (in.call) {
            EmitCallPart(in, index, record);
        } else if (in.raw) {
            record[0] = uint8_t(Number(line, line.tokens[1], 0, 255));
            for (int k = 0; k < 3; ++k) record[4 + k] = uint8_t(Number(line, line.tokens[2 + k], 0, 255));
            for (int k = 0; k < 3; ++k) put32(7 + 4 * k, Value(line, line.tokens[5 + k], index, in.scope, in.owner));
            if (line.tokens.size() == 11)
                for (int k = 0; k < 3; ++k) record[1 + k] = uint8_t(Number(line, line.tokens[8 + k], 0, 255));
        } else {
            uint8_t op = uint8_t(FindOpcode(line.tokens[0].c_str()));
            record[0] = op;
            if (op == kOpReturn && line.tokens.size() == 1) {
                LayOutFrame(*in.scope);
                // A function's return removes its arguments and result address from the stack; a
                // state has neither, so it pops 0.
                put32(7, in.scope->isState ? 0 : in.scope->argBytes);
            } else {
                Want want = op == kOpGotoState ? Want::State
                          : op == kOpCallOwn || op == kOpCallGlobal || op == kOpCallIndirect ? Want::Function
                                                                                             : Want::Any;
                // Counts source tokens apart from operand places. An operation that uses places 0
                // and 2 takes tokens 1 and 2 and leaves place 1 zero.
                size_t next = 1;
                for (int k = 0; k < 3; ++k) {
                    uint8_t use = GetOpcodeInfo(op)->operands[k];
                    if (use == kUnused) continue;
                    uint32_t value;
                    EncodeOperand(in, line.tokens[next++], index, use, want, record[4 + k], value);
                    put32(7 + 4 * k, value);
                }
            }
        }
        out.insert(out.end(), record, record + kInstructionSize);
    }

    // What one call needs, worked out from the callee's declaration. It is computed again for each
    // part and gives the same answer, since resolving is finished by then.
    struct CallPlan {
        uint8_t op = kOpCallNative;
        uint32_t target = 0;
        std::vector<std::string> types;  // argument types in order
        std::string result;              // empty: none
        uint32_t bytes = 0;              // what the call reserves
    };

    static uint32_t TypeSize(const std::string& type)
    {
        auto it = kTypes.find(type);
        uint8_t code = it == kTypes.end() ? uint8_t(kTypeInt) : it->second;
        // Words other than the three vectors take 4 bytes.
        return code >= kTypeVec2 && code <= kTypeVec4 ? 4u * (code - kTypeVec2 + 2) : 4u;
    }

    CallPlan Plan(const InstrDecl& in)
    {
        const CallDecl& call = *in.call;
        const Line& line = call.line;
        CallPlan plan;
        if (!call.callee.empty() && call.callee[0] == '!') {
            auto it = natives.find(call.callee.substr(1));
            if (it == natives.end()) Fail(line, "unknown native '" + call.callee.substr(1) + "'");
            if (!it->second.typed) Fail(line, "native '" + it->first + "' is declared without its arguments");
            plan.target = it->second.index;
            plan.types = it->second.args;
            plan.result = it->second.result;
        } else {
            // The object's own function (its class chain), else a global one.
            std::string name = call.callee;
            int cls = in.owner;
            size_t dot = name.find('.');
            if (dot != std::string::npos) {
                cls = FindClass(name.substr(0, dot));
                if (cls < 0) Fail(line, "unknown class '" + name.substr(0, dot) + "'");
                name = name.substr(dot + 1);
            }
            const FuncDecl* f = nullptr;
            plan.op = kOpCallOwn;
            if (cls >= 0) {
                // The map already includes inherited functions, so one lookup covers the class
                // chain.
                auto it = classes[size_t(cls)].functionByName.find(name);
                if (it != classes[size_t(cls)].functionByName.end()) f = it->second;
            }
            // Only a name without a class falls back to the global class; with "Class.Name" the
            // class given is binding.
            if (!f && dot == std::string::npos && !classes.empty()) {
                auto it = classes[0].functionByName.find(name);
                if (it != classes[0].functionByName.end()) f = it->second;
                plan.op = kOpCallGlobal;
            }
            if (!f) Fail(line, "unknown function '" + call.callee + "'");
            // A global function named through its class is still called as global from elsewhere.
            // Code of class 0 itself calls it as its own.
            if (cls == 0 && in.owner != 0) plan.op = kOpCallGlobal;
            else if (cls > 0 && in.owner != cls) {
                bool inChain = false;
                // A function of another class can be called only if that class is the caller's own
                // or one of its bases, because the call runs on the current object. Code outside a
                // class has an empty chain and is refused.
                for (const ClassDecl* c : Chain(in.owner)) inChain |= c == &classes[size_t(cls)];
                if (!inChain) Fail(line, "'" + call.callee + "' is not a function of this object or a global one");
                // Calls go through the object's slots: the base's version of an override cannot run.
                if (classes[size_t(in.owner)].functionByName.at(name) != f)
                    Fail(line, "'" + call.callee + "' is overridden in '" + Text(classes[size_t(in.owner)].name) +
                                   "': a call runs the override");
            }
            plan.target = f->resolvedSlot;
            if (f->scope) {
                // Must come before the types are read: it resolves each argument's type code.
                LayOutFrame(*f->scope);
                // A raw function has no scope and therefore no known arguments, so the call form
                // accepts it only with empty parentheses.
                for (const VarDecl& a : f->scope->args) plan.types.push_back(TypeWord(a.info.code));
                if (f->scope->result) plan.result = f->scope->result->type;
            }
        }
        if (call.args.size() != plan.types.size())
            Fail(line, "'" + call.callee + "' takes " + std::to_string(plan.types.size()) + " arguments");
        if (call.dest && plan.result.empty()) Fail(line, "'" + call.callee + "' gives no result");
        if (!call.dest && !plan.result.empty()) Fail(line, "'" + call.callee + "' gives a result: add '-> DESTINATION'");
        // Matches the callee's argBytes: 4 for the result's address plus the arguments. A result,
        // an int and a vec3 reserve 20 bytes, the amount the callee's bare 'ret' pops.
        plan.bytes = plan.result.empty() ? 0 : 4;
        for (const std::string& type : plan.types) plan.bytes += TypeSize(type);
        return plan;
    }

    void EmitCallPart(const InstrDecl& in, uint32_t index, uint8_t* record)
    {
        CallPlan plan = Plan(in);
        const CallDecl& call = *in.call;
        auto put32 = [&](int at, uint32_t v) {
            for (int b = 0; b < 4; ++b) record[at + b] = uint8_t(v >> (8 * b));
        };
        int part = in.part;
        // Index of the call itself, by the same sum as in AddCall. Two arguments and a destination
        // give 5: part 0 reserves, 1 stores the address, 2 and 3 move, 4 commits and 5 calls. With
        // nothing to pass it is 0 and the first part is the call.
        int last = int(call.args.size()) + (call.dest ? 1 : 0) + (plan.bytes ? 2 : 0);
        if (part == last) {
            record[0] = plan.op;
            put32(7, plan.target);
            return;
        }
        // Reserve and commit enclose the moves and carry the same byte count.
        if (part == 0 || part == last - 1) {
            record[0] = part == 0 ? kOpReserve : kOpCommit;
            put32(7, plan.bytes);
            return;
        }
        uint32_t at = 0;
        // The first operand of the moves and of the address step is a direct place on the stack;
        // its offset is set below.
        record[5 - 1] = uint8_t(1 | 4 << 2);  // t[...]
        if (call.dest && part == 1) {
            // The result's address is the first, deepest argument.
            record[0] = kOpAddressOf;
            uint32_t value;
            TypeInfo type;
            EncodeOperand(in, *call.dest, index, A0, Want::Any, record[5], value, &type);
            // Mode 0 is an immediate, which has no address to store a result at.
            if (record[5] == 0) Fail(call.line, "the result needs a place, not '" + *call.dest + "'");
            // Compares only when the destination was given by name; a bracketed or indirect one
            // has no known type.
            if (type.code && TypeSize(plan.result) != type.Storage())
                Fail(call.line, "the result is " + plan.result + ", '" + *call.dest + "' is " + TypeWord(type.code));
            put32(11, value);
            put32(7, 0);
            return;
        }
        at = call.dest ? 4 : 0;
        size_t arg = size_t(part - 1 - (call.dest ? 1 : 0));
        // An argument starts after the result's address and the arguments before it. With a
        // destination, an int and a vec3, the vec3 goes to 4 + 4 = 8.
        for (size_t k = 0; k < arg; ++k) at += TypeSize(plan.types[k]);
        const std::string& type = plan.types[arg];
        uint32_t size = TypeSize(type);
        record[0] = size == 4 ? kOpMove : size == 8 ? kOpv2Move : size == 12 ? kOpv3Move : kOpv4Move;
        put32(7, at);
        const std::string& value = call.args[arg];
        uint32_t bits;
        TypeInfo given;
        // The operand is read at the argument's size, so a named place of another width is already
        // refused in here.
        EncodeOperand(in, value, index, uint8_t(kRead | size), Want::Any, record[5], bits, &given);
        if (record[5] == 0) {
            int64_t n;
            uint32_t f;
            // An immediate is 32 bits wide, so a vector must be given as a place.
            if (size != 4) Fail(call.line, "argument " + std::to_string(arg + 1) + " is a " + type + ": give a place");
            // A whole number for a float argument is converted: 2 becomes 2.0, bits 0x40000000.
            // Passed as an integer it would be read as a tiny float. A named constant keeps its
            // bits unchanged.
            if (type == "float" && ParseInteger(value, n)) {
                float v = float(n);
                memcpy(&bits, &v, 4);
            } else if (type != "float" && ParseFloat(value, f) && !constants.count(value)) {
                Fail(call.line, "argument " + std::to_string(arg + 1) + " is " + type + ", not a float");
            }
        } else if (given.code && given.count == 1 && KindOf(given.code) != KindOf(kTypes.at(type))) {
            Fail(call.line, "argument " + std::to_string(arg + 1) + " is " + type + ", '" + value + "' is " +
                                TypeWord(given.code));
        }
        put32(11, bits);
    }

    // Types that hold the same kind of value: integers (bool, int, enum), float, and the rest.
    static int KindOf(uint8_t code) { return code == kTypeBool || code == kTypeEnum ? int(kTypeInt) : int(code); }

    const AssemblyOptions& options;
    std::vector<std::string> files;
    // Resolved paths of the files already taken in by 'include'.
    std::set<std::string> included;
    Line headerLine;
    // Empty when no 'natives' line was given; NativeCount then works from the declared indexes.
    std::optional<uint32_t> nativeCount;
    std::map<std::string, NativeDecl> natives;
    std::map<std::string, Constant> constants;
    std::map<std::string, uint32_t> stringNames, labels;
    // Positions in these two lists are the indexes written to the program, so entries are only
    // ever appended.
    std::vector<std::string> identifiers, strings;
    // Run parallel to the two lists above: each text is added together with the line it came from,
    // which PutText uses for its errors.
    std::vector<Line> identifierLines, stringLines;
    std::vector<StructDecl> structs;
    std::vector<EnumDecl> enums;
    // A deque keeps references to its elements valid when another class is appended.
    std::deque<ClassDecl> classes;
    // An instruction's position here is its address in the program. Labels, entries and jump
    // distances are counted in these units.
    std::vector<InstrDecl> code;
    std::map<RecordKey, Line> records;
};

}  // namespace

bool Assemble(const std::string& text, std::vector<uint8_t>& program, std::string& error, const AssemblyOptions& options)
{
    AssemblerState state(options);
    try {
        // Two levels are needed: what a handler throws is not caught by the other handlers of the
        // same try, so the Failure from Rethrow has to reach an outer one.
        try {
            state.Parse(text);
            program = state.Emit();
            // The output is set before the check, so after a refusal it still holds the refused
            // bytes; callers must go by the return value.
            if (options.check) state.Check(program);
        } catch (const AssemblerState::LineFailure& f) {
            state.Rethrow(f);
        }
        return true;
    } catch (const Failure& failure) {
        error = failure.what();
        return false;
    }
}

bool AssembleFile(const std::string& path, const std::vector<std::string>& includeDirs, std::vector<uint8_t>& program,
                  std::string& error)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = path + ": cannot read the file";
        return false;
    }
    std::stringstream text;
    text << in.rdbuf();
    AssemblyOptions options;
    // The path serves twice: it begins the error messages, and its folder is where the file's own
    // includes are sought first.
    options.name = path;
    options.includeDirs = includeDirs;
    options.check = true;
    return Assemble(text.str(), program, error, options);
}

}  // namespace KTools
