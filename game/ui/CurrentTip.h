// CurrentTip: the one tip the desktop shows above every widget, with its fade. A tip is not owned
// here: its screen owns it and gives the slot up when it releases the tip.
#pragma once

#include <cstdint>

class Tip;

struct CurrentTipState {
    Tip* tip = nullptr;  // null when none
    float alpha = 0.0f;
    float speed = 1.0f;
    uint8_t modal = 0;
    uint8_t showing = 0;  // 1 while the tip fades in or stays, 0 while it fades out
};

CurrentTipState& CurrentTip();
