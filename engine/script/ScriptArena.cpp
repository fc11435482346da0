#include "engine/script/ScriptArena.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdio>
#include <new>
#include <unordered_map>
#include <vector>

namespace KEngine::Script {

namespace {

// Blocks come in power-of-two sizes from 16 bytes; free blocks wait on a list per size. The
// bookkeeping stays on the host side, where script code cannot reach it.
constexpr uint32_t kSmallestClass = 4;  // 16 bytes
constexpr uint32_t kClassCount = 29;    // up to kLargestBlock

struct BlockInfo {
    uint8_t sizeClass;
    BlockKind kind;
};

struct Heap {
    uint64_t top = ScriptArena::kScratch + ScriptArena::kNearSlack;  // next unused address
    std::vector<ScriptAddress> freeLists[kClassCount];
    std::unordered_map<ScriptAddress, BlockInfo> live;
};

Heap& GetHeap()
{
    static Heap* heap = new Heap;  // outlives every static that frees blocks at exit
    return *heap;
}

uint32_t SizeClassOf(uint32_t bytes)
{
    uint32_t c = kSmallestClass;
    while ((uint64_t(1) << c) < bytes) ++c;
    return c;
}

}  // namespace

void ScriptArena::ThrowBadAddress(ScriptAddress address)
{
    char text[64];
    snprintf(text, sizeof text, "Invalid script address 0x%08x", address);
    throw ScriptException(text);
}

void ScriptArena::Grow(uint64_t end)
{
    if (!base) {
        void* range = mmap(nullptr, kReservedBytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (range == MAP_FAILED) throw std::bad_alloc();
        base = static_cast<uint8_t*>(range);
    }
    if (committed == 0) end = std::max<uint64_t>(end, kScratch + 2 * uint64_t(kNearSlack));
    end += kNearSlack;
    if (end <= committed) return;
    uint64_t wanted = (end + kCommitStep - 1) / kCommitStep * kCommitStep;
    if (wanted > kReservedBytes) throw ScriptException("Script memory exhausted");
    if (mprotect(base + committed, wanted - committed, PROT_READ | PROT_WRITE) != 0)
        throw ScriptException("Script memory exhausted");
    committed = wanted;
}

ScriptAddress ScriptArena::Alloc(uint32_t bytes, BlockKind kind)
{
    if (bytes > kLargestBlock) throw ScriptException("Script memory block too large");
    Heap& heap = GetHeap();
    uint32_t sizeClass = SizeClassOf(bytes ? bytes : 1);
    uint32_t size = 1u << sizeClass;
    auto& list = heap.freeLists[sizeClass - kSmallestClass];
    ScriptAddress address;
    if (!list.empty()) {
        address = list.back();
        list.pop_back();
    } else {
        // Large blocks are aligned to 16 bytes only; the class size keeps them apart.
        Grow(heap.top + size);
        address = ScriptAddress(heap.top);
        heap.top += size;
    }
    memset(base + address, 0, bytes);
    heap.live[address] = BlockInfo{uint8_t(sizeClass), kind};
    return address;
}

void ScriptArena::Free(ScriptAddress address, BlockKind kind)
{
    Heap& heap = GetHeap();
    auto it = heap.live.find(address);
    if (it == heap.live.end() || it->second.kind != kind) {
        char text[64];
        snprintf(text, sizeof text, "Invalid script block 0x%08x", address);
        throw ScriptException(text);
    }
    heap.freeLists[it->second.sizeClass - kSmallestClass].push_back(address);
    heap.live.erase(it);
}

bool ScriptArena::IsBlock(ScriptAddress address, BlockKind kind)
{
    Heap& heap = GetHeap();
    auto it = heap.live.find(address);
    return it != heap.live.end() && it->second.kind == kind;
}

uint32_t ScriptArena::BlockSize(ScriptAddress address)
{
    Heap& heap = GetHeap();
    auto it = heap.live.find(address);
    return it == heap.live.end() ? 0 : 1u << it->second.sizeClass;
}

uint32_t ScriptArena::LiveBlocks() { return uint32_t(GetHeap().live.size()); }

#ifdef KARVEX_SCRIPT_RESET
void ScriptArena::Reset()
{
    GetHeap() = Heap{};
    if (committed == 0) return;
    // Zero pages again and no access, so the next program meets the arena of a new process.
    madvise(base, committed, MADV_DONTNEED);
    mprotect(base, committed, PROT_NONE);
    committed = 0;
}
#endif

}  // namespace KEngine::Script
