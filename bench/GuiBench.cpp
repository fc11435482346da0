// One desktop frame (routing, update, drawing into a renderer that discards its calls) over 150
// widgets: a screen of buttons, labels and edit boxes under two dialogs.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "bench/BakedBenchFont.h"
#include "engine/foundation/KAllocator.h"
#include "engine/gui/KButton.h"
#include "engine/gui/KDesktop.h"
#include "engine/gui/KEditBox.h"
#include "engine/gui/KLabel.h"
#include "engine/platform/KInput.h"
#include "engine/platform/KStartupInfo.h"
#include "engine/platform/Window.h"
#include "engine/resources/KFont.h"
#include "render/SoftwareDevice.h"

namespace {

using namespace KEngine;

// Screen builds the whole widget tree once, and the timed loop then moves the mouse, updates the
// desktop and renders it into DiscardingRenderer, so setup stays outside the measurement. The
// desktop is the root, the three panels hang from it and the other widgets hang from the panels.
// The render device and the font are set up before any widget, and teardown runs the other way
// round.
constexpr int kWidgetsPerPanel = 49;  // three panels of 49 widgets plus the panels: 150

class DiscardingRenderer final : public KRenderer2D {
public:
    // The reported size equals the first panel's 800 x 600, so that panel covers the whole target.
    uint32_t GetWidth() override { return 800; }
    uint32_t GetHeight() override { return 600; }
    void SetWidth(int) override {}
    void SetHeight(int) override {}
    void SetClipRect(const KClipRect*) override {}
    void FillRect(float, float, float, float, KColour) override {}
    void DrawQuads(KRenderMaterial*, KColour, int, const KQuad*) override {}
    void DrawRotatedQuads(KRenderMaterial*, KColour, int, const KRotatedQuad*) override {}
    void DrawTiledQuad(KRenderMaterial*, KColour, const KQuad&, float, float, bool, bool) override {}
};

struct Screen {
    Screen()
    {
        startup.objectPool = GetObjectPool();
        device.Init(&startup, nullptr);
        SetRenderDevice(&device);
        font = KBench::BakeBenchFont();
        desktop.SetFont(font.get());
        // Each row is x, y, width, height. The two dialogs overlap each other from 300 to 500
        // across and from 200 to 400 down.
        const int panelPlaces[3][4] = {{0, 0, 800, 600}, {100, 100, 400, 300}, {300, 200, 400, 300}};
        for (int p = 0; p < 3; ++p) {
            panels[p].SetPosition(panelPlaces[p][0], panelPlaces[p][1]);
            panels[p].SetSize(panelPlaces[p][2], panelPlaces[p][3]);
            panels[p].SetParent(&desktop);
            for (int i = 0; i < kWidgetsPerPanel; ++i) {
                // The KLabel pointer can hold all three kinds, since KButton and KEditBox convert
                // to it.
                std::unique_ptr<KLabel> widget;
                switch (i % 3) {
                case 0: widget = std::make_unique<KButton>(); break;
                case 1: widget = std::make_unique<KLabel>(); break;
                default: widget = std::make_unique<KEditBox>(); break;
                }
                // Seven columns and seven rows: the last widget, i = 48, sits at 330, 240 and ends
                // at 380, 270, inside even a 400 x 300 dialog.
                widget->SetPosition((i % 7) * 55, (i / 7) * 40);
                widget->SetSize(50, 30);
                widget->SetParent(&panels[p]);
                widget->SetText(u"Widget text");
                widgets.push_back(std::move(widget));
            }
        }
        desktop.Activate();
    }
    ~Screen()
    {
        // The body runs before the members are destroyed, so the widgets go while their parent
        // panels still exist, and the font goes before the device is shut down.
        desktop.Deactivate();
        widgets.clear();
        font.reset();
        SetRenderDevice(nullptr);
        device.Shutdown();
    }

    KStartupInfo startup;
    Render::SoftwareDevice device;
    std::unique_ptr<KFont> font;
    KDesktop desktop;
    KWidget panels[3];
    std::vector<std::unique_ptr<KLabel>> widgets;
};

void BM_DesktopFrame(benchmark::State& state)
{
    Screen screen;
    DiscardingRenderer renderer;
    int frame = 0;
    for (auto _ : state) {
        // The pointer sweeps the screen instead of resting on one widget; its path repeats after
        // 800 frames.
        KInput::Get().SetMousePosition((frame * 7) % 800, (frame * 3) % 600);
        ++frame;
        screen.desktop.Update(0.016f);
        screen.desktop.Render(renderer);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DesktopFrame)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
