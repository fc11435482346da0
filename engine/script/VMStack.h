// VMStack: a script object's value stack, a list of chunks in the script arena.
//
// Chunks never move and no reservation straddles two of them, so the address of a pushed value
// stays valid until it is popped. Offsets are logical: they run across the chunks.
#pragma once

#include <cstdint>

#include "engine/foundation/KArray.h"
#include "engine/script/ScriptArena.h"

namespace KEngine::Script {

class VMStack {
public:
    static constexpr uint32_t kMinChunkSize = 256;
    // One reservation at most; a larger one is a fault of the script.
    static constexpr uint32_t kMaxReservation = 1u << 20;
    static constexpr uint32_t kSmallReservation = 32;

    // A stack whose bottom chunk holds at least firstChunkSize bytes.
    explicit VMStack(uint32_t firstChunkSize = kMinChunkSize) : firstChunkSize(firstChunkSize) {}
    ~VMStack() { Clear(); }
    VMStack(const VMStack&) = delete;
    VMStack& operator=(const VMStack&) = delete;

    // n zero-filled bytes at the top, not yet part of the stack: their host bytes.
    uint8_t* Reserve(uint32_t n)
    {
        if (uint8_t* bytes = ReserveInTop(n)) return bytes;
        return ReserveChunk(n);
    }
    // Reserve when the top chunk has the room, else null and nothing done.
    uint8_t* ReserveInTop(uint32_t n)
    {
        if (!topAddress) return nullptr;
        uint32_t used = TopUsed();
        if (topCapacity - used < n) return nullptr;
        // Inside a chunk the engine made, so no check of the address.
        uint8_t* bytes = topHost + used;
        Zero(bytes, n);
        return bytes;
    }
    // Reserve for bytes the caller writes before it commits them: no zero fill.
    [[gnu::always_inline]] bool HasRoomInTop(uint32_t n) const
    {
        return topAddress && topCapacity - TopUsed() >= n;
    }
    // Reserve and Commit in one: n zero-filled bytes pushed, their host bytes.
    uint8_t* Push(uint32_t n)
    {
        uint8_t* bytes = Reserve(n);
        total += n;
        return bytes;
    }
    // A call frame of frameSize bytes pushed in one step, the argBytes under it in the same
    // chunk (a frame that needs a new chunk takes the arguments along), so the machine reaches
    // them from the frame base without a check. The first headerBytes are left for the caller to
    // write; the rest is zero-filled. Returns the frame's host bytes.
    uint8_t* PushFrame(uint32_t frameSize, uint32_t argBytes, uint32_t headerBytes)
    {
        if (topAddress) {
            uint32_t used = TopUsed();
            if (topCapacity - used >= frameSize) {
                uint8_t* bytes = topHost + used;
                Zero(bytes + headerBytes, frameSize - headerBytes);
                total += frameSize;
                return bytes;
            }
        }
        return PushFrameChunk(frameSize, argBytes);
    }
    // Push for bytes the caller writes at once: no zero fill when the top chunk has the room.
    [[gnu::always_inline]] uint8_t* PushUnfilled(uint32_t n)
    {
        if (!HasRoomInTop(n)) return Push(n);
        uint8_t* bytes = topHost + TopUsed();
        total += n;
        return bytes;
    }
    // Raises the top by n, which the top chunk has room for: the bytes stay as they are.
    [[gnu::always_inline]] void PushInTop(uint32_t n) { total += n; }
    // Lowers the top by n, less than the top chunk holds (or all of it, when it is the only one).
    [[gnu::always_inline]] void PopInTop(uint32_t n) { total -= n; }
    // Makes n reserved bytes part of the stack; more than were reserved is a fault.
    void Commit(uint32_t n)
    {
        if (!topAddress || topCapacity - TopUsed() < n) {
            if (n == 0) return;
            throw ScriptException("Stack commit without reservation");
        }
        total += n;
    }
    // Lowers the top by n; popping below the bottom is a fault. The bottom chunk stays when the
    // stack empties, so a host call on an idle object does not take a chunk every time.
    void Pop(uint32_t n)
    {
        if (topAddress && (n < TopUsed() || (n == total && chunks.Count() == 1))) {
            total -= n;
            return;
        }
        PopChunks(n);
    }
    // Frees every chunk.
    void Clear();
    // Zero-fills n bytes.
    static void Zero(uint8_t* bytes, uint32_t n)
    {
        // Frames and arguments are a few words: two stores that may overlap, cheaper than a call
        // of memset or a loop; two or four locals first.
        static constexpr uint8_t kZeroes[16] = {};
        if (n - 8 <= 8) [[likely]] {
            memcpy(bytes, kZeroes, 8);
            memcpy(bytes + n - 8, kZeroes, 8);
        } else if (n > kSmallReservation) {
            memset(bytes, 0, n);
        } else if (n >= 16) {
            memcpy(bytes, kZeroes, 16);
            memcpy(bytes + n - 16, kZeroes, 16);
        } else if (n >= 4) {
            memcpy(bytes, kZeroes, 4);
            memcpy(bytes + n - 4, kZeroes, 4);
        } else {
            for (uint32_t i = 0; i < n; ++i) bytes[i] = 0;
        }
    }

    uint32_t Total() const { return total; }
    // The top chunk's host bytes and the bytes used in it (null and 0 without chunks).
    [[gnu::always_inline]] const uint8_t* TopChunk(uint32_t& used) const
    {
        if (!topAddress) {
            used = 0;
            return nullptr;
        }
        used = TopUsed();
        return topHost;
    }
    int32_t ChunkCount() const { return chunks.Count(); }

    // Arena address of offset, or 0 past the end (the walk of the chunks, no size check).
    ScriptAddress Address(uint32_t offset) const;
    // Arena address of [offset, offset + size) inside one chunk (the top chunk's reserved space
    // included); throws ScriptException otherwise.
    ScriptAddress Resolve(int64_t offset, uint32_t size) const
    {
        if (topAddress && InTop(offset, size)) return topAddress + ScriptAddress(offset - topStart);
        return ResolveBelowTop(offset, size);
    }
    // The same as host bytes.
    [[gnu::always_inline]] uint8_t* Bytes(int64_t offset, uint32_t size) const
    {
        if (topHost && InTop(offset, size)) [[likely]] return topHost + (offset - topStart);
        return ScriptArena::TrustedAt(ResolveBelowTop(offset, size));
    }

    // The chunk that holds offset: its arena address, logical start and the bytes addressable in
    // it (the top chunk's reserved space included). False when no chunk holds it.
    bool Window(uint32_t offset, ScriptAddress& address, uint32_t& start, uint32_t& length) const;
    // The same for the top chunk.
    bool TopWindow(ScriptAddress& address, uint32_t& start, uint32_t& length) const
    {
        if (!topAddress) return false;
        address = topAddress;
        start = topStart;
        length = topCapacity;
        return true;
    }

private:
    // A chunk's block starts ScriptArena::kBelowReach bytes before its address.
    struct Chunk {
        ScriptAddress address = 0;
        uint32_t used = 0;  // below the top chunk; the top's is TopUsed()
        uint32_t capacity = 0;
    };

    // The top moves alone: the top chunk's bytes are the total less its start.
    uint32_t TopUsed() const { return total - topStart; }
    // [offset, offset + size) inside the top chunk, its reserved space included.
    [[gnu::always_inline]] bool InTop(int64_t offset, uint32_t size) const
    {
        return offset >= int64_t(topStart) && offset - topStart + size <= topCapacity;
    }
    uint32_t UsedOf(int32_t chunk) const { return chunk + 1 == chunks.Count() ? TopUsed() : chunks[chunk].used; }

    ScriptAddress ResolveBelowTop(int64_t offset, uint32_t size) const;
    uint8_t* ReserveChunk(uint32_t n);
    uint8_t* PushFrameChunk(uint32_t frameSize, uint32_t argBytes);
    static void FreeChunk(const Chunk& chunk);
    void PopChunks(uint32_t n);

    // After every change to the list of chunks.
    void FindTop()
    {
        const Chunk* top = chunks.Count() > 0 ? &chunks[chunks.Count() - 1] : nullptr;
        topAddress = top ? top->address : 0;
        topHost = top ? ScriptArena::TrustedAt(top->address) : nullptr;
        topCapacity = top ? top->capacity : 0;
    }

    KArray<Chunk> chunks{8};
    // The last of chunks, kept beside the list so the hot paths read it without going through
    // the list: its address, host bytes and capacity, all 0 without chunks.
    ScriptAddress topAddress = 0;
    uint8_t* topHost = nullptr;
    uint32_t topCapacity = 0;
    uint32_t total = 0;
    uint32_t topStart = 0;  // where the top chunk starts, 0 without chunks
    uint32_t firstChunkSize = kMinChunkSize;
    // The last chunk popped, kept for the next reservation so a call at a chunk boundary does
    // not allocate every time.
    Chunk spare;
};

}  // namespace KEngine::Script
