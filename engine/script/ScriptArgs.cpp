#include "engine/script/ScriptArgs.h"

namespace KEngine::Script {

namespace {

enum class Scan { Kind, End, Refused };

// The next code of a format, blanks skipped.
[[gnu::always_inline]] inline Scan NextKind(const char*& p, ArgKind& kind)
{
    while (*p == ' ' || *p == '\t') ++p;
    if (*p == 0) return Scan::End;
    if (*p++ != '%') return Scan::Refused;
    switch (*p++) {
    case 'b': kind = ArgKind::Bool; return Scan::Kind;
    case 'i': kind = ArgKind::Int; return Scan::Kind;
    case 'p': kind = ArgKind::Pointer; return Scan::Kind;
    case 's': kind = ArgKind::String; return Scan::Kind;
    case 'f': kind = ArgKind::Float; return Scan::Kind;
    case 'o': kind = ArgKind::Object; return Scan::Kind;
    case 'v':
        switch (*p++) {
        case '2': kind = ArgKind::Vec2; return Scan::Kind;
        case '3': kind = ArgKind::Vec3; return Scan::Kind;
        case '4': kind = ArgKind::Vec4; return Scan::Kind;
        default: return Scan::Refused;
        }
    default: return Scan::Refused;
    }
}

}  // namespace

int ParseArgFormat(const char* format, ArgKind kinds[kMaxFormatArgs])
{
    const char* p = format ? format : "";
    for (int count = 0;; ++count) {
        ArgKind kind;
        Scan scan = NextKind(p, kind);
        if (scan == Scan::End) return count;
        if (scan == Scan::Refused || count == kMaxFormatArgs) return -1;
        kinds[count] = kind;
    }
}

bool ArgsMatchFormat(const char* format, const ScriptArg* args, int count, uint32_t* bytes)
{
    const char* p = format ? format : "";
    uint32_t words = 0;
    for (int i = 0;; ++i) {
        ArgKind kind;
        Scan scan = NextKind(p, kind);
        if (scan == Scan::End) {
            if (bytes) *bytes = words * 4;
            return i == count;
        }
        if (scan == Scan::Refused || i == count || i == kMaxFormatArgs || args[i].kind != kind) return false;
        words += uint32_t(args[i].WordCount());
    }
}

}  // namespace KEngine::Script
