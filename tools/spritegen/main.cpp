// karvex_spritegen: writes test and sample textures and sprite animations, and shows what the
// engine makes of an animation file.
//
//     karvex_spritegen tga OUT WIDTH HEIGHT 24|32 top|bottom PATTERN...
//     karvex_spritegen sa DESCRIPTION OUT
//     karvex_spritegen dump FILE
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/foundation/KAllocator.h"
#include "engine/platform/KStartupInfo.h"
#include "engine/platform/Window.h"
#include "engine/resources/SpriteAnim.h"
#include "render/SoftwareDevice.h"
#include "render/SoftwareTexture.h"
#include "render/TextureLoader.h"
#include "tools/spritegen/SpriteWriters.h"
#include "tools/toolargs/ToolArgs.h"

namespace {

using KTools::Failure;
using KTools::Integer;
using KTools::Real;
using KTools::Words;

int Usage()
{
    std::fprintf(stderr, "usage: karvex_spritegen tga OUT WIDTH HEIGHT 24|32 top|bottom PATTERN...\n"
                         "       karvex_spritegen sa DESCRIPTION OUT\n"
                         "       karvex_spritegen dump FILE\n"
                         "PATTERN: solid C | checkerboard CELL C C | gradient C C | cells CELL FIRST C C | disc C\n"
                         "         (C: RRGGBB or AARRGGBB in hex)\n");
    return 1;
}

uint32_t Colour(const std::string& word)
{
    char* end = nullptr;
    const unsigned long value = std::strtoul(word.c_str(), &end, 16);
    // strtoul stops at the first character that is not a hex digit, so anything left at end fails
    // the word. The length is checked because it decides whether an alpha is present.
    if ((word.size() != 6 && word.size() != 8) || *end) throw Failure{"'" + word + "' is not a colour"};
    // Six digits mean an opaque colour: FF8000 becomes 0xFFFF8000.
    return word.size() == 6 ? uint32_t(value) | 0xFF000000u : uint32_t(value);
}

// PATTERN words from words[at] on.
SpriteGen::PatternSpec ParsePattern(const Words& words, size_t at)
{
    // The count must match exactly, so extra words fail as well as missing ones. Each branch calls
    // this before it reads its values, which keeps the indexing below within the list.
    auto need = [&](size_t count) {
        if (words.size() != at + 1 + count) throw Failure{"pattern '" + words[at] + "' takes " + std::to_string(count) + " values"};
    };
    // Has to come before words[at] is read, as a bare pixels line gets here with nothing after its
    // key.
    if (at >= words.size()) throw Failure{"a pattern is missing"};
    SpriteGen::PatternSpec spec;
    const std::string& kind = words[at];
    if (kind == "solid" || kind == "disc") {
        need(1);
        spec.pattern = kind == "solid" ? SpriteGen::Pattern::Solid : SpriteGen::Pattern::Disc;
        // One colour is enough, since MakeImage paints neither of these two patterns with
        // colours[1].
        spec.colours[0] = Colour(words[at + 1]);
    } else if (kind == "checkerboard") {
        need(3);
        spec.pattern = SpriteGen::Pattern::Checkerboard;
        spec.cell = int(Integer(words[at + 1], 1, 4096));
        spec.colours[0] = Colour(words[at + 2]);
        spec.colours[1] = Colour(words[at + 3]);
    } else if (kind == "gradient") {
        need(2);
        spec.pattern = SpriteGen::Pattern::Gradient;
        spec.colours[0] = Colour(words[at + 1]);
        spec.colours[1] = Colour(words[at + 2]);
    } else if (kind == "cells") {
        need(4);
        spec.pattern = SpriteGen::Pattern::Cells;
        spec.cell = int(Integer(words[at + 1], 1, 4096));
        spec.first = int(Integer(words[at + 2], 0, 1000000));
        spec.colours[0] = Colour(words[at + 3]);
        spec.colours[1] = Colour(words[at + 4]);
    } else {
        throw Failure{"unknown pattern '" + kind + "'"};
    }
    return spec;
}

std::string ReadWhole(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) throw Failure{"cannot read '" + path + "'"};
    std::ostringstream bytes;
    // An empty file gives an empty string and no failure; whoever uses the bytes has to judge
    // them.
    bytes << in.rdbuf();
    return bytes.str();
}

void WriteWhole(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    // Catches a failed open as well, because the write leaves such a stream failed.
    if (!out) throw Failure{"cannot write '" + path + "'"};
}

SpriteGen::Image ReadImage(const std::string& path)
{
    const std::string bytes = ReadWhole(path);
    KEngine::Render::DecodedImage decoded;
    if (!KEngine::Render::DecodeImage(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(),
                                      KEngine::Render::kMaxTextureSide, decoded))
        throw Failure{"'" + path + "' is not a TGA or PNG image"};
    // The pixels are moved over without conversion, so the decoder has to deliver the 0xAARRGGBB
    // layout, top row first, that Image uses.
    return {decoded.width, decoded.height, std::move(decoded.pixels)};
}

// [SECTION] The description of an animation file

// Lines of words; '#' starts a comment:
//   tag NAME | texture WIDTH HEIGHT | palette C... | animation NAME RATE
//   frame TEXTURE X Y WIDTH HEIGHT LEFT BOTTOM RIGHT TOP
//   pixels image PATH X Y | pixels PATTERN...   (the last frame's pixels)
//   tagpoint X Y                                 (the last frame's next tag point)
SpriteGen::SaFile ParseDescription(const std::string& path)
{
    // Keeps the slash at the end: sprites/walk.txt gives sprites/, and a bare file name gives an
    // empty string. Image paths in the description are then relative to its own folder and not to
    // the working directory.
    const std::string folder = path.find('/') == std::string::npos ? "" : path.substr(0, path.rfind('/') + 1);
    std::istringstream text(ReadWhole(path));
    SpriteGen::SaFile file;
    std::string line;
    // Blank and comment lines are counted too, so the number in an error message matches the line
    // in an editor.
    for (int number = 1; std::getline(text, line); ++number) {
        try {
            if (size_t hash = line.find('#'); hash != std::string::npos) line.erase(hash);
            std::istringstream split(line);
            Words words;
            for (std::string word; split >> word;) words.push_back(word);
            if (words.empty()) continue;
            const std::string& key = words[0];
            auto need = [&](size_t count) {
                // Checks for exactly this many words after the key, before the branches index into
                // them.
                if (words.size() != count + 1) throw Failure{"'" + key + "' takes " + std::to_string(count) + " values"};
            };
            // Lines for pixels and tag points belong to the frame added last, so they must follow
            // their frame line. The reference is only good until another frame is added, and is
            // used within one line of the description.
            auto lastFrame = [&]() -> SpriteGen::SaFrame& {
                if (file.animations.empty() || file.animations.back().frames.empty())
                    throw Failure{"'" + key + "' before any frame"};
                return file.animations.back().frames.back();
            };
            if (key == "tag") {
                need(1);
                file.tags.push_back(words[1]);
            } else if (key == "texture") {
                need(2);
                file.textures.emplace_back(uint16_t(Integer(words[1], 1, 4096)), uint16_t(Integer(words[2], 1, 4096)));
            } else if (key == "palette") {
                // 257 words are the key and 256 colours, the most a one-byte index can reach.
                if (words.size() < 2 || words.size() > 257) throw Failure{"a palette has 1 to 256 colours"};
                // This flag decides how later pixels lines are cut, so the palette has to stand
                // before the first of them. Pixels cut earlier have 4 bytes each, while the resize
                // at the end counts 2.
                file.paletted = true;
                for (size_t i = 1; i < words.size(); ++i) file.palette.push_back(Colour(words[i]) & 0xFFFFFF);
            } else if (key == "animation") {
                need(2);
                // A frame count of -1 makes WriteSa write the number of frames that really follow.
                file.animations.push_back({words[1], uint16_t(Integer(words[2], 0, 65535)), -1, {}});
            } else if (key == "frame") {
                need(9);
                if (file.animations.empty()) throw Failure{"a frame before any animation"};
                SpriteGen::SaFrame frame;
                // The texture index and the rectangle are held to their number ranges only and not
                // compared with the texture lines, so a description can also produce a file whose
                // frames point outside its textures.
                frame.texture = uint16_t(Integer(words[1], 0, 65535));
                frame.x = uint16_t(Integer(words[2], 0, 65535));
                frame.y = uint16_t(Integer(words[3], 0, 65535));
                frame.width = uint16_t(Integer(words[4], 0, 4096));
                frame.height = uint16_t(Integer(words[5], 0, 4096));
                frame.left = Real(words[6]);
                frame.bottom = Real(words[7]);
                frame.right = Real(words[8]);
                frame.top = Real(words[9]);
                file.animations.back().frames.push_back(frame);
            } else if (key == "pixels") {
                SpriteGen::SaFrame& frame = lastFrame();
                SpriteGen::Image source;
                int x = 0, y = 0;
                if (words.size() >= 2 && words[1] == "image") {
                    need(4);
                    // A path that starts with a slash is taken as it is. words[2] has at least one
                    // character, because splitting at white space yields no empty words.
                    source = ReadImage(words[2][0] == '/' ? words[2] : folder + words[2]);
                    x = int(Integer(words[3], 0, 65535));
                    y = int(Integer(words[4], 0, 65535));
                    // The Cut functions read without bounds checks, so the rectangle is checked
                    // here. A frame 32 wide at x = 96 just fits an image 128 wide.
                    if (x + frame.width > source.width || y + frame.height > source.height)
                        throw Failure{"the frame does not fit in '" + words[2] + "'"};
                } else {
                    // The pattern is painted at the size of the frame, so x and y stay 0 and the
                    // cut takes the whole image.
                    source = SpriteGen::MakeImage(frame.width, frame.height, ParsePattern(words, 1));
                }
                // Assigned and not appended, so a second pixels line for the same frame replaces
                // the first.
                frame.pixels = file.paletted
                                   ? SpriteGen::CutPalettedPixels(source, x, y, frame.width, frame.height, file.palette)
                                   : SpriteGen::CutPixels(source, x, y, frame.width, frame.height);
            } else if (key == "tagpoint") {
                need(2);
                SpriteGen::SaFrame& frame = lastFrame();
                frame.tagPoints.push_back(Real(words[1]));
                frame.tagPoints.push_back(Real(words[2]));
            } else {
                throw Failure{"unknown key '" + key + "'"};
            }
        } catch (const Failure& failure) {
            // Puts the file and line in front of the message, as in walk.txt:7: followed by the
            // cause. A failure to read the description itself happens before the loop and carries
            // no line number.
            throw Failure{path + ":" + std::to_string(number) + ": " + failure.message};
        }
    }
    // Frames without a pixels line are transparent; missing tag points are at the hotspot.
    for (SpriteGen::SaAnimation& animation : file.animations)
        for (SpriteGen::SaFrame& frame : animation.frames) {
            // New bytes are zero, which means alpha 0 in both layouts. A frame of 2 x 2 needs 16
            // bytes, or 8 when paletted.
            frame.pixels.resize(size_t(frame.width) * frame.height * (file.paletted ? 2 : 4));
            // Done after the last line because tags may be declared anywhere in the description.
            // Tag points beyond the number of tags are dropped: with two tags, only the first four
            // values stay.
            frame.tagPoints.resize(file.tags.size() * 2);
        }
    return file;
}

// [SECTION] dump

int Dump(const std::string& path)
{
    KEngine::KStartupInfo startup;
    startup.objectPool = KEngine::GetObjectPool();
    KEngine::Render::SoftwareDevice device;
    if (!device.Init(&startup, nullptr)) throw Failure{"the render device cannot start"};
    // The device is set before the animation is requested, so that it is in place when the engine
    // needs it for textures.
    KEngine::SetRenderDevice(&device);

    // A refused file sets this instead of returning, so the clean-up at the end runs in either
    // case. The inner block ends the life of anim before the cache is cleared and the device shut
    // down.
    int result = 0;
    {
        KEngine::KUnknownPtr<KEngine::KSpriteAnim> anim = KEngine::GetSpriteAnim(path.c_str());
        if (!anim) {
            std::fprintf(stderr, "Error: the engine refuses '%s'\n", path.c_str());
            result = 1;
        } else {
            std::printf("tags %d\n", anim->TagNames().Count());
            for (const KEngine::KString& tag : anim->TagNames()) std::printf("tag %s\n", tag.CStr());
            std::printf("textures %d\n", anim->TextureCount());
            for (int i = 0; i < anim->TextureCount(); ++i)
                std::printf("texture %d %u %u\n", i, anim->Textures()[i]->Width(), anim->Textures()[i]->Height());
            for (const KEngine::SpriteAnimation& animation : anim->Animations()) {
                std::printf("animation %s %d %d\n", animation.name.CStr(), animation.frameCount, animation.frameRate);
                for (const KEngine::SpriteAnimFrame& frame : animation.frames) {
                    // Frames hold a pointer to their texture, so its index is found by comparing
                    // pointers. The search relies on the texture of each frame being among those
                    // of the animation.
                    int index = 0;
                    while (anim->Textures()[index].Get() != frame.texture.Get()) ++index;
                    // Undoes the engine's half-pixel form, where the position is the centre of the
                    // first pixel and the size is the distance to the centre of the last: x = 32.5
                    // and width = 31 print as 32 and 32.
                    const int x = int(frame.x - 0.5f), y = int(frame.y - 0.5f);
                    const int width = int(frame.width + 1.0f), height = int(frame.height + 1.0f);
                    std::printf("frame %d %d %d %d %d\n", index, x, y, width, height);
                    std::printf("extents %g %g %g %g\n", double(frame.left), double(frame.bottom),
                                double(frame.right), double(frame.top));
                    const auto* texels = static_cast<const uint8_t*>(frame.texture->Lock(0, 0));
                    // Texels are read as 4 bytes each, with rows following one another without
                    // padding.
                    const size_t pitch = size_t(frame.texture->Width()) * 4;
                    uLong crc = crc32(0, nullptr, 0);
                    // Only the rectangle of the frame goes into the sum, row by row, so neighbours
                    // in the same texture do not change it. If Lock gives no texels, the loop is
                    // skipped and the sum prints as 00000000.
                    for (int row = 0; row < height && texels; ++row)
                        crc = crc32(crc, texels + size_t(y + row) * pitch + size_t(x) * 4, uInt(width) * 4);
                    frame.texture->Unlock();
                    std::printf("pixels %08lx\n", crc);
                    for (const KEngine::Vec2& point : frame.tagPoints)
                        std::printf("tagpoint %g %g\n", double(point.x), double(point.y));
                }
            }
        }
    }
    KEngine::ClearSpriteAnimCache();
    // The engine's pointer is cleared first, so it does not go on pointing at a device that has
    // been shut down and is about to leave scope.
    KEngine::SetRenderDevice(nullptr);
    device.Shutdown();
    return result;
}

// With the word limited to these two, main can compare with top alone and take anything else as
// bottom.
bool IsOrigin(const std::string& word) { return word == "top" || word == "bottom"; }

}  // namespace

int main(int argc, char** argv)
{
    const Words args(argv + 1, argv + argc);
    try {
        // Six fixed words and at least one pattern word make seven; ParsePattern checks the rest
        // from index 6 on.
        if (args.size() >= 7 && args[0] == "tga" && IsOrigin(args[5])) {
            const int width = int(Integer(args[2], 1, 65535)), height = int(Integer(args[3], 1, 65535));
            const int bits = int(Integer(args[4], 24, 32));
            // The range above lets 25 to 31 through, but WriteTga stores pixels of 3 or 4 bytes
            // only.
            if (bits != 24 && bits != 32) return Usage();
            const SpriteGen::Image image = SpriteGen::MakeImage(width, height, ParsePattern(args, 6));
            // The image is finished before the output is opened, so a bad pattern leaves an
            // existing file untouched.
            WriteWhole(args[1], SpriteGen::WriteTga(image, bits, args[5] == "top"));
            return 0;
        }
        if (args.size() == 3 && args[0] == "sa") {
            // The description is read and turned into bytes before WriteWhole opens the output, so
            // an error in it leaves an old file in place.
            WriteWhole(args[2], SpriteGen::WriteSa(ParseDescription(args[1])));
            return 0;
        }
        if (args.size() == 2 && args[0] == "dump") return Dump(args[1]);
    } catch (const Failure& failure) {
        std::fprintf(stderr, "Error: %s\n", failure.message.c_str());
        // Exceptions of the standard library are caught below, such as std::bad_alloc for an image
        // too large for memory.
        return 1;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "Error: %s\n", error.what());
        return 1;
    }
    // Reached when the command is unknown or its word count or origin does not fit.
    return Usage();
}
