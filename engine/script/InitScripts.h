// InitScripts: the application's script step, which loads the program and binds the class
// factories and natives to it.
#pragma once

namespace KEngine {
class KApplication;
}

namespace KEngine::Script {

// RegisterClasses, LoadScriptProgram, the factories bound to their classes, RegisterNatives;
// status 0 and true. When the program does not load: status 1 and false (the loader logged why).
bool InitScripts(KApplication& application);

}  // namespace KEngine::Script
