/*
 * Turns each call on the device and its 2D renderer into a text line in calls, so a test can
 * compare a drawing sequence as strings. The create and load functions empty the output reference,
 * consult the failing list, make a software-backed object and register it through Name, which
 * gives the label that ends their line. Later calls that receive the object find that label again
 * through NameOf. RenderFrame joins the two halves: it records itself and the queue, resets the
 * renderer and then runs the overlay, whose drawing lines therefore follow the frame's own.
 */
#include "tests/support/RecordingRenderDevice.h"

#include <cstdarg>
#include <cstdio>

#include "engine/platform/RenderRecords.h"
#include "render/SoftwareMesh.h"
#include "render/SoftwareTexture.h"

namespace KTest {

using namespace KEngine;

namespace {

class RecordingMaterial final : public KRenderMaterial {
public:
    // Copies just the size of the first stage's texture and keeps no reference to it. Without a
    // stage, or with an empty texture reference, the material reports 0 x 0.
    explicit RecordingMaterial(const KMaterialDesc& desc)
    {
        if (!desc.stages.IsEmpty() && desc.stages[0].texture.Live()) {
            width = desc.stages[0].texture->Width();
            height = desc.stages[0].texture->Height();
        }
    }
    uint32_t Width() override { return width; }
    uint32_t Height() override { return height; }

private:
    uint32_t width = 0;
    uint32_t height = 0;
};

class RecordingViewport final : public KRenderViewport {};

// A software mesh whose locks and streams fail as the device's failing list said when it was made.
class RecordingMesh final : public KRenderMesh {
public:
    RecordingMesh(Render::SoftwareMesh* mesh, const std::set<std::string>& failing) : mesh(mesh), failing(failing) {}
    int GetFrameCount() override { return mesh->GetFrameCount(); }
    int GetFaceCount() override { return mesh->GetFaceCount(); }
    bool GetFrameBounds(int frame, float min[3], float max[3]) override { return mesh->GetFrameBounds(frame, min, max); }
    uint32_t* LockFaces() override { return failing.count("LockFaces") ? nullptr : mesh->LockFaces(); }
    void UnlockFaces() override { mesh->UnlockFaces(); }
    // A refused lock never reaches the software mesh, so nothing is locked there and the caller
    // has nothing to unlock.
    bool LockVertices() override { return !failing.count("LockVertices") && mesh->LockVertices(); }
    void UnlockVertices() override { mesh->UnlockVertices(); }
    // On refusal stride is left as the caller had it, so the pointer must be tested before stride
    // is used.
    float* GetVertexStream(int frame, int component, int& stride) override
    {
        return failing.count("GetVertexStream") ? nullptr : mesh->GetVertexStream(frame, component, stride);
    }
    void Finish() override { mesh->Finish(); }

private:
    KUnknownPtr<Render::SoftwareMesh> mesh;
    std::set<std::string> failing;
};

// Declared apart from its definition because GCC does not accept a trailing attribute on a
// definition. The attribute lets the compiler check the arguments against the format string.
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* format, ...)
{
    // vsnprintf cuts each formatted piece at 1023 characters. Lines that grow with their input,
    // such as quad lists, are therefore joined from several pieces in a std::string.
    char buffer[1024];
    va_list args;
    va_start(args, format);
    vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    return buffer;
}

// %g keeps six significant digits and drops trailing zeros: (1, 0.5, 0, 1) stays exactly that,
// without "1.000000". Values that differ only beyond the sixth digit give the same text.
std::string Colour(const KColour& c) { return Format("(%g, %g, %g, %g)", c.r, c.g, c.b, c.a); }

std::string Quad(const KQuad& q)
{
    return Format("[%g, %g, %g, %g | %g, %g, %g, %g]", q.x, q.y, q.width, q.height, q.u, q.v, q.uWidth, q.vHeight);
}

}  // namespace

// [SECTION] The 2D renderer

void RecordingRenderer2D::BeginFrame()
{
    // An overlay may have changed the logical size in the frame before, so it is put back here,
    // without a recorded line. The clip rectangle keeps its old contents; only the clipped flag
    // says whether it applies.
    width = 800;
    height = 600;
    clipped = false;
}

// Queries are recorded too, so code that asks for the size once more changes the list a test
// compares.
uint32_t RecordingRenderer2D::GetWidth()
{
    device.Record("GetWidth()");
    return uint32_t(width);
}

uint32_t RecordingRenderer2D::GetHeight()
{
    device.Record("GetHeight()");
    return uint32_t(height);
}

void RecordingRenderer2D::SetWidth(int value)
{
    device.Record(Format("SetWidth(%d)", value));
    width = value;
}

void RecordingRenderer2D::SetHeight(int value)
{
    device.Record(Format("SetHeight(%d)", value));
    height = value;
}

void RecordingRenderer2D::SetClipRect(const KClipRect* rect)
{
    clipped = rect != nullptr;
    if (rect) clip = *rect;
    device.Record(rect ? Format("SetClipRect(%d, %d, %d, %d)", rect->x, rect->y, rect->width, rect->height)
                       : "SetClipRect(null)");
}

void RecordingRenderer2D::FillRect(float x, float y, float w, float h, KColour colour)
{
    device.Record(Format("FillRect(%g, %g, %g, %g, %s)", x, y, w, h, Colour(colour).c_str()));
}

void RecordingRenderer2D::DrawQuads(KRenderMaterial* material, KColour colour, int count, const KQuad* quads)
{
    std::string line = "DrawQuads(" + device.NameOf(material) + ", " + Colour(colour) + Format(", %d", count);
    // A null array still records the count but lists no quads, as does a count of zero or less.
    for (int i = 0; quads && i < count; ++i) line += ", " + Quad(quads[i]);
    device.Record(line + ")");
}

void RecordingRenderer2D::DrawRotatedQuads(KRenderMaterial* material, KColour colour, int count,
                                           const KRotatedQuad* quads)
{
    std::string line = "DrawRotatedQuads(" + device.NameOf(material) + ", " + Colour(colour) + Format(", %d", count);
    for (int i = 0; quads && i < count; ++i) {
        // The groups between the bars are the texture rectangle, the four edges, the centre and
        // the 2 x 2 matrix, row by row.
        const KRotatedQuad& q = quads[i];
        line += Format(", [%g, %g, %g, %g | %g, %g, %g, %g | %g, %g | %g, %g, %g, %g]", q.u, q.v, q.uWidth, q.vHeight,
                       q.left, q.top, q.right, q.bottom, q.centreX, q.centreY, q.m00, q.m01, q.m10, q.m11);
    }
    device.Record(line + ")");
}

void RecordingRenderer2D::DrawTiledQuad(KRenderMaterial* material, KColour colour, const KQuad& quad, float tileWidth,
                                        float tileHeight, bool repeatAcross, bool repeatDown)
{
    device.Record("DrawTiledQuad(" + device.NameOf(material) + ", " + Colour(colour) + ", " + Quad(quad) +
                  Format(", %g, %g, %d, %d)", tileWidth, tileHeight, repeatAcross, repeatDown));
}

// [SECTION] The device

RecordingRenderDevice::RecordingRenderDevice() : renderer(*this) {}

KString RecordingRenderDevice::GetInfoString(int which)
{
    Record(Format("GetInfoString(%d)", which));
    return which == kRenderInfoApi ? "Recording" : which == kRenderInfoDevice ? "Recording device" : "";
}

bool RecordingRenderDevice::Init(KStartupInfo*, const char* logPath)
{
    // A null path is replaced by a word, since passing null for %s is undefined. The line is
    // recorded before the failure check, so refused calls are listed as well.
    Record(Format("Init(%s)", logPath ? logPath : "null"));
    return failing.count("Init") == 0;
}

void RecordingRenderDevice::Shutdown() { Record("Shutdown()"); }

void RecordingRenderDevice::Update(float frameTime) { Record(Format("Update(%g)", frameTime)); }

bool RecordingRenderDevice::SetVideoMode(int width, int height, int colourDepth, int refresh, uint32_t flags)
{
    Record(Format("SetVideoMode(%d, %d, %d, %d, %u)", width, height, colourDepth, refresh, flags));
    if (failing.count("SetVideoMode")) return false;
    // Reached only on success: a refused mode leaves the earlier fullscreen state in place.
    fullscreen = (flags & kVideoModeFullscreen) != 0;
    return true;
}

bool RecordingRenderDevice::IsFullscreen()
{
    Record("IsFullscreen()");
    return fullscreen;
}

void RecordingRenderDevice::SetGamma(float value)
{
    Record(Format("SetGamma(%g)", value));
    gamma = value;
}

void RecordingRenderDevice::RenderFrame(const Camera* camera, const RenderQueue* renderQueue,
                                        const FrameSettings* frameSettings, KUnknownPtr<KRenderViewport> viewport,
                                        KCallback* overlay)
{
    Record(Format("RenderFrame(%s, %s, %s, %s, %s)", camera ? "camera" : "null", renderQueue ? "queue" : "null",
                  frameSettings ? "settings" : "null", NameOf(viewport.Live()).c_str(), overlay ? "overlay" : "null"));
    // A null queue adds no lines. Otherwise the lists are walked in index order, so an item's
    // place in the recording shows both its list and its position there.
    for (int list = 0; renderQueue && list < kRenderListCount; ++list)
        for (const RenderItemRecord* item = renderQueue->lists[list].Head(); item; item = RenderItemList::Next(item))
            Record(Format("QueueItem(list %d, kind %d, hidden %d, at (%g, %g, %g))", list, item->kind, item->hidden,
                          item->position.x, item->position.y, item->position.z));
    // Must come before the overlay runs, or it would inherit the size and clip that the previous
    // frame's overlay left behind.
    renderer.BeginFrame();
    // The callback receives a void pointer and casts it back to KRenderer2D*, so it has to be
    // converted to that base type first.
    if (overlay) overlay->Invoke(static_cast<KRenderer2D*>(&renderer));
}

void RecordingRenderDevice::CreateViewport(KStartupInfo*, KUnknownPtr<KRenderViewport>& out)
{
    // Emptied first, so a refused creation leaves null rather than the caller's earlier object.
    // The line is recorded last because it needs the new object's name.
    out.Release();
    if (!failing.count("CreateViewport")) out = KUnknownPtr<KRenderViewport>(new RecordingViewport);
    Record("CreateViewport() -> " + Name(out.Get(), "viewport"));
}

void RecordingRenderDevice::CreateTexture(int width, int height, int format, int usage, int reserved,
                                          KUnknownPtr<KRenderTexture>& out)
{
    out.Release();
    if (!failing.count("CreateTexture")) out = KUnknownPtr<KRenderTexture>(Render::SoftwareTexture::Create(width, height));
    Record(Format("CreateTexture(%d, %d, %d, %d, %d) -> ", width, height, format, usage, reserved) +
           Name(out.Get(), "texture"));
}

void RecordingRenderDevice::LoadTexture(const char* path, KUnknownPtr<KRenderTexture>& out)
{
    out.Release();
    const std::string name = path ? path : "";
    auto file = textureFiles.find(name);
    // The stored pair is width, height. After AddTextureFile("a.png", 64, 32), loading "a.png" as
    // the first object makes a 64 x 32 texture and records LoadTexture("a.png") -> texture#1.
    if (file != textureFiles.end() && !failing.count("LoadTexture"))
        out = KUnknownPtr<KRenderTexture>(Render::SoftwareTexture::Create(file->second.first, file->second.second));
    Record("LoadTexture(\"" + name + "\") -> " + Name(out.Get(), "texture"));
}

void RecordingRenderDevice::CreateMaterial(int kind, const KMaterialDesc& desc, KUnknownPtr<KRenderMaterial>& out)
{
    out.Release();
    // Kept without its references, so that it keeps no texture alive.
    lastMaterialDesc = desc;
    // Only the stored copy loses its textures; desc still supplies their names for the line below.
    // The copy is updated even when the creation is then refused.
    for (KMaterialStage& stage : lastMaterialDesc.stages) stage.texture.Release();
    if (!failing.count("CreateMaterial")) out = KUnknownPtr<KRenderMaterial>(new RecordingMaterial(desc));
    std::string line = Format("CreateMaterial(%d, flags 0x%x, alpha %g, stages", kind, desc.flags, desc.alphaReference);
    for (const KMaterialStage& stage : desc.stages)
        line += Format(" [blend %d, ", stage.blendMode) + NameOf(stage.texture.Live()) + "]";
    Record(line + ") -> " + Name(out.Get(), "material"));
}

void RecordingRenderDevice::CreateMesh(uint32_t vertexFormat, int vertexCount, int faceCount, int frameCount,
                                       int reserved, KUnknownPtr<KRenderMesh>& out)
{
    out.Release();
    if (!failing.count("CreateMesh"))
        if (Render::SoftwareMesh* mesh = Render::SoftwareMesh::Create(vertexFormat, vertexCount, faceCount, frameCount))
            out = KUnknownPtr<KRenderMesh>(new RecordingMesh(mesh, failing));
    Record(Format("CreateMesh(%u, %d, %d, %d, %d) -> ", vertexFormat, vertexCount, faceCount, frameCount, reserved) +
           Name(out.Get(), "mesh"));
}

void RecordingRenderDevice::AddTextureFile(const std::string& path, int width, int height)
{
    textureFiles[path] = {width, height};
}

std::vector<std::string> RecordingRenderDevice::CallsOf(const std::string& operation) const
{
    std::vector<std::string> found;
    for (const std::string& line : calls)
        if (line.compare(0, operation.size() + 1, operation + "(") == 0) found.push_back(line);
    return found;
}

// The lookup goes by raw address, so an object must be passed through the same base pointer type
// it was named by. Anything this device did not create is "unknown".
std::string RecordingRenderDevice::NameOf(const void* object) const
{
    if (!object) return "null";
    auto name = names.find(object);
    return name == names.end() ? "unknown" : name->second;
}

std::string RecordingRenderDevice::Name(const void* object, const char* kind)
{
    if (!object) return "null";
    // One counter serves all kinds, and a failed creation uses up no number. Entries are not
    // removed when an object dies; if its address is reused, the assignment replaces the old name.
    // The inner brackets make a std::string first, since two character pointers cannot be added.
    return names[object] = kind + ("#" + std::to_string(nextName++));
}

}  // namespace KTest
