// Writers of small sound files for tests and the sample data: a tracker module whose orders each
// play a tone of their own (so the position can be heard and measured), and sine tones as WAV and
// OGG Vorbis. Same arguments, same bytes.
#pragma once

#include <string>

namespace SoundGen {

// Rows each order plays before its pattern breaks to the next order, at speed 3 and 125 BPM.
constexpr int kRowsPerOrder = 4;
constexpr int kModuleSpeed = 3;
constexpr int kModuleTempo = 125;
constexpr int kDefaultModuleOrders = 80;
constexpr int kMaxModuleOrders = 128;

// Seconds one order of the module lasts.
double ModuleOrderSeconds();

// A four-channel ProTracker module with `orders` orders (1 to 128); looping it starts over at
// order 0.
std::string MakeModule(int orders = kDefaultModuleOrders);

// 16-bit PCM; every channel carries the same sine.
std::string MakeWav(double seconds, int rate, int channels, double frequency);

// OGG Vorbis (quality 0.3) of the same sine.
std::string MakeOgg(double seconds, int rate, int channels, double frequency);

}  // namespace SoundGen
