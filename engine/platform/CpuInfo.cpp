/*
 * Reads the processor's vendor, family, model, stepping and instruction sets through CPUID and
 * turns them into a record, a feature mask and a readable model name. DetectCpu fills a local
 * record, has the name looked up in a table, then copies the record out. On targets other than
 * x86-64 the CPUID part is left out, so the features stay 0. LogCpuReport prints the result.
 */
#include "engine/platform/CpuInfo.h"

#include <climits>
#include <cstring>

#if defined(__x86_64__)
#include <cpuid.h>
#endif

#include "engine/foundation/Log.h"

namespace KEngine {

namespace {

constexpr int kAny = -1;

// One range of models that share a name. Both ends are included, and INT_MAX leaves the range open
// upwards.
struct ModelRow {
    const char* vendor;
    int family;  // kAny: every family
    int firstModel;
    int lastModel;
    const char* name;
};

// The first matching row wins. The ranges have gaps: AMD family 5 with model 4 or 5 matches no row
// and stays unknown.
constexpr ModelRow kModelRows[] = {
    {"AuthenticAMD", 4, 0, INT_MAX, "AMD Am486"},
    {"AuthenticAMD", 5, 0, 3, "AMD K5"},
    {"AuthenticAMD", 5, 6, 7, "AMD K6"},
    {"AuthenticAMD", 5, 8, 8, "AMD K6-2"},
    {"AuthenticAMD", 5, 9, 15, "AMD K6-3"},
    {"AuthenticAMD", 6, 0, INT_MAX, "AMD Athlon"},
    {"GenuineIntel", 4, 0, 1, "Intel 486DX"},
    {"GenuineIntel", 4, 2, 2, "Intel 486SX"},
    {"GenuineIntel", 4, 3, 3, "Intel 486DX2"},
    {"GenuineIntel", 4, 4, 4, "Intel 486SL"},
    {"GenuineIntel", 4, 5, 5, "Intel 486SX2"},
    {"GenuineIntel", 4, 7, 7, "Intel 486DX2E"},
    {"GenuineIntel", 4, 8, 8, "Intel 486DX4"},
    {"GenuineIntel", 5, 1, 3, "Intel Pentium"},
    {"GenuineIntel", 5, 4, 4, "Intel Pentium-MMX"},
    {"GenuineIntel", 6, 1, 1, "Intel Pentium-Pro"},
    {"GenuineIntel", 6, 3, 3, "Intel Pentium-II"},
    {"GenuineIntel", 6, 5, 5, "Intel Pentium-II"},
    {"GenuineIntel", 6, 6, 6, "Intel Celeron"},
    {"GenuineIntel", 6, 7, 8, "Intel Pentium-III"},
    {"GenuineIntel", 6, 10, 10, "Intel Pentium-III"},
    {"GenuineIntel", 15, 0, 2, "Intel Pentium-4"},
    {"CyrixInstead", kAny, 0, INT_MAX, "Cyrix"},
    {"CentaurHauls", kAny, 0, INT_MAX, "Centaur"},
};

constexpr const char* kUnknownModel = "Unknown";

// Leaf 1 EDX and leaf 0x80000001 EDX.
constexpr uint32_t kMmxBit = 1u << 23;
constexpr uint32_t kSseBit = 1u << 25;
constexpr uint32_t kSse2Bit = 1u << 26;
constexpr uint32_t k3DNowBit = 1u << 31;
constexpr unsigned kExtendedLeaves = 0x80000000u;
constexpr int kExtendedFamilyBase = 15;

}  // namespace

// The name buffer must hold at least kCpuModelNameSize bytes, since strncpy pads the rest with
// zeros.
void GetCpuModelName(const char* vendor, int family, int model, char* name)
{
    const char* found = kUnknownModel;
    for (const ModelRow& row : kModelRows) {
        // strcmp cannot take null, so a missing vendor is replaced before the comparison.
        if (strcmp(row.vendor, vendor ? vendor : "") != 0) continue;
        if (row.family != kAny && row.family != family) continue;
        if (model < row.firstModel || model > row.lastModel) continue;
        found = row.name;
        break;
    }
    strncpy(name, found, kCpuModelNameSize - 1);
    // strncpy writes no terminator when the source fills the whole count.
    name[kCpuModelNameSize - 1] = 0;
}

uint32_t DetectCpu(CpuInfo* info)
{
    // Zeroed first, so whatever CPUID does not supply reads as 0.
    CpuInfo record{};
#if defined(__x86_64__)
    unsigned eax, ebx, ecx, edx;
    __cpuid(0, eax, ebx, ecx, edx);
    // Leaf 0 returns the vendor text in the order EBX, EDX, ECX: "Genu", "ineI", "ntel".
    memcpy(record.vendor, &ebx, 4);
    memcpy(record.vendor + 4, &edx, 4);
    memcpy(record.vendor + 8, &ecx, 4);
    unsigned maxLeaf = eax;

    uint32_t features = 0, extended = 0;
    // Leaf 1 is read only if the processor reports it; otherwise the family, model and stepping
    // stay 0.
    if (maxLeaf >= 1) {
        __cpuid(1, eax, ebx, ecx, edx);
        features = edx;
        // Each field is four bits wide: 0x673 gives stepping 3, model 7 and family 6, which the
        // table names Pentium-III for Intel.
        record.stepping = int(eax & 0xF);
        record.model = int((eax >> 4) & 0xF);
        record.family = int((eax >> 8) & 0xF);
        // Any extended family lifts the family above every row of the table.
        if (record.family == kExtendedFamilyBase) record.family += int((eax >> 20) & 0xFF);
    }
    __cpuid(kExtendedLeaves, eax, ebx, ecx, edx);
    // This leaf returns the highest extended leaf, so a larger value means that the next one,
    // which holds the 3DNow! bit, exists.
    if (eax > kExtendedLeaves) {
        __cpuid(kExtendedLeaves + 1, eax, ebx, ecx, edx);
        extended = edx;
    }
    if (features & kMmxBit) record.declaredFeatures |= kCpuMmx;
    if (features & kSseBit) record.declaredFeatures |= kCpuSse;
    if (features & kSse2Bit) record.declaredFeatures |= kCpuSse2;
    if (extended & k3DNowBit) record.declaredFeatures |= kCpu3DNow;
    // On x86-64 a reported set always runs: the operating system saves the MMX and SSE state.
    record.usableFeatures = record.declaredFeatures;
#endif
    // Must follow the CPUID block, whose vendor, family and model it looks up.
    GetCpuModelName(record.vendor, record.family, record.model, record.modelName);
    record.marker = kCpuRecordMarker;
    // A caller that needs only the feature mask may pass null.
    if (info) *info = record;
    return record.declaredFeatures;
}

void LogCpuReport()
{
    Log("\nDetecting CPU...\n");
    CpuInfo info;
    uint32_t features = DetectCpu(&info);
    Log("  VendorID : %s\n", info.vendor);
    Log("  Model    : %s\n", info.modelName);
    Log("  Stepping : %i\n", info.stepping);
    Log("  Features :");
    // Each name brings its own leading space, so any subset reads as one list, and with no
    // features the line ends after the colon.
    if (features & kCpuMmx) Log(" MMX");
    if (features & kCpuSse) Log(" SSE");
    if (features & kCpuSse2) Log(" SSE2");
    if (features & kCpu3DNow) Log(" 3DNow!");
    Log("\n");
}

}  // namespace KEngine
