/*
 * Turns key, character and joystick input into one state per code and into events for the
 * listeners. PollJoysticks compares each reading with the previous one and sends the differences
 * through KeyDown and KeyUp, so joystick codes behave like keys. Action bindings read only the
 * states and are evaluated when PollActionBindings runs.
 */
#include "engine/platform/KInput.h"

#include "engine/foundation/Log.h"
#include "engine/foundation/Status.h"

namespace KEngine {

KInput& KInput::Get()
{
    static KInput input;
    return input;
}

// [SECTION] Keys, buttons and characters

void KInput::KeyDown(int code)
{
    if (code < 0 || code >= kInputCodeCount) return;
    // The state counts key-downs since the last release: three calls in a row leave 3 and push the
    // event states 1, 2, 2.
    ++states[code];
    PushEvent(code, states[code] == 1 ? 1 : 2);
}

void KInput::KeyUp(int code)
{
    if (code < 0 || code >= kInputCodeCount) return;
    states[code] = 0;
    PushEvent(code, 0);
}

void KInput::PushEvent(int code, int state)
{
    // Each listener has its own ring, so a full one loses the event for that listener alone.
    for (KInputListener* l = keyListeners.Head(); l; l = KeyListenerList::Next(l)) l->ring.Push({code, state});
}

void KInput::PushChar(char16_t unit)
{
    // Both ends are inclusive; the default lowest of 32 keeps control characters such as backspace
    // (8) out.
    for (KCharListener* l = charListeners.Head(); l; l = CharListenerList::Next(l))
        if (unit >= l->lowest && unit <= l->highest) l->ring.Push(unit);
}

void KInput::ClearStates()
{
    // Pushes no release events, so listeners are not told that held keys were reset.
    for (int32_t& state : states) state = 0;
}

// [SECTION] Joysticks

void KInput::Init(JoystickSystem* system)
{
    joystickSystem = system ? system : &SdlJoysticks();
    joysticks.Resize(0);
    joystickCount = joystickSystem->SlotCount();
    if (joystickCount <= 0) {
        joystickCount = 0;
        Log("KInput::Init(): Joystick not found.\n");
    } else {
        joysticks.Resize(joystickCount);
        for (int j = 0; j < joystickCount; ++j) {
            JoystickRecord& record = joysticks[j];
            record.id = j;
            JoystickPosition position;
            if (joystickSystem->GetPosition(j, position) == JoystickQuery::Unplugged) {
                record.unplugged = 1;
                Log("KInput::Init(): Joystick %i unplugged.\n", j);
                break;
            }
            JoystickCaps caps;
            if (!joystickSystem->GetCaps(j, caps)) {
                record.unplugged = 1;
                break;
            }
            record.name = caps.name;
            record.buttonCount = caps.buttonCount;
            record.hasHat = caps.hasHat;
            record.xMin = caps.xMin;
            record.xMax = caps.xMax;
            record.yMin = caps.yMin;
            record.yMax = caps.yMax;
        }
    }
    ClearStates();
}

void KInput::FeedChange(int code, bool pressed)
{
    if (pressed) KeyDown(code);
    else KeyUp(code);
}

namespace {

enum : uint32_t { kLeft = 1, kRight = 2, kUp = 4, kDown = 8 };

uint32_t HatBits(uint32_t hat)
{
    // Only the eight exact directions count; the centred value 0xFFFF falls to the default and
    // releases all hat codes.
    switch (hat) {
    case 0: return kUp;
    case 4500: return kUp | kRight;
    case 9000: return kRight;
    case 13500: return kRight | kDown;
    case 18000: return kDown;
    case 22500: return kDown | kLeft;
    case 27000: return kLeft;
    case 31500: return kLeft | kUp;
    default: return 0;
    }
}

// Stick bits from one axis: below the centre by more than an eighth of the range is `low`.
uint32_t AxisBits(int32_t value, int32_t minimum, int32_t maximum, uint32_t low, uint32_t high)
{
    // 64-bit arithmetic keeps the difference of two extreme 32-bit limits from overflowing. For
    // 0..65535 the centre is 32767 and the dead zone 8191 each way: 24575 is low, 24576 to 40958
    // is neutral, 40959 is high.
    int64_t range = int64_t(maximum) - minimum;
    int64_t offset = int64_t(value) - range / 2;
    if (offset < -range / 8) return low;
    if (offset > range / 8) return high;
    return 0;
}

}  // namespace

void KInput::PollJoysticks()
{
    if (!joystickSystem) return;
    for (int r = 0; r < joysticks.Count(); ++r) {
        JoystickRecord& record = joysticks[r];
        // A record that Init did not reach still has id -1 and is skipped.
        if (record.unplugged || record.id < 0) continue;
        JoystickPosition position;
        // A failed reading leaves the previous bits alone, so held inputs stay held until a
        // reading succeeds.
        if (joystickSystem->GetPosition(record.id, position) != JoystickQuery::Ok) continue;
        int base = r == 0 ? kFirstJoystickBase : kFurtherJoystickBase;

        // The button mask has 32 bits, and a shift by 32 would be undefined. The cap also bounds
        // the codes: the last button of a further joystick is 301 + 8 + 31 = 340, the highest
        // input code.
        int buttons = record.buttonCount < 32 ? record.buttonCount : 32;
        for (int b = 0; b < buttons; ++b) {
            uint32_t bit = 1u << b;
            if ((position.buttons ^ record.previousButtons) & bit)
                FeedChange(base + kJoystickButtonOffset + b, position.buttons & bit);
        }

        uint32_t stick = AxisBits(position.x, record.xMin, record.xMax, kLeft, kRight) |
                         AxisBits(position.y, record.yMin, record.yMax, kUp, kDown);
        const uint32_t stickOrder[4] = {kLeft, kRight, kUp, kDown};
        for (int d = 0; d < 4; ++d)
            if ((stick ^ record.previousStick) & stickOrder[d]) FeedChange(base + d, stick & stickOrder[d]);

        uint32_t hat = record.hasHat ? HatBits(position.hat) : 0;
        // The order sets the codes: on the first joystick up, right, down and left are 265 to 268,
        // so a hat at 4500 presses 265 and 266.
        const uint32_t hatOrder[4] = {kUp, kRight, kDown, kLeft};
        for (int d = 0; d < 4; ++d)
            if ((hat ^ record.previousHat) & hatOrder[d]) FeedChange(base + 4 + d, hat & hatOrder[d]);

        // Stored after all comparisons, since these bits are what the next poll detects changes
        // against.
        record.previousButtons = position.buttons;
        record.previousStick = stick;
        record.previousHat = hat;
    }
}

// [SECTION] Action bindings

namespace {

struct Action {
    int id;
    bool triggered;
};

struct Binding {
    Action* action;
    int mode;
    int code;
    int previousState;
};

// Actions live in their list's nodes (stable addresses), so the lists' own destruction at exit
// frees everything.
KList<Action> g_actions;
KList<Binding> g_bindings;

Action* FindAction(int id)
{
    for (Action& action : g_actions)
        if (action.id == id) return &action;
    return nullptr;
}

}  // namespace

bool BindAction(int actionId, int code)
{
    Action* action = FindAction(actionId);
    // Several codes may share one action; it is created with the first binding and reused
    // afterwards.
    if (!action) action = &g_actions.PushFront(Action{actionId, false})->value;
    // The previous state starts at 0, so a code already held when it is bound triggers at the next
    // poll.
    g_bindings.PushBack(Binding{action, 0, code, 0});
    SetStatus(kStatusSuccess);
    return true;
}

void PollActionBindings()
{
    // Cleared in a pass of its own: with two codes on one action, clearing inside the second loop
    // would let the later binding erase the earlier one's trigger.
    for (Binding& binding : g_bindings) binding.action->triggered = false;
    for (Binding& binding : g_bindings) {
        int state = KInput::Get().State(binding.code);
        // A rise in the count triggers, so key repeats do too: going from 0 to 1 triggers, staying
        // at 1 does not, 2 triggers again.
        if (state > binding.previousState) binding.action->triggered = true;
        binding.previousState = state;
    }
}

bool IsActionTriggered(int actionId)
{
    Action* action = FindAction(actionId);
    return action && action->triggered;
}

void FreeActionBindings()
{
    // Bindings hold raw pointers to the actions' nodes, so the two lists must be emptied together.
    g_bindings.Clear();
    g_actions.Clear();
}

}  // namespace KEngine
