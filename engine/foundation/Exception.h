// KEngine::Exception: the one exception family that crosses subsystems. Thrown only by script
// execution; caught by the main loop and each script object's tick, which log "<text>.\n".
#pragma once

#include "engine/foundation/KString.h"

namespace KEngine {

class Exception {
public:
    // The message is "where: what"; either part alone when the other is empty.
    Exception(const char* where, const char* what);
    virtual ~Exception() = default;
    virtual KString GetText() const { return message; }

private:
    KString message;
};

}  // namespace KEngine
