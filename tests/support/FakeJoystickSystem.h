// A scripted joystick system: the slot count, each id's answer to the position query, its
// position and its capabilities are set by the test; the queries it was asked are recorded.
#pragma once

#include <map>
#include <vector>

#include "engine/platform/Joystick.h"

namespace KTest {

class FakeJoystickSystem : public KEngine::JoystickSystem {
public:
    struct Stick {
        KEngine::JoystickQuery answer = KEngine::JoystickQuery::Ok;
        bool capsAnswer = true;
        KEngine::JoystickCaps caps;
        KEngine::JoystickPosition position;
    };

    // A plugged joystick at an id; ids without one answer "unplugged".
    Stick& Plug(int id, int buttonCount = 32, bool hasHat = true);

    int SlotCount() override;
    KEngine::JoystickQuery GetPosition(int id, KEngine::JoystickPosition& position) override;
    bool GetCaps(int id, KEngine::JoystickCaps& caps) override;

    int slots = 0;
    std::map<int, Stick> sticks;

    std::vector<int> positionQueries;
    std::vector<int> capsQueries;
};

}  // namespace KTest
