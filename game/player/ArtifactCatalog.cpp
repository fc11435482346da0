/*
 * Finds out which artifacts exist by probing numbered image files on disk, and derives the
 * campaign's chapters from the piece counts alone. Build fills one process-wide catalogue that the
 * queries read, so it must run first; before it, they see no artifacts and no chapters. An
 * artifact of n pieces gives a chapter of n - 1 levels, and the chapter methods walk those lengths
 * from the front.
 */
#include "game/player/ArtifactCatalog.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "engine/foundation/KArray.h"
#include "engine/foundation/Log.h"
#include "engine/foundation/SystemPath.h"
#include "engine/resources/KMaterial.h"

using namespace KEngine;

namespace {

constexpr const char* kPiecePathFormat = "Data\\Gfx\\Artifacts\\%02i\\%02i.";

struct Catalog {
    bool built = false;
    KArray<KArray<KString>> artifacts;  // one row of piece paths per artifact
};

Catalog& TheCatalog()
{
    static Catalog catalog;
    return catalog;
}

// Only loose files count: the pieces are looked for on disk, never in the paks.
bool LooseFileExists(const KString& path)
{
    struct stat info;
    const int descriptor = OpenRegularFile(ResolveSystemPath(path.CStr()), O_RDONLY, info);
    if (descriptor < 0) return false;
    close(descriptor);
    return true;
}

// The piece's path, DDS before TGA; empty when neither file is there.
KString FindPiece(int32_t artifact, int32_t piece)
{
    const KString stem = KString::Formatted(kPiecePathFormat, artifact, piece);
    for (const char* extension : {"dds", "tga"}) {
        KString path = stem + extension;
        if (LooseFileExists(path)) return path;
    }
    return KString();
}

}  // namespace

// [SECTION] The catalogue

void ArtifactCatalog::Build()
{
    Catalog& catalog = TheCatalog();
    if (catalog.built) return;
    // Set before the folder is read, so an empty folder too is probed once and not on each call.
    catalog.built = true;
    for (int32_t artifact = 0;; ++artifact) {
        KString first = FindPiece(artifact, 0);
        if (first.IsEmpty()) break;
        // Tested after the probe, so that exactly 32 artifacts end quietly and the log line means
        // a 33rd was found.
        if (artifact == kMaxArtifacts) {
            Log("ArtifactCatalog::Build(): more than %i artifacts, the rest ignored.\n", kMaxArtifacts);
            break;
        }
        KArray<KString>& pieces = catalog.artifacts.Append(KArray<KString>());
        pieces.Append(first);
        for (int32_t piece = 1;; ++piece) {
            KString path = FindPiece(artifact, piece);
            if (path.IsEmpty()) break;
            pieces.Append(path);
        }
    }
}

void ArtifactCatalog::Reset() { TheCatalog() = Catalog{}; }

int32_t ArtifactCatalog::ArtifactCount() { return TheCatalog().artifacts.Count(); }

int32_t ArtifactCatalog::PieceCount(int32_t artifact)
{
    const KArray<KArray<KString>>& artifacts = TheCatalog().artifacts;
    return artifacts.IsValidIndex(artifact) ? artifacts[artifact].Count() : 0;
}

KUnknownPtr<KRenderMaterial> ArtifactCatalog::GetMaterial(int32_t artifact, int32_t piece)
{
    // PieceCount gives 0 for a bad artifact, so this one test covers both indices.
    if (piece < 0 || piece >= PieceCount(artifact)) {
        Log("ArtifactCatalog::GetMaterial(): no piece %i of artifact %i.\n", piece, artifact);
        return KUnknownPtr<KRenderMaterial>();
    }
    return KMaterial::GetMaterial(TheCatalog().artifacts[artifact][piece]);
}

// [SECTION] Chapters

int32_t ArtifactCatalog::CompletedChapters(int32_t progressLevel)
{
    // The count is compared before a chapter is read, so an empty catalogue finishes nothing.
    int32_t left = progressLevel, chapter = 0;
    while (left > 0 && chapter < ArtifactCount()) {
        left -= PieceCount(chapter) - 1;
        // With 4 and 3 pieces the chapters have 3 and 2 levels: progress 4 leaves 1 after the
        // first, then -1, so one chapter is finished.
        if (left < 0) break;
        ++chapter;
    }
    return chapter;
}

std::optional<ChapterPlace> ArtifactCatalog::ChapterOf(int32_t level)
{
    if (level < 0) return std::nullopt;
    int32_t start = 0;
    for (int32_t chapter = 0; chapter < ArtifactCount(); ++chapter) {
        const int32_t length = PieceCount(chapter) - 1;
        // level - start cannot be negative here, as each chapter passed was no longer than what
        // was left. With chapters of 3 and 2 levels, level 4 gives chapter 1, index 1.
        if (level - start < length) return ChapterPlace{chapter, level - start};
        start += length;
    }
    return std::nullopt;
}

bool ArtifactCatalog::IsChapterEnd(int32_t level)
{
    const std::optional<ChapterPlace> place = ChapterOf(level);
    // The last index is the length less one, hence the pieces less two.
    return place && place->index == PieceCount(place->chapter) - 2;
}
