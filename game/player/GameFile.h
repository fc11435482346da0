// "Game.bin": the profiles' display names, both game records of each and the two records tables.
// Little-endian, no padding, no version field, no checksum:
//
//   u32 magic 0x4b57a8b3, u32 profile count
//   per profile: u8 internal name length n, n bytes of name (no terminator),
//                u32 display name length m in UTF-16 units, 2m bytes UTF-16LE,
//                126-byte Classic record block, 126-byte Timeless record block
//   the Classic records table, then the Timeless records table:
//       10 x {u32 m, 2m bytes name, u32 score}
//       100 x {u32 m, 2m bytes score holder, u32 best score, u32 m, 2m bytes time holder, u32 best time}
//
// Record block: 0 progress level (1), 1 artifacts (4), 5 level flags (100 x 1), 105 current
// level (1), 106 total score (4), 110 coins (4), 114 runes owned (1), 115 rune levels (5 x 1),
// 120 bombs owned (5 x 1), 125 mana level (1). One-byte fields hold the low byte of the value and
// read back unsigned.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/foundation/KUString.h"
#include "game/player/GameRecord.h"
#include "game/player/RecordsTable.h"

constexpr uint32_t kGameFileMagic = 0x4b57a8b3;
constexpr size_t kRecordBlockSize = 126;
// Bounds that no saved game reaches, so a damaged count is caught before anything is allocated.
constexpr uint32_t kMaxSavedProfiles = 1000;
constexpr uint32_t kMaxSavedNameUnits = 1024;
constexpr size_t kMaxInternalNameBytes = 255;  // the length is one byte
// Every bound at its largest: 1000 profiles with the longest names and both full tables.
constexpr size_t kMaxGameFileBytes = 8 + kMaxSavedProfiles * (1 + kMaxInternalNameBytes + 4 +
                                                              2 * kMaxSavedNameUnits + 2 * kRecordBlockSize) +
                                     2 * (RecordsTable::kTopRowCount * (8 + 2 * kMaxSavedNameUnits) +
                                          RecordsTable::kLevelCount * (16 + 4 * kMaxSavedNameUnits));

// One profile's part of the file.
struct GameFileEntry {
    std::string internalName;
    KEngine::KUString displayName;
    GameRecord classic;
    GameRecord timeless;
};

// The whole file, staged so that a damaged one changes nothing.
struct GameFileContents {
    std::vector<GameFileEntry> entries;
    RecordsTable classic;
    RecordsTable timeless;
};

// False when the bytes are not a whole file: a bad magic, a short read, or a count or length over
// its bound. Values out of their range are clamped into it.
bool ParseGameFile(const uint8_t* bytes, size_t size, GameFileContents& contents);

// The file's bytes. Entries whose internal name does not fit its length byte, and those past the
// profile bound, are left out; names are cut to the name bound, so the file always reads back.
std::vector<uint8_t> ComposeGameFile(const GameFileContents& contents);

// The save folder's "Game.bin" into staged; false, with staged unusable, when there is none to
// read. A damaged file is renamed "Game.bin.damaged.N" (the first N free for both files),
// "Config.cfg" is copied beside it as "Config.cfg.damaged.N", and "Game.bin.bak" is read in its
// place; a backup that reads whole is written back as "Game.bin" so the restore outlives a crash.
bool ReadSavedGameFile(GameFileContents& staged);

// Writes the save folder's "Game.bin" crash-safely (SaveSystemFile).
bool WriteSavedGameFile(const GameFileContents& contents);
