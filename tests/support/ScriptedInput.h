// ScriptedInput: user input for the GUI tests, fed through the real window procedure (under a
// ScopedFakePlatform) into the input system, then one desktop update per frame.
//
//     ScriptedInput input(desktop);
//     input.Move(120, 40).Press(0).Release(0).Frame();
#pragma once

#include <string>

#include "engine/gui/KDesktop.h"

namespace KTest {

class ScriptedInput {
public:
    // Clears the input states and activates the desktop; deactivates it at the end.
    explicit ScriptedInput(KEngine::KDesktop& desktop);
    ~ScriptedInput();

    ScriptedInput& Move(int x, int y);
    // Mouse buttons: 0 left, 1 right, 2 middle.
    ScriptedInput& Press(int button);
    ScriptedInput& Release(int button);
    // A key press and the repeats of holding it.
    ScriptedInput& KeyDown(int key, int repeats = 0);
    ScriptedInput& KeyUp(int key);
    // A press and release of the key.
    ScriptedInput& Key(int key) { return KeyDown(key).KeyUp(key); }
    ScriptedInput& Type(const std::u16string& text);
    // One desktop update.
    ScriptedInput& Frame(float dt = 0.016f);

private:
    KEngine::KDesktop& desktop;
};

}  // namespace KTest
