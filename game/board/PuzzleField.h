// The artifact room's puzzle: a 3 x 3 grid of blue and red gems whose rows and columns turn
// round like the board's rings, solved when every target cell holds a red gem. The owner sets the
// origin, forwards the pointer, ends a drag by setting the state to kPuzzleSnapping, and draws it.
#pragma once

#include <cstdint>

#include "engine/foundation/KArray.h"
#include "engine/foundation/KString.h"
#include "engine/platform/KRenderer2D.h"
#include "engine/resources/SpriteImage.h"
#include "engine/resources/SpriteTimer.h"

constexpr int kPuzzleSide = 3;
constexpr int kPuzzleCells = kPuzzleSide * kPuzzleSide;
constexpr int kPuzzleCellSize = 60;
constexpr int kPuzzleGridSize = kPuzzleSide * kPuzzleCellSize;

enum PuzzleState : int32_t {
    kPuzzleIdle = 0,
    kPuzzleDragging = 1,
    kPuzzleSnapping = 2,
};

enum PuzzleGem : int32_t {
    kPuzzleGemBlue = 0,
    kPuzzleGemRed = 1,
    kPuzzleGemThird = 2,  // the blue file's resting look
    kPuzzleGemLooks = 3,
};

struct PuzzleCell {
    int32_t gem = kPuzzleGemBlue;
    int32_t moving = 0;
    KEngine::FrameTimer timer;
};

// A gem look: its frames and their frame rate.
struct PuzzleGemLook {
    KEngine::KArray<KEngine::SpriteFrame> frames;
    float frameRate = 0.0f;
};

class PuzzleField {
public:
    // The cell byte's gem code without the check for bytes above 31.
    static int32_t GemOfByte(uint8_t byte) { return byte > 7 ? byte / 8 - 1 : kPuzzleGemThird; }
    static bool TargetOfByte(uint8_t byte) { return (byte & 7) > 1; }

    // Loads the images on the first call after construction or Unload, then the mini map: the
    // size bytes and header (ignored) and nine cell bytes. A failed load leaves no map.
    bool Load(const KEngine::KString& path);
    void Unload();
    void Update(float dt);
    void Render(KEngine::KRenderer2D& renderer) const;
    void OnMouseMove(int x, int y);
    bool OnMouseDown(int x, int y, int dx, int dy);
    void OnMouseDrag(int dx, int dy);
    bool IsSolved() const;

    bool HasMap() const { return hasMap; }
    // The cell shown at a grid position.
    const PuzzleCell& CellAt(int column, int row) const { return cells[grid[row * kPuzzleSide + column]]; }

    PuzzleGemLook looks[kPuzzleGemLooks];
    KEngine::KArray<KEngine::SpriteFrame> targetImage;
    KEngine::KColour colour{1.0f, 1.0f, 1.0f, 1.0f};  // the alpha is the puzzle's opacity
    uint8_t grid[kPuzzleCells] = {0, 1, 2, 3, 4, 5, 6, 7, 8};  // the cell at each position, row-major
    PuzzleCell cells[kPuzzleCells];
    uint8_t targets[kPuzzleCells] = {};  // by grid position
    bool loaded = false;  // the images
    int32_t state = kPuzzleIdle;
    int32_t pressedColumn = 0, pressedRow = 0;
    int32_t draggedLine = 0;  // the row of a horizontal drag, the column of a vertical one
    float offset = 0.0f;
    bool horizontal = false;
    int32_t left = 0, top = 0;

private:
    bool Inside(int x, int y) const;
    void StartTimer(PuzzleCell& cell, uint32_t flags);
    void SetAxis(bool toHorizontal);
    void RotateLine(bool forward);
    void DrawGem(KEngine::KRenderer2D& renderer, int position) const;

    bool hasMap = false;
};
