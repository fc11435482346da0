// kpak: writes pak archives and reads them back through the engine's own mount and lookup.
//
//   kpak create ARCHIVE DIR   archive of every file under DIR
//   kpak list ARCHIVE         the mount's log lines on stderr, "<size> <name>" per entry on stdout
//   kpak cat ARCHIVE NAME     the bytes of the entry the engine finds for NAME
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#include "engine/foundation/KString.h"
#include "engine/foundation/Log.h"
#include "engine/foundation/PakArchive.h"
#include "tools/kpak/PakWriter.h"
#include "tools/toollog/ToolLog.h"

using namespace KEngine;

namespace {

int Usage()
{
    fprintf(stderr, "usage: kpak create ARCHIVE DIR | kpak list ARCHIVE | kpak cat ARCHIVE NAME\n");
    return 2;
}

int Create(const char* archivePath, const char* folder)
{
    std::vector<KTools::PakFile> files;
    std::vector<std::string> warnings;
    std::string archive, error;
    bool built = KTools::CollectPakFiles(folder, files, warnings, error) && KTools::BuildPak(files, archive, error);
    for (const std::string& warning : warnings) fprintf(stderr, "Warning: %s\n", warning.c_str());
    if (!built) {
        fprintf(stderr, "Error: %s\n", error.c_str());
        return 1;
    }
    std::ofstream out(archivePath, std::ios::binary);
    out.write(archive.data(), std::streamsize(archive.size()));
    out.close();
    if (!out) {
        fprintf(stderr, "Error: cannot write '%s'\n", archivePath);
        return 1;
    }
    return 0;
}

int List(const char* archivePath)
{
    bool mounted;
    {
        KTools::ToolLog log(stderr, true);
        mounted = MountPakFile(KString(), KString(archivePath));
    }
    if (!mounted) return 1;
    for (const PakEntry& entry : GetPakDirectory())
        printf("%u %s\n", entry.size, KTools::PrintableName(entry.fullName.CStr()).c_str());
    return 0;
}

int Cat(const char* archivePath, const char* name)
{
    if (!MountPakFile(KString(), KString(archivePath))) return 1;
    std::unique_ptr<KPakStream> entry(OpenPakStream(KString(name)));
    if (!entry) {
        fprintf(stderr, "Error: no entry '%s'\n", name);
        return 1;
    }
    char chunk[64 * 1024];
    for (int got; (got = entry->Read(chunk, sizeof chunk)) > 0;)
        if (fwrite(chunk, 1, size_t(got), stdout) != size_t(got)) return 1;
    return fflush(stdout) == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 3) return Usage();
    std::string command = argv[1];
    if (command == "create" && argc == 4) return Create(argv[2], argv[3]);
    if (command == "list" && argc == 3) return List(argv[2]);
    if (command == "cat" && argc == 4) return Cat(argv[2], argv[3]);
    return Usage();
}
