// The engine status code: set before each failure message, cleared by many operations on success.
#pragma once

namespace KEngine {

enum StatusCode : int {
    kStatusSuccess = 0,
    kStatusFailure = 1,       // cannot open, read or parse; cannot create or attach
    kStatusNoObject = 2,      // an object or buffer cannot be created
    kStatusBadArgument = 3,   // an empty id or a null text
    kStatusNotFound = 4,      // nothing found, no more files
    kStatusEndOfText = 5,     // unexpected end of text
};

int GetStatus();
void SetStatus(int code);

}  // namespace KEngine
