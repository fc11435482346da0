// KInput: the engine's one input object. One state per input code, the mouse position, and the
// key and character listeners with their rings of 64. Action bindings sit on top of the states.
#pragma once

#include <cstdint>

#include "engine/foundation/IntrusiveList.h"
#include "engine/foundation/KArray.h"
#include "engine/foundation/KList.h"
#include "engine/platform/Joystick.h"

namespace KEngine {

// Input codes.
constexpr int kInputCodeCount = 341;
constexpr int kMouseLeft = 256, kMouseRight = 257, kMouseMiddle = 258;
constexpr int kWheelUp = 259, kWheelDown = 260;
constexpr int kFirstJoystickBase = 261;    // stick L R U D, hat U R D L, buttons 1-32 at 269
constexpr int kFurtherJoystickBase = 301;  // every joystick after the first shares these
constexpr int kJoystickButtonOffset = 8;

constexpr int kListenerRingSize = 64;

struct KeyEvent {
    int32_t key;
    int32_t state;  // 0 released, 1 pressed, 2 repeated
};

// A ring written by KInput and read by its owner. A full ring drops the newest entry: unread
// events are never overwritten.
template <typename Entry>
struct ListenerRing {
    Entry entries[kListenerRingSize] = {};
    uint32_t written = 0;
    uint32_t read = 0;

    bool Push(Entry entry)
    {
        if (written - read >= kListenerRingSize) return false;
        entries[written++ % kListenerRingSize] = entry;
        return true;
    }
    bool Pop(Entry& entry)
    {
        if (read == written) return false;
        entry = entries[read++ % kListenerRingSize];
        return true;
    }
};

struct KInputListener {
    IntrusiveLink<KInputListener> link;
    ListenerRing<KeyEvent> ring;
};

struct KCharListener {
    IntrusiveLink<KCharListener> link;
    ListenerRing<char16_t> ring;
    char16_t lowest = 32;
    char16_t highest = 0xFFFF;
};

using KeyListenerList = IntrusiveList<KInputListener, &KInputListener::link>;
using CharListenerList = IntrusiveList<KCharListener, &KCharListener::link>;

class KInput {
public:
    static KInput& Get();

    // Joystick set-up over the given system (the SDL one when null); all states become 0.
    void Init(JoystickSystem* joysticks = nullptr);
    void PollJoysticks();

    void KeyDown(int code);
    void KeyUp(int code);
    void PushEvent(int code, int state);
    void PushChar(char16_t unit);
    void SetMousePosition(int x, int y) { mouseX = x; mouseY = y; }
    void ClearStates();

    void AddListener(KInputListener* listener) { keyListeners.PushFront(listener); }
    void AddListener(KCharListener* listener) { charListeners.PushFront(listener); }
    void RemoveListener(KInputListener* listener) { KeyListenerList::Unlink(listener); }
    void RemoveListener(KCharListener* listener) { CharListenerList::Unlink(listener); }

    int State(int code) const { return code >= 0 && code < kInputCodeCount ? states[code] : 0; }
    int MouseX() const { return mouseX; }
    int MouseY() const { return mouseY; }
    int JoystickCount() const { return joystickCount; }

private:
    struct JoystickRecord {
        uint8_t unplugged = 0;
        int32_t id = -1;
        KString name;
        int buttonCount = 0;
        bool hasHat = false;
        int32_t xMin = 0, xMax = 0, yMin = 0, yMax = 0;
        uint32_t previousButtons = 0;
        uint32_t previousStick = 0;
        uint32_t previousHat = 0;
    };

    // Press or release of one code from a bit that changed.
    void FeedChange(int code, bool pressed);

    JoystickSystem* joystickSystem = nullptr;
    int joystickCount = 0;
    KArray<JoystickRecord> joysticks;
    int32_t states[kInputCodeCount] = {};
    int32_t mouseX = 0, mouseY = 0;
    CharListenerList charListeners;
    KeyListenerList keyListeners;
};

// Action bindings: named actions triggered by input codes (the developer keys).
bool BindAction(int actionId, int code);
void PollActionBindings();
bool IsActionTriggered(int actionId);
void FreeActionBindings();

}  // namespace KEngine
