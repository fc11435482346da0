// MessageBoxDialog: the general-purpose dialog, a message over one or two framed buttons. The
// owner fills the message, the captions, the command id and the listener, then shows it; an
// empty second caption gives one button. The result is 0 for the first button, 1 for the second.
#pragma once

#include "engine/foundation/KUString.h"
#include "game/ui/Button.h"
#include "game/ui/Dialog.h"
#include "game/ui/TextBox.h"

class MessageBoxDialog : public Dialog {
public:
    static constexpr float kMessageWidth = 500;
    static constexpr int32_t kButtonHeight = 40;

    MessageBoxDialog() = default;

    void OnCreate() override;
    // Lays the message and the buttons out and sizes the box around them.
    void OnShow() override;
    void OnDestroy() override;
    // A button's command ends the dialog with the button's index.
    void OnCommand(int32_t id, int32_t argument) override;

    const TextBox& Message() const { return textBox; }
    const Button& FirstButton() const { return firstButton; }
    const Button& SecondButton() const { return secondButton; }

    KEngine::KUString message;
    KEngine::KUString firstCaption;
    KEngine::KUString secondCaption;

private:
    TextBox textBox;
    Button firstButton;
    Button secondButton;
};
