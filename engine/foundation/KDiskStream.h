// KDiskStream: a KRawStream over a file descriptor, buffered for reading so that text read byte by
// byte costs no system call per byte. Writes go straight to the file, so their failures show at
// once.
#pragma once

#include <memory>

#include "engine/foundation/KRawStream.h"

namespace KEngine {

class KDiskStream final : public KRawStream {
public:
    enum Mode { kRead = 0, kWrite = 1, kAppendWrite = 2 };

    ~KDiskStream() override;
    int Read(void* buffer, int count) override;
    int Write(const void* buffer, int count) override;
    int Seek(int position) override;
    int Tell() const override { return position; }
    int GetSize() const override { return size; }
    bool IsEof() const override { return position >= size; }

private:
    friend KDiskStream* OpenDiskStream(int mode, const char* path);
    KDiskStream(int descriptor, int size, int mode);
    bool Fill();

    static constexpr int kBufferSize = 64 * 1024;

    int descriptor;
    int size;  // measured once at open
    int mode;
    int position = 0;       // where the next byte is read or written
    int bufferStart = 0;    // file offset of buffer[0]
    int bufferFill = 0;     // valid bytes in the buffer
    int systemPosition = 0; // where the descriptor stands, -1 when unknown
    std::unique_ptr<char[]> buffer;
};

// Opens a file (engine path) in binary mode; null when it cannot be opened or is too large for
// the stream's 32-bit positions.
KDiskStream* OpenDiskStream(int mode, const char* path);

}  // namespace KEngine
