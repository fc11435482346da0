// The shared library as the process entry sees it: loaded with dlopen, one export.
#include <dlfcn.h>

#include <gtest/gtest.h>

#include <memory>

#include "engine/foundation/KAllocator.h"
#include "engine/platform/KRenderDevice.h"
#include "engine/platform/KStartupInfo.h"
#include "tests/support/TempDir.h"

namespace {

using namespace KEngine;

TEST(RenderLibrary, ExportsOnlyCreateRenderDeviceForInterface4144)
{
    const std::string path = std::string(KARVEX_BIN_DIR) + "/RenderSoftware.so";
    std::unique_ptr<void, int (*)(void*)> library(dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL), dlclose);
    ASSERT_TRUE(library) << dlerror();
    auto create = reinterpret_cast<CreateRenderDeviceFn>(dlsym(library.get(), kCreateRenderDeviceExport));
    ASSERT_NE(create, nullptr);
    // The foundation linked into the library stays private.
    EXPECT_EQ(dlsym(library.get(), "_ZN7KEngine3LogEPKcz"), nullptr);
    EXPECT_EQ(dlsym(library.get(), "_ZN7KEngine13SetObjectPoolEPNS_10KAllocatorE"), nullptr);

    EXPECT_EQ(create(4143), nullptr);
    std::unique_ptr<KRenderDevice> device(create(kRenderInterfaceNumber));
    ASSERT_NE(device, nullptr);

    // Objects the library makes come from the engine's pool and go back to it.
    KTest::TempDir temp;
    KStartupInfo startup;
    startup.objectPool = &KAllocator::Engine();
    const int64_t before = KAllocator::Engine().LiveCount();
    ASSERT_TRUE(device->Init(&startup, temp.File("Render.log").c_str()));
    KUnknownPtr<KRenderTexture> texture;
    device->CreateTexture(8, 8, kTextureFormatBgra8, kTextureUsageFrames, 0, texture);
    ASSERT_FALSE(texture.IsNull());
    EXPECT_EQ(KAllocator::Engine().LiveCount(), before + 1);
    texture.Release();
    EXPECT_EQ(KAllocator::Engine().LiveCount(), before);
    device->Shutdown();
    device.reset();
    EXPECT_FALSE(KTest::TempDir::Read(temp.File("Render.log")).empty());
}

}  // namespace
