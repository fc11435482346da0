// kobj: checks an object text file by hand.
//   kobj FILE
// Loads "Scripts.prg" from the working folder with the engine's base factories and natives, then
// the paks of "Data" and the prefabs of "Data\Prefabs", imports FILE as the engine imports a
// level and writes every top-level object it read back in the object text format to standard
// output. The log goes to standard error. Exit 1 when the program or the file does not load.
#include <cstdio>
#include <vector>

#include "engine/foundation/KFile.h"
#include "engine/foundation/KMemoryStream.h"
#include "engine/foundation/PakArchive.h"
#include "engine/platform/KApplication.h"
#include "engine/scene/DefaultObjects.h"
#include "engine/scene/ImportObjectsFile.h"
#include "engine/scene/KArchive.h"
#include "engine/scene/Prefabs.h"
#include "engine/script/ClassFactoryList.h"
#include "engine/script/InitScripts.h"
#include "engine/script/KProgram.h"
#include "tools/toollog/ToolLog.h"

using namespace KEngine;

namespace {

// Keeps what the import hands over, in order.
class CheckApplication : public KApplication {
public:
    bool Init(KStartupInfo*) override { return true; }
    void Tick(float) override {}
    void Shutdown() override {}
    void OnObjectLoaded(KUnknownPtr<Managed> object) override
    {
        if (KUnknownPtr<KObject> loaded = KObject::FromManaged(object)) objects.push_back(loaded);
    }
    std::vector<KUnknownPtr<KObject>> objects;
};

// The text writer ends lines with CR LF; the terminal gets "\n".
void PrintText(FILE* out, const char* bytes, size_t size)
{
    for (size_t i = 0; i < size; ++i)
        if (!(bytes[i] == '\r' && i + 1 < size && bytes[i + 1] == '\n')) fputc(bytes[i], out);
}

int Check(const char* fileName)
{
    CheckApplication application;
    InstallDefaultRegistrars();
    if (!Script::InitScripts(application)) {
        fprintf(stderr, "Error: \"%s\" does not load.\n", Script::kProgramFileName);
        return 1;
    }
    KFile probe{KString(fileName)};
    if (!probe.OpenRead()) {
        fprintf(stderr, "Error: cannot open '%s'.\n", fileName);
        return 1;
    }
    probe.Close();
    LoadPakFiles(KString("Data"));
    KObject::LoadPrefabs();
    ImportObjectsFile(KString(fileName));
    for (const KUnknownPtr<KObject>& object : application.objects) {
        KMemoryStream text;
        text.OpenWrite(0);
        KArchive archive;
        archive.OpenWrite(&text);
        archive.WriteObject(object.Get(), false);
        PrintText(stdout, text.Data(), size_t(text.GetSize()));
    }
    for (const KUnknownPtr<KObject>& object : application.objects) DestroyManaged(object.Get());
    application.objects.clear();
    ReleaseAllPrefabs();
    PrefabRegistry::Clear();
    UnloadPakFiles();
    Script::UnloadScriptProgram();
    Script::ClassFactoryList::Clear();
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2 || argv[1][0] == '-') {
        fprintf(stderr, "usage: kobj FILE\n");
        return 2;
    }
    int status;
    {
        KTools::ToolLog log(stderr, true);
        status = Check(argv[1]);
        fflush(stdout);
    }
    return status;
}
