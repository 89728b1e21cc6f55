/*
 * Animates an owner's scale over time in TFixp arithmetic. SetOwner fixes the start and end times
 * and the base and restore scales; UpdatePhase2 then has ComputeScale work out each step and
 * writes it to the owner, and from the end time on it writes the restore scale and detaches. An
 * animator that takes over from another starts at that one's current scale but inherits its
 * restore scale, so an enlarged scale is not mistaken for the original.
 */
#include "Src/Common/Controllers/ScaleAnimator.h"

#include "Src/Common/Map/BaseMap.h"
#include "Src/Common/Map/MapUtilities.h"
#include "Src/Common/World/MapObject.h"

namespace
{
TFixp Clamp01Exact(TFixp x)
{
    if (x < 0)
        return FixpFromInt(0);
    if (x > 1)
        return FixpFromInt(1);
    return x;
}

// f sin(f pi/2) through the deterministic sine.
TFixp Ease(TFixp f)
{
    static const TFixp s_xHalfPi = FixpFromDouble(1.5707963267948966);
    return f * FixpSin(f * s_xHalfPi);
}

TFixp OwnerLogicTime(CWorldObject* pOwner)
{
    CMapObject* pObject = CMapObject::DynamicCast(pOwner);
    BaseMap* pMap = pObject ? pObject->GetMap() : nullptr;
    return pMap ? pMap->GetLogicTime() : TFixp{};
}
}  // namespace

CScaleAnimator::CScaleAnimator()
    : CScaleAnimator(FixpFromDouble(1.5), FixpFromDouble(0.5), FixpFromInt(5))
{
}

CScaleAnimator::CScaleAnimator(TFixp xTarget, TFixp xRamp, TFixp xTotal)
    : m_xTarget(xTarget), m_xRamp(xRamp), m_xTotal(xTotal)
{
    m_uFlags = uint32_t(CONTROLLER_ACTIVE) | CONTROLLER_PHASE2;
}

void CScaleAnimator::SetOwner(CWorldObject* pOwner)
{
    if (pOwner && pOwner != m_pOwner) {
        m_xStartTime = OwnerLogicTime(pOwner);
        m_xEndTime = m_xStartTime + m_xTotal;
        CScaleAnimator* pOther = CScaleAnimator::DynamicCast(pOwner->FindController(&s_ClassRecord));
        if (pOther && pOther != this) {
            // Hold the one being replaced while the owner lets it go.
            pOther->AddRef();
            // Brings the old animator's m_xCurrent to the takeover time, as its last update may
            // lie earlier.
            pOther->ComputeScale(m_xStartTime);
            m_xBase = pOther->m_xCurrent;
            m_xRestore = pOther->m_xRestore;
            pOther->SetOwner(nullptr);
            pOther->Release();
        } else {
            TFixp xScale{};
            pOwner->GetScale(xScale);
            m_xBase = m_xRestore = xScale;
        }
    }
    CController::SetOwner(pOwner);
}

void CScaleAnimator::ComputeScale(TFixp t)
{
    const TFixp r = m_xRamp;
    if (t <= m_xStartTime + r) {
        // With start 0, ramp 0.5 and t 0.25, f is 0.5 and Ease gives about 0.354, so a growth from
        // 1 to 1.5 stands near 1.177.
        const TFixp f = Clamp01Exact(FixpFromInt(1) - (m_xStartTime + r - t) / r);
        m_xCurrent = m_xBase + (m_xTarget - m_xBase) * Ease(f);
    } else if (t >= m_xEndTime - r) {
        const TFixp f = Clamp01Exact((m_xEndTime - t) / r);
        m_xCurrent = m_xBase + (m_xTarget - m_xBase) * Ease(f);
    }
}

void CScaleAnimator::StartRampDown()
{
    // With the restore scale as base, the shrink formula gives exactly that scale at f = 0.
    m_xBase = m_xRestore;
    m_xEndTime = OwnerLogicTime(m_pOwner) + m_xRamp;
}

int CScaleAnimator::UpdatePhase2(float fTime)
{
    if (!m_pOwner)
        return RESULT_DETACH_TOO;
    const TFixp t = FixpOfFloat(fTime);
    if (t < m_xEndTime) {
        ComputeScale(t);
        m_pOwner->SetScale(m_xCurrent);
        return RESULT_BUSY;
    }
    m_pOwner->SetScale(m_xRestore);
    return RESULT_DETACH_TOO;
}

QCLASS_REGISTER(CScaleAnimator, CWorldObject::CController)
