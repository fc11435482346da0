// ScriptException: a fault of running script code (bad address, division by zero, a call or
// state that does not exist). It stops the object that raised it, like any KEngine::Exception.
#pragma once

#include "engine/foundation/Exception.h"

namespace KEngine::Script {

class ScriptException : public Exception {
public:
    explicit ScriptException(const char* what) : Exception("KThread::RunVM", what) {}
};

}  // namespace KEngine::Script
