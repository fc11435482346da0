// Material files over hostile text: read with the material classes bound, as LoadFolder reads
// them, then every material made is asked for its device material on the software device.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/foundation/KAllocator.h"
#include "engine/foundation/KMemoryStream.h"
#include "engine/platform/KStartupInfo.h"
#include "engine/platform/Window.h"
#include "engine/resources/KMaterial.h"
#include "engine/scene/KArchive.h"
#include "engine/script/ClassFactoryList.h"
#include "engine/script/KProgram.h"
#include "render/SoftwareDevice.h"
#include "tests/resources/MaterialProgram.h"
#include "tools/ksasm/Assembler.h"

namespace {

// A file with more objects than this is not read further (each object takes some bytes anyway).
constexpr int kMaxObjectsRead = 4096;

// At exit the program goes, so that only what an input leaves behind counts as a leak.
void Stop()
{
    KEngine::ReleaseAllMaterials();
    KEngine::SetRenderDevice(nullptr);
    KEngine::Script::ClassFactoryList::Clear();
    KEngine::Script::UnloadScriptProgram();
}

void Start()
{
    static KEngine::KStartupInfo startup;
    static KEngine::Render::SoftwareDevice device;
    static bool started = false;
    if (started) return;
    startup.objectPool = KEngine::GetObjectPool();
    std::vector<uint8_t> program;
    std::string error;
    if (!KTools::Assemble(KTest::kMaterialProgram, program, error) ||
        !KEngine::Script::LoadScriptProgramFromBytes(program.data(), program.size(), "Scripts.prg") ||
        !device.Init(&startup, nullptr))
        __builtin_trap();
    KEngine::RegisterMaterialClasses();
    KEngine::Script::ClassFactoryList::BindFactories();
    KEngine::SetRenderDevice(&device);
    std::atexit(&Stop);
    started = true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Start();
    std::string text(reinterpret_cast<const char*>(data), size);
    KEngine::KMemoryStream stream(text.data(), int(text.size()));
    stream.OpenRead();
    KEngine::KArchive archive;
    // The names first: a failed GetMaterial destroys its material, which changes the list.
    std::vector<KEngine::KString> names;
    if (archive.OpenRead(&stream)) {
        for (int i = 0; i < kMaxObjectsRead && !archive.Lexer().IsAtEnd(); ++i)
            if (KEngine::KUnknownPtr<KEngine::KObject> object = archive.ReadObject()) names.push_back(object->GetName());
    }
    archive.Close();
    for (const KEngine::KString& name : names) KEngine::KMaterial::GetMaterial(name);
    KEngine::ReleaseAllMaterials();
    return 0;
}
