/*
 * Serves joystick queries from the sticks map the test fills, keyed by id. Both queries log the id
 * before looking it up, so a probe of an unplugged id is counted too.
 */
#include "tests/support/FakeJoystickSystem.h"

namespace KTest {

// Plugging an id again reuses its Stick: the caps are overwritten, while answer, capsAnswer and
// position keep earlier changes.
FakeJoystickSystem::Stick& FakeJoystickSystem::Plug(int id, int buttonCount, bool hasHat)
{
    Stick& stick = sticks[id];
    stick.caps.name = "Fake joystick";
    stick.caps.buttonCount = buttonCount;
    stick.caps.hasHat = hasHat;
    return stick;
}

int FakeJoystickSystem::SlotCount() { return slots; }

KEngine::JoystickQuery FakeJoystickSystem::GetPosition(int id, KEngine::JoystickPosition& position)
{
    positionQueries.push_back(id);
    auto found = sticks.find(id);
    if (found == sticks.end()) return KEngine::JoystickQuery::Unplugged;
    // The caller's position is left untouched on any other answer.
    if (found->second.answer == KEngine::JoystickQuery::Ok) position = found->second.position;
    return found->second.answer;
}

bool FakeJoystickSystem::GetCaps(int id, KEngine::JoystickCaps& caps)
{
    capsQueries.push_back(id);
    auto found = sticks.find(id);
    if (found == sticks.end() || !found->second.capsAnswer) return false;
    caps = found->second.caps;
    return true;
}

}  // namespace KTest
