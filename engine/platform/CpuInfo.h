// The processor record of the start-up log: vendor, model name, stepping and the instruction-set
// extensions the processor reports.
#pragma once

#include <cstdint>

namespace KEngine {

enum CpuFeature : uint32_t {
    kCpuMmx = 1u << 0,
    kCpuSse = 1u << 1,
    kCpuSse2 = 1u << 2,
    kCpu3DNow = 1u << 3,
};

constexpr int kCpuVendorSize = 13;     // 12 characters and the terminator
constexpr int kCpuModelNameSize = 32;  // the longest name of the table fits
constexpr int kCpuRecordMarker = 15;

struct CpuInfo {
    char vendor[kCpuVendorSize];
    char modelName[kCpuModelNameSize];
    int family;
    int model;
    int stepping;
    uint32_t declaredFeatures;
    uint32_t usableFeatures;
    int marker;  // kCpuRecordMarker once filled
};

// Fills the record (when given) and returns the declared features. Without the identification
// instruction (processors other than x86-64) the model name is "Unknown" and nothing is declared.
uint32_t DetectCpu(CpuInfo* info);

// The model name for a vendor string, family and model, "Unknown" when no row matches; name
// holds kCpuModelNameSize bytes.
void GetCpuModelName(const char* vendor, int family, int model, char* name);

// Logs "Detecting CPU..." and the record's lines, with the declared features.
void LogCpuReport();

}  // namespace KEngine
