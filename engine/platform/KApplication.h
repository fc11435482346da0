// KApplication: base of the one application object that the process entry drives.
// Constructing it registers it as the engine's application; its destructor clears that.
#pragma once

#include "engine/foundation/KString.h"
#include "engine/foundation/KUnknownPtr.h"

namespace KEngine {

struct KStartupInfo;

class KApplication {
public:
    KApplication();
    virtual ~KApplication();
    KApplication(const KApplication&) = delete;
    KApplication& operator=(const KApplication&) = delete;

    virtual bool Init(KStartupInfo* startup) = 0;
    // Appends the engine's default class factories (installed by the script layer).
    virtual void RegisterClasses();
    // Installs the engine natives (installed by the script layer).
    virtual void RegisterNatives();
    // The base does not keep the object: the reference is dropped.
    virtual void OnObjectLoaded(KUnknownPtr<Managed> object);
    virtual void Tick(float frameTime) = 0;
    virtual void Shutdown() = 0;
    virtual void OnDeactivate() {}
    virtual void OnActivate() {}
    virtual KString GetLogFileName() { return KString("Game.log"); }

    // The registered application, or null.
    static KApplication* Get();

    // The script layer sits above this one and installs the base behaviour of the two
    // registration operations here.
    using Registrar = void (*)(KApplication& application);
    static void SetDefaultRegistrars(Registrar classes, Registrar natives);
};

}  // namespace KEngine
