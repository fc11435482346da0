/*
 * Draws the scene's items back to front into the target, without a depth buffer. Draw works out
 * the world-to-screen mapping from the camera, gathers the visible items of four lists, sorts them
 * by depth and sends each to the method for its kind. Those methods place corners on the screen,
 * turn the item's material into raster states in passStates and hand triangles or parallelograms
 * to the rasteriser. The working arrays are members reused from item to item, and passStates
 * doubles as a small cache for sprites and particles, so whoever refills it must keep its flag
 * right.
 */
#include "render/SoftwareQueue.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "render/Renderer2D.h"
#include "render/SoftwareMaterial.h"
#include "render/SoftwareMesh.h"

namespace KEngine::Render {

namespace {

// Lists 3 and 4 are never filled.
constexpr int kDrawnLists[] = {kRenderListMeshes, kRenderListSprites, kRenderListLines, kRenderListParticles};

// Sorts by depth, smallest first, with NaN before everything, then by position: one integer key
// orders stably without the allocation a stable sort makes.
uint64_t DepthOrder(float depth, uint32_t position)
{
    // NaN keeps 0, a key no number can get: even minus infinity becomes 0x007FFFFF.
    uint32_t bits = 0;
    if (!std::isnan(depth)) {
        if (depth == 0.0f) depth = 0.0f;  // -0 ties with 0
        std::memcpy(&bits, &depth, sizeof bits);
        // Makes unsigned order match float order: positive numbers get the top bit, negative ones
        // are inverted so that the larger magnitude comes first. Thus -2 gives 0x3FFFFFFF, -1
        // gives 0x407FFFFF and 1 gives 0xBF800000.
        bits = (bits & 0x80000000u) ? ~bits : bits | 0x80000000u;
    }
    return uint64_t(bits) << 32 | position;
}

uint32_t PositionOf(uint64_t order) { return uint32_t(order & 0xFFFFFFFFu); }

// Keys in DepthOrder, sorted by their depth half alone with a stable radix sort: the positions in
// the lower half already rise, so ties keep them in order. Three passes of 11 bits.
void SortByDepth(std::vector<uint64_t>& keys, std::vector<uint64_t>& scratch)
{
    constexpr int kDigitBits = 11;
    constexpr uint32_t kDigitMask = (1u << kDigitBits) - 1;
    constexpr int kPasses = 3;
    uint32_t starts[kPasses][kDigitMask + 1] = {};
    // One read of the keys counts the digits for all three passes, since reordering does not
    // change the counts. The last digit has only the 10 bits left of the 32.
    for (uint64_t key : keys)
        for (int pass = 0; pass < kPasses; ++pass) ++starts[pass][(key >> (32 + pass * kDigitBits)) & kDigitMask];
    scratch.resize(keys.size());
    uint64_t* from = keys.data();
    uint64_t* to = scratch.data();
    for (int pass = 0; pass < kPasses; ++pass) {
        uint32_t sum = 0;
        // Turns counts into first places: counts 2, 0, 3 become 0, 2, 2.
        for (uint32_t& start : starts[pass]) sum += std::exchange(start, sum);
        const int shift = 32 + pass * kDigitBits;
        // Keys are taken in order and each place is used once, so equal digits keep the order of
        // the pass before. The whole sort depends on that.
        for (size_t i = 0; i < keys.size(); ++i) to[starts[pass][(from[i] >> shift) & kDigitMask]++] = from[i];
        std::swap(from, to);
    }
    keys.swap(scratch);  // an odd number of passes ends in the scratch array
}

Vec3 ToWorld(const RenderItemRecord& item, float x, float y, float z)
{
    // Scales first, then turns, then moves. Each three axes entries are the world direction of one
    // local axis: with x = 2, a scale of 3 and a first axis of (0, 1, 0), the point moves 6 along
    // the world's y.
    const float* a = item.axes;
    const float lx = x * item.scale.x, ly = y * item.scale.y, lz = z * item.scale.z;
    return {item.position.x + lx * a[0] + ly * a[3] + lz * a[6], item.position.y + lx * a[1] + ly * a[4] + lz * a[7],
            item.position.z + lx * a[2] + ly * a[5] + lz * a[8]};
}

uint32_t PackItemColour(const float c[4]) { return PackColour(c[0], c[1], c[2], c[3]); }

// Corner 3 is corner 0 + corner 2 - corner 1 in position and texture coordinates, to a float's
// rounding of the screen, and one colour throughout.
bool IsParallelogram(const RasterVertex c[4])
{
    // The tolerance grows with the coordinates: 0.00001 at 1 and 0.008 at 800. A NaN fails the
    // comparison, so such a quad is not taken for a parallelogram.
    auto near = [](float expected, float actual, float scale) {
        return std::fabs(expected - actual) <= 1e-5f * std::max(1.0f, scale);
    };
    const float extent = std::max({std::fabs(c[0].x), std::fabs(c[0].y), std::fabs(c[2].x), std::fabs(c[2].y)});
    return near(c[0].x + c[2].x - c[1].x, c[3].x, extent) && near(c[0].y + c[2].y - c[1].y, c[3].y, extent) &&
           near(c[0].u + c[2].u - c[1].u, c[3].u, 1.0f) && near(c[0].v + c[2].v - c[1].v, c[3].v, 1.0f) &&
           c[0].colour == c[1].colour && c[1].colour == c[2].colour && c[2].colour == c[3].colour;
}

}  // namespace

// [SECTION] The frame's walk

void SoftwareQueue::Draw(const Camera* camera, const RenderQueue* queue)
{
    if (!camera || !queue) return;
    const double viewWidth = camera->viewWidth, viewHeight = camera->viewHeight;
    // Written as a negated test so that NaN is refused too. The divisions below need sizes that
    // are finite and above zero.
    if (!(viewWidth > 0.0 && viewHeight > 0.0 && std::isfinite(viewWidth) && std::isfinite(viewHeight))) return;
    pixelsPerUnitX = target.width / viewWidth;
    pixelsPerUnitY = target.height / viewHeight;
    // The world point at the target's top left corner. With a target 800 wide, a view 400 wide and
    // centreX 100, there are 2 pixels per unit and viewLeft is -100, so world x 100 lands on pixel
    // 400, the middle.
    viewLeft = double(camera->centreX) - viewWidth / 2.0;
    viewTop = double(camera->centreY) + viewHeight / 2.0;

    merged.clear();
    order.clear();
    // The cached passes are matched by the material's address alone, which may mean another
    // material by the next frame, so they last for one Draw at most.
    clampedPassesReady = false;
    for (int list : kDrawnLists)
        for (const RenderItemRecord* item = queue->lists[list].Head(); item; item = RenderItemList::Next(item)) {
            if (item->hidden) continue;
            // The position is the item's index in merged, so this must come before the push. Items
            // of equal depth then draw in list order: meshes, sprites, lines, particles. A larger
            // z is drawn later and covers a smaller one.
            order.push_back(DepthOrder(item->position.z, uint32_t(merged.size())));
            merged.push_back(item);
        }
    SortByDepth(order, sortScratch);

    // Depth order visits the items out of memory order: each record (a sprite's worth of lines) is
    // fetched while the items before it fill their pixels.
    constexpr size_t kPrefetchAhead = 16;
    for (size_t i = 0; i < order.size(); ++i) {
        if (i + kPrefetchAhead < order.size()) {
            const char* ahead = reinterpret_cast<const char*>(merged[PositionOf(order[i + kPrefetchAhead])]);
            // A prefetch is only a hint and does not fault, so it does not matter that another
            // kind of record may be shorter than a sprite's.
            for (size_t line = 0; line < sizeof(SpriteItemRecord); line += 64) __builtin_prefetch(ahead + line);
        }
        const RenderItemRecord* item = merged[PositionOf(order[i])];
        // The casts are unchecked: kind has to name the record's real type. Other kinds are
        // skipped.
        switch (item->kind) {
        case kRenderItemMesh: DrawMesh(*static_cast<const MeshItemRecord*>(item)); break;
        case kRenderItemSprite: DrawSprite(*static_cast<const SpriteItemRecord*>(item)); break;
        case kRenderItemLines: DrawLines(*static_cast<const LineItemRecord*>(item)); break;
        case kRenderItemParticles: DrawParticles(*static_cast<const ParticleItemRecord*>(item)); break;
        default: break;
        }
    }
}

SoftwareQueue::ScreenPoint SoftwareQueue::ToScreen(double worldX, double worldY) const
{
    // World y runs up and screen y down, hence viewTop - worldY. The sum stays in double until the
    // end, so a small offset far from the origin is not rounded away early.
    return {float((worldX - viewLeft) * pixelsPerUnitX), float((viewTop - worldY) * pixelsPerUnitY)};
}

SoftwareQueue::ScreenPoint SoftwareQueue::ItemToScreen(const RenderItemRecord& item, float x, float y, float z) const
{
    const Vec3 world = ToWorld(item, x, y, z);
    // Depth does not affect where a point lands: the view has no perspective, and z only decides
    // the order of drawing.
    return ToScreen(world.x, world.y);
}

// The rasteriser fills pixels whose centres lie inside a shape: a shape wholly on the far side of
// one edge of the target fills none, and the set-up for it is skipped. A NaN corner is never
// beyond, so such shapes go on to the rasteriser's own checks.
template <typename Vertex>
bool SoftwareQueue::BeyondTarget(const Vertex* vertices, size_t count) const
{
    const float width = float(target.width), height = float(target.height);
    // Each flag survives only if every vertex is beyond that same edge. A shape with one corner
    // left of the target and another above it is therefore kept, even if it misses the target.
    // With no vertices the answer is true.
    bool left = true, right = true, above = true, below = true;
    for (size_t i = 0; i < count; ++i) {
        const float x = vertices[i].x, y = vertices[i].y;
        left = left && x <= 0.0f;
        right = right && x >= width;
        above = above && y <= 0.0f;
        below = below && y >= height;
    }
    return left || right || above || below;
}

bool SoftwareQueue::AppendPasses(KRenderMaterial* material, AddressMode address, bool textured)
{
    // Adds to passStates without clearing it, so a mesh can collect the passes of several slots. A
    // null material, or one of another class, gives a single default state and counts as
    // one-sided.
    auto* ours = material ? dynamic_cast<SoftwareMaterial*>(material) : nullptr;
    if (!ours) {
        RasterState state;
        state.clip = {0, 0, target.width, target.height};
        passStates.push_back(state);
        return false;
    }
    for (int i = 0; i < ours->PassCount(); ++i) {
        RasterState state = ours->PassState(i);
        state.addressU = state.addressV = address;
        state.clip = {0, 0, target.width, target.height};
        // Without texture coordinates every vertex would carry 0, 0 and the pass would smear one
        // texel over the mesh.
        if (!textured) state.texture = {};
        passStates.push_back(state);
    }
    return ours->TwoSided();
}

void SoftwareQueue::UseClampedPasses(KRenderMaterial* material)
{
    // Runs of sprites or particles with one material share its passes. The separate flag is needed
    // because null is also a material that can be cached. Filter and alphaMask may be left over
    // from the last item, so callers set both on every state.
    if (clampedPassesReady && material == clampedPassesOf) return;
    passStates.clear();
    AppendPasses(material, AddressMode::Clamp, true);
    clampedPassesReady = true;
    clampedPassesOf = material;
}

// [SECTION] Meshes

void SoftwareQueue::DrawMesh(const MeshItemRecord& item)
{
    auto* mesh = dynamic_cast<SoftwareMesh*>(item.mesh.Live());
    if (!mesh) return;
    const uint32_t frameCount = uint32_t(mesh->GetFrameCount());
    if (item.frame >= frameCount) return;
    // A blend target out of range does not drop the mesh: it is drawn from its own frame alone.
    const bool blending = item.blending && item.blendTarget < frameCount;
    const float weight = item.blendWeight;
    const float* from = mesh->FrameVertices(int(item.frame));
    const float* to = blending ? mesh->FrameVertices(int(item.blendTarget)) : nullptr;
    const int stride = mesh->FloatsPerVertex();
    const int uvOffset = mesh->TextureCoordinateOffset();
    const uint32_t vertexCount = uint32_t(mesh->VertexCount());

    meshVertices.resize(vertexCount);
    for (uint32_t i = 0; i < vertexCount; ++i) {
        const float* p = from + size_t(i) * size_t(stride);
        float x = p[0], y = p[1], z = p[2];
        if (to) {
            const float* q = to + size_t(i) * size_t(stride);
            // A straight mix of the two frames: from 10 to 20 at weight 0.25 gives 12.5. Texture
            // coordinates are not mixed but come from the item's own frame.
            x = (1.0f - weight) * x + weight * q[0];
            y = (1.0f - weight) * y + weight * q[1];
            z = (1.0f - weight) * z + weight * q[2];
        }
        const Vec3 world = ToWorld(item, x, y, z);
        const ScreenPoint screen = ToScreen(world.x, world.y);
        MeshVertex& v = meshVertices[i];
        // Screen x and y go with the world's z, which later sorts the triangles.
        v = {screen.x, screen.y, world.z, 0.0f, 0.0f};
        if (uvOffset >= 0) {
            v.u = p[uvOffset];
            v.v = p[uvOffset + 1];
        }
    }
    if (BeyondTarget(meshVertices.data(), vertexCount)) return;

    passStates.clear();
    // The slots below refill passStates with wrapped addressing, so the next sprite has to build
    // its clamped passes again.
    clampedPassesReady = false;
    slotPasses.clear();
    meshTriangles.clear();
    const int faceCount = mesh->GetFaceCount();
    const uint32_t* faces = mesh->Faces();
    for (int s = 0; s < item.slots.Count(); ++s) {
        const MaterialSlot& slot = item.slots[s];
        SlotPasses passes;
        // Kept as an index, since passStates may move in memory as later slots add to it.
        passes.first = uint32_t(passStates.size());
        passes.twoSided = AppendPasses(slot.material.Live(), AddressMode::Wrap, uvOffset >= 0);
        passes.count = uint32_t(passStates.size()) - passes.first;
        slotPasses.push_back(passes);

        // The sum is made in 64 bits so that it cannot overflow an int. With 100 faces, first face
        // 90 and count 20 give 90 to 100; first face -5 and count 10 give 0 to 5. A negative count
        // gives an empty range.
        const int64_t first = std::clamp<int64_t>(slot.firstFace, 0, faceCount);
        const int64_t end = std::clamp<int64_t>(int64_t(slot.firstFace) + slot.faceCount, first, faceCount);
        for (int64_t f = first; f < end; ++f) {
            const uint32_t* corners = faces + f * 3;
            // Face numbers are stored as written, so they are checked here before they index
            // meshVertices.
            if (corners[0] >= vertexCount || corners[1] >= vertexCount || corners[2] >= vertexCount) continue;
            const MeshVertex& a = meshVertices[corners[0]];
            const MeshVertex& b = meshVertices[corners[1]];
            const MeshVertex& c = meshVertices[corners[2]];
            // The screen's y runs down, so a face counter-clockwise in the world is clockwise here.
            const double turn = (double(b.x) - a.x) * (double(c.y) - a.y) - (double(b.y) - a.y) * (double(c.x) - a.x);
            // A negative turn faces the viewer: corners (0, 0), (0, 10), (10, 0) on the screen
            // give -100. A positive one is kept only for a two-sided material; zero area and NaN
            // are dropped either way.
            if (!(turn < 0.0) && !(passes.twoSided && turn > 0.0)) continue;
            // Triangles are ordered by the mean depth of their corners, across all slots together,
            // so intersecting ones are not split.
            const float depth = (a.z + b.z + c.z) / 3.0f;
            meshTriangles.push_back({DepthOrder(depth, uint32_t(meshTriangles.size())),
                                     {corners[0], corners[1], corners[2]}, uint32_t(s)});
        }
    }
    // No two keys are equal, as each holds its triangle's position, so a plain sort gives one
    // fixed order.
    std::sort(meshTriangles.begin(), meshTriangles.end(),
              [](const MeshTriangle& x, const MeshTriangle& y) { return x.order < y.order; });

    const uint32_t colour = PackItemColour(item.colour);
    for (const MeshTriangle& triangle : meshTriangles) {
        RasterVertex corners[3];
        for (int i = 0; i < 3; ++i) {
            const MeshVertex& v = meshVertices[triangle.corners[i]];
            corners[i] = {v.x, v.y, v.u, v.v, colour};
        }
        const SlotPasses& passes = slotPasses[triangle.slot];
        // All passes of a triangle are drawn before the next triangle, so a nearer one covers the
        // finished result of those behind it.
        for (uint32_t p = 0; p < passes.count; ++p) {
            RasterState& state = passStates[passes.first + p];
            state.filter = Filter::Bilinear;
            DrawTriangle(target, state, corners[0], corners[1], corners[2]);
        }
    }
}

// [SECTION] Sprites

void SoftwareQueue::DrawSprite(const SpriteItemRecord& item)
{
    // Each corner takes the texture coordinates of its own name.
    const float local[4][2] = {{item.left, item.top}, {item.right, item.top}, {item.right, item.bottom},
                               {item.left, item.bottom}};
    const float texture[4][2] = {{item.leftU, item.topV}, {item.rightU, item.topV}, {item.rightU, item.bottomV},
                                 {item.leftU, item.bottomV}};
    // The override multiplies the item's colour channel by channel, alpha included: 0.5 over 0.5
    // gives 0.25.
    const bool overridden = item.overrideOn != 0;
    uint32_t colour = PackItemColour(item.colour);
    if (overridden) {
        const float* o = item.overrideColour;
        const float* c = item.colour;
        colour = PackColour(o[0] * c[0], o[1] * c[1], o[2] * c[2], o[3] * c[3]);
    }
    RasterVertex corners[4];
    for (int i = 0; i < 4; ++i) {
        const ScreenPoint p = ItemToScreen(item, local[i][0], local[i][1], 0.0f);
        corners[i] = {p.x, p.y, texture[i][0], texture[i][1], colour};
    }
    if (BeyondTarget(corners, 4)) return;
    // Exact comparison: any tilt counts as turned, and so does a quarter turn, where corners 0 and
    // 1 share x instead of y. Only an upright sprite has a plain width and height for ChooseFilter
    // to weigh against its texture range.
    const bool upright = corners[0].y == corners[1].y && corners[2].y == corners[3].y && corners[1].x == corners[2].x &&
                         corners[3].x == corners[0].x;

    UseClampedPasses(item.material.Live());
    for (RasterState& state : passStates) {
        state.alphaMask = overridden;
        state.filter = upright ? ChooseFilter(state.texture, double(corners[1].x) - corners[0].x,
                                              double(corners[2].y) - corners[1].y, double(item.rightU) - item.leftU,
                                              double(item.bottomV) - item.topV)
                               : Filter::Bilinear;
        DrawParallelogram(target, state, corners);
    }
}

// [SECTION] Lines and particles

void SoftwareQueue::DrawLines(const LineItemRecord& item)
{
    if (!item.lines) return;
    // Lines have no material: one untextured state serves them all, and each end brings its own
    // colour.
    RasterState state;
    state.clip = {0, 0, target.width, target.height};
    for (uint32_t i = 0; i < item.lineCount; ++i) {
        const RenderLine& line = item.lines[i];
        const ScreenPoint a = ItemToScreen(item, line.from.x, line.from.y, line.from.z);
        const ScreenPoint b = ItemToScreen(item, line.to.x, line.to.y, line.to.z);
        const float dx = b.x - a.x, dy = b.y - a.y;
        // A line without length has no direction to widen across and draws nothing.
        if (dx == 0.0f && dy == 0.0f) continue;
        // One pixel wide: half a pixel either side across the line's longer direction, so every
        // column (or row) it passes gets one pixel.
        const bool wide = std::fabs(dx) >= std::fabs(dy);
        // From (10, 20) to (50, 30) the line is wide, so its corners lie at y 19.5 and 20.5 at the
        // start and 29.5 and 30.5 at the end.
        const float ox = wide ? 0.0f : 0.5f, oy = wide ? 0.5f : 0.0f;
        const RasterVertex corners[4] = {
            {a.x + ox, a.y + oy, 0.0f, 0.0f, line.from.colour},
            {b.x + ox, b.y + oy, 0.0f, 0.0f, line.to.colour},
            {b.x - ox, b.y - oy, 0.0f, 0.0f, line.to.colour},
            {a.x - ox, a.y - oy, 0.0f, 0.0f, line.from.colour},
        };
        DrawParallelogram(target, state, corners);
    }
}

void SoftwareQueue::DrawParticles(const ParticleItemRecord& item)
{
    UseClampedPasses(item.material.Live());
    // Both fields are reset because a sprite with the same material may have left other values in
    // the shared states.
    for (RasterState& state : passStates) {
        state.filter = Filter::Bilinear;
        state.alphaMask = false;
    }
    // Quads are drawn in the order they are stored. The batch as a whole was placed by the item's
    // z, so their own depths do not sort them.
    for (const ParticleQuad& quad : item.quads) {
        if (quad.hidden & 0xFF) continue;  // a byte, padded
        RasterVertex corners[4];
        for (int i = 0; i < 4; ++i) {
            const ParticleCorner& c = quad.corners[i];
            // The corner offset is added to the quad's centre in the item's own space, so the
            // item's scale and axes act on both.
            const ScreenPoint p =
                ItemToScreen(item, quad.centre[0] + c.offsetX, quad.centre[1] + c.offsetY, quad.centre[2] + c.offsetZ);
            corners[i] = {p.x, p.y, c.u, c.v, quad.colour};
        }
        // The scene's quads are turned squares: one shape without a seam, half the set-up of two
        // triangles. Anything else a batch may hold still gets its two triangles.
        const bool parallelogram = IsParallelogram(corners);
        for (const RasterState& state : passStates) {
            if (parallelogram) {
                DrawParallelogram(target, state, corners);
                continue;
            }
            // The two triangles share the diagonal from corner 0 to corner 2 and together cover
            // the quad in its corner order.
            DrawTriangle(target, state, corners[0], corners[1], corners[2]);
            DrawTriangle(target, state, corners[0], corners[2], corners[3]);
        }
    }
}

}  // namespace KEngine::Render
