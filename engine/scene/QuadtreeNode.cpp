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

void QuadtreeNode::VisitAll(KCallback& visitor)
{
    visitor.Invoke(this);
    if (!leaf)
        for (auto& child : children) child->VisitAll(visitor);
}

void QuadtreeNode::QueryPoint(Vec2 p, KCallback& visitor)
{
    if (!(p.x >= looseMin.x && p.x <= looseMax.x && p.y >= looseMin.y && p.y <= looseMax.y)) return;
    visitor.Invoke(this);
    if (!leaf)
        for (auto& child : children) child->QueryPoint(p, visitor);
}

void QuadtreeNode::QuerySegment(Vec2 from, Vec2 to, KCallback& visitor)
{
    if (!SegmentMeetsRect(from, to, looseMin, looseMax)) return;
    visitor.Invoke(this);
    if (!leaf)
        for (auto& child : children) child->QuerySegment(from, to, visitor);
}

void QuadtreeNode::QueryCircle(Vec2 centre, float radius, KCallback& visitor)
{
    float dx = centre.x < looseMin.x ? looseMin.x - centre.x : centre.x > looseMax.x ? centre.x - looseMax.x : 0.0f;
    float dy = centre.y < looseMin.y ? looseMin.y - centre.y : centre.y > looseMax.y ? centre.y - looseMax.y : 0.0f;
    if (dx * dx + dy * dy > radius * radius) return;
    visitor.Invoke(this);
    if (!leaf)
        for (auto& child : children) child->QueryCircle(centre, radius, visitor);
}

void QuadtreeNode::QueryRect(Vec2 min, Vec2 max, KCallback& visitor)
{
    if (looseMin.x > max.x || looseMin.y > max.y || looseMax.x < min.x || looseMax.y < min.y) return;
    visitor.Invoke(this);
    if (!leaf)
        for (auto& child : children) child->QueryRect(min, max, visitor);
}

}  // namespace KEngine
