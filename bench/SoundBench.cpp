// Mixing cost of the SDL audio layer: the music module plus up to 32 looping effects, mixed in
// blocks of the device's size. "core" is the share of one core the mix takes at 44.1 kHz.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/platform/sound/sdl/SdlAudioSystem.h"
#include "tools/soundgen/SoundWriters.h"

using namespace KEngine;

namespace {

constexpr int kBlockFrames = 1024;
// The effects take these samples in turn: 32 effects put eight channels on each, and a single
// effect plays only the first.
constexpr int kEffectKinds = 4;

// The bench's sounds, written to a fresh temporary folder that goes with it.
class SoundFolder {
public:
    SoundFolder()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "karvex-sound-XXXXXX").string();
        // mkdtemp writes the final name over the X's in pattern. On failure path stays empty, and
        // the destructor then removes nothing.
        if (mkdtemp(pattern.data())) path = pattern;
    }
    ~SoundFolder()
    {
        if (!path.empty()) std::filesystem::remove_all(path);
    }
    std::string Write(const std::string& name, const std::string& bytes) const
    {
        std::string file = path + "/" + name;
        // The stream is a temporary, closed at the end of this statement, so the file is complete
        // before its name is returned.
        std::ofstream(file, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
        return file;
    }

private:
    std::string path;
};

void BM_Mix(benchmark::State& state)
{
    int effects = int(state.range(0));
    bool music = state.range(1) != 0;
    // The last argument, 0, keeps a driver already set in the environment. This must come before
    // Init.
    setenv("SDL_AUDIODRIVER", "dummy", 0);

    // Declared before audio, so it is destroyed after it and the files outlast the system that
    // loaded them.
    SoundFolder folder;
    std::string module = folder.Write("Music.mo3", SoundGen::MakeModule());
    std::string sounds[kEffectKinds] = {
        folder.Write("a.wav", SoundGen::MakeWav(0.7, 22050, 1, 440.0)),
        folder.Write("b.wav", SoundGen::MakeWav(0.4, 44100, 2, 550.0)),
        folder.Write("c.ogg", SoundGen::MakeOgg(0.9, 44100, 2, 660.0)),
        folder.Write("d.ogg", SoundGen::MakeOgg(0.3, 22050, 1, 770.0)),
    };

    SdlAudioSystem audio;
    if (!audio.Init(kAudioFrequency, 0)) {
        state.SkipWithError("no audio output");
        return;
    }
    audio.Pause();  // only this loop mixes
    AudioHandle samples[kEffectKinds];
    for (int i = 0; i < kEffectKinds; ++i) samples[i] = audio.SampleLoad(sounds[i].c_str(), effects, 0);
    for (int i = 0; i < effects; ++i) {
        AudioHandle channel = audio.SampleGetChannel(samples[i % kEffectKinds]);
        // Without looping, a channel would run out during a long run and later blocks would mix
        // fewer sounds.
        audio.ChannelSetFlags(channel, kAudioLoop);
        audio.ChannelSetVolume(channel, kAudioVolumeScale / 8);
        audio.ChannelPlay(channel, true);
    }
    if (music) {
        AudioHandle channel = audio.MusicLoad(module.c_str(), 0x28000 | kAudioLoop);
        audio.ChannelPlay(channel, true);
    }

    // Two floats a frame, left and right.
    std::vector<float> out(size_t(kBlockFrames) * 2);
    for (auto _ : state) {
        audio.Render(out.data(), kBlockFrames);
        benchmark::DoNotOptimize(out.data());
    }
    // A block lasts 1024 / 44100 s, about 23.2 ms. The flags turn the counter into time per block
    // divided by this length, so a block mixed in 0.232 ms reports 0.01.
    double blockSeconds = double(kBlockFrames) / kAudioFrequency;
    state.counters["core"] = benchmark::Counter(blockSeconds, benchmark::Counter::kIsIterationInvariantRate |
                                                                  benchmark::Counter::kInvert);
}

}  // namespace

// Full load, effects alone, music alone and a single effect, so the cost of each part can be told
// from the total.
BENCHMARK(BM_Mix)->ArgNames({"effects", "music"})->Args({32, 1})->Args({32, 0})->Args({0, 1})->Args({1, 0});

BENCHMARK_MAIN();
