// KRenderDevice: the render library's device, created by its export "CreateRenderDevice" with
// the interface number 4144. Engine code reaches the device only through this interface; its
// objects are Managed objects from the start-up record's object pool.
#pragma once

#include <cstdint>

#include "engine/foundation/KCallback.h"
#include "engine/foundation/KString.h"
#include "engine/foundation/KUnknownPtr.h"

namespace KEngine {

struct KStartupInfo;
struct KMaterialDesc;

// The device's objects; the render library defines what they hold.
class KRenderTexture : public Managed {};
class KRenderMaterial : public Managed {};
class KRenderMesh : public Managed {};
class KRenderViewport : public Managed {};

constexpr int kRenderInterfaceNumber = 4144;

class KRenderDevice {
public:
    virtual ~KRenderDevice() = default;
    virtual KString GetInfoString(int which) = 0;  // 1 API, 3 device
    virtual bool Init(KStartupInfo* startup, const char* logPath) = 0;
    virtual void Shutdown() = 0;
    virtual void Update(float frameTime) = 0;
    virtual bool SetVideoMode(int width, int height, int colourDepth, int refresh, uint32_t flags) = 0;
    virtual bool IsFullscreen() = 0;
    virtual void SetGamma(float gamma) = 0;
    virtual void RenderFrame(const void* camera, const void* renderQueue, const void* frameSettings,
                             KUnknownPtr<KRenderViewport> viewport, KCallback* overlay) = 0;
    virtual void CreateViewport(KStartupInfo* startup, KUnknownPtr<KRenderViewport>& out) = 0;
    virtual void CreateTexture(int width, int height, int format, int usage, int reserved,
                               KUnknownPtr<KRenderTexture>& out) = 0;
    virtual void LoadTexture(const char* path, KUnknownPtr<KRenderTexture>& out) = 0;
    virtual void CreateMaterial(int kind, const KMaterialDesc& desc, KUnknownPtr<KRenderMaterial>& out) = 0;
    virtual void CreateMesh(uint32_t vertexFormat, int vertexCount, int faceCount, int frameCount, int reserved,
                            KUnknownPtr<KRenderMesh>& out) = 0;
};

// The export of the render library.
using CreateRenderDeviceFn = KRenderDevice* (*)(int interfaceNumber);
constexpr const char* kCreateRenderDeviceExport = "CreateRenderDevice";

}  // namespace KEngine
