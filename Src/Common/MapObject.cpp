#include "Src/Common/MapObject.h"

#include <bit>
#include <cmath>

float DistanceToObjectEdge(const float* pfPoint, const CMapObject& kObject)
{
    const Vec3& kPos = kObject.GetPosition();
    const float fDx = std::bit_cast<float>(kPos.x.m_uBits) - pfPoint[0];
    const float fDy = std::bit_cast<float>(kPos.y.m_uBits) - pfPoint[1];
    const float fEdge = std::sqrt(fDx * fDx + fDy * fDy) - std::bit_cast<float>(kObject.GetSize().m_uBits);
    return fEdge > 0.0f ? fEdge : 0.0f;
}

QCLASS_REGISTER(CMapObject, CWorldObject)
