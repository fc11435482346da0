// KRenderDevice: the render library's device, created by its export "CreateRenderDevice" with
// the interface number 4144. Engine code reaches the device only through this interface; its
// objects are Managed objects from the start-up record's object pool.
#pragma once

#include <cstdint>

#include "engine/foundation/KCallback.h"
#include "engine/foundation/KString.h"
#include "engine/foundation/KUnknownPtr.h"
#include "engine/foundation/Managed.h"

namespace KEngine {

struct KStartupInfo;
struct KMaterialDesc;
struct Camera;
struct FrameSettings;
struct RenderQueue;

constexpr int kRenderInterfaceNumber = 4144;

// GetInfoString selectors.
constexpr int kRenderInfoApi = 1;
constexpr int kRenderInfoDevice = 3;

// SetVideoMode flags: the program always passes kVideoModeDefault, plus kVideoModeFullscreen.
constexpr uint32_t kVideoModeFullscreen = 1;
constexpr uint32_t kVideoModeDefault = 4;

// CreateTexture's one pixel format: 32 bits, bytes B, G, R, A (0xAARRGGBB in a uint32_t).
constexpr int kTextureFormatBgra8 = 13;
constexpr int kTextureUsageFrames = 8;  // animation frames and fonts
constexpr int kTextureUsageVideo = 12;

// CreateMaterial's one kind.
constexpr int kMaterialKindStandard = 2;

// CreateMesh vertex format bits; positions are always present.
constexpr uint32_t kVertexNormals = 2;
constexpr uint32_t kVertexTextureCoordinates = 4;

// GetVertexStream components.
constexpr int kStreamPosition = 0;
constexpr int kStreamNormal = 2;
constexpr int kStreamTextureCoordinates = 4;

class KRenderTexture : public Managed {
public:
    virtual uint32_t Width() = 0;
    virtual uint32_t Height() = 0;
    // Level 0, flags 0: the pixels, Height() rows of Width() x 4 bytes with no gap; null on failure.
    virtual void* Lock(int level, uint32_t flags) = 0;
    virtual void Unlock() = 0;
};

class KRenderMaterial : public Managed {
public:
    // The size of the first stage's texture; 0 without one.
    virtual uint32_t Width() = 0;
    virtual uint32_t Height() = 0;
};

class KRenderMesh : public Managed {
public:
    virtual int GetFrameCount() = 0;
    virtual int GetFaceCount() = 0;
    // The frame's smallest and largest position (x, y, z); false for a frame that does not exist.
    virtual bool GetFrameBounds(int frame, float min[3], float max[3]) = 0;
    // Three vertex numbers per face; null on failure.
    virtual uint32_t* LockFaces() = 0;
    virtual void UnlockFaces() = 0;
    virtual bool LockVertices() = 0;
    // Recomputes the bounds of every frame.
    virtual void UnlockVertices() = 0;
    // While the vertices are locked: the first float of the component for the frame's first
    // vertex, and the byte stride from one vertex to the next. Null for a missing component or
    // frame, or when the vertices are not locked.
    virtual float* GetVertexStream(int frame, int component, int& stride) = 0;
    // Called once after the loader filled every frame.
    virtual void Finish() = 0;
};

// Only held and passed on.
class KRenderViewport : public Managed {};

class KRenderDevice {
public:
    virtual ~KRenderDevice() = default;
    virtual KString GetInfoString(int which) = 0;
    virtual bool Init(KStartupInfo* startup, const char* logPath) = 0;
    virtual void Shutdown() = 0;
    virtual void Update(float frameTime) = 0;
    virtual bool SetVideoMode(int width, int height, int colourDepth, int refresh, uint32_t flags) = 0;
    virtual bool IsFullscreen() = 0;
    virtual void SetGamma(float gamma) = 0;
    // Clears the frame, draws the render queue, calls overlay->Invoke(KRenderer2D*) once when there
    // is an overlay, and presents. The camera, queue and settings (RenderRecords.h) are read during
    // the call only; any of them may be null.
    virtual void RenderFrame(const Camera* camera, const RenderQueue* renderQueue, const FrameSettings* frameSettings,
                             KUnknownPtr<KRenderViewport> viewport, KCallback* overlay) = 0;
    virtual void CreateViewport(KStartupInfo* startup, KUnknownPtr<KRenderViewport>& out) = 0;
    virtual void CreateTexture(int width, int height, int format, int usage, int reserved,
                               KUnknownPtr<KRenderTexture>& out) = 0;
    virtual void LoadTexture(const char* path, KUnknownPtr<KRenderTexture>& out) = 0;
    virtual void CreateMaterial(int kind, const KMaterialDesc& desc, KUnknownPtr<KRenderMaterial>& out) = 0;
    virtual void CreateMesh(uint32_t vertexFormat, int vertexCount, int faceCount, int frameCount, int reserved,
                            KUnknownPtr<KRenderMesh>& out) = 0;
};

// The export of the render library. The caller owns the device and deletes it after Shutdown.
using CreateRenderDeviceFn = KRenderDevice* (*)(int interfaceNumber);
constexpr const char* kCreateRenderDeviceExport = "CreateRenderDevice";

}  // namespace KEngine
