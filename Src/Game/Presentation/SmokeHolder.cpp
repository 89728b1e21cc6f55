/*
 * Fills the shader arrays of the smoke batch: UpdateInstances sorts the puffs by camera distance
 * and UpdateBatch writes them out in that list order, so the sort decides which puff is drawn
 * first.
 */
#include "Src/Game/Presentation/SmokeHolder.h"

#include <algorithm>

#include "Src/Game/Presentation/ShotInstancing.h"

void CSmoke::BuildBatch(NiNode* pkModel)
{
    if (!ReplicateShape(FindShape(pkModel), CAPACITY))
        return;
    SetFloats("vSmokePos", {});
    SetFloats("vSmokeOrigin", {m_kOrigin.x, m_kOrigin.y, m_kOrigin.z});
}

void CSmoke::UpdateBatch(float fTime, bool bRecomputeBound)
{
    // Emptied rather than rebuilt, so the member's storage is reused from one update to the next.
    m_Points.clear();
    for (const CInstance* p : m_Instances) {
        const Point3& kAt = static_cast<const CPuff*>(p)->m_kPosition;
        m_Points.insert(m_Points.end(), {kAt.x, kAt.y, kAt.z, m_fSmokeSize});
    }
    SetFloats("vSmokePos", m_Points);
    SetFloats("vSmokeOrigin", {m_kOrigin.x, m_kOrigin.y, m_kOrigin.z});
    CInstanceHolder::UpdateBatch(fTime, bRecomputeBound);
}

bool CSmoke::UpdateInstances(float fTime)
{
    // Farthest first, so the puffs blend back to front; equal distances keep
    // their order.
    const Point3 kCamera = IShotScene::Get().GetCameraPosition();
    std::stable_sort(m_Instances.begin(), m_Instances.end(), [&kCamera](const CInstance* a, const CInstance* b) {
        return (static_cast<const CPuff*>(a)->m_kPosition - kCamera).SqrLength() >
               (static_cast<const CPuff*>(b)->m_kPosition - kCamera).SqrLength();
    });
    // Set on each call, because a camera move alone can change the order while the puffs stay the
    // same.
    m_bDirty = 1;
    return CInstanceHolder::UpdateInstances(fTime);
}

QCLASS_REGISTER(CSmoke, CInstanceHolder)
