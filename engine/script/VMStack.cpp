#include "engine/script/VMStack.h"

#include <cstdio>

namespace KEngine::Script {

uint8_t* VMStack::ReserveChunk(uint32_t n)
{
    if (n > kMaxReservation) throw ScriptException("Stack reservation too large");
    uint32_t least = chunks.Count() == 0 ? firstChunkSize : kMinChunkSize;
    uint32_t capacity = n > least ? n : least;
    Chunk chunk;
    if (spare.address && spare.capacity >= capacity) {
        // Only the reservation needs zeroes; the next ones zero their own bytes.
        chunk = spare;
        spare = Chunk{};
        Zero(ScriptArena::TrustedAt(chunk.address), n);
    } else {
        // The bytes in front belong to the chunk, so near arguments below a frame base at its
        // start stay inside it.
        ScriptAddress block = ScriptArena::Alloc(capacity + ScriptArena::kBelowReach, BlockKind::Stack);
        chunk.address = block + ScriptArena::kBelowReach;
        chunk.capacity = capacity;
    }
    chunk.used = 0;
    // The chunk below keeps its count from here on.
    if (topAddress) chunks[chunks.Count() - 1].used = TopUsed();
    chunks.Append(chunk);
    FindTop();
    topStart = total;
    return ScriptArena::TrustedAt(chunk.address);
}

uint8_t* VMStack::PushFrameChunk(uint32_t frameSize, uint32_t argBytes)
{
    // Only arguments in the top chunk can move: one reservation never straddles two chunks.
    uint32_t moved = 0;
    ScriptAddress from = 0;
    if (topAddress) {
        uint32_t used = TopUsed();
        moved = argBytes < used ? argBytes : used;
        from = topAddress + used - moved;
    }
    // The new chunk starts where the arguments did.
    total -= moved;
    uint8_t* bytes;
    try {
        bytes = ReserveChunk(moved + frameSize);
    } catch (...) {
        total += moved;
        throw;
    }
    if (moved) memcpy(bytes, ScriptArena::TrustedAt(from), moved);
    total += moved + frameSize;
    return bytes + moved;
}

void VMStack::FreeChunk(const Chunk& chunk)
{
    ScriptArena::Free(chunk.address - ScriptArena::kBelowReach, BlockKind::Stack);
}

void VMStack::PopChunks(uint32_t n)
{
    if (n > total) throw ScriptException("Stack underflow");
    while (n > 0 && chunks.Count() > 1 && n >= TopUsed()) {
        Chunk top = chunks[chunks.Count() - 1];
        n -= TopUsed();
        total = topStart;
        chunks.RemoveAt(chunks.Count() - 1);
        FindTop();
        topStart -= chunks[chunks.Count() - 1].used;
        if (spare.address) FreeChunk(spare);
        spare = top;
    }
    total -= n;
}

void VMStack::Clear()
{
    for (const Chunk& chunk : chunks) FreeChunk(chunk);
    chunks.Resize(0);
    FindTop();
    if (spare.address) FreeChunk(spare);
    spare = Chunk{};
    total = 0;
    topStart = 0;
}

ScriptAddress VMStack::Address(uint32_t offset) const
{
    uint32_t start = 0;
    for (int32_t i = 0; i < chunks.Count(); ++i) {
        const Chunk& chunk = chunks[i];
        bool isTop = i + 1 == chunks.Count();
        uint32_t used = UsedOf(i);
        if (offset < start + used || (offset == start + used && isTop)) return chunk.address + (offset - start);
        start += used;
    }
    return 0;
}

bool VMStack::Window(uint32_t offset, ScriptAddress& address, uint32_t& start, uint32_t& length) const
{
    int64_t chunkStart = total;
    for (int32_t i = chunks.Count() - 1; i >= 0; --i) {
        const Chunk& chunk = chunks[i];
        chunkStart -= UsedOf(i);
        if (offset >= chunkStart) {
            bool isTop = i + 1 == chunks.Count();
            address = chunk.address;
            start = uint32_t(chunkStart);
            length = isTop ? chunk.capacity : chunk.used;
            return true;
        }
    }
    return false;
}

ScriptAddress VMStack::ResolveBelowTop(int64_t offset, uint32_t size) const
{
    // Arguments just below a frame that opened a new chunk: walk down from the top.
    int64_t start = total;
    for (int32_t i = chunks.Count() - 1; i >= 0; --i) {
        const Chunk& chunk = chunks[i];
        uint32_t used = UsedOf(i);
        start -= used;
        if (offset >= start) {
            if (offset + size <= start + used) return chunk.address + ScriptAddress(offset - start);
            break;
        }
    }
    char text[80];
    snprintf(text, sizeof text, "Invalid stack offset %lld", static_cast<long long>(offset));
    throw ScriptException(text);
}

}  // namespace KEngine::Script
