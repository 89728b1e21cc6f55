// The lockstep terrain hit of flying projectiles, on TFixp.
#include "Src/Common/Map/MapRayPick.h"
#include "Src/Common/Terrain/MapTerrainHit.h"

bool MapRayTerrainHitExact(BaseMap& kMap, const Vec3& kOrigin, const Vec3& kDirection, TFixp xLimit, Vec3& kPoint)
{
    const TFixp axOrigin[3] = {kOrigin.x, kOrigin.y, kOrigin.z};
    // Not normalised: with direction (2, 0, 0) a limit of 10 reaches 20 units along x.
    const TFixp axDirection[3] = {kDirection.x, kDirection.y, kDirection.z};
    IMapPickDebug* pDebug = kMap.IsTerrainHitDebugOn() ? kMap.GetPickDebug() : nullptr;
    if (pDebug)
        pDebug->Begin();
    TFixp axHit[3];
    const bool bHit = RayTerrainHit<TFixp>(kMap, axOrigin, axDirection, xLimit, pDebug, axHit);
    if (pDebug)
        pDebug->End();
    // On a miss kPoint keeps its former value, so callers must check the result before using it.
    if (bHit)
        kPoint = Vec3{axHit[0], axHit[1], axHit[2]};
    return bHit;
}
