// The sprite-animation loader over hostile files, as GetSpriteAnim reads them on the software
// device; an accepted file's frames must lie inside their textures.
#include <cstdint>
#include <cstdio>
#include <string>

#include "engine/resources/SpriteAnim.h"
#include "fuzz/FuzzDevice.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzDevice::Start();
    const std::string path = FuzzDevice::WriteInput("fuzz_sprite_anim", ".sa", data, size);
    if (path.empty()) return 0;

    KEngine::KUnknownPtr<KEngine::KSpriteAnim> anim = KEngine::GetSpriteAnim(path.c_str());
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
