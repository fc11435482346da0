// The value tables every part of the board shares: geometry, piece types, attributes, tiles, board
// states and cell animation states.
#pragma once

#include <cstdint>

// Geometry.
constexpr int kCellSize = 50;
constexpr int kHalfCell = 25;
constexpr int kMaxBoardSide = 255;
constexpr int kDefaultCentreX = 330;
constexpr int kDefaultCentreY = 255;

// Piece types. 0 to 14 are jewel kinds; 15 is never used; 24 to 26 are reserved bomb codes.
constexpr int kJewelKinds = 15;
constexpr int kPieceEmpty = 16;
constexpr int kPieceHole = 17;
constexpr int kPieceStone = 18;
constexpr int kPieceMegaBomb = 19;
constexpr int kPieceSuperBomb = 20;
constexpr int kPieceGiperBomb = 21;
constexpr int kPieceSplashBomb = 22;
constexpr int kPieceShuffleBomb = 23;
constexpr int kLastBombCode = 26;

inline bool IsJewel(int type) { return type >= 0 && type < kJewelKinds; }
inline bool IsRealPiece(int type) { return type != kPieceEmpty && type != kPieceHole; }
inline bool IsBomb(int type) { return type >= kPieceMegaBomb && type <= kLastBombCode; }

// Attributes: 0 and 1 are only drawn.
constexpr int kAttributeCoin = 2;
constexpr int kAttributeMana = 3;
constexpr int kAttributeNone = 4;

constexpr int kFullyFrozen = 4;

// Big-jewel quarters.
constexpr int kQuarterNone = 0;
constexpr int kQuarterTopLeft = 1;
constexpr int kQuarterTopRight = 2;
constexpr int kQuarterBottomLeft = 3;
constexpr int kQuarterBottomRight = 4;

// Tiles: 1 to 3 block tiles (hits still needed), 4 to 6 colour tiles; 1 to 6 are goal tiles.
constexpr int kTilePlain = 0;
constexpr int kTileNone = 7;

inline bool IsGoalTile(int tile) { return tile >= 1 && tile <= 6; }

enum BoardState : int32_t {
    kBoardEmpty = 0,
    kBoardNormal = 1,
    kBoardDrag = 2,
    kBoardDrop = 3,
    kBoardDelete = 4,
    kBoardAutodrag = 5,
    kBoardFinish = 6,
    kBoardComplete = 7,
    kBoardRuneTurn = 8,
};

enum CellAnimation : int32_t {
    kCellIdle = 0,
    kCellFalling = 1,
    kCellDragged = 2,
    kCellDeleting = 3,
    kCellBouncing = 4,
    kCellVanishing = 5,
    kCellFadingIn = 6,
    kCellTransforming = 7,
};
