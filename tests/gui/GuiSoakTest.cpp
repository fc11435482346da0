// Random input over a tree whose handlers hide, detach, re-attach and delete widgets: under the
// sanitizers every frame must stay clean, and the hot and focused widgets in the tree or null.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/gui/KDesktop.h"
#include "tests/support/FakePlatform.h"
#include "tests/support/ScriptedInput.h"
#include "tests/support/TracingWidget.h"

using namespace KEngine;
using KTest::TracingWidget;

namespace {

constexpr int kSlots = 24;
constexpr int kFrames = 10000;

// One generator drives the input, the placing of widgets and the handlers' changes, so a seed
// stands for one whole run.
class Soak {
public:
    explicit Soak(uint32_t seed) : random(seed)
    {
        for (int slot = 0; slot < kSlots; ++slot) Create(slot);
    }

    void Run()
    {
        KTest::ScriptedInput input(desktop);
        for (int frame = 0; frame < kFrames; ++frame) {
            switch (Pick(6)) {
            case 0: input.Press(Pick(3)); break;
            case 1: input.Release(Pick(3)); break;
            case 2: input.KeyDown(Pick(2) ? 37 : 65, Pick(3)).KeyUp(37).KeyUp(65); break;
            case 3: input.Type(u"ab"); break;
            // Cases 4 and 5 both end here, so about a third of the frames move the pointer.
            default: input.Move(Pick(400), Pick(300)); break;
            }
            input.Frame();
            // Nothing reads the trace here; without this it would grow through all the frames.
            log.clear();
            // A failed assertion leaves Run at once, but the test still goes on to the next seed.
            ASSERT_TRUE(InTreeOrNull(Gui().hotWidget)) << "frame " << frame;
            ASSERT_TRUE(InTreeOrNull(Gui().focusedWidget)) << "frame " << frame;
            Create(Pick(kSlots));  // refills an emptied slot
        }
    }

private:
    int Pick(int count) { return std::uniform_int_distribution<int>(0, count - 1)(random); }
    bool InTreeOrNull(KWidget* widget) const { return !widget || desktop.Contains(widget); }

    void Create(int slot)
    {
        if (widgets[slot]) return;
        widgets[slot] = std::make_unique<TracingWidget>(log, "w" + std::to_string(slot));
        TracingWidget& widget = *widgets[slot];
        widget.Place(Pick(300), Pick(200), 20 + Pick(150), 20 + Pick(100));
        widget.SetParent(&desktop);
        // One call in eight changes the tree while the desktop is still routing input or updating.
        // The slot is drawn at random, so the target can be the very widget whose handler is
        // running.
        for (const char* call : {"OnMouseEnter", "OnMouseLeave", "OnMouse", "OnMouseDown", "OnKey", "OnChar", "Update"})
            widget.After(call, [this] {
                if (Pick(8) == 0) Mutate();
            });
    }

    void Mutate()
    {
        std::unique_ptr<TracingWidget>& target = widgets[Pick(kSlots)];
        if (!target) return;
        switch (Pick(5)) {
        case 0: target->SetVisible(!target->IsVisible()); break;
        case 1: target->SetEnabled(!target->IsEnabled()); break;
        case 2:
            if (target->Parent()) target->Detach(target->Parent());
            break;
        case 3: {
            KWidget* parent = widgets[Pick(kSlots)].get();
            if (!parent || Pick(3) == 0) parent = &desktop;
            // A parent inside the target's own subtree would close a loop in the tree, so that
            // draw is skipped.
            if (!target->Contains(parent)) target->SetParent(parent);
            break;
        }
        default: target.reset(); break;
        }
    }

    std::mt19937 random;
    std::vector<std::string> log;
    KDesktop desktop;
    // Declared last so that the widgets go first, while the desktop they hang in and the log they
    // write to still exist.
    std::unique_ptr<TracingWidget> widgets[kSlots];
};

TEST(GuiSoak, RandomInputOverAChangingTreeStaysInTheTree)
{
    KTest::ScopedFakePlatform platform;
    // The GUI state is global, so it is reset before the first run and again for whatever test
    // follows.
    Gui() = GuiGlobals{};
    for (uint32_t seed : {1u, 2u, 3u}) {
        Soak soak(seed);
        soak.Run();
    }
    Gui() = GuiGlobals{};
}

}  // namespace
