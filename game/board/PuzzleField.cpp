/*
 * Runs a small sliding puzzle in which whole rows and columns of gems are turned until each target
 * square holds a red gem. Load fills cells with gems and timers, while grid says which cell lies
 * at each position, so a turn permutes grid and leaves the cells in place. A press picks a line, a
 * drag moves it by offset and turns it whenever it passes half a cell, and Update eases a snapping
 * line back to rest. Drawing, hovering and the solved test all go through grid. Pointer input and
 * the solved test depend on state, so a press or a win counts in the idle state.
 */
#include "game/board/PuzzleField.h"

#include <cmath>
#include <utility>

#include "engine/foundation/KFile.h"
#include "engine/foundation/Log.h"
#include "engine/foundation/Status.h"
#include "engine/resources/KMaterial.h"
#include "engine/resources/SpriteAnim.h"
#include "game/board/MapFile.h"

using namespace KEngine;

namespace {

constexpr const char* kBlueGemFile = "Data\\Gfx\\Sprites\\Gems\\Gem_Blue.sa";
constexpr const char* kRedGemFile = "Data\\Gfx\\Sprites\\Gems\\Gem_Red.sa";
constexpr const char* kTargetImageFile = "Data\\Gfx\\UI\\GameField_BG2.tga";
constexpr int kRestingAnimation = 0;
constexpr int kPlayingAnimation = 1;
constexpr uint8_t kLastValidByte = 31;
constexpr float kSnapSpeed = 200.0f;  // px/s
constexpr float kSwitchOffset = 15.0f;
constexpr float kHalfCell = kPuzzleCellSize / 2.0f;
constexpr KColour kHighlight{0.5f, 0.5f, 1.0f, 0.2f};

constexpr uint32_t kPlayOnce = 0;
constexpr uint32_t kStopAfterRun = kTimerStopped | kTimerQueued;
constexpr uint32_t kLoopAfterRun = kTimerLoop | kTimerQueued;

// The look is emptied first, so a missing file or animation leaves it without frames rather than
// with those of an earlier load.
void LoadLook(const KUnknownPtr<KSpriteAnim>& file, int animation, PuzzleGemLook& look)
{
    look = PuzzleGemLook();
    if (!file || !file->Animations().IsValidIndex(animation)) return;
    const SpriteAnimation& from = file->Animations()[animation];
    SpriteFrameArray::FromAnimation(from, look.frames);
    look.frameRate = float(from.frameRate);
}

bool ReadExactly(KStream& stream, void* buffer, int count) { return stream.Read(buffer, count) == count; }

}  // namespace

// [SECTION] Loading

bool PuzzleField::Load(const KString& path)
{
    // Gem looks and the target image are fetched once and shared by later maps until Unload clears
    // the flag.
    if (!loaded) {
        const KUnknownPtr<KSpriteAnim> blue = GetSpriteAnim(kBlueGemFile);
        const KUnknownPtr<KSpriteAnim> red = GetSpriteAnim(kRedGemFile);
        LoadLook(blue, kPlayingAnimation, looks[kPuzzleGemBlue]);
        LoadLook(red, kPlayingAnimation, looks[kPuzzleGemRed]);
        // The third gem has no file of its own: it borrows the resting animation of the blue one.
        LoadLook(blue, kRestingAnimation, looks[kPuzzleGemThird]);
        colour = {1.0f, 1.0f, 1.0f, 1.0f};
        loaded = true;
        SpriteFrameArray::AddRect(targetImage, KMaterial::GetMaterial(kTargetImageFile), nullptr, nullptr);
    }

    // An old map must not stay solvable behind a failed load.
    hasMap = false;
    KFile file(path);
    if (path.IsEmpty() || !file.OpenRead()) {
        SetStatus(kStatusFailure);
        Log("\nCan`t open file with map: %s", path.CStr());
        return false;
    }
    uint8_t bytes[2 + kMapHeaderSize + kPuzzleCells];
    // Size, header and cells come in one read, so a short file fails before any cell changes, with
    // hasMap already false.
    if (!ReadExactly(file, bytes, sizeof bytes)) return false;

    const uint8_t* cellBytes = bytes + 2 + kMapHeaderSize;
    bool above31 = false;
    for (int i = 0; i < kPuzzleCells; ++i) {
        const uint8_t byte = cellBytes[i];
        above31 |= byte > kLastValidByte;
        targets[i] = TargetOfByte(byte);
        cells[i].gem = byte > kLastValidByte ? kPuzzleGemThird : GemOfByte(byte);
        cells[i].moving = 0;
        cells[i].timer = FrameTimer();
        // Must come after gem is set, because StartTimer takes the frame count and rate from that
        // gem's look.
        StartTimer(cells[i], kTimerStopped);
        // Each position starts with the cell of the same number; RotateLine changes this order
        // later.
        grid[i] = uint8_t(i);
    }
    if (above31) Log("PuzzleField::Load(): '%s' has a cell byte above 31, read as gem code 2.\n", path.CStr());
    state = kPuzzleIdle;
    offset = 0.0f;
    hasMap = true;
    return true;
}

void PuzzleField::Unload()
{
    for (PuzzleGemLook& look : looks) look = PuzzleGemLook();
    targetImage.Resize(0);
    // Makes the next Load fetch the looks and the target image again.
    loaded = false;
}

// [SECTION] Pointer

bool PuzzleField::Inside(int x, int y) const
{
    // The strict comparisons leave out the border pixels and keep the later divisions by the cell
    // size within the grid.
    return hasMap && x > left && x < left + kPuzzleGridSize && y > top && y < top + kPuzzleGridSize;
}

void PuzzleField::StartTimer(PuzzleCell& cell, uint32_t flags)
{
    const PuzzleGemLook& look = looks[cell.gem];
    FrameTimer::Start(cell.timer, flags, look.frames.Count(), 0.0f, look.frameRate);
}

void PuzzleField::OnMouseMove(int x, int y)
{
    if (state != kPuzzleIdle || !Inside(x, y)) return;
    // Whole division finds the position, and grid turns it into a cell: a pointer 1.5 cells right
    // and 2.5 down is column 1, row 2, position 7.
    PuzzleCell& cell = cells[grid[(y - top) / kPuzzleCellSize * kPuzzleSide + (x - left) / kPuzzleCellSize]];
    // A timer that is still running is left alone, so moving about over a gem doesn't restart its
    // animation.
    if (cell.timer.flags & kTimerStopped) StartTimer(cell, kPlayOnce);
}

bool PuzzleField::OnMouseDown(int x, int y, int dx, int dy)
{
    if (state != kPuzzleIdle || !Inside(x, y)) return false;
    offset = 0.0f;
    pressedColumn = (x - left) / kPuzzleCellSize;
    pressedRow = (y - top) / kPuzzleCellSize;
    // Needs pressedColumn and pressedRow set first, since the dragged line is taken from them.
    // Equal motion both ways counts as horizontal.
    SetAxis(std::abs(dx) >= std::abs(dy));
    state = kPuzzleDragging;
    return true;
}

// Takes the axis to set rather than flipping it, so a press never starts on the last drag's axis.
void PuzzleField::SetAxis(bool toHorizontal)
{
    // Every cell is released before the new line is marked, so after a change of axis the gems of
    // the old line no longer move along.
    for (PuzzleCell& cell : cells) {
        StartTimer(cell, kStopAfterRun);
        cell.moving = 0;
    }
    offset = 0.0f;
    horizontal = toHorizontal;
    draggedLine = horizontal ? pressedRow : pressedColumn;
    for (int i = 0; i < kPuzzleSide; ++i) {
        const int position = horizontal ? draggedLine * kPuzzleSide + i : i * kPuzzleSide + draggedLine;
        PuzzleCell& cell = cells[grid[position]];
        // The mark sits on the cell, not the position, so it travels with the gem when RotateLine
        // reorders the grid.
        cell.moving = 1;
        StartTimer(cell, kLoopAfterRun);
    }
}

// Forward moves each cell of the line one place on (right or down): the last becomes the first.
void PuzzleField::RotateLine(bool forward)
{
    // Pointers into grid let one set of moves serve rows and columns. The moves are written out
    // for three places, so they hold for a kPuzzleSide of 3.
    uint8_t* at[kPuzzleSide];
    for (int i = 0; i < kPuzzleSide; ++i)
        at[i] = &grid[horizontal ? draggedLine * kPuzzleSide + i : i * kPuzzleSide + draggedLine];
    if (forward) {
        const uint8_t last = *at[2];
        *at[2] = *at[1];
        *at[1] = *at[0];
        *at[0] = last;
    } else {
        const uint8_t first = *at[0];
        *at[0] = *at[1];
        *at[1] = *at[2];
        *at[2] = first;
    }
}

void PuzzleField::OnMouseDrag(int dx, int dy)
{
    if (state != kPuzzleDragging) return;
    // The axis can change while the line is less than 15 px from rest. The crosswise motion must
    // then clearly win: with 3 px along, 8 across keeps the axis and 9 switches it.
    if (std::fabs(offset) < kSwitchOffset) {
        const int along = horizontal ? dx : dy;
        const int across = horizontal ? dy : dx;
        if (std::abs(across) > 2 * std::abs(along) + 2) SetAxis(!horizontal);
    }
    // Read after the possible switch, so the motion that caused it already drives the new line.
    const int motion = horizontal ? dx : dy;
    if (motion == 0) return;
    offset += float(motion);
    while (offset < -kHalfCell) {
        RotateLine(false);
        offset += kPuzzleCellSize;
    }
    // Turning the line and taking a cell off offset cancel out on screen, so the gems don't jump.
    // A loop handles fast drags: an offset of 1.6 cells turns twice and ends at -0.4. Afterwards
    // offset is within half a cell either way.
    while (offset > kHalfCell) {
        RotateLine(true);
        offset -= kPuzzleCellSize;
    }
}

// [SECTION] Update and drawing

void PuzzleField::Update(float dt)
{
    if (state == kPuzzleSnapping) {
        const float step = kSnapSpeed * dt;
        // Ends the snap once the rest fits in one step, so it can't overshoot and swing back: with
        // steps of 10 px, 25 goes to 15, 5 and then 0.
        if (std::fabs(offset) <= step) {
            offset = 0.0f;
            for (PuzzleCell& cell : cells) {
                cell.moving = 0;
                StartTimer(cell, kStopAfterRun);
            }
            state = kPuzzleIdle;
        } else {
            offset += offset > 0.0f ? -step : step;
        }
    }
    // Runs in every state, so gems stay animated while a line is dragged or snapping.
    for (PuzzleCell& cell : cells) FrameTimer::Advance(cell.timer, dt);
}

void PuzzleField::DrawGem(KRenderer2D& renderer, int position) const
{
    const int column = position % kPuzzleSide, row = position / kPuzzleSide;
    const PuzzleCell& cell = cells[grid[position]];
    const KArray<SpriteFrame>& frames = looks[cell.gem].frames;
    const int frame = cell.timer.Frame();
    const float cellX = float(left + kPuzzleCellSize * column), cellY = float(top + kPuzzleCellSize * row);
    const SpriteClip own{cellX, cellY, kPuzzleCellSize, kPuzzleCellSize};
    const float x = cellX + kHalfCell, y = cellY + kHalfCell;
    if (!cell.moving) {
        SpriteFrame::DrawClipped(frame, renderer, frames, &own, x, y, 1.0f, colour);
        return;
    }

    // The line scrolls round: the part pushed past the cell shows in the neighbour on that side,
    // the first and last cells of the line being neighbours.
    const int along = horizontal ? column : row;
    const int step = offset > 0.0f ? 1 : -1;
    // Adding kPuzzleSide keeps the remainder from going negative: from 0 a step of -1 gives 2.
    const int neighbour = (along + step + kPuzzleSide) % kPuzzleSide;
    // Zero plus offset for an ordinary neighbour. At the wrap from 2 to 0 it is offset minus three
    // cells, which places the second copy just before the first cell, so it slides in from the
    // opposite edge.
    const float shift = float(neighbour - along - step) * kPuzzleCellSize + offset;
    if (horizontal) {
        const SpriteClip next{float(left + kPuzzleCellSize * neighbour), cellY, kPuzzleCellSize, kPuzzleCellSize};
        SpriteFrame::DrawClipped(frame, renderer, frames, &own, x + offset, y, 1.0f, colour);
        SpriteFrame::DrawClipped(frame, renderer, frames, &next, x + shift, y, 1.0f, colour);
    } else {
        const SpriteClip next{cellX, float(top + kPuzzleCellSize * neighbour), kPuzzleCellSize, kPuzzleCellSize};
        SpriteFrame::DrawClipped(frame, renderer, frames, &own, x, y + offset, 1.0f, colour);
        SpriteFrame::DrawClipped(frame, renderer, frames, &next, x, y + shift, 1.0f, colour);
    }
}

void PuzzleField::Render(KRenderer2D& renderer) const
{
    if (!hasMap) return;
    for (int i = 0; i < kPuzzleCells; ++i)
        if (targets[i])
            SpriteFrame::Draw(targetImage, renderer, colour, float(left + kPuzzleCellSize * (i % kPuzzleSide)) + kHalfCell,
                              float(top + kPuzzleCellSize * (i / kPuzzleSide)) + kHalfCell);
    if (state == kPuzzleDragging) {
        // The highlight's own alpha is scaled by the board's, so it fades along: at half alpha 0.2
        // becomes 0.1.
        const KColour highlight{kHighlight.r, kHighlight.g, kHighlight.b, kHighlight.a * colour.a};
        for (int i = 0; i < kPuzzleSide; ++i) {
            const int column = horizontal ? i : draggedLine, row = horizontal ? draggedLine : i;
            renderer.FillRect(float(left + kPuzzleCellSize * column), float(top + kPuzzleCellSize * row),
                              kPuzzleCellSize, kPuzzleCellSize, highlight);
        }
    }
    // Gems come last and so lie over the target images and the highlight.
    for (int i = 0; i < kPuzzleCells; ++i) DrawGem(renderer, i);
}

bool PuzzleField::IsSolved() const
{
    // Waits for the idle state, so passing through a solved order in mid-drag or during the snap
    // doesn't count.
    if (!hasMap || state != kPuzzleIdle) return false;
    // Targets belong to positions and gems to cells, hence the step through grid. Red gems off the
    // targets don't matter.
    for (int i = 0; i < kPuzzleCells; ++i)
        if (targets[i] && cells[grid[i]].gem != kPuzzleGemRed) return false;
    return true;
}
