// SceneNode: an object that can be filed in one cell of the spatial index (QuadtreeNode). The
// cell's object list holds a counted reference to each node it lists, through the node's links.
#pragma once

#include "engine/foundation/IntrusiveList.h"
#include "engine/foundation/KMath.h"
#include "engine/scene/KObject.h"

namespace KEngine {

class QuadtreeNode;

class SceneNode : public KObject {
public:
    using KObject::KObject;

    // [SECTION] Virtual operations, after KObject's

    // Where the index files the node, and how far it reaches from there.
    virtual Vec3 GetCenter() = 0;
    virtual float GetRadius() = 0;
    virtual bool IntersectRay(const Vec3& from, const Vec3& to, Vec3& hit);
    // Destroyed by the scene (an entity's one-way flag): the index files no such node.
    virtual bool IsKilled() const { return false; }

    // The cell that holds the node, or null.
    QuadtreeNode* Cell() const { return cell; }

protected:
    // Leaves its cell, then KObject's.
    void Dispose() override;

private:
    friend class QuadtreeNode;

    IntrusiveLink<SceneNode> cellLink;  // in the cell's object list
    QuadtreeNode* cell = nullptr;
};

}  // namespace KEngine
