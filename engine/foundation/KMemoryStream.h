// KMemoryStream: the KStream interface over a memory buffer, either growable (owned) or fixed
// (the owner's bytes, never grown or freed).
#pragma once

#include "engine/foundation/KStream.h"
#include "engine/foundation/TextIndenter.h"

namespace KEngine {

class KMemoryStream final : public KStream {
public:
    static constexpr int kDefaultGrowStep = 1024;

    // Empty and growable.
    KMemoryStream() = default;
    // Fixed over the owner's bytes: size bytes of data that writes may overwrite but not extend.
    KMemoryStream(void* bytes, int size);
    ~KMemoryStream() override;
    KMemoryStream(const KMemoryStream&) = delete;
    KMemoryStream& operator=(const KMemoryStream&) = delete;

    bool OpenWrite(int mode) override;
    bool OpenRead() override;
    void Close() override {}
    int Read(void* buffer, int count) override;
    void Write(const void* data, int count) override;
    int ReadText(char* buffer, int count) override;
    void WriteText(const char* text, int count) override;
    int GetSize() const override { return size; }
    bool IsEof() const override { return position >= size; }
    int Tell() const override { return position; }
    bool Seek(int position) override;

    const char* Data() const { return buffer; }
    int Capacity() const { return capacity; }

private:
    bool fixed = false;
    int growStep = 0;  // set by the first open
    int capacity = 0;
    int size = 0;
    int position = 0;
    char* buffer = nullptr;
    TextIndenter textIndenter;
};

}  // namespace KEngine
