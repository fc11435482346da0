#include "engine/scene/QuadtreeNode.h"

#include "engine/scene/BoundingVolume.h"
#include "engine/scene/Entity.h"

namespace KEngine {

// [SECTION] Construction

QuadtreeNode::QuadtreeNode(float size, float minCell) : root(this), half(size * 0.5f)
{
    tightMin = {-half, -half}, tightMax = {half, half};
    looseMin = {-2 * half, -2 * half}, looseMax = {2 * half, 2 * half};
    BuildChildren(minCell, 0);
}

QuadtreeNode::QuadtreeNode(QuadtreeNode* root, Vec2 min, Vec2 max, float minCell, int level)
    : root(root), half((max.x - min.x) * 0.5f), tightMin(min), tightMax(max)
{
    looseMin = {min.x - half, min.y - half}, looseMax = {max.x + half, max.y + half};
    BuildChildren(minCell, level);
}

void QuadtreeNode::BuildChildren(float minCell, int level)
{
    if (!(half >= minCell) || level >= kMaxLevels) return;
    leaf = false;
    for (int i = 0; i < 4; ++i) {
        Vec2 min{tightMin.x + ((i & 1) ? half : 0.0f), tightMin.y + ((i & 2) ? half : 0.0f)};
        children[i].reset(new QuadtreeNode(root, min, {min.x + half, min.y + half}, minCell, level + 1));
    }
}

QuadtreeNode::~QuadtreeNode()
{
    for (auto& child : children) child.reset();
    while (SceneNode* node = objects.Head()) {
        ObjectList::Unlink(node);
        node->cell = nullptr;
        if (auto* entity = dynamic_cast<Entity*>(node); entity && entity->container == root)
            entity->container = nullptr;
        ReleaseManaged(node);
    }
}

// [SECTION] Filing

bool QuadtreeNode::Insert(SceneNode* node)
{
    if (!node || !node->IsAlive() || node->IsKilled()) return false;
    Vec3 centre = node->GetCenter();
    return InsertAt(node, {centre.x, centre.y}, node->GetRadius());
}

bool QuadtreeNode::InsertAt(SceneNode* node, Vec2 centre, float radius)
{
    // Written as a fit, so that a NaN fits nowhere.
    const bool fits = radius <= half && centre.x >= tightMin.x && centre.y >= tightMin.y && centre.x <= tightMax.x &&
                      centre.y <= tightMax.y;
    if (!fits) return false;
    if (!leaf) {
        // The first child in child order that holds the centre: on the middle lines the low
        // side comes first, and no child before this one holds it.
        const int first = (centre.x > tightMin.x + half ? 1 : 0) + (centre.y > tightMin.y + half ? 2 : 0);
        for (int i = first; i < 4; ++i)
            if (children[i]->InsertAt(node, centre, radius)) return true;
    }
    // A node moved from another cell keeps the reference that cell's list held.
    if (!node->cellLink.list) node->AddRef();
    objects.PushFront(node);
    node->cell = this;
    return true;
}

bool QuadtreeNode::Reinsert(SceneNode* node)
{
    if (!node || !node->IsAlive() || node->IsKilled()) return false;
    const Vec3 centre3 = node->GetCenter();
    const Vec2 centre{centre3.x, centre3.y};
    const float radius = node->GetRadius();
    // A node still inside its cell comes down the same path from the root, so the descent may
    // start there. Not on the cell's low edges, where a cell earlier in child order holds it too.
    QuadtreeNode* start = root;
    const QuadtreeNode* cell = node->cell;
    if (cell && cell->root == root && radius <= cell->half && centre.x > cell->tightMin.x &&
        centre.y > cell->tightMin.y && centre.x <= cell->tightMax.x && centre.y <= cell->tightMax.y)
        start = node->cell;
    return start->InsertAt(node, centre, radius);
}

bool QuadtreeNode::Remove(SceneNode* node)
{
    if (!node || !node->cell) return false;
    ObjectList::Unlink(node);
    node->cell = nullptr;
    ReleaseManaged(node);
    return true;
}

// [SECTION] Queries

template <typename Reaches>
void QuadtreeNode::Visit(const Reaches& reaches, KCallback& visitor)
{
    if (!reaches(*this)) return;
    visitor.Invoke(this);
    if (!leaf)
        for (auto& child : children) child->Visit(reaches, visitor);
}

void QuadtreeNode::VisitAll(KCallback& visitor)
{
    Visit([](const QuadtreeNode&) { return true; }, visitor);
}

void QuadtreeNode::QueryPoint(Vec2 p, KCallback& visitor)
{
    Visit([p](const QuadtreeNode& c) {
        return p.x >= c.looseMin.x && p.x <= c.looseMax.x && p.y >= c.looseMin.y && p.y <= c.looseMax.y;
    }, visitor);
}

void QuadtreeNode::QuerySegment(Vec2 from, Vec2 to, KCallback& visitor)
{
    Visit([from, to](const QuadtreeNode& c) { return SegmentMeetsRect(from, to, c.looseMin, c.looseMax); }, visitor);
}

void QuadtreeNode::QueryCircle(Vec2 centre, float radius, KCallback& visitor)
{
    Visit([centre, radius](const QuadtreeNode& c) {
        const Vec2 lo = c.looseMin, hi = c.looseMax;
        float dx = centre.x < lo.x ? lo.x - centre.x : centre.x > hi.x ? centre.x - hi.x : 0.0f;
        float dy = centre.y < lo.y ? lo.y - centre.y : centre.y > hi.y ? centre.y - hi.y : 0.0f;
        return dx * dx + dy * dy <= radius * radius;
    }, visitor);
}

void QuadtreeNode::QueryRect(Vec2 min, Vec2 max, KCallback& visitor)
{
    Visit([min, max](const QuadtreeNode& c) {
        return !(c.looseMin.x > max.x || c.looseMin.y > max.y || c.looseMax.x < min.x || c.looseMax.y < min.y);
    }, visitor);
}

}  // namespace KEngine
