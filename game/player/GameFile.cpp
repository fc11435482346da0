/*
 * Turns the saved profiles and score tables into bytes and back, and looks after the file on disk.
 * Reading goes through ReadSavedGameFile, which parses into a staging object and turns to the
 * backup when the main file is damaged; writing composes the whole file in memory and saves it in
 * one call. The reader goes by offsets within a record block while the writer relies on the order
 * of its calls, so a change of layout has to be made in both. Out-of-range values are clamped, but
 * broken structure fails the parse.
 */
#include "game/player/GameFile.h"

#include <algorithm>

#include "engine/foundation/ByteReader.h"
#include "engine/foundation/DataFolder.h"
#include "engine/foundation/Log.h"
#include "engine/foundation/SystemPath.h"

using KEngine::ByteReader;
using KEngine::KUString;
using KEngine::ReadLE16;

namespace {

// Smallest entry: an empty internal name, an empty display name and the two blocks.
constexpr uint32_t kMinEntryBytes = 1 + 4 + 2 * kRecordBlockSize;

// Limits for values read back. The current level stops at 99, the last index of levelFlags, while
// progress may also be 100.
constexpr int32_t kMaxProgressLevel = 100;
constexpr int32_t kMaxCurrentLevel = 99;
constexpr int32_t kMaxRunesOwned = 5;
constexpr int32_t kMaxRuneLevel = 2;
constexpr int32_t kMaxManaLevel = 2;

enum BlockOffset : size_t {
    kProgressLevelAt = 0,
    kArtifactsAt = 1,
    kLevelFlagsAt = 5,
    kCurrentLevelAt = 105,
    kTotalScoreAt = 106,
    kCoinsAt = 110,
    kRunesOwnedAt = 114,
    kRuneLevelsAt = 115,
    kBombsOwnedAt = 120,
    kManaLevelAt = 125,
};
static_assert(kManaLevelAt + 1 == kRecordBlockSize);
// These tie the offsets to the array sizes, so changing a count without moving the fields behind
// it stops the build.
static_assert(kLevelFlagsAt + GameRecord::kLevelCount == kCurrentLevelAt);
static_assert(kRuneLevelsAt + GameRecord::kRuneCount == kBombsOwnedAt);
static_assert(kBombsOwnedAt + GameRecord::kBombKindCount == kManaLevelAt);

// [SECTION] Reading

bool ReadName(ByteReader& in, KUString& name)
{
    uint32_t units = in.U32();
    // Checked ahead of the allocation below: a damaged length must not ask for gigabytes of text.
    if (units > kMaxSavedNameUnits) in.Fail();
    const uint8_t* bytes = in.Bytes(size_t(units) * 2);
    if (in.Failed()) return false;
    std::u16string text(units, u'\0');
    for (uint32_t i = 0; i < units; ++i) text[i] = char16_t(ReadLE16(bytes + 2 * i));
    name = KUString(text.data(), units);
    return true;
}

void ReadRecordBlock(const uint8_t* block, GameRecord& record)
{
    // Caps a one-byte field at its maximum: a stored progress of 200 reads as 100.
    auto byte = [&](size_t at, int32_t max) { return std::min<int32_t>(block[at], max); };
    record.progressLevel = byte(kProgressLevelAt, kMaxProgressLevel);
    record.artifacts = KEngine::ReadLE32(block + kArtifactsAt);
    for (int i = 0; i < GameRecord::kLevelCount; ++i) record.levelFlags[i] = block[kLevelFlagsAt + i] != 0;
    record.currentLevel = byte(kCurrentLevelAt, kMaxCurrentLevel);
    record.totalScore = int32_t(KEngine::ReadLE32(block + kTotalScoreAt));
    // Coins with the top bit set come out negative and become 0; the score above keeps its sign.
    record.coins = std::max<int32_t>(int32_t(KEngine::ReadLE32(block + kCoinsAt)), 0);
    record.runesOwned = byte(kRunesOwnedAt, kMaxRunesOwned);
    for (int i = 0; i < GameRecord::kRuneCount; ++i) record.runeLevels[i] = byte(kRuneLevelsAt + i, kMaxRuneLevel);
    for (int i = 0; i < GameRecord::kBombKindCount; ++i) record.bombsOwned[i] = block[kBombsOwnedAt + i] != 0;
    record.manaLevel = byte(kManaLevelAt, kMaxManaLevel);
}

bool ReadRecordsTable(ByteReader& in, RecordsTable& table)
{
    for (int row = 0; row < RecordsTable::kTopRowCount; ++row) {
        if (!ReadName(in, table.topNames[row])) return false;
        table.topScores[row] = int32_t(in.U32());
    }
    for (int level = 0; level < RecordsTable::kLevelCount; ++level) {
        if (!ReadName(in, table.levelScoreHolders[level])) return false;
        table.levelBestScores[level] = int32_t(in.U32());
        if (!ReadName(in, table.levelTimeHolders[level])) return false;
        table.levelBestTimes[level] = int32_t(in.U32());
    }
    // ReadName notices a failure before it, but nothing follows the last best time, so a file cut
    // there shows only here.
    return !in.Failed();
}

// [SECTION] Writing

void PutU8(std::vector<uint8_t>& out, int32_t value) { out.push_back(uint8_t(value & 0xff)); }

// Lowest byte first, whatever the machine's own order: the magic goes out as b3 a8 57 4b.
void PutU32(std::vector<uint8_t>& out, uint32_t value)
{
    for (int shift = 0; shift < 32; shift += 8) out.push_back(uint8_t(value >> shift));
}

void PutName(std::vector<uint8_t>& out, const KUString& name)
{
    uint32_t units = std::min(name.Length(), kMaxSavedNameUnits);
    PutU32(out, units);
    for (uint32_t i = 0; i < units; ++i) {
        out.push_back(uint8_t(name.Text()[i]));
        out.push_back(uint8_t(name.Text()[i] >> 8));
    }
}

// No offset is used here, so the order of the calls is the layout. The sizes must add up to
// kRecordBlockSize: 1 + 4 + 100 + 1 + 4 + 4 + 1 + 5 + 5 + 1 = 126.
void PutRecordBlock(std::vector<uint8_t>& out, const GameRecord& record)
{
    PutU8(out, record.progressLevel);
    PutU32(out, record.artifacts);
    for (bool flag : record.levelFlags) PutU8(out, flag);
    PutU8(out, record.currentLevel);
    PutU32(out, uint32_t(record.totalScore));
    PutU32(out, uint32_t(record.coins));
    PutU8(out, record.runesOwned);
    for (int32_t level : record.runeLevels) PutU8(out, level);
    for (bool owned : record.bombsOwned) PutU8(out, owned);
    PutU8(out, record.manaLevel);
}

void PutRecordsTable(std::vector<uint8_t>& out, const RecordsTable& table)
{
    for (int row = 0; row < RecordsTable::kTopRowCount; ++row) {
        PutName(out, table.topNames[row]);
        PutU32(out, uint32_t(table.topScores[row]));
    }
    for (int level = 0; level < RecordsTable::kLevelCount; ++level) {
        PutName(out, table.levelScoreHolders[level]);
        PutU32(out, uint32_t(table.levelBestScores[level]));
        PutName(out, table.levelTimeHolders[level]);
        PutU32(out, uint32_t(table.levelBestTimes[level]));
    }
}

}  // namespace

bool ParseGameFile(const uint8_t* bytes, size_t size, GameFileContents& contents)
{
    ByteReader in(bytes, size);
    if (in.U32() != kGameFileMagic || in.Failed()) return false;
    uint32_t count = in.Count(kMinEntryBytes);
    if (in.Failed() || count > kMaxSavedProfiles) return false;
    // Emptied first so that each entry starts from its defaults: contents may still hold what a
    // damaged file left when the backup is parsed into it.
    contents.entries.clear();
    contents.entries.resize(count);
    for (GameFileEntry& entry : contents.entries) {
        uint8_t length = in.U8();
        const uint8_t* name = in.Bytes(length);
        if (in.Failed()) return false;
        entry.internalName.assign(reinterpret_cast<const char*>(name), length);
        if (!ReadName(in, entry.displayName)) return false;
        const uint8_t* blocks = in.Bytes(2 * kRecordBlockSize);
        if (in.Failed()) return false;
        ReadRecordBlock(blocks, entry.classic);
        ReadRecordBlock(blocks + kRecordBlockSize, entry.timeless);
    }
    // The tables carry no marker, so their order alone tells the two modes apart.
    return ReadRecordsTable(in, contents.classic) && ReadRecordsTable(in, contents.timeless);
}

std::vector<uint8_t> ComposeGameFile(const GameFileContents& contents)
{
    // Chosen before the header is written, since the count there must match the entries that
    // follow.
    std::vector<const GameFileEntry*> written;
    for (const GameFileEntry& entry : contents.entries)
        if (entry.internalName.size() <= kMaxInternalNameBytes && written.size() < kMaxSavedProfiles)
            written.push_back(&entry);
    std::vector<uint8_t> out;
    PutU32(out, kGameFileMagic);
    PutU32(out, uint32_t(written.size()));
    for (const GameFileEntry* entry : written) {
        PutU8(out, int32_t(entry->internalName.size()));
        out.insert(out.end(), entry->internalName.begin(), entry->internalName.end());
        PutName(out, entry->displayName);
        PutRecordBlock(out, entry->classic);
        PutRecordBlock(out, entry->timeless);
    }
    PutRecordsTable(out, contents.classic);
    PutRecordsTable(out, contents.timeless);
    return out;
}

// [SECTION] The save folder's file

namespace {

constexpr const char* kGameFileName = "Game.bin";
constexpr const char* kConfigFileName = "Config.cfg";

// kDamaged covers a file that is there but cannot be read within the size bound or does not parse.
enum class FileState { kMissing, kWhole, kDamaged };

// Leaves the raw bytes with the caller, who can write a whole backup out again unchanged.
FileState ReadGameFileAt(const std::string& path, std::vector<uint8_t>& bytes, GameFileContents& staged)
{
    if (!KEngine::SystemFileExists(path)) return FileState::kMissing;
    if (!KEngine::ReadSystemFile(path, kMaxGameFileBytes, bytes)) return FileState::kDamaged;
    return ParseGameFile(bytes.data(), bytes.size(), staged) ? FileState::kWhole : FileState::kDamaged;
}

// Moves the damaged file aside together with a copy of the options saved with it, so that the
// next save cannot overwrite what a player may still want back.
bool KeepDamagedPair(const std::string& folder)
{
    const std::string game = folder + kGameFileName;
    const std::string config = folder + kConfigFileName;
    const std::string suffix = ".damaged.";
    unsigned n = 1;
    // One number must be free for both names, so the pair stays recognisable: if only the options
    // have a .damaged.1, both use 2.
    while (KEngine::SystemFileExists(game + suffix + std::to_string(n)) ||
           KEngine::SystemFileExists(config + suffix + std::to_string(n)))
        ++n;
    const std::string kept = game + suffix + std::to_string(n);
    // The save is moved before the options are copied, so a failed rename leaves no stray copy
    // behind.
    if (!KEngine::RenameSystemFile(game, kept)) return false;
    KEngine::Log("Error: Save file '%s' is damaged; kept as '%s'.\n", game.c_str(), kept.c_str());
    std::vector<uint8_t> options;
    // Copied, not moved, so the options file itself stays in place; failing here does not undo the
    // rename.
    if (KEngine::ReadSystemFile(config, SIZE_MAX, options))
        KEngine::SaveSystemFile(config + suffix + std::to_string(n), options.data(), options.size());
    return true;
}

}  // namespace

bool ReadSavedGameFile(GameFileContents& staged)
{
    const std::string folder = KEngine::GetDataFolder().CStr();
    const std::string path = folder + kGameFileName;
    std::vector<uint8_t> bytes;
    FileState state = ReadGameFileAt(path, bytes, staged);
    // A missing file gives false without a look at the backup, which is for damage only.
    if (state != FileState::kDamaged) return state == FileState::kWhole;
    bool kept = KeepDamagedPair(folder);
    const std::string backup = path + ".bak";
    // The backup is read even if the damaged file could not be moved; then only the write-back is
    // left out.
    if (ReadGameFileAt(backup, bytes, staged) != FileState::kWhole) return false;
    KEngine::Log("Save file '%s' restored from '%s'.\n", path.c_str(), backup.c_str());
    // Written back only once the damaged file is out of the way, or saving would make it the backup.
    if (kept) KEngine::SaveSystemFile(path, bytes.data(), bytes.size());
    return true;
}

bool WriteSavedGameFile(const GameFileContents& contents)
{
    std::vector<uint8_t> bytes = ComposeGameFile(contents);
    return KEngine::SaveSystemFile(std::string(KEngine::GetDataFolder().CStr()) + kGameFileName, bytes.data(),
                                   bytes.size());
}
