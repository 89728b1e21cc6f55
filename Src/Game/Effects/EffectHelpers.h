#pragma once
// Small helpers the effect kinds share: the current map, positions and
// facings of world objects, the cone test and the walk over objects near a
// point.
#include "Src/Common/Map/BaseMap.h"
#include "Src/Common/Map/CMapObjIterator.h"
#include "Src/Common/Map/IMapHost.h"
#include "Src/Common/Movement/OrientationController.h"
#include "Src/Common/World/MapObject.h"
#include "Src/Game/Actors/Target.h"
#include "Src/Game/Effects/Effect.h"
#include "library/foundation/TFixp.h"

namespace EffectHelpers
{
inline BaseMap* CurrentMap()
{
    IMapHost* pHost = IMapHost::GetCurrent();
    return pHost ? pHost->GetCurrentMap() : nullptr;
}

inline float ToFloat(TFixp x)
{
    return FixpDetail::ToFloat(x);
}

inline Vec3 PosOf(CWorldObject& kObject)
{
    Vec3 k{};
    kObject.GetPos(k);
    return k;
}

inline Vec3 Facing(CWorldObject& kObject)
{
    Vec3 k{};
    GetForwardVector(kObject, k);
    Vec3Normalize(k);
    return k;
}

// The angle in degrees between the facing and the way to the point.
inline TFixp ConeAngle(const Vec3& kFacing, const Vec3& kFrom, const Vec3& kTo)
{
    Vec3 v = Vec3Sub(kTo, kFrom);
    Vec3Normalize(v);
    const TFixp xDot = FixpClamp(Vec3Dot(kFacing, v), -g_fixpOne, g_fixpOne);
    const TFixp xRad = g_fixpHalfPi - FixpAsin(xDot);
    return xRad * FixpFromInt(180) / g_fixpPi;
}

// The objects of the class within the radius of the point, in the map's
// order, until f answers false.
template <class F>
void ForObjectsNear(const Vec3& kCentre, TFixp xRadius, const TClassRecord* pFilter, bool bSkipAuxiliary, F&& f)
{
    BaseMap* pMap = CurrentMap();
    if (!pMap)
        return;
    const float afCentre[3] = {ToFloat(kCentre.x), ToFloat(kCentre.y), ToFloat(kCentre.z)};
    CMap::CObjIterator kIterator(pMap, afCentre, ToFloat(xRadius), pFilter, bSkipAuxiliary);
    while (CMapObject* pObject = kIterator.Next())
        if (!f(pObject))
            return;
}
// The target's point: its object's position while the handle resolves,
// else its own point; false when it has neither.
inline bool TargetPoint(const TEffectTarget& kTarget, const TFixp& xNoPoint, Vec3& kPos)
{
    if (CMapObject* pObject = ResolveHandle(kTarget.m_hTarget)) {
        pObject->GetPos(kPos);
        return true;
    }
    if (kTarget.m_kPos.x == xNoPoint && kTarget.m_kPos.y == xNoPoint && kTarget.m_kPos.z == xNoPoint)
        return false;
    kPos = kTarget.m_kPos;
    return true;
}
}  // namespace EffectHelpers
