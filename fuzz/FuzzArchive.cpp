// Object text of hostile bytes read to its end; every object read is written, read back and
// written again.
#include <cstdint>
#include <vector>

#include "engine/foundation/KMemoryStream.h"
#include "engine/scene/KArchive.h"
#include "fuzz/ObjectFuzzProgram.h"

using namespace KEngine;

namespace {

// Runs an input through reader, writer, reader and writer, so that text made by the writer is
// parsed as well as the raw bytes. The two written texts are not compared; the second write only
// has to run through. Both lists of objects are kept until then and destroyed before the script
// program is unloaded.
std::vector<KUnknownPtr<KObject>> ReadAll(const char* text, int size)
{
    std::vector<KUnknownPtr<KObject>> objects;
    KMemoryStream stream(const_cast<char*>(text), size);
    stream.OpenRead();
    KArchive archive;
    if (!archive.OpenRead(&stream)) return objects;
    while (!archive.Lexer().IsAtEnd()) {
        // A failed read that moved the stream lets the loop try again from there; one that left it
        // in place ends the loop, which could otherwise repeat forever.
        int before = stream.Tell();
        if (KUnknownPtr<KObject> object = archive.ReadObject()) objects.push_back(object);
        else if (stream.Tell() == before) break;
    }
    return objects;
}

std::vector<char> WriteAll(const std::vector<KUnknownPtr<KObject>>& objects)
{
    KMemoryStream stream;
    stream.OpenWrite(0);
    KArchive archive;
    archive.OpenWrite(&stream);
    for (const KUnknownPtr<KObject>& object : objects) archive.WriteObject(object.Get(), false);
    return std::vector<char>(stream.Data(), stream.Data() + stream.GetSize());
}

void DestroyAll(std::vector<KUnknownPtr<KObject>>& objects)
{
    for (KUnknownPtr<KObject>& object : objects) DestroyManaged(object.Get());
    objects.clear();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    // 65536 bytes still run; one more returns before the program is loaded.
    if (size > (1u << 16)) return 0;
    KFuzz::LoadObjectProgram();
    std::vector<char> text(bytes, bytes + size);
    std::vector<KUnknownPtr<KObject>> objects = ReadAll(text.data(), int(text.size()));
    std::vector<char> written = WriteAll(objects);
    std::vector<KUnknownPtr<KObject>> again = ReadAll(written.data(), int(written.size()));
    WriteAll(again);
    DestroyAll(objects);
    DestroyAll(again);
    Script::UnloadScriptProgram();
    return 0;
}
