// ArtifactCatalog: the piece images of every artifact in the data folder, and the chapters they
// make. Artifact i's pieces are the loose files "Data\Gfx\Artifacts\ii\jj.dds" (else ".tga") for
// j = 0, 1, 2 ... up to the first missing one; the first artifact without a piece 0 ends the list.
// Chapter i is the run of (pieces of artifact i) - 1 levels that reveals artifact i piece by piece,
// the chapters following one another from level 0.
//
// Built once per process; the world map, the artifact rooms, the play screen and the level-end
// dialog build it before they use it. Every query answers for an empty catalogue too.
#pragma once

#include <cstdint>
#include <optional>

#include "engine/foundation/KString.h"
#include "engine/foundation/KUnknownPtr.h"
#include "engine/platform/KRenderDevice.h"

// Where a level lies in the campaign: its chapter and its index within the chapter.
struct ChapterPlace {
    int32_t chapter;
    int32_t index;
    bool operator==(const ChapterPlace&) const = default;
};

class ArtifactCatalog {
public:
    // The record keeps the collected artifacts as the bits of one 32-bit word.
    static constexpr int32_t kMaxArtifacts = 32;

    // Fills the catalogue on the first call; later calls keep it.
    static void Build();
    // Forgets the catalogue, so the next Build reads the folder again.
    static void Reset();

    static int32_t ArtifactCount();
    // 0 for an artifact out of range.
    static int32_t PieceCount(int32_t artifact);
    // The piece's image through the material list; null, logged, when either index is out of range.
    static KEngine::KUnknownPtr<KEngine::KRenderMaterial> GetMaterial(int32_t artifact, int32_t piece);

    // The chapters a progress level has finished, walked from level 0: a chapter counts once the
    // progress reaches its end, and a chapter of no levels once the progress lies beyond it.
    static int32_t CompletedChapters(int32_t progressLevel);
    // None for a negative level and a level beyond the last chapter.
    static std::optional<ChapterPlace> ChapterOf(int32_t level);
    // Whether the level is the last of its chapter, the one that completes an artifact.
    static bool IsChapterEnd(int32_t level);
};
