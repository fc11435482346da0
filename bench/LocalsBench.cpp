// Localised text lookups: 10,000 ids looked up in a table of 5,000 entries, loaded from a
// UTF-16 file the way the game loads its tables.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/foundation/KUString.h"
#include "engine/foundation/LocalTable.h"

using namespace KEngine;

namespace {

// LoadedTable writes a table file, loads it through KUString::InitManager and removes both table
// and file when it goes. The benchmark keeps one alive while it looks up a prepared list of ids,
// so file work and id building stay out of the timing. IdOf names the entries both in the file and
// in the lookups, which is why every id should be found.
constexpr int kEntries = 5000;
constexpr int kLookups = 10000;

std::string IdOf(int i) { return "GB_TEXT_" + std::to_string(i); }

// Widens byte by byte, which is right for ASCII only.
std::u16string Widened(const std::string& ascii) { return std::u16string(ascii.begin(), ascii.end()); }

// Writes "Data/Locals/bench.txt" under a fresh temporary folder and loads it.
class LoadedTable {
public:
    LoadedTable()
    {
        // The process id keeps two runs at the same time out of each other's folder.
        folder = std::filesystem::temp_directory_path() / ("karvex-locals-bench-" + std::to_string(getpid()));
        std::filesystem::create_directories(folder / "Data" / "Locals");
        std::u16string text;
        for (int i = 0; i < kEntries; ++i) {
            // One line is id, comment and text parted by tabs, such as GB_TEXT_7, comment,
            // Localised text number 7.
            text += Widened(IdOf(i)) + u"\tcomment\tLocalised text number " + Widened(std::to_string(i)) + u"\r\n";
        }
        std::ofstream out(folder / "Data" / "Locals" / "bench.txt", std::ios::binary);
        // The byte order mark for little-endian UTF-16; the loop below writes the low byte first
        // to match.
        out.write("\xFF\xFE", 2);
        for (char16_t unit : text) {
            out.put(static_cast<char>(unit & 0xFF));
            out.put(static_cast<char>(unit >> 8));
        }
        // Closing flushes the buffered text, which must be on disk before the load.
        out.close();
        std::filesystem::path previous = std::filesystem::current_path();
        // InitManager takes no path, so the working folder is switched for the load and put back
        // straight after.
        std::filesystem::current_path(folder);
        KUString::InitManager();
        std::filesystem::current_path(previous);
    }
    ~LoadedTable()
    {
        FreeAllLocals();
        std::error_code ignored;
        // The error_code form does not throw on a failed removal, which matters in a destructor.
        std::filesystem::remove_all(folder, ignored);
    }

private:
    std::filesystem::path folder;
};

void BM_GetLocal(benchmark::State& state)
{
    LoadedTable table;
    if (LocalCount() != kEntries) state.SkipWithError("table not loaded");
    // Ids as callers hold them: KStrings built once, so their hashes are cached.
    std::vector<KString> ids;
    // 7919 shares no factor with 5000, so the ids jump about the table (0, 2919, 838, ...) and hit
    // each entry exactly twice in 10,000 lookups.
    for (int i = 0; i < kLookups; ++i) ids.emplace_back(IdOf((i * 7919) % kEntries).c_str());
    for (auto _ : state) {
        for (const KString& id : ids) {
            KUString text = KUString::GetLocal(id);
            benchmark::DoNotOptimize(text);
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kLookups);
    // Rate and invert together give seconds per lookup: 10,000 lookups in 500 microseconds come
    // out as 50n.
    state.counters["ns_per_lookup"] =
        benchmark::Counter(double(state.iterations()) * kLookups, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_GetLocal)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
