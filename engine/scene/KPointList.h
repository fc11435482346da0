// KPointList: an editable list of 2-D points, local to the object that owns it, with its own
// block in object text:
//     Points[n] =
//     {
//     ( x ; y ; z ),
//     ...
//     }
// z is read and dropped, and written as 0.
#pragma once

#include <cstdint>

#include "engine/foundation/KArray.h"
#include "engine/foundation/KMath.h"
#include "engine/foundation/KString.h"

namespace KEngine {

class KLexer;
class KStream;

class KPointList {
public:
    KPointList() = default;
    virtual ~KPointList() = default;
    KPointList(const KPointList&) = delete;
    KPointList& operator=(const KPointList&) = delete;

    // [SECTION] Virtual operations, in slot order after the destructor

    // False when the index is not below the count.
    virtual bool SetPoint(int32_t index, Vec2 point);
    // Before the point of that index, or at the end when the index is not below the count.
    virtual bool InsertPoint(Vec2 point, int32_t index);
    // False with 2 points or fewer, or an index not below the count.
    virtual bool RemovePoint(int32_t index);
    // Only "Points" is known; its points are appended in order. A token out of place gives false,
    // and the points read so far stay.
    virtual bool ReadProperty(const KString& name, KLexer& lexer);
    virtual bool Write(KStream& stream);

    int32_t Count() const { return points.Count(); }
    Vec2 Point(int32_t index) const { return points[index]; }
    const KArray<Vec2>& Points() const { return points; }
    void ClearPoints() { points.Free(); }

protected:
    KArray<Vec2> points;
};

// Reads "{", then properties through the list's ReadProperty until "}". An unknown name, a failed
// property or any other token: the points are removed and the result is false. The points
// already there are removed first; a contour's holes stay.
bool ReadContourBlock(KLexer& lexer, KPointList& list);

}  // namespace KEngine
