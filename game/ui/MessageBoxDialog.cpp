/*
 * Builds a box around a message and its buttons. OnCreate sets the fonts and command ids once;
 * OnShow measures the texts, sizes the box from them and only then places the parts; OnCommand
 * turns a button's id into the dialog's result.
 */
#include "game/ui/MessageBoxDialog.h"

#include <algorithm>

#include "game/ui/FontSlots.h"

using namespace KEngine;

void MessageBoxDialog::OnCreate()
{
    Dialog::OnCreate();
    FontRecord* interfaceSlot = &GetFontSlot(FontSlot::kInterface);
    textBox.SetFonts(interfaceSlot, interfaceSlot);
    firstButton.SetFramed(true);
    firstButton.SetCommand(1);
    secondButton.SetFramed(true);
    secondButton.SetCommand(2);
    textBox.SetParent(this);
}

void MessageBoxDialog::OnShow()
{
    textBox.SetText(message, kMessageWidth, true);
    firstButton.SetParent(this);
    firstButton.SetText(firstCaption);
    firstButton.SizeToTextWidth(kButtonHeight);
    const bool two = !secondCaption.IsEmpty();
    if (two) {
        secondButton.SetParent(this);
        secondButton.SetText(secondCaption);
        secondButton.SizeToTextWidth(kButtonHeight);
    } else {
        // An earlier showing may have attached the second button, so it is taken out again.
        secondButton.SetParent(nullptr);
    }
    // Two buttons share the wider one's width: captions needing 80 and 120 pixels give two of 120
    // and a box at least 250 wide, which leaves 10 between them.
    const int32_t buttonWidth = two ? std::max(firstButton.Width(), secondButton.Width()) : firstButton.Width();
    SetSize(std::max(2 * buttonWidth + 10, textBox.Width()), textBox.Height() + 50);

    // Read after SetSize, since the positions below depend on the new size.
    const DialogBox box = GetClientRect();
    textBox.SetPosition((box.width - textBox.Width()) / 2, 0);
    const int32_t buttonY = box.height - kButtonHeight;
    if (!two) {
        firstButton.SetPosition((box.width - firstButton.Width()) / 2, buttonY);
        return;
    }
    firstButton.SetPosition(0, buttonY);
    secondButton.SetPosition(box.width - buttonWidth, buttonY);
    firstButton.SetSize(buttonWidth, kButtonHeight);
    secondButton.SetSize(buttonWidth, kButtonHeight);
}

void MessageBoxDialog::OnDestroy()
{
    textBox.Clear();
    firstButton.ReleaseResources();
    secondButton.ReleaseResources();
    Dialog::OnDestroy();
}

void MessageBoxDialog::OnCommand(int32_t id, int32_t /*argument*/) { EndDialog(id - 1); }
