// QuadtreeNode: one cell of the scene's spatial index, a loose quadtree in the x-y plane. The
// whole tree is built at once and never split or merged. Each cell has a tight square and a loose
// square grown by half its side on every side; a node is filed in the deepest cell whose tight
// square holds its centre and whose half side is at least its radius, so its disc lies in that
// cell's loose square. Queries hand every cell whose loose square meets the shape to a visitor
// (edges count as inside), this cell first, then the children in child order.
//
// Child order: child i's minimum corner is the cell's plus half on x when bit 0 of i is set and
// plus half on y when bit 1 is set (0 low-x low-y, 1 high-x low-y, 2 low-x high-y, 3 high-x high-y).
#pragma once

#include <memory>

#include "engine/foundation/IntrusiveList.h"
#include "engine/foundation/KCallback.h"
#include "engine/foundation/KMath.h"
#include "engine/scene/SceneNode.h"

namespace KEngine {

class QuadtreeNode {
public:
    // Cells below the root at most; a minimum cell of 0 would otherwise never stop splitting.
    static constexpr int kMaxLevels = 8;

    using ObjectList = IntrusiveList<SceneNode, &SceneNode::cellLink>;

    // A root of side size, centred on the origin; cells of half side at least minCell split.
    QuadtreeNode(float size, float minCell);
    // Deletes the children, then takes every node out of this cell, clearing its cell and, for an
    // entity filed through this tree, its container, so that nothing points into a freed tree.
    virtual ~QuadtreeNode();
    QuadtreeNode(const QuadtreeNode&) = delete;
    QuadtreeNode& operator=(const QuadtreeNode&) = delete;

    // [SECTION] Virtual operations, in slot order after the destructor

    // Files the node in the deepest fitting cell of this subtree, at the head of its list. Refused
    // for a null, dead or killed node and for one that fits nowhere here (a NaN centre or radius
    // included); a refused node keeps the cell it had.
    virtual bool Insert(SceneNode* node);
    // The root's Insert, from any cell (a node that stays inside its cell is refiled from there,
    // with the same result).
    virtual bool Reinsert(SceneNode* node);
    // Takes the node out of whichever cell holds it; false for null and for a node in no cell.
    virtual bool Remove(SceneNode* node);
    // The visitor's Invoke gets each reached cell (a QuadtreeNode*).
    virtual void VisitAll(KCallback& visitor);
    virtual void QueryPoint(Vec2 point, KCallback& visitor);
    virtual void QuerySegment(Vec2 from, Vec2 to, KCallback& visitor);
    virtual void QueryCircle(Vec2 centre, float radius, KCallback& visitor);
    // min and max are the rectangle's corners.
    virtual void QueryRect(Vec2 min, Vec2 max, KCallback& visitor);

    // [SECTION] Reading

    QuadtreeNode* Root() const { return root; }
    bool IsLeaf() const { return leaf; }
    float Half() const { return half; }
    Vec2 TightMin() const { return tightMin; }
    Vec2 TightMax() const { return tightMax; }
    Vec2 LooseMin() const { return looseMin; }
    Vec2 LooseMax() const { return looseMax; }
    // Null in a leaf.
    QuadtreeNode* Child(int i) const { return children[i].get(); }
    // Newest first.
    const ObjectList& Objects() const { return objects; }

private:
    QuadtreeNode(QuadtreeNode* root, Vec2 min, Vec2 max, float minCell, int level);
    void BuildChildren(float minCell, int level);
    bool InsertAt(SceneNode* node, Vec2 centre, float radius);
    // This cell when reaches says so, then the children the same way.
    template <typename Reaches>
    void Visit(const Reaches& reaches, KCallback& visitor);

    QuadtreeNode* root;
    bool leaf = true;
    float half;
    Vec2 tightMin, tightMax;
    Vec2 looseMin, looseMax;
    std::unique_ptr<QuadtreeNode> children[4];
    ObjectList objects;
};

}  // namespace KEngine
