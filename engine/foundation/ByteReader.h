// Little-endian reads of binary files, field by field: no record is read by casting bytes.
#pragma once

#include <cstddef>
#include <cstdint>

namespace KEngine {

inline uint16_t ReadLE16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

inline uint32_t ReadLE32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// A cursor that knows how many bytes are left; any short read sets Failed() and reads as 0.
class ByteReader {
public:
    ByteReader(const uint8_t* bytes, size_t size) : p(bytes), end(bytes + size) {}
    size_t Left() const { return size_t(end - p); }
    bool Failed() const { return failed; }
    void Fail() { failed = true; }

    uint8_t U8()
    {
        if (Left() < 1) return Short();
        return *p++;
    }
    uint32_t U32()
    {
        if (Left() < 4) return Short();
        uint32_t v = ReadLE32(p);
        p += 4;
        return v;
    }
    const uint8_t* Bytes(size_t n)
    {
        if (Left() < n) {
            Short();
            return nullptr;
        }
        const uint8_t* at = p;
        p += n;
        return at;
    }
    // A count of records of at least minSize bytes each must fit in what is left.
    uint32_t Count(uint32_t minSize)
    {
        uint32_t n = U32();
        if (uint64_t(n) * minSize > Left()) failed = true;
        return failed ? 0 : n;
    }

private:
    uint8_t Short()
    {
        failed = true;
        p = end;
        return 0;
    }

    const uint8_t* p;
    const uint8_t* end;
    bool failed = false;
};

}  // namespace KEngine
