// KRawStream: the inner byte stream under KFile, over a disk file or a window on a pak archive.
#pragma once

namespace KEngine {

class KRawStream {
public:
    virtual ~KRawStream() = default;
    // Bytes transferred, or -1.
    virtual int Read(void* buffer, int count) = 0;
    virtual int Write(const void* buffer, int count) = 0;
    // The new position, or -1 when the stream cannot move there.
    virtual int Seek(int position) = 0;
    virtual int Tell() const = 0;
    virtual int GetSize() const = 0;
    virtual bool IsEof() const = 0;
};

}  // namespace KEngine
