// SDL backend of the joystick system: SDL's joystick API in the shape KInput expects.
#include <SDL.h>

#include "engine/platform/Joystick.h"

namespace KEngine {

namespace {

// Sticks are opened on first use, kept in a table indexed by slot and closed only when this object
// is destroyed.
class SdlJoystickSystem final : public JoystickSystem {
public:
    ~SdlJoystickSystem() override
    {
        for (SDL_Joystick* stick : opened)
            if (stick) SDL_JoystickClose(stick);
    }

    int SlotCount() override
    {
        // The first count starts the joystick subsystem; a failed start reads as no slots and is
        // tried again on the next call.
        if (!SDL_WasInit(SDL_INIT_JOYSTICK) && SDL_InitSubSystem(SDL_INIT_JOYSTICK) != 0) return 0;
        int count = SDL_NumJoysticks();
        // SDL reports an error as a negative count, which becomes zero slots.
        return count > 0 ? count : 0;
    }

    JoystickQuery GetPosition(int id, JoystickPosition& position) override
    {
        SDL_Joystick* stick = Open(id);
        if (!stick) return JoystickQuery::Unplugged;
        // A handle stays in the table after its stick is pulled out, so holding one does not prove
        // that the stick is there.
        if (!SDL_JoystickGetAttached(stick)) return JoystickQuery::Unplugged;
        SDL_JoystickUpdate();
        // Shifts SDL's signed axis to the unsigned range that GetCaps reports: -32768 becomes 0, 0
        // becomes 32768 and 32767 becomes 65535.
        position.x = int32_t(SDL_JoystickGetAxis(stick, 0)) + 32768;
        position.y = int32_t(SDL_JoystickGetAxis(stick, 1)) + 32768;
        position.buttons = 0;
        int buttons = SDL_JoystickNumButtons(stick);
        // The mask has one bit per button, so buttons past the 32nd are left out.
        for (int b = 0; b < buttons && b < 32; ++b)
            if (SDL_JoystickGetButton(stick, b)) position.buttons |= 1u << b;
        position.hat = SDL_JoystickNumHats(stick) > 0 ? HatAngle(SDL_JoystickGetHat(stick, 0)) : kHatCentred;
        return JoystickQuery::Ok;
    }

    bool GetCaps(int id, JoystickCaps& caps) override
    {
        SDL_Joystick* stick = Open(id);
        if (!stick) return false;
        const char* name = SDL_JoystickName(stick);
        caps.name = name ? name : "";
        caps.buttonCount = SDL_JoystickNumButtons(stick);
        caps.hasHat = SDL_JoystickNumHats(stick) > 0;
        caps.xMin = caps.yMin = 0;
        caps.xMax = caps.yMax = 65535;
        return true;
    }

private:
    // Angles are hundredths of a degree, clockwise from up: right is 9000, left 27000.
    static uint32_t HatAngle(Uint8 hat)
    {
        switch (hat) {
        case SDL_HAT_UP: return 0;
        case SDL_HAT_RIGHTUP: return 4500;
        case SDL_HAT_RIGHT: return 9000;
        case SDL_HAT_RIGHTDOWN: return 13500;
        case SDL_HAT_DOWN: return 18000;
        case SDL_HAT_LEFTDOWN: return 22500;
        case SDL_HAT_LEFT: return 27000;
        case SDL_HAT_LEFTUP: return 31500;
        default: return kHatCentred;
        }
    }

    SDL_Joystick* Open(int id)
    {
        // The bound is the size of the table.
        if (id < 0 || id >= 64) return nullptr;
        // A failed open leaves the entry null, so the next call tries again.
        if (!opened[id]) opened[id] = SDL_JoystickOpen(id);
        return opened[id];
    }

    SDL_Joystick* opened[64] = {};
};

}  // namespace

JoystickSystem& SdlJoysticks()
{
    static SdlJoystickSystem system;
    return system;
}

}  // namespace KEngine
