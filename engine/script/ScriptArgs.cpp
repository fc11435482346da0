#include "engine/script/ScriptArgs.h"

#include <bit>

namespace KEngine::Script {

namespace {

ScriptArg MakeArg(ArgKind kind, uint32_t a, uint32_t b = 0, uint32_t c = 0, uint32_t d = 0)
{
    ScriptArg arg(0);
    arg.kind = kind;
    arg.words[0] = a;
    arg.words[1] = b;
    arg.words[2] = c;
    arg.words[3] = d;
    return arg;
}

uint32_t Bits(float value) { return std::bit_cast<uint32_t>(value); }

}  // namespace

ScriptArg::ScriptArg(bool value) : kind(ArgKind::Bool), words{value ? 1u : 0u} {}
ScriptArg::ScriptArg(int32_t value) : kind(ArgKind::Int), words{static_cast<uint32_t>(value)} {}
ScriptArg::ScriptArg(float value) : kind(ArgKind::Float), words{Bits(value)} {}
ScriptArg::ScriptArg(ScriptPointer value) : kind(ArgKind::Pointer), words{value.address} {}
ScriptArg::ScriptArg(ScriptStringHandle value) : kind(ArgKind::String), words{value.address} {}
ScriptArg::ScriptArg(ScriptReference value) : kind(ArgKind::Object), words{value.address} {}
ScriptArg::ScriptArg(Vec2 value) : ScriptArg(MakeArg(ArgKind::Vec2, Bits(value.x), Bits(value.y))) {}
ScriptArg::ScriptArg(ScriptVec3 value)
    : ScriptArg(MakeArg(ArgKind::Vec3, Bits(value.x), Bits(value.y), Bits(value.z)))
{
}
ScriptArg::ScriptArg(ScriptVec4 value)
    : ScriptArg(MakeArg(ArgKind::Vec4, Bits(value.x), Bits(value.y), Bits(value.z), Bits(value.w)))
{
}

int ScriptArg::WordCount() const
{
    switch (kind) {
    case ArgKind::Vec2: return 2;
    case ArgKind::Vec3: return 3;
    case ArgKind::Vec4: return 4;
    default: return 1;
    }
}

int ParseArgFormat(const char* format, ArgKind kinds[kMaxFormatArgs])
{
    int count = 0;
    for (const char* p = format ? format : ""; *p; ++p) {
        if (*p == ' ' || *p == '\t') continue;
        if (*p != '%' || count == kMaxFormatArgs) return -1;
        ArgKind kind;
        switch (*++p) {
        case 'b': kind = ArgKind::Bool; break;
        case 'i': kind = ArgKind::Int; break;
        case 'p': kind = ArgKind::Pointer; break;
        case 's': kind = ArgKind::String; break;
        case 'f': kind = ArgKind::Float; break;
        case 'o': kind = ArgKind::Object; break;
        case 'v':
            switch (*++p) {
            case '2': kind = ArgKind::Vec2; break;
            case '3': kind = ArgKind::Vec3; break;
            case '4': kind = ArgKind::Vec4; break;
            default: return -1;
            }
            break;
        default: return -1;
        }
        kinds[count++] = kind;
    }
    return count;
}

bool ArgsMatchFormat(const char* format, const ScriptArg* args, int count)
{
    ArgKind kinds[kMaxFormatArgs];
    int expected = ParseArgFormat(format, kinds);
    if (expected != count) return false;
    for (int i = 0; i < count; ++i)
        if (args[i].kind != kinds[i]) return false;
    return true;
}

}  // namespace KEngine::Script
