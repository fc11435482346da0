// KCursor: the engine's drawn mouse pointer. The desktop updates it every frame with the frame
// time and draws it over everything at the routed mouse position; the base draws nothing.
#pragma once

namespace KEngine {

class KRenderer2D;

class KCursor {
public:
    virtual ~KCursor() = default;
    virtual void Update(float /*dt*/) {}
    virtual void Draw(float /*x*/, float /*y*/, KRenderer2D& /*renderer*/) {}
};

}  // namespace KEngine
