/*
 * Checks the processor naming table and the detection record. The first test feeds fixed vendor,
 * family and model values to the name lookup, so its result does not depend on the machine. The
 * second runs real detection and can only compare results with each other: the returned feature
 * mask against the filled record, then the logged report against text rebuilt from that record.
 */
#include "engine/platform/CpuInfo.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/LogCapture.h"

using namespace KEngine;

TEST(CpuInfo, ModelNamesOfTheTable)
{
    struct Case { const char* vendor; int family; int model; const char* name; };
    // Rows sit on both sides of the edges of each model range: for AMD family 5, model 3 is still
    // a K5, 4 and 5 have no name, and 6 starts the K6. The lower-case genuineintel row expects
    // Unknown where GenuineIntel 5/1 gives Intel Pentium, so the vendor match is case-sensitive.
    const Case cases[] = {
        {"AuthenticAMD", 4, 0, "AMD Am486"},        {"AuthenticAMD", 4, 15, "AMD Am486"},
        {"AuthenticAMD", 5, 0, "AMD K5"},           {"AuthenticAMD", 5, 3, "AMD K5"},
        {"AuthenticAMD", 5, 4, "Unknown"},          {"AuthenticAMD", 5, 5, "Unknown"},
        {"AuthenticAMD", 5, 6, "AMD K6"},           {"AuthenticAMD", 5, 7, "AMD K6"},
        {"AuthenticAMD", 5, 8, "AMD K6-2"},         {"AuthenticAMD", 5, 9, "AMD K6-3"},
        {"AuthenticAMD", 5, 15, "AMD K6-3"},        {"AuthenticAMD", 6, 10, "AMD Athlon"},
        {"AuthenticAMD", 15, 1, "Unknown"},         {"AuthenticAMD", 25, 1, "Unknown"},
        {"GenuineIntel", 4, 0, "Intel 486DX"},      {"GenuineIntel", 4, 1, "Intel 486DX"},
        {"GenuineIntel", 4, 2, "Intel 486SX"},      {"GenuineIntel", 4, 3, "Intel 486DX2"},
        {"GenuineIntel", 4, 4, "Intel 486SL"},      {"GenuineIntel", 4, 5, "Intel 486SX2"},
        {"GenuineIntel", 4, 6, "Unknown"},          {"GenuineIntel", 4, 7, "Intel 486DX2E"},
        {"GenuineIntel", 4, 8, "Intel 486DX4"},     {"GenuineIntel", 4, 9, "Unknown"},
        {"GenuineIntel", 5, 0, "Unknown"},          {"GenuineIntel", 5, 1, "Intel Pentium"},
        {"GenuineIntel", 5, 3, "Intel Pentium"},    {"GenuineIntel", 5, 4, "Intel Pentium-MMX"},
        {"GenuineIntel", 6, 0, "Unknown"},          {"GenuineIntel", 6, 1, "Intel Pentium-Pro"},
        {"GenuineIntel", 6, 2, "Unknown"},          {"GenuineIntel", 6, 3, "Intel Pentium-II"},
        {"GenuineIntel", 6, 4, "Unknown"},          {"GenuineIntel", 6, 5, "Intel Pentium-II"},
        {"GenuineIntel", 6, 6, "Intel Celeron"},    {"GenuineIntel", 6, 7, "Intel Pentium-III"},
        {"GenuineIntel", 6, 8, "Intel Pentium-III"}, {"GenuineIntel", 6, 9, "Unknown"},
        {"GenuineIntel", 6, 10, "Intel Pentium-III"}, {"GenuineIntel", 6, 11, "Unknown"},
        {"GenuineIntel", 6, 15, "Unknown"},         {"GenuineIntel", 15, 0, "Intel Pentium-4"},
        {"GenuineIntel", 15, 2, "Intel Pentium-4"}, {"GenuineIntel", 15, 3, "Unknown"},
        {"GenuineIntel", 16, 1, "Unknown"},         {"GenuineIntel", 21, 0, "Unknown"},
        {"CyrixInstead", 0, 0, "Cyrix"},            {"CyrixInstead", 6, 2, "Cyrix"},
        {"CentaurHauls", 6, 9, "Centaur"},          {"HygonGenuine", 6, 1, "Unknown"},
        {"genuineintel", 5, 1, "Unknown"},          {"", 0, 0, "Unknown"},
    };
    for (const Case& c : cases) {
        char name[kCpuModelNameSize];
        GetCpuModelName(c.vendor, c.family, c.model, name);
        EXPECT_STREQ(name, c.name) << c.vendor << " " << c.family << " " << c.model;
    }
}

TEST(CpuInfo, RecordAndReport)
{
    CpuInfo info;
    uint32_t declared = DetectCpu(&info);
    EXPECT_EQ(info.declaredFeatures, declared);
    EXPECT_EQ(info.marker, kCpuRecordMarker);
    // Usable features must be a subset of the declared ones. With declared 0b0110, usable 0b0010
    // leaves 0, while 0b1010 would leave 0b1000 and fail.
    EXPECT_EQ(info.usableFeatures & ~declared, 0u);
    // Without a record to fill, the mask must still come back the same.
    EXPECT_EQ(DetectCpu(nullptr), declared);
#if defined(__x86_64__)
    EXPECT_EQ(std::string(info.vendor).size(), 12u);
    EXPECT_TRUE(declared & kCpuSse2);  // every x86-64 processor has it
#endif

    KTest::LogCapture log;
    LogCpuReport();
    // The order of these checks is the order of the names in the report. Each name brings its own
    // leading blank, so a processor with none of them ends the line right after the colon.
    std::string features;
    if (declared & kCpuMmx) features += " MMX";
    if (declared & kCpuSse) features += " SSE";
    if (declared & kCpuSse2) features += " SSE2";
    if (declared & kCpu3DNow) features += " 3DNow!";
    EXPECT_EQ(log.Text(), std::string("\nDetecting CPU...\n  VendorID : ") + info.vendor + "\n  Model    : " +
                              info.modelName + "\n  Stepping : " + std::to_string(info.stepping) +
                              "\n  Features :" + features + "\n");
}
