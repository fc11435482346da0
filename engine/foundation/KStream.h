// KStream: the outer stream interface shared by files (KFile) and memory buffers (KMemoryStream).
#pragma once

namespace KEngine {

class KStream {
public:
    // OpenWrite mode bits.
    static constexpr int kAppend = 1;
    static constexpr int kIndentText = 2;  // brace blocks are indented with tabs (TextIndenter)

    virtual ~KStream() = default;
    virtual bool OpenWrite(int mode) = 0;
    virtual bool OpenRead() = 0;
    virtual void Close() = 0;
    virtual int Read(void* buffer, int count) = 0;
    virtual void Write(const void* buffer, int count) = 0;
    // Text with its line ends turned into "\n"; buffer holds count + 1 bytes, zero-terminated.
    // Returns the bytes stored.
    virtual int ReadText(char* buffer, int count) = 0;
    // "\n" is written as CR LF; a count of 0 means up to the terminator.
    virtual void WriteText(const char* text, int count) = 0;
    virtual int GetSize() const = 0;
    virtual bool IsEof() const = 0;
    virtual int Tell() const = 0;
    virtual bool Seek(int position) = 0;
};

}  // namespace KEngine
