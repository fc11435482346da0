/*
 * Joins the two parts of an exception's message, leaving out the colon when one is empty, and
 * writes caught exceptions to the log.
 */
#include "engine/foundation/Exception.h"

#include "engine/foundation/Log.h"

namespace KEngine {

Exception::Exception(const char* where, const char* what)
{
    KString w(where), t(what);
    if (!w.IsEmpty() && !t.IsEmpty()) message = w + ": " + t;
    else if (!w.IsEmpty()) message = w;
    else message = t;
}

void LogException(const Exception& e)
{
    Log("%s.\n", e.GetText().CStr());
    if (!e.GetPlace().IsEmpty()) Log("%s.\n", e.GetPlace().CStr());
}

}  // namespace KEngine
