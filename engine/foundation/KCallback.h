// KCallback: the one-operation callback that a lower layer calls back into a higher one through
// (the render device's overlay hook, the spatial index's visitor, intersection tests).
#pragma once

namespace KEngine {

class KCallback {
public:
    virtual ~KCallback() = default;
    virtual void Invoke(void* argument) = 0;
};

}  // namespace KEngine
