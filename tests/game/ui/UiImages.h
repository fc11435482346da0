// The widgets' images and the cursor's animation file, made with the sprite writers: each piece
// of an image in a colour of its own, so that a wrong rectangle shows in a frame.
#pragma once

#include "tools/spritegen/SpriteWriters.h"

namespace KTest {

// "mtlFrame": 64 x 64, columns 0-8, 9-54, 55-63 by rows 0-19, 20-43, 44-63.
SpriteGen::Image FrameImage();
// "mtlSlider": 128 x 32, the left cap in columns 6-24, the track tile 42-55, the knob 72-89 and
// the right cap 103-121.
SpriteGen::Image SliderImage();
// "mtlTipFrame": 128 x 64, the arrow corner in the left half; in the right half the small corner
// (64-95 by 0-31), the top edge column 96, the left edge row 32 (64-95), the right edge row 32
// (96-127), the bottom edge column 96 (32-63) and the centre pixel (96, 32) where the last three
// meet.
SpriteGen::Image TipFrameImage();
// "mtlDialog": 256 x 256, columns 0-69, 70-180, 181-255 by rows 0-96, 97-195, 196-255; each part
// shaded from a colour of its own, with a light line along its top and left where a tile starts.
SpriteGen::Image DialogImage();
// The drag hand and the magic pointer, 64 x 64 each.
SpriteGen::Image DragCursorImage();
SpriteGen::Image MagicCursorImage();

constexpr int kCursorIdleFrames = 4, kCursorIdleRate = 8;
// The standard pointer (one 16 x 16 frame, hotspot 2 pixels in from its top-left) and an idle
// animation of four frames at 8 a second, in one 64 x 32 texture.
SpriteGen::SaFile CursorFile();

}  // namespace KTest
