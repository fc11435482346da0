// Stand-ins for the render library, to start the engine in tests: one exports a device that does
// nothing, one returns no device, one lacks the export altogether.
#include "engine/platform/KRenderDevice.h"

namespace {

using namespace KEngine;

// Fills in the whole device interface without drawing. Init and SetVideoMode report success, while
// the create and load calls reset their out pointer, so no earlier resource stays in it.
class StubDevice final : public KRenderDevice {
public:
    KString GetInfoString(int) override { return KString("stub"); }
    bool Init(KStartupInfo*, const char*) override { return true; }
    void Shutdown() override {}
    void Update(float) override {}
    bool SetVideoMode(int, int, int, int, uint32_t) override { return true; }
    bool IsFullscreen() override { return false; }
    void SetGamma(float) override {}
    void RenderFrame(const Camera*, const RenderQueue*, const FrameSettings*, KUnknownPtr<KRenderViewport>, KCallback*) override {}
    void CreateViewport(KStartupInfo*, KUnknownPtr<KRenderViewport>& out) override { out.Reset(); }
    void CreateTexture(int, int, int, int, int, KUnknownPtr<KRenderTexture>& out) override { out.Reset(); }
    void LoadTexture(const char*, KUnknownPtr<KRenderTexture>& out) override { out.Reset(); }
    void CreateMaterial(int, const KMaterialDesc&, KUnknownPtr<KRenderMaterial>& out) override { out.Reset(); }
    void CreateMesh(uint32_t, int, int, int, int, KUnknownPtr<KRenderMesh>& out) override { out.Reset(); }
};

}  // namespace

#if defined(STUB_RENDER_EXPORT)
// C linkage and default visibility let a loader find the export by its plain name. A build macro
// makes it return null.
extern "C" __attribute__((visibility("default"))) KRenderDevice* CreateRenderDevice(int interfaceNumber)
{
#if defined(STUB_RENDER_NULL_DEVICE)
    (void)interfaceNumber;
    return nullptr;
#else
    // The static device belongs to the library, so callers must not delete it. A different
    // interface number gets null.
    static StubDevice device;
    return interfaceNumber == kRenderInterfaceNumber ? &device : nullptr;
#endif
}
#else
// Gives a library that loads but has no CreateRenderDevice to look up.
extern "C" __attribute__((visibility("default"))) int NotTheRenderExport() { return 0; }
#endif
