#include "engine/foundation/Exception.h"

namespace KEngine {

Exception::Exception(const char* where, const char* what)
{
    KString w(where), t(what);
    if (!w.IsEmpty() && !t.IsEmpty()) message = w + ": " + t;
    else if (!w.IsEmpty()) message = w;
    else message = t;
}

}  // namespace KEngine
