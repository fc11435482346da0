// The one symbol the render library exports.
#include "render/SoftwareDevice.h"

extern "C" __attribute__((visibility("default"))) KEngine::KRenderDevice* CreateRenderDevice(int interfaceNumber)
{
    if (interfaceNumber != KEngine::kRenderInterfaceNumber) return nullptr;
    return new KEngine::Render::SoftwareDevice;
}
