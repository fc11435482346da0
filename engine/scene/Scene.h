// Scene: what the game's application holds of the scene it shows. It loads a level file into the
// global entity list, keeps the spatial index built over it, updates the entities each frame,
// collects those in view into the render queue and hands camera, queue and frame settings to the
// render device.
//
// The application forwards KApplication::OnObjectLoaded here, so that an imported object is
// initialised, filed and spawned as the game does it.
#pragma once

#include <memory>

#include "engine/foundation/KString.h"
#include "engine/foundation/KUnknownPtr.h"
#include "engine/platform/RenderRecords.h"

namespace KEngine {

class KCallback;
class QuadtreeNode;

class Scene {
public:
    // The single cell that each scene load builds: entities outside -1000..1000, or wider than
    // that, are never filed.
    static constexpr float kIndexSize = 2000.0f;
    static constexpr float kIndexMinCell = 2000.0f;
    static constexpr float kViewWidth = 800.0f;
    static constexpr float kViewHeight = 600.0f;

    // The application's start-up values: the frame cleared to black, an 800 x 600 view about
    // the origin; the camera's other fields keep their construction values until the first load.
    Scene();
    ~Scene();
    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;

    void SetViewParams(float width, float height, float centreX, float centreY);

    // Drops the scene: the entities, the index, and the per-scene caches (materials are loaded
    // again from "Data\Materials\", sprite animations and sounds go). Also the shutdown's unload.
    void ReloadResources();
    // Clears the scene and imports the level; a file that does not exist gives an empty scene,
    // with the index and the camera set up all the same.
    void LoadScene(const KString& fileName);
    // One imported top-level object: initialised; level information is destroyed right after,
    // an entity filed in the current index (none during a load) and a sprite sent "OnSpawn".
    void OnObjectLoaded(KUnknownPtr<Managed> object);

    // Every listed entity updated in list order, a reference held on each; the walk ends when
    // one died in its own update.
    static void UpdateEntities(float dt);
    // Empties the queue and fills it with the live objects of every cell the view rectangle
    // meets; nothing without an index.
    void UpdateVisibleObjects();
    // The device's frame call with the camera, queue and settings; nothing without a device.
    void RenderFrame(KCallback* overlay = nullptr);

    QuadtreeNode* Index() const { return index.get(); }
    Camera& GetCamera() { return camera; }
    RenderQueue& Queue() { return queue; }
    FrameSettings& Settings() { return settings; }

private:
    FrameSettings settings;
    std::unique_ptr<QuadtreeNode> index;
    RenderQueue queue;
    Camera camera;
};

}  // namespace KEngine
