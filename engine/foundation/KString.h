// KString: the engine's narrow string of names, paths, keys and log texts.
//
// One pointer-sized handle to the text of a shared block; the 16-byte header in front of the
// text holds {hash, capacity, length, reference count}. Copies share the block; every operation
// that changes a block first makes it unique. The null handle is the empty string.
#pragma once

#include <cstdint>
#include <cstring>

namespace KEngine {

class KString {
public:
    struct Header {
        uint32_t hash;      // 0 = not computed yet
        uint32_t capacity;  // text bytes the block holds, terminator not counted
        uint32_t length;
        int32_t refCount;
    };
    static_assert(sizeof(Header) == 16);

    static constexpr int kFormatBufferSize = 4096;

    KString() = default;
    KString(const char* text);
    KString(const char* text, uint32_t length);
    KString(const KString& other);
    KString(KString&& other) noexcept : text(other.text) { other.text = nullptr; }
    ~KString() { Release(); }

    KString& operator=(const KString& other);
    KString& operator=(KString&& other) noexcept;
    KString& operator=(const char* text) { Assign(text); return *this; }

    void Release();
    void AllocBuffer(uint32_t capacity);
    void Assign(const char* text);
    void Assign(const char* text, uint32_t length);
    void Reserve(uint32_t capacity);
    void Resize(uint32_t length);
    void Detach();

    void Append(const char* text);
    void Append(const KString& other);
    KString Concat(const char* text) const;
    KString Concat(const KString& other) const;
    KString ConcatFront(const char* text) const;
    KString operator+(const char* text) const { return Concat(text); }
    KString operator+(const KString& other) const { return Concat(other); }
    KString& operator+=(const char* text) { Append(text); return *this; }
    KString& operator+=(const KString& other) { Append(other); return *this; }

    // Formats into the one shared 4096-byte buffer; longer results are cut.
    void Format(const char* format, ...) __attribute__((format(printf, 2, 3)));
    static KString Formatted(const char* format, ...) __attribute__((format(printf, 1, 2)));

    int Compare(const KString& other) const;
    int Compare(const char* text) const;
    bool Equals(const char* text) const;
    // Inline, without a call for names that differ: lengths, then the cached hashes (each
    // computed once), then the bytes.
    bool Equals(const KString& other) const
    {
        if (text == other.text) return true;
        if (!text || !other.text) return Length() == other.Length();
        uint32_t length = HeaderOf()->length;
        if (length != other.HeaderOf()->length) return false;
        if (Hash() != other.Hash()) return false;
        return memcmp(text, other.text, length) == 0;
    }
    bool Differs(const KString& other) const { return !Equals(other); }
    bool operator==(const KString& other) const { return Equals(other); }
    bool operator==(const char* other) const { return Equals(other); }

    uint32_t Hash() const
    {
        if (!text) return 0;
        uint32_t cached = HeaderOf()->hash;
        return cached ? cached : ComputeHash();
    }
    static uint32_t HashBytes(const char* bytes, uint32_t length);

    // Never null: the empty string reads as "".
    const char* CStr() const { return text ? text : ""; }
    // Writable bytes of a unique block (after Reserve, Resize or Detach); null for the null handle.
    char* Data() { return text; }
    uint32_t Length() const { return text ? HeaderOf()->length : 0; }
    uint32_t Capacity() const { return text ? HeaderOf()->capacity : 0; }
    int32_t RefCount() const { return text ? HeaderOf()->refCount : 0; }
    bool IsEmpty() const { return Length() == 0; }
    // Sets the length after the caller wrote bytes into Data(); clears the hash.
    void SetLength(uint32_t length);
    // Same block as another handle (for tests of sharing).
    bool SharesBlockWith(const KString& other) const { return text && text == other.text; }

private:
    Header* HeaderOf() const { return reinterpret_cast<Header*>(text) - 1; }
    static char* NewBlock(uint32_t capacity);
    bool Owns(const char* bytes) const;
    uint32_t ComputeHash() const;

    char* text = nullptr;
};

KString operator+(const char* text, const KString& string);

// The text before the last '\' or '/'; empty without a separator.
KString GetDirectory(const KString& path);
// The text after the last '.'; empty without a dot.
KString GetExtension(const KString& path);

}  // namespace KEngine
