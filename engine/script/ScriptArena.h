// ScriptArena: the one address space that script code can reach.
//
// Compiled scripts hold 32-bit pointers (data blocks, stack slots, string handles, arrays), so
// everything they address lives in one range reserved at start-up and committed as it grows; it
// never moves. A script address is an offset into that range; 0 is null and the first page is
// never handed out. Every address that comes from script data is checked against the committed
// size, so a bad address raises a ScriptException and never reaches memory outside the arena;
// the machine's near operands (a block's address plus a small offset) stay inside it through
// the slack the arena keeps committed beyond its last block.
//
// Native code reads and writes script values only through the accessors below.
#pragma once

#include <cstdint>
#include <cstring>

#include "engine/script/ScriptException.h"

namespace KEngine::Script {

using ScriptAddress = uint32_t;

// What a block is for; freeing checks it, so a forged address cannot free the wrong thing.
enum class BlockKind : uint8_t { Data = 1, Stack, StringCell, Array, Constant };

class ScriptArena {
public:
    static constexpr ScriptAddress kFirstAddress = 4096;
    static constexpr uint64_t kReservedBytes = uint64_t(1) << 30;
    static constexpr uint32_t kCommitStep = 1u << 20;
    static constexpr uint32_t kLargestBlock = 1u << 28;
    // Committed bytes kept beyond the last block, so that a block's address plus a near operand
    // offset (below kNearReach) plus a value of up to 16 bytes always lies inside the arena.
    static constexpr uint32_t kNearReach = 1u << 16;
    static constexpr uint32_t kNearSlack = kNearReach + 16;
    // How far a near operand reaches below its base: a function's arguments under its frame base.
    // Stack chunks keep that many bytes of their own in front of them.
    static constexpr uint32_t kBelowReach = 128;
    // A block outside the heap that stands in for a base that does not exist (no frame yet):
    // near operands on it, above or below, read and write harmless bytes.
    static constexpr ScriptAddress kScratch = kFirstAddress + kBelowReach;

    // A block of at least bytes, the first bytes zero-filled, 8-aligned; throws ScriptException when the arena is
    // full or the request is larger than kLargestBlock.
    static ScriptAddress Alloc(uint32_t bytes, BlockKind kind);
    // Frees a block made by Alloc with the same kind; anything else raises ScriptException.
    static void Free(ScriptAddress address, BlockKind kind);
    // True when address starts a live block of that kind.
    static bool IsBlock(ScriptAddress address, BlockKind kind);
    // Usable bytes of a live block (0 when address is not one).
    static uint32_t BlockSize(ScriptAddress address);
    // Live blocks: tests check it for leaks.
    static uint32_t LiveBlocks();
#ifdef KARVEX_SCRIPT_RESET
    // Forgets every block and uncommits the range: the arena as before its first block. Only
    // through ResetScriptMemory (ScriptObject.h), which checks that nothing still uses a block.
    static void Reset();
#endif

    [[gnu::always_inline]] static bool IsValid(ScriptAddress address, uint32_t size)
    {
        return address >= kFirstAddress && uint64_t(address) + size <= committed;
    }
    // Host bytes of [address, address + size); throws ScriptException outside the arena.
    [[gnu::always_inline]] static uint8_t* At(ScriptAddress address, uint32_t size)
    {
        if (!IsValid(address, size)) [[unlikely]] ThrowBadAddress(address);
        return base + address;
    }

    // Host bytes of an address the engine itself made and knows to be inside a block (a chunk, a
    // data block): no check. Never for addresses read from script data.
    static uint8_t* TrustedAt(ScriptAddress address) { return base + address; }

    static int32_t ReadInt(ScriptAddress a) { return Read<int32_t>(a); }
    static uint32_t ReadWord(ScriptAddress a) { return Read<uint32_t>(a); }
    static float ReadFloat(ScriptAddress a) { return Read<float>(a); }
    static void WriteInt(ScriptAddress a, int32_t v) { Write(a, v); }
    static void WriteWord(ScriptAddress a, uint32_t v) { Write(a, v); }
    static void WriteFloat(ScriptAddress a, float v) { Write(a, v); }
    static void ReadBytes(ScriptAddress a, void* out, uint32_t n) { memcpy(out, At(a, n), n); }
    static void WriteBytes(ScriptAddress a, const void* in, uint32_t n) { memcpy(At(a, n), in, n); }

    template <typename T>
    static T Read(ScriptAddress a)
    {
        T v;
        memcpy(&v, At(a, sizeof(T)), sizeof(T));
        return v;
    }
    template <typename T>
    static void Write(ScriptAddress a, const T& v)
    {
        memcpy(At(a, sizeof(T)), &v, sizeof(T));
    }

    [[noreturn]] static void ThrowBadAddress(ScriptAddress address);

private:
    static void Grow(uint64_t end);

    static inline uint8_t* base = nullptr;
    static inline uint64_t committed = 0;
};

}  // namespace KEngine::Script
