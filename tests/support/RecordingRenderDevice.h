// RecordingRenderDevice: a render device for engine and game tests. It lists every call it and
// its KRenderer2D receive, one line each, in call order, and hands out working objects (textures
// whose pixels can be locked, meshes with real streams and bounds) without a window or a frame.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "engine/platform/KMaterialDesc.h"
#include "engine/platform/KRenderDevice.h"
#include "engine/platform/KRenderer2D.h"

namespace KTest {

class RecordingRenderDevice;

class RecordingRenderer2D final : public KEngine::KRenderer2D {
public:
    explicit RecordingRenderer2D(RecordingRenderDevice& device) : device(device) {}

    // Logical size 800 x 600 and no clip, as at the start of every frame.
    void BeginFrame();

    uint32_t GetWidth() override;
    uint32_t GetHeight() override;
    void SetWidth(int width) override;
    void SetHeight(int height) override;
    void SetClipRect(const KEngine::KClipRect* rect) override;
    void FillRect(float x, float y, float width, float height, KEngine::KColour colour) override;
    void DrawQuads(KEngine::KRenderMaterial* material, KEngine::KColour colour, int count,
                   const KEngine::KQuad* quads) override;
    void DrawRotatedQuads(KEngine::KRenderMaterial* material, KEngine::KColour colour, int count,
                          const KEngine::KRotatedQuad* quads) override;
    void DrawTiledQuad(KEngine::KRenderMaterial* material, KEngine::KColour colour, const KEngine::KQuad& quad,
                       float tileWidth, float tileHeight, bool repeatAcross, bool repeatDown) override;

    int width = 800;
    int height = 600;
    bool clipped = false;
    KEngine::KClipRect clip{};

private:
    RecordingRenderDevice& device;
};

// RenderFrame lists, after its own line, every item of the queue's lists, head to tail:
// "QueueItem(list 1, kind 5, hidden 0, at (x, y, z))".
class RecordingRenderDevice final : public KEngine::KRenderDevice {
public:
    RecordingRenderDevice();

    KEngine::KString GetInfoString(int which) override;
    bool Init(KEngine::KStartupInfo* startup, const char* logPath) override;
    void Shutdown() override;
    void Update(float frameTime) override;
    bool SetVideoMode(int width, int height, int colourDepth, int refresh, uint32_t flags) override;
    bool IsFullscreen() override;
    void SetGamma(float gamma) override;
    void RenderFrame(const KEngine::Camera* camera, const KEngine::RenderQueue* renderQueue,
                     const KEngine::FrameSettings* frameSettings,
                     KEngine::KUnknownPtr<KEngine::KRenderViewport> viewport, KEngine::KCallback* overlay) override;
    void CreateViewport(KEngine::KStartupInfo* startup, KEngine::KUnknownPtr<KEngine::KRenderViewport>& out) override;
    void CreateTexture(int width, int height, int format, int usage, int reserved,
                       KEngine::KUnknownPtr<KEngine::KRenderTexture>& out) override;
    void LoadTexture(const char* path, KEngine::KUnknownPtr<KEngine::KRenderTexture>& out) override;
    void CreateMaterial(int kind, const KEngine::KMaterialDesc& desc,
                        KEngine::KUnknownPtr<KEngine::KRenderMaterial>& out) override;
    void CreateMesh(uint32_t vertexFormat, int vertexCount, int faceCount, int frameCount, int reserved,
                    KEngine::KUnknownPtr<KEngine::KRenderMesh>& out) override;

    // LoadTexture finds exactly these paths (compared byte for byte) and gives a zeroed texture.
    void AddTextureFile(const std::string& path, int width, int height);
    // The recorded lines whose operation name is this one ("DrawQuads", "CreateTexture").
    std::vector<std::string> CallsOf(const std::string& operation) const;
    // The name a created object is recorded by: "texture#1", "material#2", ...; "null" or "unknown".
    std::string NameOf(const void* object) const;

    std::vector<std::string> calls;
    // The description of the last CreateMaterial without its stage textures, for the fields its
    // line leaves out.
    KEngine::KMaterialDesc lastMaterialDesc;
    // Operations ("Init", "SetVideoMode", "CreateViewport", "CreateTexture", "LoadTexture",
    // "CreateMaterial", "CreateMesh") that fail while they are listed here; meshes fail
    // "LockFaces", "LockVertices" and "GetVertexStream" when these were listed at their creation.
    std::set<std::string> failing;
    bool fullscreen = false;
    float gamma = 1.0f;
    RecordingRenderer2D renderer;

private:
    friend class RecordingRenderer2D;
    void Record(const std::string& line) { calls.push_back(line); }
    std::string Name(const void* object, const char* kind);

    std::map<std::string, std::pair<int, int>> textureFiles;
    std::map<const void*, std::string> names;
    int nextName = 1;
};

}  // namespace KTest
