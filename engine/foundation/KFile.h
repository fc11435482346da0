// KFile: the engine's file. Reading opens a loose file first and falls back to the pak directory;
// writing always goes to disk. Folder listings merge both sources.
#pragma once

#include <memory>

#include "engine/foundation/KArray.h"
#include "engine/foundation/KRawStream.h"
#include "engine/foundation/KStream.h"
#include "engine/foundation/KString.h"
#include "engine/foundation/TextIndenter.h"

namespace KEngine {

class KFile final : public KStream {
public:
    static constexpr int kPrintfBufferSize = 4096;
    static constexpr int kFindListGrowBy = 32;

    KFile() = default;
    explicit KFile(const KString& path) : path(path) {}
    ~KFile() override = default;
    KFile(const KFile&) = delete;
    KFile& operator=(const KFile&) = delete;

    void SetPath(const KString& newPath) { Close(); path = newPath; }
    KString GetPath() const { return path; }
    bool IsOpen() const { return stream != nullptr; }

    bool OpenWrite(int mode) override;
    bool OpenRead() override;
    void Close() override;
    int Read(void* buffer, int count) override;
    void Write(const void* buffer, int count) override;
    int ReadText(char* buffer, int count) override;
    void WriteText(const char* text, int count) override;
    int GetSize() const override;
    bool IsEof() const override;
    int Tell() const override;
    bool Seek(int position) override;

    // Formats into one shared 4096-byte buffer (longer text is cut), then WriteText.
    void Printf(const char* format, ...) __attribute__((format(printf, 2, 3)));

    // Walks ListFiles(folder, extension): the path becomes each entry in turn. Status 4 and false
    // when the list is empty or exhausted.
    bool FindFirst(const KString& folder, const KString& extension);
    bool FindNext();

private:
    KString path;
    std::unique_ptr<KRawStream> stream;
    int mode = 0;
    TextIndenter textIndenter;
    KArray<KString> findList{kFindListGrowBy};
    int findIndex = 0;
};

// folder (".\" when empty) + "\" unless it ends with one, then name and "." + extension; the
// extension only with a name.
KString MakePath(const KString& folder, const KString& name, const KString& extension);

// Full paths of the folder's files with the extension: disk files of the folder first (sorted),
// then the pak entries below the folder that no listed disk file shadows.
KArray<KString> ListFiles(const KString& folder, const KString& extension);

}  // namespace KEngine
