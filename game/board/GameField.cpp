/*
 * Runs the board from reading a map to the end of play. Load reads the map into a staging record,
 * Setup builds cells, ring links and screen positions from it, and StartBoard begins the game.
 * Update then works in two passes: the current board state decides what happens next, often by
 * waiting until the cells are idle, and after that StepCell advances the cells' own animations.
 * The states therefore see animations as the previous frame left them. Cells refer to one another
 * by index into one array, which Setup fills and Clear empties.
 */
#include "game/board/GameField.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "engine/foundation/Log.h"

// [SECTION] Construction, loading and unloading

GameField::GameField(BoardServices& services) : services(services) {}

// The services must outlive the field, because Unload can still report a state change and release
// the graphics through them.
GameField::~GameField() { Unload(); }

bool GameField::Load(KEngine::KStream& map, const LevelRules& levelRules)
{
    // Acquired once and kept over later loads, even failing ones, until Unload gives it back. The
    // flag keeps acquires and releases paired.
    if (!graphicsAcquired) {
        colour = KEngine::KColour{};
        services.AcquireGraphics();
        graphicsAcquired = true;
    }
    borderMaterial = services.Material("mtl_map_border");
    BuildArrowImages();
    MapData staged;
    if (!ReadMap(map, staged)) {
        Clear();
        return false;
    }
    // Must come before Setup, which reads the rules to start the splash and shuffle schedulers. A
    // map that cannot be read leaves the former rules in place but an empty board.
    rules = levelRules;
    LoadYells();
    Setup(std::move(staged));
    StartBoard();
    return true;
}

void GameField::Unload()
{
    Clear();
    events.clear();
    eventsAfterFrameEvent = 0;
    figures.clear();
    goalTilesTotal = 0;
    goalTilesLeft = 0;
    borderMaterial.Reset();
    if (graphicsAcquired) {
        graphicsAcquired = false;
        services.ReleaseGraphics();
    }
}

// Adds to the figures already there. Clear leaves them alone, so they outlast a new deal of the
// cells; Unload drops them.
void GameField::AddFigures(const std::vector<MapFigure>& levelFigures)
{
    figures.insert(figures.end(), levelFigures.begin(), levelFigures.end());
}

// Empties the board but keeps the queued events, the figures and the graphics, which Unload
// handles. It can run on a board that is already empty, as it does when Setup follows an Unload.
void GameField::Clear()
{
    for (FieldCell& cell : cells) cell.piece.ResetEffects();
    // Effects are counted references, and dropping one does not end an effect that somebody else
    // still holds, so they are told to stop first.
    for (BoardEffectRef& effect : effects)
        if (BoardEffect* live = effect.Live()) live->Stop();
    effects.clear();
    explosions.clear();
    ForgetRunesAndHint();
    cells.clear();
    mapCells.clear();
    playableCells.clear();
    spawnLines.clear();
    rowRunStarts.clear();
    columnRunStarts.clear();
    kindGrid.clear();
    partGrid.clear();
    groups.clear();
    matchedCells.clear();
    moves.clear();
    flyTexts.clear();
    movingRings.clear();
    borderQuads.clear();
    hoverCell = -1;
    bombMove = false;
    bombCell = -1;
    // With no width or height, CellAt rejects every point before it touches the emptied cell
    // array.
    columns = rows = 0;
    width = height = 0;
    // Last, so that whoever hears of the change finds the board already empty.
    SetState(kBoardEmpty);
}

void GameField::Setup(MapData&& map)
{
    Clear();
    columns = map.width;
    rows = map.height;
    mapCells = std::move(map.cells);
    goalTilesTotal = map.goalTiles;
    levelTime = map.levelMinutes * 60.0f;
    bigJewelChance = std::clamp(float(map.bigPercent) / 100.0f, 0.0f, 1.0f);
    allowedKinds.clear();
    for (int kind = 0; kind < kJewelKinds; ++kind)
        if (map.kindMask & kJewelKindMask & (1u << kind)) allowedKinds.push_back(kind);
    // Keeps the list from being empty when the map allows no jewel kind; the one choice left is
    // then the empty piece.
    if (allowedKinds.empty()) allowedKinds.push_back(kPieceEmpty);

    const int32_t headerValues[] = {map.stoneValue,      map.freezeValue, map.attribute0Value,
                                    map.attribute1Value, map.coinValue,   map.manaValue};
    // The position of a value in the array is the number of its scheduler, so the two orders must
    // stay the same. The splash and shuffle schedulers follow below, fed by the rules instead of
    // the map.
    for (int i = 0; i < kSchedulerSplash; ++i) schedulers[i].Init(headerValues[i]);

    BuildCells();
    BuildBorder();
    // The number of different column + row sums on the board: 8 columns and 6 rows have sums 0 to
    // 12, so 13.
    shine.Size(columns + rows - 1);
    width = columns * kCellSize;
    height = rows * kCellSize;
    left = centreX - width / 2;
    top = centreY - height / 2;
    lastCentreX = centreX;
    lastCentreY = centreY;
    // BuildCells lays the cells out from 0, 0, and this shifts them to their place on the screen
    // together with the border quads, so both must be built by now. Eight columns are 400 wide;
    // around centre 330 they start at x 130.
    MoveCells(left, top);

    const size_t count = cells.size();
    for (size_t i = 0; i < count; ++i)
        if (!cells[i].IsHole()) playableCells.push_back(int32_t(i));
    spawnLines.resize(size_t(columns));
    for (int column = 0; column < columns; ++column) {
        int holes = 0;
        while (holes < rows && cells[size_t(holes) * columns + column].IsHole()) ++holes;
        // One cell above the column's first playable cell, measured from the top of the board. Two
        // holes at the top give -50 + 100 = 50, just above row 2, which starts at 100. A column
        // without leading holes gives -50.
        const int32_t y = -kCellSize + kCellSize * holes;
        spawnLines[size_t(column)] = {y, y};
    }
    kindGrid.assign(count, kPieceEmpty);
    partGrid.assign(count, 0);
    matchedCells.reserve(count);
    groups.reserve(count);
    matchedFlags.assign(count, 0);
    floodStack.reserve(2 * count);

    redeal = false;
    maxChain = 0;
    biggestGroup = 0;
    for (size_t i = 0; i < count; ++i) {
        // A run is listed once, by the cell that is its own start. Holes keep the start -1 and so
        // match no index.
        if (cells[i].rowRunStart == int32_t(i)) rowRunStarts.push_back(int32_t(i));
        if (cells[i].columnRunStart == int32_t(i)) columnRunStarts.push_back(int32_t(i));
    }
    constexpr int kOwnedBombValue = 5;
    // An owned bomb starts its scheduler with a fixed value, one not owned with 0; the map has no
    // say in either.
    schedulers[kSchedulerSplash].Init(rules.splashOwned ? kOwnedBombValue : 0);
    schedulers[kSchedulerShuffle].Init(rules.shuffleOwned ? kOwnedBombValue : 0);
}

void GameField::BuildCells()
{
    // Relies on Clear having emptied the array: resize then makes default cells, whose run starts
    // of -1 remain for the holes.
    cells.resize(mapCells.size());
    for (size_t i = 0; i < cells.size(); ++i) {
        FieldCell& cell = cells[i];
        cell.column = int32_t(i % size_t(columns));
        cell.row = int32_t(i / size_t(columns));
        cell.x = cell.column * kCellSize;
        cell.y = cell.row * kCellSize;
        // A hole has no tile, whatever the map gives for that square.
        cell.tile = mapCells[i].piece == kPieceHole ? kTileNone : mapCells[i].tile;
        cell.animation = kCellIdle;
        cell.scale = 1.0f;
        cell.piece.Reset(mapCells[i].piece);
    }
    // Every hole-free run of a row or column is a ring: its ends link to each other.
    auto linkRuns = [this](int lines, int length, auto cellAt, bool horizontal) {
        // Walks one line at a time; a hole links to itself and ends the run. In a row of six with
        // a hole at column 2, columns 0 and 1 form one ring and 3 to 5 another: the left link of 3
        // is 5 and the right link of 5 is 3. A lone cell between holes is its own neighbour on
        // both sides.
        for (int line = 0; line < lines; ++line) {
            for (int first = 0; first < length;) {
                if (cells[size_t(cellAt(line, first))].IsHole()) {
                    FieldCell& hole = cells[size_t(cellAt(line, first))];
                    const int32_t self = cellAt(line, first);
                    (horizontal ? hole.left : hole.up) = self;
                    (horizontal ? hole.right : hole.down) = self;
                    ++first;
                    continue;
                }
                int last = first;
                while (last + 1 < length && !cells[size_t(cellAt(line, last + 1))].IsHole()) ++last;
                for (int at = first; at <= last; ++at) {
                    FieldCell& cell = cells[size_t(cellAt(line, at))];
                    const int32_t previous = cellAt(line, at == first ? last : at - 1);
                    const int32_t next = cellAt(line, at == last ? first : at + 1);
                    if (horizontal) {
                        cell.left = previous;
                        cell.right = next;
                        cell.rowRunStart = cellAt(line, first);
                    } else {
                        cell.up = previous;
                        cell.down = next;
                        cell.columnRunStart = cellAt(line, first);
                    }
                }
                first = last + 1;
            }
        }
    };
    const int w = columns;
    // The same walk serves both directions; cellAt turns line and position into an index, with the
    // roles of row and column swapped in the second call.
    linkRuns(rows, columns, [w](int row, int column) { return row * w + column; }, true);
    linkRuns(columns, rows, [w](int column, int row) { return row * w + column; }, false);
}

// Shifts by a difference and leaves left and top to the caller, which must update them too or
// CellAt will look in the wrong place.
void GameField::MoveCells(int dx, int dy)
{
    for (FieldCell& cell : cells) {
        cell.x += dx;
        cell.y += dy;
    }
    for (KEngine::KQuad& quad : borderQuads) {
        quad.x += float(dx);
        quad.y += float(dy);
    }
}

// Every deal starts without a rune in use, a selection or a hint.
void GameField::ForgetRunesAndHint()
{
    swapSelection = -1;
    swapsMade = 0;
    runeUsed = false;
    runePreview.clear();
    runePreviewCell = -1;
    hint = kNoMove;
    hintShown = false;
    forcedHint = false;
    hintFromBlocked = false;
    idleTimer = 0.0f;
    noMovesReported = false;
}

// [SECTION] Cell operations

int GameField::CellAt(int x, int y) const
{
    // Widened to 64 bits so that an extreme coordinate cannot overflow the subtraction. With left
    // at 130, x 285 gives 155 and so column 3. Holes and empty cells give -1 just like points
    // outside the board.
    const int64_t dx = int64_t(x) - left;
    const int64_t dy = int64_t(y) - top;
    if (dx < 0 || dx >= width || dy < 0 || dy >= height) return -1;
    const int cell = int(dy / kCellSize) * columns + int(dx / kCellSize);
    return IsRealPiece(cells[size_t(cell)].piece.type) ? cell : -1;
}

int GameField::Neighbour(int cell, int dColumn, int dRow) const
{
    // Works on column and row rather than on the index, so that a step past the edge gives -1
    // instead of the next row: on 8 columns, one to the right of cell 15 is no cell, not cell 16.
    // Ring links are not used here, and the result can be a hole.
    const int column = cell % columns + dColumn;
    const int row = cell / columns + dRow;
    if (column < 0 || column >= columns || row < 0 || row >= rows) return -1;
    return row * columns + column;
}

// Replaces the piece and ends the cell's animation, but leaves its time as it was; whoever starts
// another animation sets that. Effects and sounds come only on request, and only for bombs and
// stones.
void GameField::SetPiece(int index, int type, bool withEffects)
{
    FieldCell& cell = cells[size_t(index)];
    cell.scale = 1.0f;
    cell.animation = kCellIdle;
    cell.piece.Reset(type);
    if (!withEffects) return;
    const float centreX = float(cell.x + kHalfCell);
    const float centreY = float(cell.y + kHalfCell);
    if (IsBomb(type)) {
        cell.piece.eventEffect = services.SpawnEffect("fxBonusAppear", centreX, centreY);
        services.PlaySound("Itemappear");
    } else if (type == kPieceStone) {
        cell.piece.eventEffect = services.SpawnEffect("fxStoneFlash", centreX, centreY);
        services.PlaySound("Stoneblock");
    }
}

void GameField::SetAttribute(int index, int attribute)
{
    FieldCell& cell = cells[size_t(index)];
    Piece& piece = cell.piece;
    piece.attribute = attribute;
    // The old marker is stopped before its reference goes, so that a cell changing its attribute
    // does not show two. Attributes other than coin and mana end up without one.
    if (BoardEffect* live = piece.marker.Live()) live->Stop();
    piece.marker.Reset();
    const char* marker = attribute == kAttributeCoin ? "fxBonusCoin" : attribute == kAttributeMana ? "fxJewelMana" : nullptr;
    if (marker) piece.marker = services.SpawnEffect(marker, float(cell.x + kHalfCell), float(cell.y + kHalfCell));
}

void GameField::StartTransform(int index, int nextType, int nextAttribute)
{
    FieldCell& cell = cells[size_t(index)];
    // A cell busy with another animation ignores the request, and the caller is not told.
    if (cell.animation != kCellIdle) return;
    cell.piece.nextType = nextType;
    cell.piece.nextAttribute = nextAttribute;
    // Time runs from -kTransformTime to kTransformTime: the old piece shrinks while it is
    // negative, the piece changes at 0, and the new one grows after that.
    cell.time = -kTransformTime;
    cell.animation = kCellTransforming;
    cell.scale = 1.0f;
}

void GameField::EmptyCell(int index)
{
    FieldCell& cell = cells[size_t(index)];
    cell.animation = kCellIdle;
    cell.scale = 1.0f;
    cell.piece.Reset(kPieceEmpty);
}

void GameField::SetState(int newState)
{
    // Setting the current state again is not reported. The new state is stored before the call, so
    // a listener that reads it sees the new value.
    if (state == newState) return;
    state = newState;
    services.StateChanged(newState);
}

bool GameField::AllCellsIdle() const
{
    return std::all_of(cells.begin(), cells.end(), [](const FieldCell& cell) { return cell.animation == kCellIdle; });
}

// [SECTION] Frame

void GameField::Update(float dt)
{
    const int newLeft = centreX - width / 2;
    const int newTop = centreY - height / 2;
    if (centreX != lastCentreX || centreY != lastCentreY) {
        // Cells move by the difference to the old corner, so this must run while left and top
        // still hold it.
        MoveCells(newLeft - left, newTop - top);
        lastCentreX = centreX;
        lastCentreY = centreY;
    }
    left = newLeft;
    top = newTop;
    // Holds for a single frame; it has to be set again in each frame that wants it.
    forcedHint = false;

    switch (state) {
    case kBoardNormal:
        IdleStep(dt);
        break;
    case kBoardDrag:
        DragTick(dt);
        break;
    case kBoardDrop:
        // Matches are sought only once the last falling or bouncing cell has come to rest. A
        // further match goes on with the cascade; none ends the turn.
        if (AllCellsIdle()) {
            // One allowed kind refills into lines for ever.
            if (++cascade > kCascadeCap) {
                KEngine::Log("Warning: Map '%s' is still matching after %d cascades; turn ended.\n", mapName.c_str(), kCascadeCap);
                EndTurn();
            } else if (!ResolveStep()) {
                EndTurn();
            }
        }
        break;
    case kBoardDelete:
        if (!DeletePhase(dt)) {
            // Reached when DeletePhase reports that nothing is left to do. If DropAndRefill
            // returns false, no cell will fall, so the turn ends without passing through the drop
            // state.
            if (DropAndRefill()) SetState(kBoardDrop);
            else EndTurn();
        }
        break;
    case kBoardAutodrag:
        // The order of the tests matters: matches are resolved only after SnapStep returns false,
        // and the turn ends only if there are none.
        if (!SnapStep(dt) && !ResolveStep()) EndTurn();
        break;
    case kBoardFinish:
        if (AllCellsIdle()) {
            if (rules.autoplay) StartBoard();
            else SetState(kBoardComplete);
        }
        break;
    case kBoardRuneTurn:
        RuneTurnStep();
        break;
    default:
        break;
    }

    // Zeroed after the state step and before the cells are stepped, so the goal tiles subtracted
    // below are those cleared by this frame's cell steps.
    frame = FrameCounters();
    const size_t count = cells.size();
    for (size_t i = 0; i < count; ++i) StepCell(cells[i], dt);

    goalTilesLeft -= frame.goalTilesCleared;
    AppendFrameEvents(dt);

    std::erase_if(effects, [](const BoardEffectRef& effect) { return !effect.Live() || !effect.Live()->IsRunning(); });
    AdvanceFlyTexts(dt);
    shine.Advance(dt);
    // The pulse counts the time a preview has been shown, and starts again from 0 once there is
    // none.
    runePreviewPulse = runePreview.empty() ? 0.0f : runePreviewPulse + dt;
}

// [SECTION] Cell animation

void GameField::StepCell(FieldCell& cell, float dt)
{
    // What the time means depends on the animation. Several use a negative value for a phase
    // before the main one: waiting, not yet exploded, or the first half of a transform.
    float& t = cell.time;
    switch (cell.animation) {
    case kCellFalling:
        // The exact change of speed x t + growth x t² over the step, since (t + dt)² - t² is dt x
        // (dt + 2t). A fall therefore takes the same path at any frame rate. The offset starts
        // negative, above the cell, and rises to 0.
        cell.fallOffset += dt * ((dt + 2.0f * t) * kFallGrowth + kFallSpeed);
        if (cell.fallOffset < 0.0f) {
            t += dt;
        } else {
            // Lands on reaching its cell, also when it started below it.
            t = 0.0f;
            cell.fallOffset = 0.0f;
            cell.animation = kCellBouncing;
            services.PlaySound("Jewelfall");
        }
        break;
    case kCellDeleting:
        // A negative time marks a cell that has not exploded yet. It does so exactly once, and
        // starts to shrink in the next frame.
        if (t < 0.0f) {
            ExplodeCell(cell);
            t = 0.0f;
        } else {
            t += dt;
            cell.scale = 1.0f - t / kShrinkTime;
            // The index comes from the cell's address, so the reference must point into the cells
            // array and not to a copy.
            if (t >= kShrinkTime) EmptyCell(int(&cell - cells.data()));
        }
        break;
    case kCellBouncing:
        if (t < kBounceTime) {
            t += dt;
            cell.fallOffset = kBounceHeight * std::sin(t * std::numbers::pi_v<float> / kBounceTime);
        } else {
            cell.animation = kCellIdle;
            cell.fallOffset = 0.0f;
        }
        break;
    case kCellVanishing:
        // The negative part is a delay in which the cell looks unchanged. On the frame that
        // crosses 0 the piece loses its effects and a jewel starts to spin; shrinking follows from
        // the next frame.
        if (t < 0.0f) {
            t += dt;
            if (t >= 0.0f) {
                cell.piece.ResetEffects();
                if (IsJewel(cell.piece.type)) cell.piece.spriteTimer = {0.0f, KEngine::kTimerLoop};
            }
        } else {
            t += dt;
            cell.scale = 1.0f - t / kShrinkTime;
            if (t >= kShrinkTime) EmptyCell(int(&cell - cells.data()));
        }
        break;
    case kCellFadingIn:
        t += dt;
        if (t < kFadeInTime) {
            cell.scale = 2.0f * t;
        } else {
            cell.animation = kCellIdle;
            cell.scale = 1.0f;
            cell.hoverPulse = {0.0f, KEngine::kTimerStopped};
        }
        break;
    case kCellTransforming:
        if (t < 0.0f) {
            t += dt;
            // Falls from 1 to 0 as the time nears 0: halfway, at -kTransformTime / 2, it is 0.5.
            cell.scale = t / -kTransformTime;
            if (t >= 0.0f) {
                const int index = int(&cell - cells.data());
                // Read out first, because SetPiece resets the piece that holds it.
                const int nextAttribute = cell.piece.nextAttribute;
                SetPiece(index, cell.piece.nextType, false);
                SetAttribute(index, nextAttribute);
                // SetPiece made the cell idle: the second half still runs.
                cell.animation = kCellTransforming;
                t = 0.0f;
                cell.scale = 0.0f;
            }
        } else {
            t += dt;
            cell.scale = t / kTransformTime;
            if (t >= kTransformTime) {
                cell.animation = kCellIdle;
                cell.scale = 1.0f;
                t = 0.0f;
            }
        }
        break;
    default:
        break;
    }
    // Most pieces rest with stopped timers: no speed to ask for.
    if (!(cell.piece.spriteTimer.flags & KEngine::kTimerStopped))
        KEngine::CycleTimer::Advance(cell.piece.spriteTimer, dt, services.AnimationSpeed(cell.piece.type));
    if (!(cell.hoverPulse.flags & KEngine::kTimerStopped)) KEngine::CycleTimer::Advance(cell.hoverPulse, dt, 1.0f);
}
