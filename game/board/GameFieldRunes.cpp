// Runes: the five runes by level, the rune preview, the cancel of a partly used swap rune and
// the rune turn.
#include <algorithm>

#include "game/board/GameField.h"

// [SECTION] Using a rune

// The blast's cells: the cell, the cell and its neighbour on the pointer's side, or the 2 x 2
// block around the corner nearest the pointer.
void GameField::BlastCells(int x, int y, int level, std::vector<int32_t>& hit) const
{
    hit.clear();
    auto add = [&](int px, int py) {
        const int cell = CellAt(px, py);
        // Positions off the board and cells already listed are dropped, so callers can probe
        // freely and get each cell once.
        if (cell >= 0 && std::find(hit.begin(), hit.end(), cell) == hit.end()) hit.push_back(cell);
    };
    add(x, y);
    if (level == 1) {
        // Of the two probes one lands in the same cell and the other in the neighbour. With the
        // pointer 40 px into a cell they fall at 15 and 65, which picks the one on the right.
        add(x - kHalfCell, y);
        add(x + kHalfCell, y);
    } else if (level == 2) {
        for (int dy : {-kHalfCell, 0, kHalfCell})
            for (int dx : {-kHalfCell, 0, kHalfCell}) add(x + dx, y + dy);
    }
}

bool GameField::UseRune(int rune, int x, int y)
{
    // The result says whether the rune is used up. False therefore covers a refused use as well as
    // a first pick or a swap that leaves more to come.
    if (state != kBoardNormal || rune < 0 || rune >= kRuneCount) return false;
    hintShown = false;
    waitingForFirstMove = false;
    const int cell = CellAt(x, y);
    const int level = rules.runeLevels[rune];
    bool spent = false;
    switch (rune) {
    case kRuneSwap: {
        if (cell < 0) return false;
        FieldCell& picked = cells[size_t(cell)];
        if (picked.piece.quarter != kQuarterNone || picked.piece.frozen != 0 || picked.animation != kCellIdle) return false;
        if (swapSelection < 0) {
            picked.piece.spriteTimer.flags = KEngine::kTimerLoop;
            swapSelection = cell;
            return false;
        }
        Piece& selected = cells[size_t(swapSelection)].piece;
        // Picking the selected cell again also ends here, as its type equals itself; the selection
        // stays.
        if (selected.type == picked.piece.type) return false;
        // The second call reads the selected piece after the first has started on it, so the swap
        // depends on StartTransform leaving type and attribute in place until later.
        StartTransform(swapSelection, picked.piece.type, picked.piece.attribute);
        StartTransform(cell, selected.type, selected.attribute);
        picked.piece.spriteTimer = {0.0f, KEngine::kTimerStopped};
        swapSelection = -1;
        SetState(kBoardRuneTurn);
        services.PlaySound("Rune1");
        // Level L allows L + 1 swaps.
        if (++swapsMade > level) {
            swapsMade = 0;
            // Tells RuneTurnStep to look for matches after this last swap; after earlier ones it
            // simply ends the turn.
            runeUsed = true;
            spent = true;
        }
        break;
    }
    case kRuneBlast: {
        std::vector<int32_t> hit;
        BlastCells(x, y, level, hit);
        for (int32_t target : hit) MarkForDeletion(target, 0);
        spent = !hit.empty();
        if (spent) {
            ResolveStep();
            services.PlaySound("Rune2");
        }
        break;
    }
    case kRuneStones: {
        bool marked = false, unfrozen = false;
        for (size_t i = 0; i < cells.size(); ++i) {
            const Piece& piece = cells[i].piece;
            // Level 0 removes stones alone, level 1 also thaws frozen pieces, and level 2 destroys
            // them. Thawing by itself starts no resolve step.
            if (piece.type == kPieceStone || (level == 2 && piece.frozen != 0)) {
                MarkForDeletion(int(i), 0);
                marked = true;
            } else if (level == 1 && piece.frozen != 0) {
                Unfreeze(int(i));
                unfrozen = true;
            }
        }
        if (marked) ResolveStep();
        spent = marked || unfrozen;
        if (spent) services.PlaySound("Rune3");
        break;
    }
    case kRuneDestroy: {
        std::vector<int32_t> jewels;
        for (size_t i = 0; i < cells.size(); ++i)
            if (IsJewel(cells[i].piece.type)) jewels.push_back(int32_t(i));
        // In 64 bits: from level 6 the share passes the whole board.
        const int64_t share = 20 + 15 * int64_t(level);
        // Rounded down: 40 jewels at level 0 give 8, at level 2 they give 20. Four jewels at level
        // 0 give none, and the rune is kept.
        const int64_t count = std::min<int64_t>(int64_t(jewels.size()) * share / 100, int64_t(jewels.size()));
        if (count <= 0) return false;
        // Taking the front of a shuffled list picks without repeats. More than count cells may go,
        // since marking one part of a big jewel marks the whole block.
        RandomOrder(jewels);
        for (int64_t i = 0; i < count; ++i) MarkForDeletion(jewels[size_t(i)], 0);
        if (!ResolveStep()) EndTurn();
        services.PlaySound("Rune4");
        spent = true;
        break;
    }
    case kRuneColour: {
        if (cell < 0 || !IsJewel(cells[size_t(cell)].piece.type)) return false;
        const int kind = cells[size_t(cell)].piece.type;
        for (size_t i = 0; i < cells.size(); ++i)
            if (cells[i].piece.type == kind) MarkForDeletion(int(i), 0);
        if (!ResolveStep()) EndTurn();
        services.PlaySound("Rune5");
        spent = true;
        break;
    }
    default:
        break;
    }
    if (spent) {
        runePreview.clear();
        runePreviewCell = -1;
    }
    return spent;
}

// [SECTION] Preview

void GameField::BuildRunePreview(int x, int y, int rune)
{
    if (state != kBoardNormal || rules.autoplay || rune >= kRuneCount) return;
    const int cell = CellAt(x, y);
    // The stored cell saves rebuilding while the pointer stays put, so whoever clears the preview
    // also sets it back to -1.
    if (cell == runePreviewCell) return;
    runePreviewCell = cell;
    runePreview.clear();
    if (rune == kRuneSwap) {
        if (swapSelection >= 0) runePreview.push_back(swapSelection);
        if (cell < 0) return;
        const Piece& piece = cells[size_t(cell)].piece;
        const bool differs = swapSelection < 0 || cells[size_t(swapSelection)].piece.type != piece.type;
        if (piece.frozen < kFullyFrozen && piece.quarter == kQuarterNone && differs) runePreview.push_back(cell);
    } else if (rune == kRuneBlast) {
        BlastCells(x, y, rules.runeLevels[kRuneBlast], runePreview);
    }
}

// [SECTION] Cancel and the rune turn

void GameField::CancelSelection(bool& spent)
{
    spent = false;
    if (swapSelection >= 0) {
        cells[size_t(swapSelection)].piece.RestartSpriteTimer();
        swapSelection = -1;
    }
    runePreview.clear();
    runePreviewCell = -1;
    // Without a swap made the rune is not charged, and with runeUsed set its use has already been
    // counted.
    if (swapsMade <= 0 || runeUsed) return;
    spent = true;
    swapsMade = 0;
    // Mid-turn the board resolves everything on its own way back to normal.
    if (state != kBoardNormal && state != kBoardRuneTurn) return;
    // Sends the swaps made so far through RuneTurnStep, which resolves any matches they formed.
    runeUsed = true;
    SetState(kBoardRuneTurn);
}

void GameField::RuneTurnStep()
{
    if (!AllCellsIdle()) return;
    if (rules.runeLevels[kRuneSwap] > 0) services.OfferTutorialTip(kSwapRuneTip);
    if (runeUsed) {
        // Cleared before resolving so that it applies once. If ResolveStep starts a delete phase
        // the turn goes on there; otherwise it ends here.
        runeUsed = false;
        if (ResolveStep()) return;
    }
    EndTurn();
}
