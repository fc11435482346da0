#include "engine/script/ScriptArgs.h"

namespace KEngine::Script {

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
