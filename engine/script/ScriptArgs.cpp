/*
 * Lists a format's argument kinds by scanning it code by code with NextArgKind.
 */
#include "engine/script/ScriptArgs.h"

namespace KEngine::Script {

int ParseArgFormat(const char* format, ArgKind kinds[kMaxFormatArgs])
{
    const char* p = format ? format : "";
    for (int count = 0;; ++count) {
        ArgKind kind;
        ArgScan scan = NextArgKind(p, kind);
        if (scan == ArgScan::End) return count;
        // End is tested first, so sixteen codes still pass and a seventeenth gives -1.
        if (scan == ArgScan::Refused || count == kMaxFormatArgs) return -1;
        kinds[count] = kind;
    }
}

}  // namespace KEngine::Script
