// Typed arguments of host-to-script calls (events, array resizes).
//
// A format such as "%i%f%v3" names what each argument is; C varargs would promote floats to
// double and widen 32-bit script addresses to host pointers, so arguments travel as ScriptArg
// values instead and are checked against the format before anything is pushed.
#pragma once

#include <bit>
#include <cstdint>

#include "engine/foundation/KMath.h"

namespace KEngine::Script {

enum class ArgKind : uint8_t { Bool, Int, Pointer, String, Float, Object, Vec2, Vec3, Vec4 };

// Script addresses handed to a call: a value's address (%p), a string handle (%s), a script
// reference, the address of an object's data block (%o).
struct ScriptPointer { uint32_t address; };
struct ScriptStringHandle { uint32_t address; };
struct ScriptReference { uint32_t address; };

struct ScriptVec3 { float x, y, z; };
struct ScriptVec4 { float x, y, z, w; };

constexpr int kMaxArgWords = 4;
// More codes than any event passes; a longer format is refused.
constexpr int kMaxFormatArgs = 16;

struct ScriptArg {
    ArgKind kind;
    uint32_t words[kMaxArgWords];

    ScriptArg(bool value) : kind(ArgKind::Bool), words{value ? 1u : 0u} {}
    ScriptArg(int32_t value) : kind(ArgKind::Int), words{static_cast<uint32_t>(value)} {}
    ScriptArg(float value) : kind(ArgKind::Float), words{std::bit_cast<uint32_t>(value)} {}
    ScriptArg(ScriptPointer value) : kind(ArgKind::Pointer), words{value.address} {}
    ScriptArg(ScriptStringHandle value) : kind(ArgKind::String), words{value.address} {}
    ScriptArg(ScriptReference value) : kind(ArgKind::Object), words{value.address} {}
    ScriptArg(Vec2 value) : kind(ArgKind::Vec2), words{Bits(value.x), Bits(value.y)} {}
    ScriptArg(ScriptVec3 value) : kind(ArgKind::Vec3), words{Bits(value.x), Bits(value.y), Bits(value.z)} {}
    ScriptArg(ScriptVec4 value)
        : kind(ArgKind::Vec4), words{Bits(value.x), Bits(value.y), Bits(value.z), Bits(value.w)}
    {
    }

    // 32-bit words the argument takes on the script stack.
    int WordCount() const
    {
        // The vectors are the last kinds, in order of size.
        return kind >= ArgKind::Vec2 ? int(kind) - int(ArgKind::Vec2) + 2 : 1;
    }

private:
    static uint32_t Bits(float value) { return std::bit_cast<uint32_t>(value); }
};

// The kinds a format names, in order; -1 for a code the machine does not know (it is refused
// whole, so no half-pushed argument list reaches a script function).
int ParseArgFormat(const char* format, ArgKind kinds[kMaxFormatArgs]);

// What the scan of one code of a format found.
enum class ArgScan { Kind, End, Refused };

// The next code of a format, blanks skipped.
[[gnu::always_inline]] inline ArgScan NextArgKind(const char*& p, ArgKind& kind)
{
    while (*p == ' ' || *p == '\t') ++p;
    if (*p == 0) return ArgScan::End;
    if (*p++ != '%') return ArgScan::Refused;
    switch (*p++) {
    case 'b': kind = ArgKind::Bool; return ArgScan::Kind;
    case 'i': kind = ArgKind::Int; return ArgScan::Kind;
    case 'p': kind = ArgKind::Pointer; return ArgScan::Kind;
    case 's': kind = ArgKind::String; return ArgScan::Kind;
    case 'f': kind = ArgKind::Float; return ArgScan::Kind;
    case 'o': kind = ArgKind::Object; return ArgScan::Kind;
    case 'v':
        switch (*p++) {
        case '2': kind = ArgKind::Vec2; return ArgScan::Kind;
        case '3': kind = ArgKind::Vec3; return ArgScan::Kind;
        case '4': kind = ArgKind::Vec4; return ArgScan::Kind;
        default: return ArgScan::Refused;
        }
    default: return ArgScan::Refused;
    }
}

// True when the arguments are exactly the kinds the format names; then bytes, when given, is
// what they take on the script stack. Inline: an event checks its format on every call.
inline bool ArgsMatchFormat(const char* format, const ScriptArg* args, int count, uint32_t* bytes = nullptr)
{
    // Formats are mostly codes back to back ("%i%f"): each argument's own code compared in
    // place. Anything else (blanks, a mismatch) takes the scan below, which decides.
    static constexpr char kLetters[] = {'b', 'i', 'p', 's', 'f', 'o', 'v', 'v', 'v'};
    static_assert(sizeof kLetters == int(ArgKind::Vec4) + 1);
    if (format && count <= kMaxFormatArgs) {
        const char* q = format;
        uint32_t words = 0;
        int i = 0;
        for (; i < count; ++i) {
            ArgKind kind = args[i].kind;
            if (q[0] != '%' || q[1] != kLetters[int(kind)]) break;
            int argWords = args[i].WordCount();
            if (kind >= ArgKind::Vec2) {
                if (q[2] != char('0' + argWords)) break;
                ++q;
            }
            q += 2;
            words += uint32_t(argWords);
        }
        if (i == count && *q == 0) {
            if (bytes) *bytes = words * 4;
            return true;
        }
    }
    const char* p = format ? format : "";
    uint32_t words = 0;
    for (int i = 0;; ++i) {
        ArgKind kind;
        ArgScan scan = NextArgKind(p, kind);
        if (scan == ArgScan::End) {
            if (bytes) *bytes = words * 4;
            return i == count;
        }
        if (scan == ArgScan::Refused || i == count || i == kMaxFormatArgs || args[i].kind != kind) return false;
        words += uint32_t(args[i].WordCount());
    }
}

}  // namespace KEngine::Script
