#pragma once
// Logic values handed to the scene graph, which draws in plain floats: the
// deterministic float holds binary32 bits, so the conversion is exact.
#include "engine/scene/NiPoint3.h"
#include "library/foundation/FixpVector.h"
#include "library/foundation/TFixp.h"

inline float SceneFloat(TFixp x)
{
    return FixpDetail::ToFloat(x);
}

inline Point3 ScenePoint(const Vec3& v)
{
    return Point3(SceneFloat(v.x), SceneFloat(v.y), SceneFloat(v.z));
}
