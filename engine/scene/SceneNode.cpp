/*
 * Gives nodes a ray test that never hits and unfiles them on disposal.
 */
#include "engine/scene/SceneNode.h"

#include "engine/scene/QuadtreeNode.h"

namespace KEngine {

bool SceneNode::IntersectRay(const Vec3&, const Vec3&, Vec3&) { return false; }

void SceneNode::Dispose()
{
    if (cell) cell->Remove(this);
    KObject::Dispose();
}

}  // namespace KEngine
