/*
 * Runs the script start-up steps in a fixed order; a failed program load returns before the
 * factories are bound or the natives registered, but after RegisterClasses has run.
 */
#include "engine/script/InitScripts.h"

#include "engine/foundation/Status.h"
#include "engine/platform/KApplication.h"
#include "engine/script/ClassFactoryList.h"
#include "engine/script/KProgram.h"

namespace KEngine::Script {

bool InitScripts(KApplication& application)
{
    application.RegisterClasses();
    if (!LoadScriptProgram()) {
        SetStatus(kStatusFailure);
        return false;
    }
    ClassFactoryList::BindFactories();
    application.RegisterNatives();
    SetStatus(kStatusSuccess);
    return true;
}

}  // namespace KEngine::Script
