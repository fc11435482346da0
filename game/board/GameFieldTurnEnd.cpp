// Turn end: the special-item reports, the goal test, the move search's verdict, the finale, the
// idle step with hints and the automatic moves, and the events appended every frame.
#include <algorithm>
#include <cmath>

#include "engine/foundation/Random.h"
#include "game/board/GameField.h"

using KEngine::Rand;

namespace {

constexpr float kFinaleLineDelay = 0.2f;
constexpr float kFinaleCellDelay = 0.05f;
constexpr int kFinalePatterns = 4;

enum SpecialItem : int32_t {
    kItemReservedBomb = 0,
    kItemMegaBomb = 1,
    kItemGiperBomb = 2,
    kItemSuperBomb = 3,
    kItemSplashBomb = 4,
    kItemShuffleBomb = 5,
    kItemCoin = 6,
    kItemMana = 7,
    kItemStone = 8,
    kItemFullyFrozen = 9,
    kItemBigJewel = 10,
    kItemColourTile = 11,
};

// A bomb type without a case of its own falls to the reserved-bomb code, so each bomb yields some
// event kind.
int32_t BombItem(int type)
{
    switch (type) {
    case kPieceMegaBomb: return kItemMegaBomb;
    case kPieceSuperBomb: return kItemSuperBomb;
    case kPieceGiperBomb: return kItemGiperBomb;
    case kPieceSplashBomb: return kItemSplashBomb;
    case kPieceShuffleBomb: return kItemShuffleBomb;
    default: return kItemReservedBomb;
    }
}

// Adds in 64 bits and clamps, since signed 32-bit overflow is undefined: 2147483000 + 1000 gives
// 2147483647 instead of wrapping to a negative total.
int32_t SaturatingSum(int32_t a, int32_t b) { return int32_t(std::clamp<int64_t>(int64_t(a) + b, INT32_MIN, INT32_MAX)); }

}  // namespace

// [SECTION] Events

void GameField::AppendEvent(const BoardEvent& event)
{
    events.push_back(event);
    // Counts what was queued behind the newest per-frame record. AppendFrameEvents compares this
    // count with the queue size before it touches lastFrameEvent, so an event pushed without
    // counting would break that test.
    ++eventsAfterFrameEvent;
}

void GameField::AppendFrameEvents(float dt)
{
    BoardEvent event;
    event.score = frame.score;
    // Level time stands still while pieces are deleted or dropped, once the goal tiles are gone,
    // and before the first move. Otherwise the event carries the spent share of the level as a
    // negative number: a dt of 0.5 with a levelTime of 100 gives -0.005.
    const bool drains = state != kBoardDelete && state != kBoardDrop && goalTilesLeft > 0 && !waitingForFirstMove;
    // A map's level time of 0 (or a broken float) never drains rather than dividing by it.
    if (drains && levelTime > 0.0f && std::isfinite(levelTime)) event.time = -dt / levelTime;
    event.energy = frame.energy;
    if (goalTilesTotal > 0) event.goalProgress = float(frame.goalTilesCleared) / float(goalTilesTotal);
    std::copy(std::begin(frame.destroyed), std::end(frame.destroyed), event.destroyed);
    // An owner that stopped draining gets one growing record instead of a queue without end. The
    // owner takes events from the front: while more are queued than came after the newest
    // per-frame record, that record is still there.
    if (events.size() >= kEventBacklog && events.size() > eventsAfterFrameEvent) {
        BoardEvent& into = *lastFrameEvent;
        into.score = SaturatingSum(into.score, event.score);
        into.time += event.time;
        into.energy += event.energy;
        into.goalProgress += event.goalProgress;
        for (int kind = 0; kind < kJewelKinds; ++kind) into.destroyed[kind] = SaturatingSum(into.destroyed[kind], event.destroyed[kind]);
    } else {
        // Pushed directly rather than through AppendEvent, because the counter covers what comes
        // behind this record and restarts at 0 with it.
        events.push_back(event);
        lastFrameEvent = std::prev(events.end());
        eventsAfterFrameEvent = 0;
    }
    // Each coin needs an event of its own because its position can't be summed into a shared
    // record. The loop runs after the frame record is settled, so coins count as queued behind it.
    for (const FieldCell* coin : frame.coins) {
        BoardEvent coinEvent;
        coinEvent.coin = 1;
        coinEvent.coinX = coin->x + kHalfCell;
        coinEvent.coinY = coin->y + kHalfCell;
        AppendEvent(coinEvent);
    }
}

// [SECTION] Turn end

void GameField::EndTurn()
{
    // Runs before the goal test, so the pieces left on a won board are still reported before the
    // finale marks them as vanishing.
    ReportSpecialItems();
    // The test of the total keeps a map without goal tiles, where the number left is also 0, from
    // finishing at its first turn end.
    if (goalTilesLeft < 1 && goalTilesTotal > 0) {
        StartFinale();
        return;
    }
    hint = kNoMove;
    bool noMoves = false;
    if (FindMoves()) {
        noMovesReported = false;
    } else if (std::any_of(cells.begin(), cells.end(), [](const FieldCell& cell) { return IsBomb(cell.piece.type); })) {
        // A bomb on the board counts as a way to go on, so the turn isn't reported as stuck and a
        // later dead end is announced anew.
        noMovesReported = false;
    } else {
        noMoves = true;
    }
    // Also without moves, so no hint comes from an earlier turn's lists.
    ClassifyMoves();
    // An autoplay board never clicks a bomb, and a blocked move would never finish its snap.
    if (rules.autoplay && preferredMoves.empty() && otherMoves.empty()) {
        StartFinale();
        return;
    }
    hoverCell = -1;
    idleTimer = 0.0f;
    SetState(kBoardNormal);
    cascade = 0;
    shineTimer = kShineFirstDelay;
    hintShown = false;

    BoardEvent event;
    event.turnEnded = 1;
    // A dead end is announced once: the first turn without moves sends true, the next one false,
    // until a turn with a move or a bomb clears noMovesReported.
    event.noMoves = noMoves && !noMovesReported;
    if (noMoves) noMovesReported = true;
    AppendEvent(event);
    // Autoplay needs its target at once, without the hint delay. The test above has made sure of a
    // preferred or other move, which PickHint takes before any blocked one.
    if (rules.autoplay) hintShown = PickHint();
}

void GameField::ReportSpecialItems()
{
    // The tests are independent, so one piece can give several events: a fully frozen coin piece
    // on tile 5 reports the tile, the freeze and the coin.
    const size_t count = cells.size();
    for (size_t i = 0; i < count; ++i) {
        const FieldCell& cell = cells[i];
        const Piece& piece = cell.piece;
        if (!IsRealPiece(piece.type)) continue;
        auto report = [&](int32_t kind) {
            BoardEvent event;
            event.itemX = cell.x + kHalfCell;
            event.itemY = cell.y + kHalfCell;
            event.itemKind = kind;
            AppendEvent(event);
        };
        if (IsBomb(piece.type)) report(BombItem(piece.type));
        if (cell.tile >= 4 && cell.tile <= 6) report(kItemColourTile);
        // One quarter speaks for the whole big jewel, so its parts don't each send an event.
        if (piece.quarter == kQuarterBottomRight) report(kItemBigJewel);
        if (piece.frozen >= kFullyFrozen) report(kItemFullyFrozen);
        if (piece.attribute == kAttributeCoin) report(kItemCoin);
        else if (piece.attribute == kAttributeMana) report(kItemMana);
        if (piece.type == kPieceStone) report(kItemStone);
    }
}

// [SECTION] Finale

void GameField::StartFinale()
{
    // Patterns 0 and 1 both go row by row, 2 goes column by column and 3 in random order.
    const int pattern = Rand() % kFinalePatterns;
    std::vector<int32_t> vanishing;
    for (size_t i = 0; i < cells.size(); ++i)
        if (cells[i].animation == kCellIdle && IsRealPiece(cells[i].piece.type)) vanishing.push_back(int32_t(i));
    if (pattern == 3) RandomOrder(vanishing);
    for (size_t i = 0; i < vanishing.size(); ++i) {
        FieldCell& cell = cells[size_t(vanishing[i])];
        // The delay by list index serves the random order, where the eleventh piece waits 0.5 s.
        // Line patterns replace it, so all of row 3 waits 0.6 s.
        float delay = kFinaleCellDelay * float(i);
        if (pattern <= 1) delay = kFinaleLineDelay * float(cell.row);
        else if (pattern == 2) delay = kFinaleLineDelay * float(cell.column);
        cell.animation = kCellVanishing;
        // The wait is stored as negative time, so no separate delay field is needed.
        cell.time = -delay;
        cell.scale = 1.0f;
        if (IsJewel(cell.piece.type)) cell.piece.spriteTimer = {0.0f, KEngine::kTimerStopped};
    }
    SetState(kBoardFinish);
}

// [SECTION] Idle step and hints

void GameField::IdleStep(float dt)
{
    if (rules.autoplay) {
        if (hintShown && hint.sourceColumn >= 0) {
            const FieldCell& source = cells[size_t(hint.sourceRow * columns + hint.sourceColumn)];
            const float dx = float(source.x + kHalfCell) - autoplayCursor.x;
            const float dy = float(source.y + kHalfCell) - autoplayCursor.y;
            const float distance = std::sqrt(dx * dx + dy * dy);
            const float step = kCursorSpeed * dt;
            // Also keeps the division below from a zero distance: a cursor already on the source
            // takes the other branch, lands exactly, and from then on idleTimer counts toward the
            // press.
            if (distance > step) {
                autoplayCursor.x += dx / distance * step;
                autoplayCursor.y += dy / distance * step;
            } else {
                autoplayCursor.x += dx;
                autoplayCursor.y += dy;
                idleTimer += dt;
                if (idleTimer > kAutoplayPressDelay) {
                    autoplayCursor.pressed = true;
                    StartAutomaticMove(hint);
                }
            }
        }
    } else {
        idleTimer += dt;
        if (idleTimer > kHintDelay) {
            hintShown = PickHint();
            // Restarting the timer picks a fresh hint after each further kHintDelay of idling.
            idleTimer = 0.0f;
        }
    }
    if (!shine.active) {
        shineTimer -= dt;
        if (shineTimer < 0.0f) {
            // The share left is squared, so shines come faster toward the end: with half the goal
            // tiles left the pause is a quarter of kShineDelayScale, and with none it is 0.
            const float left = goalTilesTotal > 0 ? float(goalTilesLeft) / float(goalTilesTotal) : 0.0f;
            shineTimer = kShineDelayScale * left * left;
            shine.Start(kShineSpeed);
        }
    }
}

bool GameField::PickHint()
{
    // The order is the priority: a blocked move is offered when both other lists are empty, and
    // hintFromBlocked records that. With all three empty, hint keeps its value.
    const std::vector<BoardMove>* lists[] = {&preferredMoves, &otherMoves, &blockedMoves};
    for (const std::vector<BoardMove>* list : lists) {
        if (list->empty()) continue;
        hint = (*list)[size_t(Rand()) % list->size()];
        hintFromBlocked = list == &blockedMoves;
        return true;
    }
    return false;
}
