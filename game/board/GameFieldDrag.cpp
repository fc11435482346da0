// Drags: hover, press, axis and its switch, the half-cell rotation with its blockers, the live
// match preview, release, the snap home and the automatic move of autoplay boards.
#include <cmath>
#include <cstdlib>

#include "game/board/GameField.h"

// Turns mouse movement into rotating rows and columns of the board and brings them to rest after
// release. A press picks the axis and the moving rings, motion adds to dragOffset, and
// RotationStep turns that offset into whole-cell shifts counted in dragSteps. These two together
// give the distance from home, which SnapStep runs down to zero once the drag is released.
// previewMatched decides whether the shifts stay or are taken back. Autoplay boards use the same
// snap, started by StartAutomaticMove with a made-up distance instead of a drag.
AutoplayCursor GameField::autoplayCursor;
// Remembers which direction has already given blocked feedback, so that pushing on against the
// same side does not repeat it every time.
int32_t GameField::lastBlockedDirection = kDragNone;

// Both values are static and outlive a single board, so they have to be reset explicitly.
void GameField::ResetSharedDragState()
{
    autoplayCursor = AutoplayCursor();
    lastBlockedDirection = kDragNone;
}

// [SECTION] Hover

void GameField::OnMouseMove(int x, int y, int armedRune)
{
    // An armed rune takes over the mouse before the state is checked, so its preview also works
    // outside the normal state and on autoplay boards.
    if (armedRune >= 0) {
        BuildRunePreview(x, y, armedRune);
        return;
    }
    if (state != kBoardNormal || rules.autoplay) return;
    const int cell = CellAt(x, y);
    if (cell == hoverCell) return;
    // A big jewel pulses as a whole.
    auto forEachPart = [this](int at, auto action) {
        const int quarter = cells[size_t(at)].piece.quarter;
        if (quarter == kQuarterNone) {
            action(cells[size_t(at)]);
            return;
        }
        // Steps back to the top left part: with 8 columns, a bottom right quarter in cell 21 gives
        // 21 - 1 - 8 = 12.
        const int topLeft = at - (quarter == kQuarterTopRight || quarter == kQuarterBottomRight ? 1 : 0) -
                            (quarter >= kQuarterBottomLeft ? columns : 0);
        for (int part : {topLeft, topLeft + 1, topLeft + columns, topLeft + columns + 1}) action(cells[size_t(part)]);
    };
    // The old cell only loses its loop flag; its timer is not rewound.
    if (hoverCell >= 0 && size_t(hoverCell) < cells.size())
        forEachPart(hoverCell, [](FieldCell& c) { c.hoverPulse.flags &= ~KEngine::kTimerLoop; });
    if (cell >= 0) {
        const Piece& piece = cells[size_t(cell)].piece;
        // Fully frozen pieces and those that are neither jewel nor bomb get no pulse.
        if (piece.frozen < kFullyFrozen && (IsJewel(piece.type) || IsBomb(piece.type)))
            forEachPart(cell, [](FieldCell& c) { c.hoverPulse.flags = KEngine::kTimerLoop; });
    }
    hoverCell = cell;
}

// [SECTION] Press and motion

bool GameField::OnMouseDown(int x, int y, int dx, int dy)
{
    if (state != kBoardNormal || rules.autoplay) return false;
    // Cleared before the cell is looked up, so a press beside the cells counts as well.
    waitingForFirstMove = false;
    const int cell = CellAt(x, y);
    if (cell < 0) return false;
    dragOffset = 0.0f;
    dragSteps = 0;
    pressedColumn = cell % columns;
    pressedRow = cell / columns;
    pressX = x;
    pressY = y;
    // A tie, including a press without motion, starts as horizontal; OnMouseDrag can still switch
    // it.
    dragHorizontal = std::abs(dx) >= std::abs(dy);
    previewMatched = false;
    dragBlocked = false;
    bombMove = IsBomb(cells[size_t(cell)].piece.type);
    // Reads the pressed cell and the axis, so both must be set before.
    SetUpAxis();
    SetState(kBoardDrag);
    services.PlaySound("DragOn");
    return true;
}

void GameField::IdleAllCells()
{
    for (FieldCell& cell : cells) {
        cell.animation = kCellIdle;
        cell.scale = 1.0f;
        cell.hoverPulse = {0.0f, KEngine::kTimerStopped};
    }
}

void GameField::SetUpAxis()
{
    // After a switch of axis, the cells of the old rings would otherwise stay enlarged and marked
    // as dragged.
    IdleAllCells();
    dragOffset = 0.0f;
    previewTimer = 0.0f;
    CollectMovingRings(pressedRow * columns + pressedColumn, dragHorizontal, movingRings);
    for (int32_t start : movingRings) {
        int at = start;
        // The links close into a ring, so the walk ends where it began; a ring of one cell is
        // still handled once.
        do {
            cells[size_t(at)].scale = kDragScale;
            cells[size_t(at)].animation = kCellDragged;
            at = dragHorizontal ? cells[size_t(at)].right : cells[size_t(at)].down;
        } while (at != start);
    }
}

void GameField::OnMouseDrag(int dx, int dy)
{
    if (state != kBoardDrag) return;
    // The axis may change only near the start, before a cell has been rotated; SetUpAxis then
    // starts the offset from zero.
    if (dragSteps == 0 && std::fabs(dragOffset) < kSwitchWindow) {
        const int along = dragHorizontal ? dx : dy;
        const int across = dragHorizontal ? dy : dx;
        // For dx 3 and dy 9 on a horizontal drag, 9 is more than 2 * 3 + 2 = 8, so it turns
        // vertical; dy 8 is not enough.
        if (std::abs(across) > 2 * std::abs(along) + 2) {
            dragHorizontal = !dragHorizontal;
            SetUpAxis();
        }
    }
    const int along = dragHorizontal ? dx : dy;
    if (along != 0) {
        dragOffset += float(along);
        // The search runs only if the rings really shifted, as the board is otherwise unchanged.
        // Old sparkles are stopped first.
        if (RotationStep() != 0) {
            for (FieldCell& cell : cells)
                if (IsJewel(cell.piece.type)) cell.piece.spriteTimer = {0.0f, KEngine::kTimerStopped};
            previewMatched = MatchSearch();
            if (previewMatched) previewTimer = kPreviewDelay;
        }
    }
    // Every motion restarts a running countdown, so the preview appears once the mouse has rested
    // for the full delay.
    if (previewTimer > 0.0f) previewTimer = kPreviewDelay;
}

// [SECTION] Rotation

// Whole cells rotated, signed. A blocked ring still gives up to 10 px so the player feels it.
int GameField::RotationStep()
{
    dragBlocked = false;
    const int32_t backward = dragHorizontal ? kDragLeft : kDragUp;
    const int32_t forward = dragHorizontal ? kDragRight : kDragDown;
    int rotated = 0;
    // Tells whether the rings are blocked in a direction. The offset is free below the clamp, but
    // no shift takes place.
    auto blocked = [&](bool toForward, int32_t direction) {
        const int blocker = BlockingCell(movingRings, dragHorizontal, toForward);
        if (blocker < 0) return false;
        dragBlocked = true;
        if (std::fabs(dragOffset) >= kBlockClamp) {
            dragOffset = toForward ? kBlockClamp : -kBlockClamp;
            if (lastBlockedDirection != direction) {
                lastBlockedDirection = direction;
                BlockedFeedback(blocker);
            }
        } else {
            // Pulling back below the clamp arms the feedback again for the next push.
            lastBlockedDirection = kDragNone;
        }
        return true;
    };
    if (dragOffset < 0.0f) {
        // The block test stands first, since it must also clamp offsets that are still short of
        // half a cell.
        while (!blocked(false, backward) && dragOffset < -float(kHalfCell)) {
            ShiftRings(movingRings, dragHorizontal, false);
            --dragSteps;
            --rotated;
            dragOffset += float(kCellSize);
            if (dragOffset > 0.0f) break;
        }
    }
    if (dragOffset > 0.0f) {
        // Each shift takes a whole cell off the offset, so steps and offset together keep the same
        // distance. With 50 px cells, 130 becomes 80, 30 and then -20 after three steps.
        while (!blocked(true, forward) && dragOffset > float(kHalfCell)) {
            ShiftRings(movingRings, dragHorizontal, true);
            ++dragSteps;
            ++rotated;
            dragOffset -= float(kCellSize);
            if (dragOffset < 0.0f) break;
        }
    }
    return rotated;
}

void GameField::BlockedFeedback(int index)
{
    FieldCell& cell = cells[size_t(index)];
    Piece& piece = cell.piece;
    const float x = float(cell.x + kHalfCell);
    const float y = float(cell.y + kHalfCell);
    auto attach = [&](const char* effect) {
        // The previous effect is stopped first, so repeated bumps do not pile up effects on one
        // piece.
        if (BoardEffect* live = piece.eventEffect.Live()) live->Stop();
        piece.eventEffect = services.SpawnEffect(effect, x, y);
    };
    // Frost is tested before the type, so a fully frozen stone reacts as frozen.
    if (piece.frozen >= kFullyFrozen) {
        attach("fxFrostBlockMove");
        services.PlaySound("Frozeblock");
    } else if (piece.type == kPieceStone) {
        attach("fxStoneFlash");
        services.PlaySound("Stoneblock");
    } else {
        services.PlaySound("Stoneblock");
    }
}

// Reads matchedCells, so a successful MatchSearch must come before it.
void GameField::SparkleGroups()
{
    for (int32_t cell : matchedCells) {
        Piece& piece = cells[size_t(cell)].piece;
        if (IsJewel(piece.type)) piece.spriteTimer.flags = KEngine::kTimerLoop;
    }
}

void GameField::DragTick(float dt)
{
    if (!previewMatched || previewTimer <= 0.0f) return;
    previewTimer -= dt;
    if (previewTimer > 0.0f) return;
    // A negative value marks the preview as shown; it stays off until a later rotation finds a
    // match.
    previewTimer = -kPreviewDelay;
    SparkleGroups();
}

// [SECTION] Release and snap

void GameField::OnMouseUp()
{
    if (state == kBoardDrag) Release();
}

void GameField::Release()
{
    const int pressed = pressedRow * columns + pressedColumn;
    if (bombMove) {
        // Follows the links as many steps as the rings were shifted, to find the cell where the
        // pressed bomb is now. With dragSteps at zero the rings stay there.
        int at = pressed;
        for (int i = 0; i < std::abs(dragSteps); ++i) {
            const FieldCell& cell = cells[size_t(at)];
            at = dragHorizontal ? (dragSteps > 0 ? cell.right : cell.left) : (dragSteps > 0 ? cell.down : cell.up);
        }
        bombCell = at;
        dragSteps = 0;
        snapSound = false;
    }
    if (previewMatched) {
        // A match keeps the shifts, so only the remaining offset glides out. Without one dragSteps
        // stays: 2 steps and an offset of -10 with 50 px cells leave 90 px to travel back.
        dragSteps = 0;
        snapSound = false;
        if (!bombMove) {
            snapSound = true;
            services.PlaySound("DragOff");
        }
    } else {
        snapSound = true;
        services.PlaySound("DragOff");
    }
    snapSpeed = kSnapSpeed;
    dragBlocked = false;
    SetState(kBoardAutodrag);
}

// The release runs first, so "DragOff" plays as the move starts.
void GameField::StartAutomaticMove(const BoardMove& move)
{
    Release();
    pressedColumn = move.sourceColumn;
    pressedRow = move.sourceRow;
    if (move.sourceColumn == move.targetColumn) {
        // The ring is treated as if it were displaced and going home. From column 2 to column 5,
        // dragSteps is -3, so SnapStep lets the offset grow and RotationStep shifts three cells to
        // the right until the count is zero.
        dragSteps = move.sourceRow - move.targetRow;
        dragHorizontal = false;
        snapDirection = dragSteps >= 1 ? kDragUp : kDragDown;
    } else {
        dragSteps = move.sourceColumn - move.targetColumn;
        dragHorizontal = true;
        snapDirection = dragSteps >= 1 ? kDragLeft : kDragRight;
    }
    const int source = pressedRow * columns + pressedColumn;
    CollectMovingRings(source, dragHorizontal, movingRings);
    const int32_t ownRing = dragHorizontal ? cells[size_t(source)].rowRunStart : cells[size_t(source)].columnRunStart;
    int at = ownRing;
    do {
        cells[size_t(at)].scale = kDragScale;
        cells[size_t(at)].animation = kCellDragged;
        at = dragHorizontal ? cells[size_t(at)].right : cells[size_t(at)].down;
    } while (at != ownRing);
    // These values must come after Release, which sets its own speed and sound.
    snapSpeed = kAutoMoveSpeed;
    dragOffset = 0.0f;
    // Makes SnapStep show the match once when the ring arrives.
    previewMatched = true;
    snapSound = false;
    autoplayCursor.x = float(cells[size_t(source)].x + kHalfCell);
    autoplayCursor.y = float(cells[size_t(source)].y + kHalfCell);
    autoplayCursor.pressed = true;
    SetState(kBoardAutodrag);
}

// Positive steps: the rings go back left or up.
void GameField::ShiftMovingRings(int steps)
{
    for (int i = 0; i < std::abs(steps); ++i) ShiftRings(movingRings, dragHorizontal, steps < 0);
}

// True while the ring is still on its way home (or an autoplay board still shows its match).
bool GameField::SnapStep(float dt)
{
    // Signed distance from home in pixels, whole steps included.
    const float distance = float(dragSteps * kCellSize) + dragOffset;
    const float move = snapSpeed * dt;
    if (move < std::fabs(distance)) {
        if (distance >= 0.0f) dragOffset -= move;
        else dragOffset += move;
        // Shifts the rings back whenever the offset crosses half a cell, and adjusts dragSteps
        // with it.
        RotationStep();
        if (rules.autoplay) {
            if (snapDirection == kDragLeft) autoplayCursor.x -= move;
            else if (snapDirection == kDragRight) autoplayCursor.x += move;
            else if (snapDirection == kDragUp) autoplayCursor.y -= move;
            else autoplayCursor.y += move;
        }
        return true;
    }
    // A frame of 25 px or more can arrive before the offset crossed every half cell.
    ShiftMovingRings(dragSteps);
    dragSteps = 0;
    dragOffset = 0.0f;
    if (!rules.autoplay) {
        IdleAllCells();
        if (snapSound) services.PlaySound("Movecanc");
        return false;
    }
    autoplayCursor.pressed = false;
    // Runs once on arrival, as the flag is cleared here. The distance is zero from then on, so
    // later calls come straight to the countdown below, which keeps the match on show before the
    // cells go idle.
    if (previewMatched) {
        previewMatched = false;
        previewTimer = kAutoplayPreviewTime;
        if (MatchSearch()) SparkleGroups();
        return true;
    }
    if (previewTimer > 0.0f) {
        previewTimer -= dt;
        return true;
    }
    IdleAllCells();
    return false;
}
