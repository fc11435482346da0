// KString hashing, equality and copies against std::string on names of 4 to 32 bytes.
#include <benchmark/benchmark.h>

#include <functional>
#include <string>

#include "engine/foundation/KString.h"

using KEngine::KString;

namespace {

// A name of the given length; `last` changes only its final byte, the worst case for a byte
// comparison.
std::string Name(int64_t length, char last = 'z')
{
    // The pattern has 40 characters. A longer length would be padded with zero bytes, which
    // c_str() callers would not see, and length must be at least 1 because back() needs a
    // character. Length 8 gives "Data\Tez".
    std::string name = "Data\\Textures\\Board_Gem_Frame_0123456789";
    name.resize(size_t(length));
    name.back() = last;
    return name;
}

void NameLengths(benchmark::internal::Benchmark* b)
{
    for (int length : {4, 8, 16, 32}) b->Arg(length);
}

// A load of the hash stored in the block: our figure alone, std::string has nothing to compare.
void KStringHashCached(benchmark::State& state)
{
    KString name(Name(state.range(0)).c_str());
    for (auto _ : state) benchmark::DoNotOptimize(name.Hash());
}

void KStringHashComputed(benchmark::State& state)
{
    std::string bytes = Name(state.range(0));
    for (auto _ : state) {
        // Handing out the pointer makes the compiler assume the bytes may have changed, so the
        // hash is worked out again in each pass instead of once before the loop.
        benchmark::DoNotOptimize(bytes.data());
        benchmark::DoNotOptimize(KString::HashBytes(bytes.data(), uint32_t(bytes.size())));
    }
}

void StdStringHash(benchmark::State& state)
{
    std::string name = Name(state.range(0));
    std::hash<std::string> hash;
    for (auto _ : state) {
        // The same barrier as in KStringHashComputed, so both hashes are timed under equal
        // conditions.
        benchmark::DoNotOptimize(name.data());
        benchmark::DoNotOptimize(hash(name));
    }
}

void KStringEqualsSame(benchmark::State& state)
{
    // Building b from its own text, not as a copy of a, keeps the two from sharing a block, where
    // comparing addresses would be enough.
    KString a(Name(state.range(0)).c_str()), b(Name(state.range(0)).c_str());  // two blocks
    for (auto _ : state) {
        benchmark::DoNotOptimize(a);
        benchmark::DoNotOptimize(a.Equals(b));
    }
}

void StdStringEqualsSame(benchmark::State& state)
{
    // Equal strings of equal length leave no early way out: the comparison has to reach the last
    // byte.
    std::string a = Name(state.range(0)), b = Name(state.range(0));
    for (auto _ : state) {
        benchmark::DoNotOptimize(a);
        benchmark::DoNotOptimize(a == b);
    }
}

void KStringEqualsDifferent(benchmark::State& state)
{
    // Both names have the same length and differ in the last byte only, so a length check cannot
    // tell them apart.
    KString a(Name(state.range(0), 'y').c_str()), b(Name(state.range(0), 'z').c_str());
    for (auto _ : state) {
        benchmark::DoNotOptimize(a);
        benchmark::DoNotOptimize(a.Equals(b));
    }
}

void StdStringEqualsDifferent(benchmark::State& state)
{
    std::string a = Name(state.range(0), 'y'), b = Name(state.range(0), 'z');
    for (auto _ : state) {
        benchmark::DoNotOptimize(a);
        benchmark::DoNotOptimize(a == b);
    }
}

void KStringCopy(benchmark::State& state)
{
    KString name(Name(state.range(0)).c_str());
    for (auto _ : state) {
        // The copy dies at the end of each pass, so the figure covers making and releasing it.
        KString copy(name);
        benchmark::DoNotOptimize(copy);
    }
}

void StdStringCopy(benchmark::State& state)
{
    std::string name = Name(state.range(0));
    for (auto _ : state) {
        // Names too long for the library's inline buffer also pay for a heap allocation and its
        // release here, so the cost can jump between lengths.
        std::string copy(name);
        benchmark::DoNotOptimize(copy);
    }
}

}  // namespace

// Apply runs NameLengths once for each registration, so the nine benchmarks give 36 runs. A new
// length goes there, not here.
BENCHMARK(KStringHashCached)->Apply(NameLengths);
BENCHMARK(KStringHashComputed)->Apply(NameLengths);
BENCHMARK(StdStringHash)->Apply(NameLengths);
BENCHMARK(KStringEqualsSame)->Apply(NameLengths);
BENCHMARK(StdStringEqualsSame)->Apply(NameLengths);
BENCHMARK(KStringEqualsDifferent)->Apply(NameLengths);
BENCHMARK(StdStringEqualsDifferent)->Apply(NameLengths);
BENCHMARK(KStringCopy)->Apply(NameLengths);
BENCHMARK(StdStringCopy)->Apply(NameLengths);

BENCHMARK_MAIN();
