// GameField: the match-3 board. A grid of cells whose hole-free stretches of rows and columns are
// rings; loaded from a ".mp" map, dealt, and driven by its owner once per frame. The owner drains
// the event queue after every Update.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include <string>

#include "engine/foundation/KStream.h"
#include "engine/foundation/KUString.h"
#include "engine/platform/KRenderer2D.h"
#include "engine/resources/SpriteImage.h"
#include "game/board/BoardEvent.h"
#include "game/board/BoardServices.h"
#include "game/board/Explosion.h"
#include "game/board/FieldCell.h"
#include "game/board/KindMasks.h"
#include "game/board/LevelRules.h"
#include "game/board/MapFile.h"
#include "game/board/ShineWave.h"
#include "game/board/SpawnScheduler.h"

// The piece now at the source, moved along its ring to the target, makes a match.
struct BoardMove {
    int32_t sourceColumn;
    int32_t targetColumn;
    int32_t sourceRow;
    int32_t targetRow;
    bool operator==(const BoardMove&) const = default;
};

constexpr BoardMove kNoMove{-1, -1, -1, -1};

enum Rune : int32_t {
    kRuneSwap = 0,
    kRuneBlast = 1,
    kRuneStones = 2,
    kRuneDestroy = 3,
    kRuneColour = 4,
    kRuneCount = 5,
};

// A yell or score rising over the board; Update advances it.
struct FlyText {
    KEngine::KUString text;
    float x;  // the text's centre
    float y;
    float width;
    float height;
    float time;
    float scale;
};

// The pointer of the autoplay boards, shared by all of them and drawn by the tutorial.
struct AutoplayCursor {
    float x = 0.0f;
    float y = 0.0f;
    bool pressed = false;
};

// Drag directions, also the snap direction that moves the autoplay cursor.
enum DragDirection : int32_t {
    kDragLeft = 0,
    kDragRight = 1,
    kDragUp = 2,
    kDragDown = 3,
    kDragNone = 4,
};

struct MatchGroup {
    int32_t count;
    int32_t first;  // index of its first cell in the matched cells
};

class GameField {
public:
    static constexpr int kDealAttempts = 5;
    static constexpr float kFallSpeed = 200.0f;   // px/s at the start of a fall
    static constexpr float kFallGrowth = 500.0f;  // half the fall's acceleration, px/s²
    static constexpr float kBounceTime = 0.2f;
    static constexpr float kBounceHeight = 10.0f;
    static constexpr float kShrinkTime = 0.3f;
    static constexpr float kFadeInTime = 0.5f;
    static constexpr float kTransformTime = 0.35f;
    static constexpr float kDragScale = 1.15f;
    static constexpr float kBlockClamp = 10.0f;    // px a blocked ring may still move
    static constexpr float kSwitchWindow = 20.0f;  // px within which the axis may still switch
    static constexpr float kSnapSpeed = 800.0f;    // px/s
    static constexpr float kAutoMoveSpeed = 100.0f;
    static constexpr float kPreviewDelay = 0.1f;
    static constexpr float kAutoplayPreviewTime = 2.0f;
    static constexpr float kFlyTextLife = 1.5f;
    static constexpr float kFlyTextRise = 50.0f;  // px/s
    static constexpr int kCascadeCap = 100;
    static constexpr int32_t kScoreCap = 2147483647;
    static constexpr float kMegaDelay = 0.1f;
    static constexpr float kSweepDelay = 0.05f;  // per cell of a Super bomb's sweep
    static constexpr float kSplashDelay = 0.01f;
    static constexpr float kShuffleDelay = 0.5f;
    static constexpr int kSplashTargets = 4;
    static constexpr int kShuffleReach = 2;
    static constexpr float kHintDelay = 5.0f;
    static constexpr float kAutoplayPressDelay = 1.0f;
    static constexpr float kCursorSpeed = 300.0f;  // px/s
    static constexpr float kShineSpeed = 12.0f;    // diagonals per second
    static constexpr float kShineFirstDelay = 1.0f;
    static constexpr float kShineDelayScale = 4.0f;
    static constexpr int kSwapRuneTip = 28;
    // Undrained events past this many: the per-frame ones are summed into the newest.
    static constexpr size_t kEventBacklog = 4096;

    // Shared by all boards; tests put them back between cases.
    static AutoplayCursor autoplayCursor;
    static int32_t lastBlockedDirection;
    static void ResetSharedDragState();

    // The services outlive the board; destroying a loaded board unloads it.
    explicit GameField(BoardServices& services);
    ~GameField();
    GameField(const GameField&) = delete;
    GameField& operator=(const GameField&) = delete;

    // Reads the map (the stream is left at its goals tail) and deals. False when the map is
    // unreadable; the board is then empty, in state empty.
    bool Load(KEngine::KStream& map, const LevelRules& levelRules);
    void Unload();
    // A new deal on the loaded map; a shuffle when the re-deal flag is set.
    void StartBoard();
    void Update(float dt);
    // Tiles, border, shine, rune preview, drag highlight, pieces, hint arrow and the debug line.
    void Render(KEngine::KRenderer2D& renderer);
    // The board's particle effects and fly texts, drawn after Render.
    void RenderEffects(KEngine::KRenderer2D& renderer);
    // Every ring rotation that makes a match; true when any was found.
    bool FindMoves();
    // Sorts the found moves by how they play the plain way, without wrapping: blocked on the
    // way, 2 to 4 cells (preferred), or any other.
    void ClassifyMoves();
    void AddFigures(const std::vector<MapFigure>& levelFigures);
    // The hint from the first non-empty list of preferred, other and blocked moves; false, the
    // hint unchanged, when all three are empty.
    bool PickHint();

    // [SECTION] Input
    // Hover pulses, or the preview of the armed rune (armedRune -1: none).
    void OnMouseMove(int x, int y, int armedRune);
    // x, y: the press point; dx, dy: the first motion. True when a drag started.
    bool OnMouseDown(int x, int y, int dx, int dy);
    void OnMouseDrag(int dx, int dy);
    void OnMouseUp();
    // A click on a bomb in the normal state detonates it.
    void OnBonusClick(int x, int y);
    // rune: a Rune. True when the rune is spent.
    bool UseRune(int rune, int x, int y);
    // Drops the swap selection and the preview; spent when a partly used swap rune was consumed.
    void CancelSelection(bool& spent);
    // The release of an autoplay board: it plays move by snapping it home at 100 px/s with the cursor following.
    void StartAutomaticMove(const BoardMove& move);

    // The match search's groups scored, shown and marked; true when something will explode (the
    // state is then delete).
    bool ResolveStep();
    // Nothing when the cell is deleting already, empty or a hole; a big jewel takes its partners.
    void MarkForDeletion(int cell, int cause);
    void AddFlyText(const KEngine::KUString& text, float x, float y, float scale);

    // The playable cell under a screen point, -1 outside, on a hole or on an empty cell.
    int CellAt(int x, int y) const;
    void SetPiece(int cell, int type, bool withEffects);
    void SetAttribute(int cell, int attribute);
    // Only for an idle cell.
    void StartTransform(int cell, int nextType, int nextAttribute);
    void EmptyCell(int cell);
    void SetState(int newState);
    bool AllCellsIdle() const;

    // Level 3 to 4 and 0 to 1 show themselves (true); a full freeze clears a block tile at once.
    bool FreezeOneLevel(int cell);
    void Unfreeze(int cell);

    // Gravity, then new pieces; true when any piece was created.
    bool DropAndRefill();
    // Lines of three or more equal jewels seed groups of their 4-connected regions; the groups
    // and matched cells stay for the caller.
    bool MatchSearch();
    // The match search after the rings moved on a board that held no line: only the moved lines
    // and the crossing ones are tested. Outside these rings and the last search's groups the kind
    // grid must hold the board's kinds.
    bool MovedLinesMatch(const std::vector<int32_t>& rings, bool horizontal);

    // The first cells of every ring that moves with the ring through cell: a big jewel drags its
    // second row (or column) along.
    void CollectMovingRings(int cell, bool horizontal, std::vector<int32_t>& rings) const;
    // forward: right or down. The first cell that blocks the move, -1 when none does.
    int BlockingCell(const std::vector<int32_t>& rings, bool horizontal, bool forward) const;
    bool RingsBlocked(const std::vector<int32_t>& rings, bool horizontal, bool forward) const
    {
        return BlockingCell(rings, horizontal, forward) >= 0;
    }
    void ShiftRings(const std::vector<int32_t>& rings, bool horizontal, bool forward);
    int RingLength(int runStart, bool horizontal) const;

    // [SECTION] Data
    KEngine::KColour colour;  // alpha: the board's overall opacity
    int32_t centreX = kDefaultCentreX;
    int32_t centreY = kDefaultCentreY;
    int32_t lastCentreX = kDefaultCentreX;
    int32_t lastCentreY = kDefaultCentreY;
    int32_t left = 0;
    int32_t top = 0;
    int32_t width = 0;
    int32_t height = 0;

    int32_t columns = 0;
    int32_t rows = 0;
    std::vector<FieldCell> cells;  // row-major
    std::vector<MapCell> mapCells;
    std::vector<int32_t> playableCells;
    struct SpawnLine {
        int32_t initialY;
        int32_t runningY;
    };
    std::vector<SpawnLine> spawnLines;  // per column, screen y
    std::vector<int32_t> rowRunStarts;
    std::vector<int32_t> columnRunStarts;

    std::vector<int32_t> kindGrid;
    std::vector<MatchGroup> groups;
    std::vector<int32_t> matchedCells;

    int32_t state = kBoardEmpty;
    int32_t cascade = 0;
    bool waitingForFirstMove = false;
    int32_t maxChain = 0;
    int32_t biggestGroup = 0;

    int32_t goalTilesTotal = 0;
    int32_t goalTilesLeft = 0;
    float levelTime = 0.0f;  // seconds
    std::vector<MapFigure> figures;

    LevelRules rules;
    std::vector<int32_t> allowedKinds;
    float bigJewelChance = 0.0f;
    SpawnScheduler schedulers[kSchedulerCount];

    std::vector<BoardMove> moves;
    std::vector<BoardMove> preferredMoves;
    std::vector<BoardMove> otherMoves;
    std::vector<BoardMove> blockedMoves;
    std::vector<BoardEffectRef> effects;
    ExplosionQueue explosions;
    BoardEventQueue events;
    bool redeal = false;
    bool graphicsAcquired = false;
    std::string mapName;  // for log lines and the debug line, set by the owner
    bool debugMode = false;  // set by the owner: the map's name is drawn over the board

    // Drag.
    int32_t pressedColumn = -1;
    int32_t pressedRow = -1;
    int32_t pressX = 0;
    int32_t pressY = 0;
    float dragOffset = 0.0f;  // px along the axis within the current cell
    int32_t dragSteps = 0;    // whole cells rotated since the press, positive right or down
    bool dragHorizontal = true;
    bool dragBlocked = false;
    bool previewMatched = false;
    float previewTimer = 0.0f;
    bool bombMove = false;
    int32_t bombCell = -1;
    float snapSpeed = kSnapSpeed;
    int32_t snapDirection = kDragLeft;
    bool snapSound = false;
    std::vector<int32_t> movingRings;
    int32_t hoverCell = -1;

    // Runes.
    int32_t swapSelection = -1;
    int32_t swapsMade = 0;
    bool runeUsed = false;
    std::vector<int32_t> runePreview;
    float runePreviewPulse = 0.0f;
    int32_t runePreviewCell = -1;  // the cell the preview was built for

    // Turn end and hints.
    BoardMove hint = kNoMove;
    bool hintShown = false;
    bool forcedHint = false;  // set by the owner, drawn for one frame
    bool hintFromBlocked = false;
    bool noMovesReported = false;
    float idleTimer = 0.0f;
    float shineTimer = kShineFirstDelay;
    ShineWave shine;

    // Resolve.
    KEngine::KUString comboYell;
    KEngine::KUString wowYell;
    KEngine::KUString perfectYell;
    KEngine::KUString excellentYell;
    int64_t lastStepScore = 0;  // the last resolve step's total, saturated
    std::vector<FlyText> flyTexts;

    // Drawing: the border round the cells (screen pixels, moved with them) and the hint arrow.
    static constexpr int kArrowImages = 18;
    std::vector<KEngine::KQuad> borderQuads;
    KEngine::KUnknownPtr<KEngine::KRenderMaterial> borderMaterial;
    KEngine::SpriteImage arrowImages[kArrowImages];

private:
    // What this frame's cell steps collected for the per-frame event.
    struct FrameCounters {
        int32_t score = 0;
        float energy = 0.0f;
        int32_t goalTilesCleared = 0;
        int32_t destroyed[kJewelKinds] = {};
        std::vector<FieldCell*> coins;
    };

    void Clear();
    void ForgetRunesAndHint();
    void Setup(MapData&& map);
    void BuildCells();
    void MoveCells(int dx, int dy);
    void Fill(bool keepMapPieces);
    int FillKind(int cell, const std::vector<uint8_t>& fixed);
    bool CompletesLine(int cell, int kind, const std::vector<uint8_t>& fixed, bool needFixed) const;
    void MakeBigJewels();
    void SetBigJewel(int topLeft, int kind);
    void DropIn();
    void Gravity();
    void DropBigJewel(int target, int source);
    void MovePiece(int target, int source);
    void HandOutAttributes(const std::vector<int32_t>& filled);
    void StartGroup(int seed);
    void RecordMoves(int runStart, bool horizontal, int steps, bool forward);
    bool SearchMoves(bool firstOnly);
    bool FindRingMoves(int runStart, bool horizontal, bool firstOnly, bool incremental);
    bool LineAt(int first, int stride, bool fourthInside) const;
    bool TestMovedLines(const std::vector<int32_t>& rings, bool horizontal);
    bool FindRotatedLineMoves(int runStart, bool horizontal, bool firstOnly, int forwardSteps, int backwardSteps);
    bool SearchMovesOverMasks(bool firstOnly);
    bool FindMaskedRingMoves(const KindMasks& masks, int runStart, bool horizontal, bool firstOnly);
    uint64_t RegionInRing(const KindMasks& masks, int kind, int line, uint64_t segment, uint64_t turned, uint64_t seeds);
    uint64_t JoinAcrossLines(const KindMasks& masks, int kind, int line, uint64_t segment, uint64_t turned, uint64_t region);
    void LearnSideRegion(const KindMasks& masks, int kind, int line, uint64_t segment, int sideLine, uint64_t bit);
    void CopyKinds();
    void SyncKinds(const std::vector<int32_t>& rings, bool horizontal);
    void RestoreMatchedKinds();
    // Rotations the rings allow before a blocker holds them, each way.
    struct RingReach {
        int32_t forward;
        int32_t backward;
    };
    RingReach MovingRingsReach(const std::vector<int32_t>& rings, bool horizontal) const;
    RingReach MoveReach(int cell, bool horizontal);
    void SetUpAxis();
    void Release();
    int RotationStep();
    void BlockedFeedback(int cell);
    void DragTick(float dt);
    bool SnapStep(float dt);
    void IdleAllCells();
    void SparkleGroups();
    void ShiftMovingRings(int steps);
    struct GroupCentre {
        int32_t cell;
        float x;  // relative to the origin
        float y;
    };
    GroupCentre FindGroupCentre(const MatchGroup& group) const;
    void CheckFigures();
    bool DeletePhase(float dt);
    void Detonate(int cell);
    void ProcessExplosions(float dt);
    void ShuffleArea(int column, int row);
    void LandSplash(int x, int y);
    bool CreateNewBombs();
    void FreezeCounted(int cell);
    void GrowFreezes();
    void PlaceStonesAndFreezes();
    void RandomOrder(std::vector<int32_t>& list) const;
    void BlastCells(int x, int y, int level, std::vector<int32_t>& hit) const;
    void BuildRunePreview(int x, int y, int rune);
    void RuneTurnStep();
    void ReportSpecialItems();
    void StartFinale();
    void IdleStep(float dt);
    void AppendEvent(const BoardEvent& event);
    void EffectAt(const char* name, float x, float y);
    void AttachEffect(int cell, const char* name);
    void LoadYells();
    void BuildArrowImages();
    void BuildBorder();
    void AdvanceFlyTexts(float dt);
    void DrawPiece(KEngine::KRenderer2D& renderer, int cell);
    void DrawFalling(KEngine::KRenderer2D& renderer, const FieldCell& cell, bool big);
    void DrawDragged(KEngine::KRenderer2D& renderer, int cell, bool big);
    void DrawPieceImage(KEngine::KRenderer2D& renderer, const Piece& piece, float x, float y, float scale,
                        KEngine::KColour tint, const KEngine::SpriteClip* clip, bool withEffects);
    void DrawHintArrow(KEngine::KRenderer2D& renderer);
    void StepCell(FieldCell& cell, float dt);
    void ExplodeCell(FieldCell& cell);
    void EndTurn();
    void AppendFrameEvents(float dt);
    void StartFall(FieldCell& cell, float fromY);
    int RandomKind() const;
    bool IsFirstOfRun(int cell, bool horizontal) const;
    bool IsLastOfRun(int cell, bool horizontal) const;
    int Neighbour(int cell, int dColumn, int dRow) const;

    BoardServices& services;
    FrameCounters frame;
    BoardEventQueue::iterator lastFrameEvent;
    size_t eventsAfterFrameEvent = 0;  // appended after it; the owner drains from the front
    std::vector<int32_t> floodStack;  // pairs {cell, next direction}
    std::vector<uint8_t> matchedFlags;
    std::vector<int32_t> ringScratch;
    // The move search rotates kinds and big-jewel flags, not pieces: the rings' cells in ring
    // order and what they held before.
    std::vector<uint8_t> partGrid;
    std::vector<int32_t> searchRings;
    std::vector<int32_t> searchRingCells;
    std::vector<int32_t> searchRingEnds;  // where each ring's cells end in searchRingCells
    std::vector<int32_t> searchRingKinds;
    std::vector<uint8_t> searchRingParts;
    // Boards up to 64 x 64 without a line are searched over these.
    KindMasks rowMasks;
    KindMasks columnMasks;
    bool kindGridCopied = false;  // the kind grid holds the board for the rings the masks leave
    std::array<uint64_t, KindMasks::kMaxSide + 2> regionLines{};  // a region fill's lines, zero between fills
    // For the ring being searched: the ring cells that the region beside each of its cells, in
    // the line before or after, borders once the ring is taken out.
    struct RingSides {
        uint64_t knownBefore = 0;
        uint64_t knownAfter = 0;
        uint64_t before[KindMasks::kMaxSide];
        uint64_t after[KindMasks::kMaxSide];
    } ringSides;
};
