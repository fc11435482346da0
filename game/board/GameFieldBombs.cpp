// Bombs: the bomb click, the five detonations, the explosion queue, the shuffle, new bombs from
// the groups, freezes and new stones.
#include <algorithm>
#include <cmath>

#include "engine/foundation/Random.h"
#include "game/board/GameField.h"

using KEngine::Rand;

namespace {

// Group sizes that earn a big bomb. CreateNewBombs tests the largest first, so a group of 8
// without giperOwned falls back to the Super bomb if that is owned, then to the Mega bomb if
// allowed, else to none.
constexpr int kBigBombGroup = 6;
constexpr int kSuperGroup = 7;
constexpr int kGiperGroup = 8;

}  // namespace

// [SECTION] Effects

void GameField::EffectAt(const char* name, float x, float y)
{
    // An empty reference is dropped here, so the list holds just effects that were really spawned.
    if (BoardEffectRef effect = services.SpawnEffect(name, x, y)) effects.push_back(std::move(effect));
}

// A piece has one event effect slot, so an effect still live in it is stopped before the new one
// takes its place.
void GameField::AttachEffect(int index, const char* name)
{
    FieldCell& cell = cells[size_t(index)];
    if (BoardEffect* live = cell.piece.eventEffect.Live()) live->Stop();
    cell.piece.eventEffect = services.SpawnEffect(name, float(cell.x + kHalfCell), float(cell.y + kHalfCell));
}

// As many random exchanges as entries.
void GameField::RandomOrder(std::vector<int32_t>& list) const
{
    // Entries are only exchanged, never lost or doubled, and ShuffleArea relies on that. An empty
    // list skips the loop, so the modulo never sees zero.
    const size_t count = list.size();
    for (size_t i = 0; i < count; ++i) {
        const size_t a = size_t(Rand()) % count;
        const size_t b = size_t(Rand()) % count;
        std::swap(list[a], list[b]);
    }
}

// [SECTION] Bomb click and detonations

void GameField::OnBonusClick(int x, int y)
{
    if (state != kBoardNormal || rules.autoplay) return;
    const int cell = CellAt(x, y);
    if (cell < 0 || !IsBomb(cells[size_t(cell)].piece.type)) return;
    // The click counts as the player's move: the bomb's cell is recorded as the pressed one before
    // ResolveStep runs. If that finds nothing to explode, the turn is closed here, otherwise the
    // delete state carries on.
    waitingForFirstMove = false;
    bombMove = true;
    bombCell = cell;
    pressedColumn = cell % columns;
    pressedRow = cell / columns;
    if (!ResolveStep()) EndTurn();
}

// Deletes nothing itself: it plays the sound and effect and queues delayed records, which
// ProcessExplosions later turns into deletions. Records may name cells off the board, since they
// are dropped there, so no pattern below needs clipping.
void GameField::Detonate(int index)
{
    const FieldCell& cell = cells[size_t(index)];
    const int c = cell.column;
    const int r = cell.row;
    const float x = float(cell.x + kHalfCell);
    const float y = float(cell.y + kHalfCell);
    const int type = cell.piece.type;
    // The two zeros are the record's second column and row, which only the splash kinds use. The
    // bomb's type travels along as the cause.
    auto hit = [this, type](int column, int row, float delay, int32_t kind) {
        explosions.push_back({column, row, 0, 0, delay, type, kind});
    };
    switch (type) {
    case kPieceMegaBomb:
        services.PlaySound("Bomb1");
        EffectAt("fxMegaBombExpl", x, y);
        for (const auto& [dc, dr] : {std::pair{-1, -1}, {-1, 0}, {-1, 1}, {0, 1}, {0, -1}, {1, -1}, {1, 0}, {1, 1}})
            hit(c + dc, r + dr, kMegaDelay, kExplosionHit);
        break;
    case kPieceSuperBomb:
        services.PlaySound("Bomb2");
        EffectAt("fxSuperBombExpl", std::round(x), std::round(y));
        // Four records start beside the bomb and each walks outward a cell at a time. With the
        // bomb in column 3, the left one hits columns 2, 1 and 0 in turn.
        hit(c - 1, r, kSweepDelay, kExplosionSweepLeft);
        hit(c + 1, r, kSweepDelay, kExplosionSweepRight);
        hit(c, r - 1, kSweepDelay, kExplosionSweepUp);
        hit(c, r + 1, kSweepDelay, kExplosionSweepDown);
        break;
    case kPieceGiperBomb:
        // A 5 x 5 diamond without its corners, column by column.
        services.PlaySound("Bomb3");
        EffectAt("fxGiperBombExpl", x, y);
        // Three columns of five and two of three give 21 cells. The bomb's own cell is among them,
        // which is harmless because MarkForDeletion ignores a cell already deleting.
        for (int column = c - 1; column <= c + 1; ++column)
            for (int row = r - 2; row <= r + 2; ++row) hit(column, row, kMegaDelay, kExplosionHit);
        for (int column : {c - 2, c + 2})
            for (int row = r - 1; row <= r + 1; ++row) hit(column, row, kMegaDelay, kExplosionHit);
        break;
    case kPieceSplashBomb: {
        services.PlaySound("Bomb3");
        EffectAt("JewelExplSplashBomb_expl", x, y);
        // Shuffled as a copy, so that playableCells keeps its order. The first four entries become
        // targets, or all of them on a board with fewer.
        std::vector<int32_t> targets = playableCells;
        RandomOrder(targets);
        const size_t count = std::min<size_t>(targets.size(), kSplashTargets);
        for (size_t i = 0; i < count; ++i) {
            const int target = targets[i];
            // The first pair is the target cell, the second the bomb's cell, from which the flight
            // will start.
            explosions.push_back({target % columns, target / columns, c, r, kSplashDelay, type, kExplosionSplashFlight});
        }
        break;
    }
    case kPieceShuffleBomb:
        services.PlaySound("Bomb3");
        EffectAt("fx_ShuffleBomb_Expl", x, y);
        hit(c, r, kShuffleDelay, kExplosionShuffle);
        break;
    default:
        break;  // the reserved codes do nothing
    }
}

// [SECTION] Explosion queue

void GameField::ProcessExplosions(float dt)
{
    // Erasing hands back the next iterator, and a landing is inserted before the current record,
    // so this pass doesn't visit it. The loop needs a container whose insert leaves the iterator
    // and the record reference valid.
    for (auto it = explosions.begin(); it != explosions.end();) {
        Explosion& record = *it;
        // A record whose delay runs out here still waits for the next call to act. With a delay of
        // 0.05 and frames of 0.02, three calls count down and the fourth fires.
        if (record.delay > 0.0f) {
            record.delay -= dt;
            ++it;
            continue;
        }
        // A landing's cell is a dummy: its point is checked when it lands.
        const bool inside = record.column >= 0 && record.column < columns && record.row >= 0 && record.row < rows;
        // Landings carry the dummy cell 1, 1, which would lie outside a board of a single row or
        // column, hence the exemption.
        if (!inside && record.kind != kExplosionSplashLanding) {
            it = explosions.erase(it);
            continue;
        }
        // Sweeps mark their present cell before stepping on. A splash flight marks nothing, as its
        // cells go when the landing comes due.
        if (record.kind != kExplosionSplashFlight && record.kind != kExplosionSplashLanding)
            MarkForDeletion(record.row * columns + record.column, record.cause);
        bool stays = false;
        switch (record.kind) {
        case kExplosionSweepLeft:
            stays = record.column >= 1;
            if (stays) --record.column;
            break;
        case kExplosionSweepRight:
            stays = record.column < columns - 1;
            if (stays) ++record.column;
            break;
        case kExplosionSweepUp:
            stays = record.row >= 1;
            if (stays) --record.row;
            break;
        case kExplosionSweepDown:
            stays = record.row <= rows - 1;  // leaves the board and goes at its next turn
            if (stays) ++record.row;
            break;
        case kExplosionSplashFlight: {
            const FieldCell& bomb = cells[size_t(record.secondRow * columns + record.secondColumn)];
            BoardEffectRef flight = services.SpawnEffect("JewelExplSplashBomb", float(bomb.x + kHalfCell), float(bomb.y + kHalfCell));
            // Without a live effect there is no lifetime to wait for, so no landing is queued and
            // this target is left alone.
            if (BoardEffect* live = flight.Live()) {
                // A random point within the target cell, in board pixels. The landing keeps it in
                // that form for LandSplash, while the effect gets it moved by left and top to the
                // screen.
                const int x = record.column * kCellSize + Rand() % kCellSize;
                const int y = record.row * kCellSize + Rand() % kCellSize;
                live->SetHomingTarget(float(x + left), float(y + top));
                explosions.insert(it, {1, 1, x, y, live->EmitterLifetime(), record.cause, kExplosionSplashLanding});
                effects.push_back(std::move(flight));
            }
            break;
        }
        case kExplosionShuffle:
            ShuffleArea(record.column, record.row);
            break;
        case kExplosionSplashLanding:
            LandSplash(record.secondColumn, record.secondRow);
            break;
        default:
            break;
        }
        // A sweep reuses its record for the next cell, while every other kind is finished after
        // acting once.
        if (stays) {
            record.delay = kSweepDelay;
            ++it;
        } else {
            it = explosions.erase(it);
        }
    }
}

// The two to four cells nearest the point, board pixels.
void GameField::LandSplash(int x, int y)
{
    // The four points lie half a cell away diagonally, so they fall into the cells that meet
    // nearest the landing. Points off the board are skipped before the division, because a
    // slightly negative coordinate would otherwise truncate to column or row 0.
    for (const auto& [dx, dy] : {std::pair{kHalfCell, kHalfCell}, {kHalfCell, -kHalfCell}, {-kHalfCell, kHalfCell}, {-kHalfCell, -kHalfCell}}) {
        const int64_t px = int64_t(x) + dx;
        const int64_t py = int64_t(y) + dy;
        if (px < 0 || px >= width || py < 0 || py >= height) continue;
        MarkForDeletion(int(py / kCellSize) * columns + int(px / kCellSize), 0);
    }
}

// The free pieces around the bomb swap places with a shrink and grow.
void GameField::ShuffleArea(int c, int r)
{
    // Collects from the 5 x 5 area, clipped to the board. Quarters of big jewels stay put because
    // they belong together, and only idle cells qualify, as StartTransform requires.
    std::vector<int32_t> parts;
    for (int row = std::max(0, r - kShuffleReach); row <= std::min(rows - 1, r + kShuffleReach); ++row)
        for (int column = std::max(0, c - kShuffleReach); column <= std::min(columns - 1, c + kShuffleReach); ++column) {
            const int index = row * columns + column;
            const FieldCell& cell = cells[size_t(index)];
            if ((column == c && row == r) || cell.IsHole() || cell.piece.quarter != kQuarterNone || cell.piece.frozen != 0 ||
                cell.animation != kCellIdle)
                continue;
            parts.push_back(index);
        }
    std::vector<int32_t> seconds = parts;
    RandomOrder(seconds);
    // The piece of parts[i] goes to seconds[i], so each piece lands exactly once, perhaps on its
    // own cell. Later turns read cells that were already given a transform, so StartTransform must
    // leave the current type and attribute in place.
    for (size_t i = 0; i < parts.size(); ++i) {
        const Piece& first = cells[size_t(parts[i])].piece;
        StartTransform(seconds[i], first.type, first.attribute);
    }
}

// [SECTION] New bombs

// True when a Mega, Super or Giper bomb came: the phase waits one more frame.
bool GameField::CreateNewBombs()
{
    bool big = false;
    for (const MatchGroup& group : groups) {
        int type = -1;
        if (group.count < kBigBombGroup) {
            // Each small group steps the Splash scheduler. The Shuffle scheduler is stepped only
            // when no Splash bomb is pending, so the former takes precedence and a group gets at
            // most one bomb.
            SpawnScheduler& splash = schedulers[kSchedulerSplash];
            SpawnScheduler& shuffle = schedulers[kSchedulerShuffle];
            splash.Step();
            if (splash.pending >= 1) {
                type = kPieceSplashBomb;
                splash.HandOut(1);
            } else {
                shuffle.Step();
                if (shuffle.pending > 0) {
                    type = kPieceShuffleBomb;
                    shuffle.HandOut(1);
                }
            }
        } else if (group.count >= kGiperGroup && rules.giperOwned) {
            type = kPieceGiperBomb;
        } else if (group.count >= kSuperGroup && rules.superOwned) {
            type = kPieceSuperBomb;
        } else if (rules.megaAllowed) {
            type = kPieceMegaBomb;
        }
        if (type < 0) continue;
        SetPiece(FindGroupCentre(group).cell, type, true);
        // Bombs from small groups appear without this sound and don't hold up the phase.
        if (group.count >= kBigBombGroup) {
            services.PlaySound("Itemappear");
            big = true;
        }
    }
    return big;
}

// [SECTION] Freezes and stones

bool GameField::FreezeOneLevel(int index)
{
    // The return value tells whether the new level shows itself. Levels 1 and 2 deepen silently,
    // and a full freeze stays as it is.
    FieldCell& cell = cells[size_t(index)];
    Piece& piece = cell.piece;
    switch (piece.frozen) {
    case 0:
        piece.frozen = 1;
        AttachEffect(index, "fxFrozenBlockAppear");
        services.PlaySound("Frozeappear");
        return true;
    case 1:
    case 2:
        ++piece.frozen;
        return false;
    case 3:
        piece.frozen = kFullyFrozen;
        AttachEffect(index, "fxFrozenBlockAppear");
        services.PlaySound("Frozeappear2");
        // A block tile under a full freeze is done, whatever layers it had left.
        if (cell.tile >= 1 && cell.tile <= 3) {
            // goalTilesLeft isn't touched here. FreezeCounted notices the change to a plain tile
            // and does the counting.
            cell.tile = kTilePlain;
            EffectAt("fxGreyStoneBlockCrack", float(cell.x), float(cell.y));
            services.PlaySound("SecGoalComplete2");
        }
        return true;
    default:
        return false;
    }
}

// Thaws from any level straight to none; the tile beneath is not restored or changed.
void GameField::Unfreeze(int index)
{
    cells[size_t(index)].piece.frozen = 0;
    AttachEffect(index, "fxFreezeExpl");
}

// A freeze that cleared a goal tile counts it and reports it.
void GameField::FreezeCounted(int index)
{
    // Must be read before the freeze, which may overwrite the tile.
    const bool goal = IsGoalTile(cells[size_t(index)].tile);
    FreezeOneLevel(index);
    if (!goal || cells[size_t(index)].tile != kTilePlain) return;
    --goalTilesLeft;
    BoardEvent event;
    // Each tile reports its share of the whole: with 20 goal tiles, 0.05.
    if (goalTilesTotal > 0) event.goalProgress = 1.0f / float(goalTilesTotal);
    AppendEvent(event);
}

void GameField::GrowFreezes()
{
    const size_t count = cells.size();
    for (size_t i = 0; i < count; ++i) {
        // Unfrozen pieces are skipped, so this only deepens freezes already begun. One at level 1
        // needs three calls to become full.
        const int frozen = cells[i].piece.frozen;
        if (frozen >= 1 && frozen < kFullyFrozen) FreezeCounted(int(i));
    }
}

void GameField::PlaceStonesAndFreezes()
{
    SpawnScheduler& stones = schedulers[kSchedulerStones];
    SpawnScheduler& freezes = schedulers[kSchedulerFreezes];
    stones.Step();
    freezes.Step();
    // A negative pending count is taken as zero, so it can't eat into the other scheduler's share.
    int64_t stoneCount = std::max(stones.pending, 0);
    int64_t freezeCount = std::max(freezes.pending, 0);
    const int64_t sum = stoneCount + freezeCount;
    if (sum <= 0) return;

    std::vector<int32_t> candidates;
    for (size_t i = 0; i < cells.size(); ++i) {
        const Piece& piece = cells[i].piece;
        // Only plain single jewels qualify: no big-jewel quarters, frozen pieces or pieces with an
        // attribute.
        if (IsJewel(piece.type) && piece.quarter == kQuarterNone && piece.frozen == 0 && piece.attribute == kAttributeNone)
            candidates.push_back(int32_t(i));
    }
    RandomOrder(candidates);
    const int64_t available = int64_t(candidates.size());
    // Too few candidates are shared in proportion, the larger count being rounded and the smaller
    // taking the rest. With 2 stones, 6 freezes and 4 candidates, freezes get 6 * 4 / 8 = 3 and
    // stones 1. On a tie the freezes count as larger.
    if (available < sum) {
        const bool freezesLarger = freezeCount >= stoneCount;
        int64_t& larger = freezesLarger ? freezeCount : stoneCount;
        int64_t& smaller = freezesLarger ? stoneCount : freezeCount;
        larger = std::min<int64_t>(std::llround(double(larger) * double(available) / double(sum)), available);
        smaller = available - larger;
    }
    size_t next = 0;
    // Both loops draw from one running index, so no cell gets a stone and a freeze, and the
    // sharing above keeps the index within the list.
    for (int64_t i = 0; i < stoneCount; ++i) SetPiece(candidates[next++], kPieceStone, true);
    for (int64_t i = 0; i < freezeCount; ++i) FreezeCounted(candidates[next++]);
    // The schedulers are told what was really placed, which may be less than what was pending.
    stones.HandOut(int32_t(stoneCount));
    freezes.HandOut(int32_t(freezeCount));
}
