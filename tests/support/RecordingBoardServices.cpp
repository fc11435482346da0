/*
 * Stands in for the board's services and writes what the board asks for into one ordered trace of
 * text lines. Spawned effects hold a pointer back to the services and add their own lines to the
 * same trace, while the live set holds plain pointers to the effects that still exist. Time moves
 * only through Advance, which ages those effects.
 */
#include "tests/support/RecordingBoardServices.h"

#include <cstdio>

namespace KTest {

namespace {

std::string Point(float x, float y)
{
    char text[64];
    // %g drops trailing zeros, so 1.5 and 20 give "1.5 20"; expected lines must be written that
    // way.
    snprintf(text, sizeof text, "%g %g", double(x), double(y));
    return text;
}

}  // namespace

RecordingEffect::RecordingEffect(RecordingBoardServices* owner, std::string name, float lifetime)
    : name(std::move(name)), owner(owner), lifetime(lifetime)
{
    // Joining the live set lets Advance reach the effect; the destructor must leave it again, or
    // the set would hold a dangling pointer.
    owner->live.insert(this);
}

RecordingEffect::~RecordingEffect()
{
    if (owner) owner->live.erase(this);
}

// A lifetime of zero or less means the effect runs until Stop. With 0.5, it has ended once age
// reaches 0.5.
bool RecordingEffect::IsRunning() const { return !stopped && (lifetime <= 0.0f || age < lifetime); }

void RecordingEffect::MoveTo(float x, float y)
{
    if (owner) owner->trace.push_back("move " + name + " " + Point(x, y));
}

void RecordingEffect::SetOpacity(float opacity)
{
    char text[32];
    snprintf(text, sizeof text, "%g", double(opacity));
    if (owner) owner->trace.push_back("opacity " + name + " " + text);
}

void RecordingEffect::SetHomingTarget(float x, float y)
{
    if (owner) owner->trace.push_back("homing " + name + " " + Point(x, y));
}

void RecordingEffect::Stop()
{
    // A repeated Stop leaves no second line in the trace.
    if (stopped) return;
    stopped = true;
    if (owner) owner->trace.push_back("stop " + name);
}

void RecordingEffect::Draw(KEngine::KRenderer2D&)
{
    if (owner) owner->trace.push_back("draw " + name);
}

RecordingBoardServices::~RecordingBoardServices()
{
    // Effects may outlive the services. With owner cleared, their later calls and their destructor
    // no longer touch the destroyed trace and set.
    for (RecordingEffect* effect : live) effect->owner = nullptr;
}

void RecordingBoardServices::PlaySound(const char* name) { trace.push_back(std::string("sound ") + name); }

BoardEffectRef RecordingBoardServices::SpawnEffect(const char* name, float x, float y)
{
    // A refused name is still traced, but the caller gets an empty reference and no effect is
    // created.
    if (refused.count(name)) {
        trace.push_back(std::string("effect ") + name + " refused");
        return {};
    }
    trace.push_back(std::string("effect ") + name + " " + Point(x, y));
    const auto timed = lifetimes.find(name);
    return BoardEffectRef(new RecordingEffect(this, name, timed == lifetimes.end() ? defaultLifetime : timed->second));
}

void RecordingBoardServices::AcquireGraphics()
{
    // The count before the increment decides the word: the first reference traces "graphics load",
    // further ones "graphics acquire". Release mirrors this by testing the count after the
    // decrement.
    trace.push_back(graphicsReferences++ == 0 ? "graphics load" : "graphics acquire");
}

void RecordingBoardServices::ReleaseGraphics()
{
    trace.push_back(--graphicsReferences == 0 ? "graphics free" : "graphics release");
}

float RecordingBoardServices::AnimationSpeed(int) { return animationSpeed; }

void RecordingBoardServices::StateChanged(int state)
{
    if (traceStates) trace.push_back("state " + std::to_string(state));
}

void RecordingBoardServices::MeasureFlyText(const KEngine::KUString& text, float& width, float& height)
{
    trace.push_back("flytext " + std::string(text.ToNarrow().CStr()));
    // The size depends on the character count alone, so layout results do not vary with a real
    // font.
    width = kFlyTextUnit * float(text.Length());
    height = kFlyTextHeight;
}

void RecordingBoardServices::OfferTutorialTip(int tip)
{
    trace.push_back("tip " + std::to_string(tip) + " offered");
    // The low five bits of the tip pick the flag, so tips 1 and 33 share one.
    const int32_t bit = int32_t(1u << (tip & 31));
    // Each offer is traced, but "shown" follows only while the flag is clear. A test can preset
    // tutorialFlags to suppress a tip.
    if (tutorialFlags & bit) return;
    tutorialFlags |= bit;
    trace.push_back("tip " + std::to_string(tip) + " shown");
}

void RecordingBoardServices::Advance(float dt)
{
    // Expired effects stay in the live set; they merely stop reporting that they run.
    for (RecordingEffect* effect : live) effect->age += dt;
}

std::vector<std::string> RecordingBoardServices::Lines(const std::string& prefix) const
{
    std::vector<std::string> lines;
    for (const std::string& line : trace)
        if (line.compare(0, prefix.size(), prefix) == 0) lines.push_back(line);
    return lines;
}

KEngine::KUnknownPtr<KEngine::KRenderMaterial> RecordingBoardServices::Material(const char* name)
{
    // A null name is looked up as the empty string, since building a std::string from null is
    // undefined.
    auto found = materials.find(name ? name : "");
    return found == materials.end() ? KEngine::KUnknownPtr<KEngine::KRenderMaterial>() : found->second;
}

const FieldImages& RecordingBoardServices::Images() { return images ? *images : BoardServices::Images(); }

const KEngine::FontRecord* RecordingBoardServices::Font(const char* slot)
{
    auto found = fonts.find(slot ? slot : "");
    // Points into the fonts map, so the record must stay there while the board uses it.
    return found == fonts.end() ? nullptr : &found->second;
}

}  // namespace KTest
