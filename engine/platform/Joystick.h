// The joystick system behind KInput: slots, capabilities and positions in the shape the input
// code expects (axes 0..65535, the hat as hundredths of degrees). The SDL backend is
// sdl/SdlJoystick; tests script a fake.
#pragma once

#include <cstdint>

#include "engine/foundation/KString.h"

namespace KEngine {

constexpr uint32_t kHatCentred = 0xFFFF;

struct JoystickCaps {
    KString name;
    int buttonCount = 0;
    bool hasHat = false;
    int32_t xMin = 0, xMax = 65535, yMin = 0, yMax = 65535;
};

struct JoystickPosition {
    int32_t x = 32767, y = 32767;
    uint32_t buttons = 0;           // bit n: button n + 1 held
    uint32_t hat = kHatCentred;     // hundredths of degrees clockwise from up
};

enum class JoystickQuery { Ok, Unplugged, Failed };

class JoystickSystem {
public:
    virtual ~JoystickSystem() = default;
    virtual int SlotCount() = 0;
    virtual JoystickQuery GetPosition(int id, JoystickPosition& position) = 0;
    virtual bool GetCaps(int id, JoystickCaps& caps) = 0;
};

// The SDL joysticks (initialises SDL's joystick subsystem on first use).
JoystickSystem& SdlJoysticks();

}  // namespace KEngine
