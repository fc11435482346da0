/*
 * Builds small sound files in memory and returns each one as a string of bytes. The module writer
 * lays out header, order table, patterns and one looped square-wave sample through the text,
 * big-endian and cell helpers. The WAV and OGG writers both start from the same mono sine and copy
 * it into every channel. No state is kept between calls, and neither the clock nor a random source
 * is read, so the output depends on the arguments alone. A bad order count, or a format the Vorbis
 * encoder refuses, ends in an exception.
 */
#include "tools/soundgen/SoundWriters.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <vector>
#include <vorbis/vorbisenc.h>

namespace SoundGen {

namespace {

constexpr double kPi = 3.14159265358979323846;
// Half of full scale, so the 16-bit samples in MakeWav peak near 16384 and cannot overflow.
constexpr double kAmplitude = 0.5;

// --- [SECTION] Bytes

void PutLE(std::string& out, uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i) out.push_back(char((value >> (8 * i)) & 0xFF));
}

void PutBE16(std::string& out, uint32_t value)
{
    out.push_back(char((value >> 8) & 0xFF));
    out.push_back(char(value & 0xFF));
}

void PutText(std::string& out, const char* text, size_t width)
{
    // Longer text is cut and shorter text is filled with zeros, so the fields that follow keep
    // their offsets. A text of exactly width characters gets no closing zero.
    std::string field(text);
    field.resize(width, '\0');
    out += field;
}

std::vector<float> Sine(double seconds, int rate, double frequency)
{
    // A negative length counts as zero and a part frame is dropped: 0.5 seconds at 22050 Hz give
    // 11025 frames.
    size_t frames = size_t(std::max(0.0, seconds) * rate);
    std::vector<float> samples(frames);
    // The phase comes from the frame index instead of a running sum, so rounding errors do not
    // pile up over a long tone.
    for (size_t i = 0; i < frames; ++i)
        samples[i] = float(kAmplitude * std::sin(2.0 * kPi * frequency * double(i) / rate));
    return samples;
}

// --- [SECTION] Module

constexpr int kModuleChannels = 4;
constexpr int kPatternRows = 64;
constexpr int kMaxPatterns = 64;
constexpr int kSampleSlots = 31;
constexpr int kToneSampleBytes = 32;  // one cycle of a square wave
constexpr int kFullVolume = 64;
constexpr uint8_t kEffectSpeed = 0xF;
constexpr uint8_t kEffectBreak = 0xD;

// Three octaves of ProTracker periods, C-1 to B-3.
constexpr uint16_t kPeriods[] = {
    856, 808, 762, 720, 678, 640, 604, 570, 538, 508, 480, 453,
    428, 404, 381, 360, 339, 320, 302, 285, 269, 254, 240, 226,
    214, 202, 190, 180, 170, 160, 151, 143, 135, 127, 120, 113,
};

void PutCell(std::string& out, int sample, int period, int effect, int parameter)
{
    // The sample number is split: its high four bits share the first byte with the top of the
    // period, its low four bits share the third with the effect. Sample 1, period 856 (0x358),
    // effect 0xF and parameter 3 give 03 58 1F 03.
    out.push_back(char((sample & 0xF0) | ((period >> 8) & 0x0F)));
    out.push_back(char(period & 0xFF));
    out.push_back(char(((sample & 0x0F) << 4) | (effect & 0x0F)));
    out.push_back(char(parameter & 0xFF));
}

}  // namespace

// With the constants of the header this is 4 * 3 * 2.5 / 125 = 0.24 seconds. It holds only while
// MakeModule breaks its patterns after kRowsPerOrder rows and sets kModuleSpeed.
double ModuleOrderSeconds()
{
    // One row lasts speed ticks of 2.5 / tempo seconds.
    return kRowsPerOrder * kModuleSpeed * 2.5 / kModuleTempo;
}

std::string MakeModule(int orders)
{
    if (orders < 1 || orders > kMaxModuleOrders) throw std::invalid_argument("orders must be 1 to 128");
    // Orders above 64 reuse patterns: with the default 80 orders, order 64 plays pattern 0 again.
    int patterns = std::min(orders, kMaxPatterns);
    std::string out;
    PutText(out, "karvex test tones", 20);
    for (int slot = 0; slot < kSampleSlots; ++slot) {
        bool tone = slot == 0;
        PutText(out, tone ? "square" : "", 22);
        PutBE16(out, tone ? kToneSampleBytes / 2 : 0);  // length in words
        out.push_back(0);                                 // finetune
        out.push_back(char(tone ? kFullVolume : 0));
        PutBE16(out, 0);                                  // loop start
        // The loop covers the whole sample, so the note struck in row 0 sounds on until the next
        // order strikes its own. One word is the format's way to say that a slot does not loop.
        PutBE16(out, tone ? kToneSampleBytes / 2 : 1);    // loop length
    }
    out.push_back(char(orders));
    out.push_back(char(127));  // restart byte of ProTracker files
    // All 128 entries are written whatever the count, because the signature after them must sit at
    // offset 1080. Players take the number of stored patterns from the highest entry, so unused
    // entries stay 0.
    for (int order = 0; order < kMaxModuleOrders; ++order) out.push_back(char(order < orders ? order % patterns : 0));
    out += "M.K.";

    for (int pattern = 0; pattern < patterns; ++pattern) {
        // There are 36 periods, so pattern 36 has the pitch of pattern 0 again.
        int period = kPeriods[pattern % int(std::size(kPeriods))];
        for (int row = 0; row < kPatternRows; ++row) {
            for (int channel = 0; channel < kModuleChannels; ++channel) {
                // Each pattern sets the speed itself, so playback entered at a later order keeps
                // the same time. The break in row 3 ends the order after four rows, though the
                // format still needs all 64 rows stored.
                if (row == 0 && channel == 0) PutCell(out, 1, period, kEffectSpeed, kModuleSpeed);
                else if (row == kRowsPerOrder - 1 && channel == 1) PutCell(out, 0, 0, kEffectBreak, 0);
                else PutCell(out, 0, 0, 0, 0);
            }
        }
    }
    // Samples are signed bytes; equal halves above and below zero leave no constant offset in the
    // sound.
    for (int i = 0; i < kToneSampleBytes; ++i) out.push_back(char(i < kToneSampleBytes / 2 ? 48 : -48));
    return out;
}

// --- [SECTION] WAV

std::string MakeWav(double seconds, int rate, int channels, double frequency)
{
    std::vector<float> tone = Sine(seconds, rate, frequency);
    uint32_t dataBytes = uint32_t(tone.size() * size_t(channels) * 2);
    std::string out = "RIFF";
    // The RIFF size leaves out its own first eight bytes: 4 for WAVE, 24 for the fmt chunk and 8
    // for the head of the data chunk make 36.
    PutLE(out, 36 + dataBytes, 4);
    out += "WAVEfmt ";
    PutLE(out, 16, 4);
    PutLE(out, 1, 2);  // PCM
    PutLE(out, uint32_t(channels), 2);
    PutLE(out, uint32_t(rate), 4);
    PutLE(out, uint32_t(rate * channels * 2), 4);
    PutLE(out, uint32_t(channels * 2), 2);
    PutLE(out, 16, 2);
    out += "data";
    PutLE(out, dataBytes, 4);
    for (float value : tone) {
        int16_t sample = int16_t(std::lround(value * 32767.0f));
        for (int c = 0; c < channels; ++c) PutLE(out, uint16_t(sample), 2);
    }
    return out;
}

// --- [SECTION] OGG Vorbis

std::string MakeOgg(double seconds, int rate, int channels, double frequency)
{
    constexpr float kQuality = 0.3f;
    constexpr int kSerial = 0x4B56;  // fixed, so the bytes repeat
    constexpr int kBlock = 1024;
    std::vector<float> tone = Sine(seconds, rate, frequency);

    vorbis_info info;
    vorbis_info_init(&info);
    if (vorbis_encode_init_vbr(&info, channels, rate, kQuality) != 0) {
        // Only info has been set up at this point, so it is all there is to release before the
        // throw.
        vorbis_info_clear(&info);
        throw std::runtime_error("vorbis encoder refused the format");
    }
    vorbis_comment comment;
    vorbis_comment_init(&comment);
    vorbis_dsp_state dsp;
    vorbis_analysis_init(&dsp, &info);
    vorbis_block block;
    vorbis_block_init(&dsp, &block);
    ogg_stream_state stream;
    ogg_stream_init(&stream, kSerial);

    std::string out;
    ogg_page page;
    auto writePage = [&] {
        // The page points into memory owned by the stream, so its bytes are copied before the next
        // call on that stream.
        out.append(reinterpret_cast<const char*>(page.header), size_t(page.header_len));
        out.append(reinterpret_cast<const char*>(page.body), size_t(page.body_len));
    };
    ogg_packet identification, commentPacket, codebooks;
    vorbis_analysis_headerout(&dsp, &comment, &identification, &commentPacket, &codebooks);
    // The three header packets go first and in this order. The flush after them closes the page,
    // because audio data has to begin on a fresh one.
    ogg_stream_packetin(&stream, &identification);
    ogg_stream_packetin(&stream, &commentPacket);
    ogg_stream_packetin(&stream, &codebooks);
    while (ogg_stream_flush(&stream, &page)) writePage();

    size_t done = 0;
    bool ended = false;
    while (!ended) {
        size_t count = std::min(tone.size() - done, size_t(kBlock));
        if (count == 0) {
            // Zero frames tell the encoder that the input is over, so it can send its last blocks
            // and mark the final packet. An empty tone gets here in the first round.
            vorbis_analysis_wrote(&dsp, 0);
        } else {
            float** buffer = vorbis_analysis_buffer(&dsp, int(count));
            for (int c = 0; c < channels; ++c)
                std::copy(tone.begin() + long(done), tone.begin() + long(done + count), buffer[c]);
            vorbis_analysis_wrote(&dsp, int(count));
            done += count;
        }
        // One write can complete several blocks or none, so blocks, packets and pages are each
        // drained before more input goes in.
        while (vorbis_analysis_blockout(&dsp, &block) == 1) {
            vorbis_analysis(&block, nullptr);
            vorbis_bitrate_addblock(&block);
            ogg_packet packet;
            while (vorbis_bitrate_flushpacket(&dsp, &packet)) {
                ogg_stream_packetin(&stream, &packet);
                while (ogg_stream_pageout(&stream, &page)) {
                    writePage();
                    if (ogg_page_eos(&page)) ended = true;
                }
            }
        }
        if (count == 0) {
            while (ogg_stream_flush(&stream, &page)) writePage();
            ended = true;
        }
    }

    // The block and the dsp state go before info, because the dsp state points to it.
    ogg_stream_clear(&stream);
    vorbis_block_clear(&block);
    vorbis_dsp_clear(&dsp);
    vorbis_comment_clear(&comment);
    vorbis_info_clear(&info);
    return out;
}

}  // namespace SoundGen
