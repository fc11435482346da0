// One frame of board drawing: Render and RenderEffects of a 10 x 10 board in the middle of a
// cascade (pieces falling, 20 effects, 6 fly texts), its own cost into a renderer that discards its
// calls, and the whole frame through the software device. The effects stand in for particle
// systems with one quad each, so the figure is the board's and not the particles'.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "engine/foundation/KAllocator.h"
#include "engine/foundation/KCallback.h"
#include "engine/foundation/KMemoryStream.h"
#include "engine/foundation/Random.h"
#include "engine/platform/KMaterialDesc.h"
#include "engine/platform/KStartupInfo.h"
#include "engine/platform/Window.h"
#include "engine/resources/KFont.h"
#include "game/board/GameField.h"
#include "render/SoftwareDevice.h"
#include "tools/fontbake/FontBaker.h"
#include "tools/kmap/MapWriter.h"

namespace {

using namespace KEngine;

// Measures the drawing of one frozen moment of a board. Scene starts the device, bakes the font,
// makes the pictures, loads a map and plays it into a cascade, then tops up the effects and fly
// texts to fixed numbers. One benchmark draws that moment into DiscardingRenderer, the other hands
// it to the device through FrameOverlay. No Update runs in the timed loops, so the board is not
// advanced between frames. The device has to be installed before the font and pictures are made
// and shut down after they are gone.
constexpr const char* kFace = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
// A power of two, so a frame is exactly 0.015625 s; the 2,000 frame limits in StartCascade come to
// 31.25 s of play.
constexpr float kFrameTime = 1.0f / 64.0f;
constexpr int kSide = 10;
constexpr size_t kEffects = 20;
constexpr size_t kFlyTexts = 6;

// Takes the drawing calls and does nothing but count, so the time left is what the board spends on
// preparing them. It reports a fixed size of 800 x 600.
class DiscardingRenderer final : public KRenderer2D {
public:
    uint32_t GetWidth() override { return 800; }
    uint32_t GetHeight() override { return 600; }
    void SetWidth(int) override {}
    void SetHeight(int) override {}
    void SetClipRect(const KClipRect*) override {}
    void FillRect(float, float, float, float, KColour) override { ++calls; }
    // Adds the quads in the batch, not one per call: a batch of 12 counts as 12. Rotated and tiled
    // quads below add nothing.
    void DrawQuads(KRenderMaterial*, KColour, int count, const KQuad*) override { calls += count; }
    void DrawRotatedQuads(KRenderMaterial*, KColour, int, const KRotatedQuad*) override {}
    void DrawTiledQuad(KRenderMaterial*, KColour, const KQuad&, float, float, bool, bool) override {}

    int64_t calls = 0;
};

// An effect that costs one sprite draw at its last position and opacity. It always reports itself
// as running and ignores Stop, so its state does not depend on time.
class QuadEffect final : public BoardEffect {
public:
    explicit QuadEffect(const SpriteImage& image) : image(image) {}
    bool IsRunning() const override { return true; }
    void MoveTo(float toX, float toY) override
    {
        x = toX;
        y = toY;
    }
    void SetOpacity(float value) override { opacity = value; }
    void SetHomingTarget(float, float) override {}
    float EmitterLifetime() const override { return 0; }
    void Stop() override {}
    void Draw(KRenderer2D& renderer) override { SpriteImage::Draw(image, renderer, {1, 1, 1, opacity}, x, y); }

private:
    // Borrowed from DrawingServices::effectImage, so the services have to outlive every effect the
    // field holds.
    const SpriteImage& image;
    float x = 0, y = 0, opacity = 1;
};

// Pictures of every kind the game draws with: one texture of 64 x 64 texels per piece kind, tiles
// and icons, all alpha-blended.
class DrawingServices final : public BoardServices {
public:
    // Makes all the pictures at once, so the device has to be initialised before this runs.
    explicit DrawingServices(KRenderDevice& device) : device(device)
    {
        for (int kind = 0; kind < kJewelKinds; ++kind) {
            SpriteImage frame;
            // The top byte, 0xC0, is the alpha, so pieces are partly transparent and really blend.
            // The kind sets the grey: kind 3 gives 0xC0333333.
            SpriteImage::SetTexture(frame, Picture(48, 48, 0xC0000000u | uint32_t(kind * 0x111111)), nullptr, nullptr);
            images.pieces[kind].Append(frame);
            images.frozen[kind] = frame;
            images.halfFrozen[kind] = frame;
        }
        images.tileMaterial = Picture(512, 64, 0xFF303848);
        const SpriteOffset corner{0, 0};
        for (int tile = 0; tile < kTileImages; ++tile) {
            // Tiles are 50 texels wide at a step of 51, which leaves one texel between neighbours:
            // tile 3 covers 153 to 202. The strip of 512 has room for ten, the last ending before
            // 509.
            const SpriteRect rect{51 * tile, 0, 50, 50};
            SpriteImage::SetTexture(images.tiles[tile], images.tileMaterial, &rect, &corner);
        }
        const KUnknownPtr<KRenderMaterial> icons = Picture(64, 16, 0xFFF0D040);
        for (int i = 0; i < kAttributeIcons; ++i) {
            const SpriteRect rect{16 * i, 0, 16, 16};
            SpriteImage::SetTexture(images.icons[i], icons, &rect, nullptr);
        }
        border = Picture(256, 128, 0xFFC09040);
        SpriteImage::SetTexture(effectImage, Picture(64, 64, 0x80FFD080), nullptr, nullptr);
    }

    void PlaySound(const char*) override {}
    // The name is ignored: every effect gets the same picture, placed at the given point.
    BoardEffectRef SpawnEffect(const char*, float x, float y) override
    {
        BoardEffectRef effect(new QuadEffect(effectImage));
        effect.Live()->MoveTo(x, y);
        return effect;
    }
    void AcquireGraphics() override {}
    void ReleaseGraphics() override {}
    float AnimationSpeed(int) override { return 1.0f; }
    void StateChanged(int) override {}
    // The width comes from the font, but the height is that of one line whatever the text holds.
    void MeasureFlyText(const KUString& text, float& width, float& height) override
    {
        flyText.font->MeasureText(flyText.style, text.Text(), width, -1);
        height = float(flyText.font->LineHeight());
    }
    KUnknownPtr<KRenderMaterial> Material(const char* name) override
    {
        // Any name but the border's gives an empty pointer.
        return std::strcmp(name, "mtl_map_border") == 0 ? border : KUnknownPtr<KRenderMaterial>();
    }
    const FieldImages& Images() override { return images; }
    const FontRecord* Font(const char* slot) override { return std::strcmp(slot, "FlyText") == 0 ? &flyText : nullptr; }

    // Filled in by Scene once the services exist and before the field is made. It points to the
    // font without owning it.
    FontRecord flyText;

private:
    // Makes a texture of one colour and an alpha-blended material on it. If the texture is missing
    // or does not lock, the fill is skipped and the material is still made.
    KUnknownPtr<KRenderMaterial> Picture(int width, int height, uint32_t texel)
    {
        KUnknownPtr<KRenderTexture> texture;
        device.CreateTexture(width, height, kTextureFormatBgra8, kTextureUsageFrames, 0, texture);
        if (auto* texels = static_cast<uint32_t*>(texture.Live() ? texture.Live()->Lock(0, 0) : nullptr)) {
            // Writes the locked memory as one run of width * height texels, so the rows must
            // follow each other without padding.
            for (int i = 0; i < width * height; ++i) texels[i] = texel;
            texture.Live()->Unlock();
        }
        KMaterialDesc desc;
        desc.ResizeStages(1);
        desc.stages[0].texture = texture;
        desc.stages[0].blendMode = kBlendAlpha;
        KUnknownPtr<KRenderMaterial> material;
        device.CreateMaterial(kMaterialKindStandard, desc, material);
        return material;
    }

    KRenderDevice& device;
    FieldImages images;
    KUnknownPtr<KRenderMaterial> border;
    SpriteImage effectImage;
};

struct Scene {
    // The order matters: the font's texture and the services' pictures need the device, the fly
    // text record needs the font, and the field needs the services. A failed bake, load or cascade
    // ends the process, since there would be nothing to time.
    Scene()
    {
        startup.objectPool = GetObjectPool();
        device.Init(&startup, nullptr);
        SetRenderDevice(&device);
        FontBake::BakeOptions options;
        options.facePath = kFace;
        options.characters = FontBake::DefaultCharacters();
        FontBake::BakedFont baked;
        std::string error;
        if (!FontBake::Bake(options, baked, error)) {
            std::fprintf(stderr, "Error: %s\n", error.c_str());
            std::exit(1);
        }
        font.reset(KFont::FromBytes("DejaVuSans16", reinterpret_cast<const uint8_t*>(baked.tga.data()),
                                    baked.tga.size(), reinterpret_cast<const uint8_t*>(baked.map.data()),
                                    baked.map.size()));
        if (!font) std::exit(1);
        services = std::make_unique<DrawingServices>(device);
        services->flyText = FontRecord{font.get(), TextStyle{}};
        field = std::make_unique<GameField>(*services);
        if (!Load() || !StartCascade()) {
            std::fprintf(stderr, "Error: no cascade to draw\n");
            std::exit(1);
        }
    }
    // Takes things down in the reverse order. The field goes first because it uses the services
    // and holds effects that refer to their picture; the device goes last because the font and
    // pictures were made on it.
    ~Scene()
    {
        field.reset();
        services.reset();
        font.reset();
        SetRenderDevice(nullptr);
        device.Shutdown();
    }

    // A 10 x 10 map of random jewels of six kinds with big jewels, coins and mana.
    bool Load()
    {
        KTools::MapSource map;
        map.width = kSide;
        map.height = kSide;
        map.kinds = 0x3F;
        map.minutes = 5.0f;
        map.bigPercent = 30;
        map.coin = 50;
        map.mana = 50;
        uint8_t randomJewel = 0;
        KTools::ParseCellToken(".1", randomJewel);
        map.cells.assign(size_t(kSide) * kSide, randomJewel);
        std::string bytes = KTools::WriteMap(map);
        KMemoryStream stream(bytes.data(), int(bytes.size()));
        // A fixed seed before the load gives every Scene the same random draws, so both benchmarks
        // and all repetitions start alike.
        SRand(7);
        GameField::ResetSharedDragState();
        return field->Load(stream, LevelRules{});
    }
    // A colour rune clears one kind; the frame stops while pieces fall in.
    bool StartCascade()
    {
        for (int i = 0; i < 2000 && field->state != kBoardNormal; ++i) field->Update(kFrameTime);
        // The rune is aimed 125 to the right of and below the field's corner. If the field refuses
        // it there is no cascade, and Scene gives up.
        if (!field->UseRune(kRuneColour, field->left + 125, field->top + 125)) return false;
        for (int i = 0; i < 2000; ++i) {
            field->Update(kFrameTime);
            field->events.clear();
            int falling = 0;
            for (const FieldCell& cell : field->cells) falling += cell.animation == kCellFalling;
            // Stops at the first drop frame with at least 20 cells falling, a fifth of the board.
            // If none comes within the limit, the last line still requires the drop state.
            if (field->state == kBoardDrop && falling >= kSide * 2) break;
        }
        // Tops up to 20 effects set 20 apart in a row; the resize after it only cuts a surplus, so
        // no empty reference is added.
        while (field->effects.size() < kEffects)
            field->effects.push_back(services->SpawnEffect("", float(field->left + 20 * field->effects.size()), 300));
        field->effects.resize(kEffects);
        // Starts at the number the cascade already made: with two present, it adds those for 2 to
        // 5. The resize then drops any beyond six.
        for (size_t i = field->flyTexts.size(); i < kFlyTexts; ++i)
            field->AddFlyText(u"Combo 5x", float(field->left + 60 * i), float(field->top + 40 * i), 1.0f + 0.1f * i);
        field->flyTexts.resize(kFlyTexts);
        // Half of them grown in, half at full size.
        for (size_t i = 0; i < kFlyTexts; ++i) field->flyTexts[i].time = 0.2f * float(i);
        return field->state == kBoardDrop;
    }

    // The device is given a pointer to this, so it is declared first and outlives the device.
    KStartupInfo startup;
    Render::SoftwareDevice device;
    std::unique_ptr<KFont> font;
    std::unique_ptr<DrawingServices> services;
    std::unique_ptr<GameField> field;
};

void BM_BoardDrawOwnCost(benchmark::State& state)
{
    Scene scene;
    DiscardingRenderer renderer;
    for (auto _ : state) {
        scene.field->Render(renderer);
        scene.field->RenderEffects(renderer);
    }
    // Fills and plain quads per frame, not calls to the renderer.
    state.counters["calls"] = double(renderer.calls) / double(state.iterations());
}
BENCHMARK(BM_BoardDrawOwnCost)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

// Lets the device draw the board within its own frame.
class FrameOverlay final : public KCallback {
public:
    explicit FrameOverlay(GameField& field) : field(field) {}
    void Invoke(void* argument) override
    {
        // The pointer arrives untyped, so the caller has to pass exactly a KRenderer2D pointer;
        // the cast cannot check it.
        KRenderer2D& renderer = *static_cast<KRenderer2D*>(argument);
        field.Render(renderer);
        field.RenderEffects(renderer);
    }

private:
    GameField& field;
};

// The overlay is the only content handed to RenderFrame, so the figure is the board plus the
// device's own work for a frame.
void BM_BoardDrawSoftwareFrame(benchmark::State& state)
{
    Scene scene;
    FrameOverlay overlay(*scene.field);
    for (auto _ : state)
        scene.device.RenderFrame(nullptr, nullptr, nullptr, KUnknownPtr<KRenderViewport>(), &overlay);
}
BENCHMARK(BM_BoardDrawSoftwareFrame)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
