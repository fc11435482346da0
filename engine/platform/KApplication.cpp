/*
 * Keeps the pointer to the current application object and the two registrar functions that the
 * base class calls from RegisterClasses and RegisterNatives; without registrars those calls do
 * nothing.
 */
#include "engine/platform/KApplication.h"

namespace KEngine {

namespace {
KApplication* g_application = nullptr;
KApplication::Registrar g_registerClasses = nullptr;
KApplication::Registrar g_registerNatives = nullptr;
}

KApplication::KApplication() { g_application = this; }

KApplication::~KApplication()
{
    // A later application may have replaced this one, and destroying the older object must not
    // unregister it.
    if (g_application == this) g_application = nullptr;
}

KApplication* KApplication::Get() { return g_application; }

void KApplication::SetDefaultRegistrars(Registrar classes, Registrar natives)
{
    g_registerClasses = classes;
    g_registerNatives = natives;
}

void KApplication::RegisterClasses()
{
    if (g_registerClasses) g_registerClasses(*this);
}

void KApplication::RegisterNatives()
{
    if (g_registerNatives) g_registerNatives(*this);
}

void KApplication::OnObjectLoaded(KUnknownPtr<Managed> object) { object.Release(); }

}  // namespace KEngine
