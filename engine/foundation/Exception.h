// KEngine::Exception: the one exception family that crosses subsystems. Thrown only by script
// execution; caught by the main loop and each script object's tick, which log it with
// LogException.
#pragma once

#include "engine/foundation/KString.h"

namespace KEngine {

class Exception {
public:
    // The message is "where: what"; either part alone when the other is empty.
    Exception(const char* where, const char* what);
    virtual ~Exception() = default;
    virtual KString GetText() const { return message; }
    // Where it was raised, for a second log line ("Script fault in class ... at ..."); the first
    // place set, the innermost, stays.
    const KString& GetPlace() const { return place; }
    void SetPlace(const KString& text)
    {
        if (place.IsEmpty()) place = text;
    }

private:
    KString message;
    KString place;
};

// Logs "<text>.\n", then "<place>.\n" when there is one.
void LogException(const Exception& e);

}  // namespace KEngine
