/*
 * Slides a map object's height offset in a straight line from its current value to a target during
 * phase 2 updates. SetOwner has to run first, because it takes the start offset and the end time
 * that UpdatePhase2 interpolates with. The optional map animation is held by one reference until
 * the owner is cleared or the controller is destroyed.
 */
#include "Src/Common/Controllers/ZOffsetAnimator.h"

#include "Src/Common/Map/BaseMap.h"
#include "Src/Common/Map/MapUtilities.h"
#include "Src/Common/World/MapObject.h"

CZOffsetAnimator::TSpawnMapAnim& CZOffsetAnimator::SpawnMapAnimHook()
{
    static TSpawnMapAnim s_pfnSpawn = nullptr;
    return s_pfnSpawn;
}

CZOffsetAnimator::CZOffsetAnimator()
{
    m_uFlags = uint32_t(CONTROLLER_ACTIVE) | CONTROLLER_PHASE2;
}

CZOffsetAnimator::CZOffsetAnimator(const char* pszMapAnim, TFixp xTarget, float fDuration, const char* pszSound)
    : m_xTarget(xTarget), m_xDuration(FixpOfFloat(fDuration)), m_strMapAnim(pszMapAnim), m_strSound(pszSound)
{
    m_uFlags = uint32_t(CONTROLLER_ACTIVE) | CONTROLLER_PHASE2;
}

CZOffsetAnimator::~CZOffsetAnimator()
{
    ReleaseMapAnim();
}

void CZOffsetAnimator::ReleaseMapAnim()
{
    CWorldObject* pAnim = m_pMapAnim;
    // The member is cleared before Done runs, so a nested call finds nothing left to release.
    m_pMapAnim = nullptr;
    if (!pAnim)
        return;
    if (!pAnim->IsKept())
        pAnim->Done();
    pAnim->Release();
}

void CZOffsetAnimator::SetOwner(CWorldObject* pOwner)
{
    if (!pOwner)
        ReleaseMapAnim();
    CMapObject* pObject = CMapObject::DynamicCast(pOwner);
    BaseMap* pMap = pObject ? pObject->GetMap() : nullptr;
    if (pObject && pMap) {
        const Vec3& kPos = pObject->GetPosition();
        const char* pszAnim = m_strMapAnim.GetText();
        // An animation already held blocks a second spawn when an owner is set again.
        if (pszAnim && *pszAnim && SpawnMapAnimHook() && !m_pMapAnim) {
            const Vec3 kFoot{kPos.x, kPos.y, pMap->GetGroundHeightExact(kPos.x, kPos.y)};
            m_pMapAnim = SpawnMapAnimHook()(kFoot, CQSID(pszAnim, true));
            if (m_pMapAnim)
                m_pMapAnim->AddRef();
        }
        const char* pszSound = m_strSound.GetText();
        if (pszSound && *pszSound)
            pObject->PlaySound(pszSound, 8);
        m_xEndTime = pMap->GetLogicTime() + m_xDuration;
        pObject->GetZOffset(m_xStart);
    }
    CController::SetOwner(pOwner);
}

int CZOffsetAnimator::UpdatePhase2(float fTime)
{
    const TFixp t = FixpOfFloat(fTime);
    if (t >= m_xEndTime)
        return RESULT_DETACH_TOO;
    CMapObject* pObject = CMapObject::DynamicCast(m_pOwner);
    if (!pObject)
        return RESULT_DETACH_TOO;
    // With duration 2, end time 12 and t 11, k is 1 - 1/2 = 0.5, so start 0 and target 4 give
    // offset 2.
    const TFixp k = FixpFromInt(1) - (m_xEndTime - t) / m_xDuration;
    pObject->SetZOffset(m_xStart + (m_xTarget - m_xStart) * k);
    return RESULT_BUSY;
}

QCLASS_REGISTER(CZOffsetAnimator, CWorldObject::CController)
