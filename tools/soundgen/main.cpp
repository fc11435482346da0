// karvex_soundgen: writes the test and sample sounds.
//
//     karvex_soundgen module OUT [orders]
//     karvex_soundgen wav OUT seconds [frequency [rate [channels]]]
//     karvex_soundgen ogg OUT seconds [frequency [rate [channels]]]
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <string>

#include "tools/soundgen/SoundWriters.h"

namespace {

// Arguments go by position, so these stand in only for the ones left off at the end: giving a rate
// means giving a frequency too.
constexpr double kDefaultFrequency = 440.0;
constexpr int kDefaultRate = 22050;
constexpr int kDefaultChannels = 1;

int Usage()
{
    std::fprintf(stderr, "usage: karvex_soundgen module OUT [orders]\n"
                         "       karvex_soundgen wav|ogg OUT seconds [frequency [rate [channels]]]\n");
    // Wrong usage ends with 2 and a failure while making or writing the file with 1, so a script
    // can tell them apart.
    return 2;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 3) return Usage();
    std::string kind = argv[1];
    // atof reads text that is not a number as 0: an order count then makes MakeModule throw, and a
    // length ends in the usage text.
    auto number = [&](int index, double fallback) { return index < argc ? std::atof(argv[index]) : fallback; };
    try {
        std::string bytes;
        if (kind == "module") {
            bytes = SoundGen::MakeModule(int(number(3, SoundGen::kDefaultModuleOrders)));
        } else if ((kind == "wav" || kind == "ogg") && argc >= 4) {
            double seconds = number(3, 0.0);
            double frequency = number(4, kDefaultFrequency);
            int rate = int(number(5, kDefaultRate));
            int channels = int(number(6, kDefaultChannels));
            if (seconds <= 0.0 || rate < 1 || channels < 1 || channels > 8) return Usage();
            bytes = kind == "wav" ? SoundGen::MakeWav(seconds, rate, channels, frequency)
                                  : SoundGen::MakeOgg(seconds, rate, channels, frequency);
        } else {
            return Usage();
        }
        // The file is opened only once the bytes are complete, so an exception from a writer
        // leaves an existing file as it was.
        std::ofstream out(argv[2], std::ios::binary);
        out.write(bytes.data(), std::streamsize(bytes.size()));
        // A failed open shows here too, since a write to such a stream leaves it failed.
        if (!out) {
            std::fprintf(stderr, "karvex_soundgen: cannot write %s\n", argv[2]);
            return 1;
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "karvex_soundgen: %s\n", error.what());
        return 1;
    }
    return 0;
}
