#include "tools/toollog/ToolLog.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "engine/foundation/Log.h"

namespace KTools {

namespace {

// A file open for reading and writing that no folder names.
int OpenUnnamedFile()
{
    const char* folder = getenv("TMPDIR");
    std::string base = folder && *folder ? folder : "/tmp";
    int descriptor = open(base.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (descriptor >= 0) return descriptor;
    // File systems without unnamed files: a named one, unlinked as soon as it is open.
    std::string pattern = base + "/ktool-log-XXXXXX";
    descriptor = mkostemp(pattern.data(), O_CLOEXEC);
    if (descriptor >= 0) unlink(pattern.c_str());
    return descriptor;
}

}  // namespace

ToolLog::ToolLog(FILE* destination, bool plainLineEnds)
    : destination(destination), plainLineEnds(plainLineEnds), descriptor(OpenUnnamedFile())
{
    if (descriptor < 0) return;
    KEngine::SetLogFile(("/proc/self/fd/" + std::to_string(descriptor)).c_str());
}

ToolLog::~ToolLog()
{
    if (descriptor < 0) return;
    KEngine::SetLogFile("");
    char chunk[4096];
    off_t at = 0;
    for (ssize_t got; (got = pread(descriptor, chunk, sizeof chunk, at)) > 0; at += got) {
        for (ssize_t i = 0; i < got; ++i)
            if (!plainLineEnds || chunk[i] != '\r') fputc(chunk[i], destination);
    }
    fflush(destination);
    close(descriptor);
}

}  // namespace KTools
