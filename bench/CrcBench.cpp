// The pak check value against zlib's crc32 over the same 64 MB.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdint>
#include <vector>

#include "engine/foundation/PakCrc.h"

namespace {

// Times two checksum functions over one shared block of generated bytes. Data builds the block on
// first use, before either timed loop starts, and DoNotOptimize keeps the unused results from
// being dropped.
constexpr size_t kDataSize = 64u << 20;

const std::vector<unsigned char>& Data()
{
    static const std::vector<unsigned char> data = [] {
        std::vector<unsigned char> bytes(kDataSize);
        uint32_t state = 1;
        // A fixed generator, so every run sees the same bytes: state 1 becomes 2745024, and its
        // bits from 16 up give 41.
        for (unsigned char& b : bytes) b = static_cast<unsigned char>((state = state * 214013u + 2531011u) >> 16);
        return bytes;
    }();
    return data;
}

void BM_PakCrc(benchmark::State& state)
{
    const auto& data = Data();
    for (auto _ : state) benchmark::DoNotOptimize(KEngine::ComputePakCrc(data.data(), data.size()));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.size()));
}
BENCHMARK(BM_PakCrc)->Unit(benchmark::kMillisecond);

void BM_ZlibCrc32(benchmark::State& state)
{
    const auto& data = Data();
    // The size, 67,108,864, fits zlib's 32-bit length.
    for (auto _ : state) benchmark::DoNotOptimize(crc32(0, data.data(), uInt(data.size())));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.size()));
}
BENCHMARK(BM_ZlibCrc32)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
