/*
 * Measures the distance from a 2D point to a map object's edge and keeps the object's position
 * with its saved variables.
 */
#include "Src/Common/MapObject.h"

#include <bit>
#include <cmath>

#include "library/foundation/CQVarObject.h"

float DistanceToObjectEdge(const float* pfPoint, const CMapObject& kObject)
{
    const Vec3& kPos = kObject.GetPosition();
    const float fDx = std::bit_cast<float>(kPos.x.m_uBits) - pfPoint[0];
    const float fDy = std::bit_cast<float>(kPos.y.m_uBits) - pfPoint[1];
    // With the point at (0, 0), the centre at (3, 4) and size 2 this is 5 - 2 = 3; with size 6 it
    // is -1, returned as 0.
    const float fEdge = std::sqrt(fDx * fDx + fDy * fDy) - std::bit_cast<float>(kObject.GetSize().m_uBits);
    return fEdge > 0.0f ? fEdge : 0.0f;
}

bool CMapObject::LoadVars(CQVarObject& kSource)
{
    if (!CWorldObject::LoadVars(kSource))
        return false;
    TFixp axPos[3];
    // A source without a readable "pos" leaves the position as it was, and the load still
    // succeeds.
    if (kSource.GetFixed3(CQSID("pos", true), axPos))
        m_kPosition = Vec3{axPos[0], axPos[1], axPos[2]};
    return true;
}

bool CMapObject::SaveVars(CQVarObject& kTarget)
{
    if (!CWorldObject::SaveVars(kTarget))
        return false;
    const TFixp axPos[3] = {m_kPosition.x, m_kPosition.y, m_kPosition.z};
    return kTarget.SetFixed3(CQSID("pos", true), axPos);
}

QCLASS_REGISTER(CMapObject, CWorldObject)
