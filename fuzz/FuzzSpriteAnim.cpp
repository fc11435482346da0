// The sprite-animation loader over hostile files, as GetSpriteAnim reads them on the software
// device; an accepted file's frames must lie inside their textures.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "engine/foundation/KAllocator.h"
#include "engine/platform/KStartupInfo.h"
#include "engine/platform/Window.h"
#include "engine/resources/SpriteAnim.h"
#include "render/SoftwareDevice.h"

namespace {

const std::string& InputPath()
{
    static const std::string path = "/tmp/fuzz_sprite_anim." + std::to_string(getpid()) + ".sa";
    return path;
}

void StartDevice()
{
    static KEngine::KStartupInfo startup;
    static KEngine::Render::SoftwareDevice device;
    static bool started = false;
    if (started) return;
    startup.objectPool = KEngine::GetObjectPool();
    if (!device.Init(&startup, nullptr)) __builtin_trap();
    KEngine::SetRenderDevice(&device);
    started = true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    StartDevice();
    FILE* file = std::fopen(InputPath().c_str(), "wb");
    if (!file) return 0;
    std::fwrite(data, 1, size, file);
    std::fclose(file);

    KEngine::KUnknownPtr<KEngine::KSpriteAnim> anim = KEngine::GetSpriteAnim(InputPath().c_str());
    if (anim) {
        for (const KEngine::SpriteAnimation& animation : anim->Animations())
            for (const KEngine::SpriteAnimFrame& frame : animation.frames) {
                KEngine::KRenderTexture* texture = frame.texture.Live();
                if (!texture || frame.x + frame.width + 0.5f > float(texture->Width()) ||
                    frame.y + frame.height + 0.5f > float(texture->Height()) ||
                    frame.tagPoints.Count() != anim->TagNames().Count())
                    __builtin_trap();
            }
        anim->GetTagPosition(0, 0.5f, "tag");
    }
    anim.Release();
    KEngine::ClearSpriteAnimCache();
    return 0;
}
