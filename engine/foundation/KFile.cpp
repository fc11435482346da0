/*
 * Puts one interface over loose files and pak entries by forwarding to a raw stream that exists
 * only while a file is open. Opening closes the previous stream first; without a stream, reads
 * give 0, writes are dropped and the end test is true. Text is converted on the way: CR LF pairs
 * become line feeds on reading, and written text passes through the indenter. The folder search
 * fills a list once, then moves the path from entry to entry and leaves opening to the caller.
 */
#include "engine/foundation/KFile.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "engine/foundation/KDiskStream.h"
#include "engine/foundation/PakArchive.h"
#include "engine/foundation/Status.h"
#include "engine/foundation/SystemPath.h"

namespace KEngine {

namespace {

// Shared by every KFile, so the text in it stands only until the next Printf.
char g_printfBuffer[KFile::kPrintfBufferSize];

}  // namespace

// [SECTION] Open and close

bool KFile::OpenWrite(int newMode)
{
    if (path.IsEmpty()) {
        SetStatus(kStatusFailure);
        return false;
    }
    // The reset below opens the new stream before it deletes the old one, so the old one has to go
    // first in case both name the same file.
    Close();
    mode = newMode;
    textIndenter.Start((newMode & kIndentText) != 0);
    int diskMode = (newMode & kAppend) ? KDiskStream::kAppendWrite : KDiskStream::kWrite;
    stream.reset(OpenDiskStream(diskMode, path.CStr()));
    return stream != nullptr;
}

bool KFile::OpenRead()
{
    if (path.IsEmpty()) {
        SetStatus(kStatusFailure);
        return false;
    }
    Close();
    mode = 0;
    stream.reset(OpenDiskStream(KDiskStream::kRead, path.CStr()));
    if (!stream) stream.reset(OpenPakStream(path));
    return stream != nullptr;
}

void KFile::Close() { stream.reset(); }

// [SECTION] Bytes

int KFile::Read(void* buffer, int count)
{
    if (!stream || !buffer || count <= 0) return 0;
    int got = stream->Read(buffer, count);
    // A negative result from the raw stream becomes 0, so the caller sees an error as no bytes
    // read.
    return got > 0 ? got : 0;
}

void KFile::Write(const void* buffer, int count)
{
    if (stream && buffer && count > 0) stream->Write(buffer, count);
}

int KFile::GetSize() const { return stream ? stream->GetSize() : 0; }
bool KFile::IsEof() const { return !stream || stream->IsEof(); }
int KFile::Tell() const { return stream ? stream->Tell() : 0; }

bool KFile::Seek(int position)
{
    if (!stream) {
        SetStatus(kStatusFailure);
        return false;
    }
    // A raw stream reports a failed seek as -1, which must not pass for reaching position -1.
    return position >= 0 && stream->Seek(position) == position;
}

// [SECTION] Text

int KFile::ReadText(char* buffer, int count)
{
    if (!buffer) return 0;
    int stored = 0;
    char byte;
    while (stream && stored < count && stream->Read(&byte, 1) == 1) {
        if (byte != '\r') {
            buffer[stored++] = byte;
            continue;
        }
        // The line feed is stored before the next byte is known: "a\r\nb" gives "a\nb" and 3, the
        // pair's own line feed being swallowed below.
        buffer[stored++] = '\n';
        char next;
        if (stream->Read(&next, 1) != 1) break;
        if (next == '\n') continue;
        // A lone CR: the byte after it belongs to the text. When the buffer is full it is left
        // in the stream for the next call rather than written past the end.
        if (stored < count) buffer[stored++] = next;
        else stream->Seek(stream->Tell() - 1);
    }
    // The zero can land at buffer[count], so for a positive count the buffer needs count + 1
    // bytes; otherwise one byte is enough.
    buffer[count > 0 ? stored : 0] = 0;
    return stored;
}

void KFile::WriteText(const char* text, int count)
{
    if (!stream || !text) return;
    // A count of 0 asks for the length to be measured, so the text must then end in a zero byte.
    if (count == 0) count = static_cast<int>(strlen(text));
    std::string converted;
    textIndenter.Convert(text, count, converted);
    // One write per call, so a line costs one system call rather than one per byte.
    if (!converted.empty()) stream->Write(converted.data(), static_cast<int>(converted.size()));
}

void KFile::Printf(const char* format, ...)
{
    if (!format) return;
    va_list args;
    va_start(args, format);
    // The result is cut to 4095 characters and a zero, which lets WriteText measure it.
    vsnprintf(g_printfBuffer, sizeof g_printfBuffer, format, args);
    va_end(args);
    WriteText(g_printfBuffer, 0);
}

// [SECTION] Folder search

bool KFile::FindFirst(const KString& folder, const KString& extension)
{
    findList.Free();
    Close();
    findIndex = 0;
    findList = ListFiles(folder, extension);
    findList.SetGrowBy(kFindListGrowBy);
    // With nothing found the path keeps its old value, although the stream is already closed.
    if (findList.IsEmpty()) {
        SetStatus(kStatusNotFound);
        return false;
    }
    path = findList[0];
    SetStatus(kStatusSuccess);
    return true;
}

bool KFile::FindNext()
{
    ++findIndex;
    if (findIndex < findList.Count()) {
        Close();
        path = findList[findIndex];
        SetStatus(kStatusSuccess);
        return true;
    }
    // Past the last entry the path and its stream stay as they are; only the list is dropped.
    findList.Free();
    findIndex = 0;
    SetStatus(kStatusNotFound);
    return false;
}

// [SECTION] Paths

KString MakePath(const KString& folder, const KString& name, const KString& extension)
{
    // Replacing an empty folder also keeps the Length() - 1 index below from going under zero.
    KString result = folder.IsEmpty() ? KString(".\\") : folder;
    if (result.CStr()[result.Length() - 1] != '\\') result += "\\";
    if (name.IsEmpty()) return result;
    result += name;
    if (!extension.IsEmpty()) {
        // Both "txt" and ".txt" are accepted: folder "data" and name "a" give "data\a.txt" either
        // way.
        if (extension.CStr()[0] != '.') result += ".";
        result += extension;
    }
    return result;
}

KArray<KString> ListFiles(const KString& folder, const KString& extension)
{
    // The prefix ends in a backslash, so the folder "data" matches "data\a.txt" but not
    // "database\a.txt".
    KString prefix = MakePath(folder, KString(), KString());
    const char* ext = extension.CStr();
    if (*ext == '.') ++ext;

    KArray<KString> files;
    for (const std::string& name : ListSystemFolder(prefix.CStr(), ext))
        files.Append(prefix + name.c_str());
    // Shadowing is tested against the entries below this count only, so pak entries are not
    // compared with one another.
    int32_t diskCount = files.Count();

    // Pak entries anywhere below the folder: their names start with the prefix.
    std::string_view prefixView(prefix.CStr(), prefix.Length());
    for (const PakEntry& entry : GetPakDirectory()) {
        std::string_view full(entry.fullName.CStr(), entry.fullName.Length());
        if (full.size() <= prefixView.size()) continue;
        if (!PathEqualsIgnoreCase(full.substr(0, prefixView.size()), prefixView)) continue;
        std::string_view file = full.substr(prefixView.size());
        if (*ext) {
            size_t dot = file.rfind('.');
            if (dot == std::string_view::npos || !EqualsIgnoreCase(file.substr(dot + 1), ext)) continue;
        }
        bool shadowed = false;
        for (int32_t i = 0; i < diskCount && !shadowed; ++i)
            shadowed = PathEqualsIgnoreCase(std::string_view(files[i].CStr(), files[i].Length()), full);
        if (!shadowed) files.Append(entry.fullName);
    }
    return files;
}

}  // namespace KEngine
