/*
 * Lets units of another team take over the owner in two states, both driven from UpdatePhase2.
 * While idle, FindCapturer looks for a unit that may begin a capture; while capturing, it checks
 * that the capturing faction stays until the time has run. Both states scan the map through
 * WalkUnits and compare teams with IsNeutralTo. ReadParams caches the parameters on attaching and
 * again when a radius is set, which also drops a running capture. The gauge is handed this
 * controller as its source of values, so it is removed at the latest in the destructor.
 */
#include "Src/Game/Buildings/CaptureController.h"

#include "Src/Common/Map/BaseMap.h"
#include "Src/Common/Map/CMapObjIterator.h"
#include "Src/Common/World/BaseFaction.h"
#include "Src/Game/Actors/Actor.h"
#include "Src/Game/Actors/Unit.h"
#include "Src/Game/Buildings/WorkSubjects.h"
#include "library/foundation/CQScalarVariants.h"

namespace
{
CQSID CaptureKey(const char* pszName)
{
    return CQSID(pszName, true);
}

// Neither side is a team of its own, or both are one team: no capture.
bool IsNeutralTo(Actor& kUnit, CBaseFaction& kOwnerSide)
{
    // Callers stop walking at the first unit for which this is true, so one unit without a team or
    // of the owner's team is enough to prevent a capture or to end a running one.
    CBaseFaction* pSide = kUnit.GetFactionObject();
    return !pSide || pSide->GetTeam() == 0 || kOwnerSide.GetTeam() == 0 || pSide->GetTeam() == kOwnerSide.GetTeam();
}

// The targetable units other than the owner within the radius, in the
// iterator's patch order.
template <class TVisit>
void WalkUnits(Actor& kOwner, TFixp xRadius, TVisit&& fnVisit)
{
    const Vec3 kPos = kOwner.GetPosition();
    const float afCentre[3] = {FixpDetail::ToFloat(kPos.x), FixpDetail::ToFloat(kPos.y), FixpDetail::ToFloat(kPos.z)};
    CMap::CObjIterator it(kOwner.GetMap(), afCentre, FixpDetail::ToFloat(xRadius), &Unit::s_ClassRecord, false);
    while (CMapObject* pObject = it.Next()) {
        Actor* pUnit = Actor::DynamicCast(pObject);
        if (!pUnit || pUnit == &kOwner || !pUnit->IsTargetable())
            continue;
        // A visitor returns false once its answer is settled, which saves the rest of the walk.
        if (!fnVisit(*pUnit))
            return;
    }
}
}  // namespace

CCaptureController::CCaptureController()
    : m_xGuardRadius(g_fixpOne), m_xCaptureRadius(g_fixpOne), m_xUpdateTime(g_fixpOne), m_xCaptureTime(g_fixpOne)
{
    m_uFlags = uint32_t(CONTROLLER_ACTIVE) | CONTROLLER_PHASE2;
}

CCaptureController::~CCaptureController()
{
    HideProgress();
}

bool CCaptureController::GetVar(CQSID sidName, CQVariant& out)
{
    // This is the time since the capture began, not a fraction: begun at 100 and read at 103 it
    // gives 3, to be set against max_progress. The start time is not cleared on a reset, so the
    // value has a meaning only while capturing.
    if (sidName == CaptureKey("cur_progress")) {
        Actor* pOwner = Actor::DynamicCast(m_pOwner);
        return out.AssignFrom(fixp(pOwner ? pOwner->Now() - m_xCaptureStart : g_fixpZero));
    }
    if (sidName == CaptureKey("max_progress"))
        return out.AssignFrom(fixp(m_xCaptureTime));
    return CController::GetVar(sidName, out);
}

bool CCaptureController::SetVar(CQSID sidName, const CQVariant& in)
{
    // The value is stored before ReadParams runs, because ReadParams reads it back from the
    // variables. Setting either radius puts the state back to idle, even in the middle of a
    // capture.
    const bool bStored = CController::SetVar(sidName, in);
    if (sidName == CaptureKey("guard_radius") || sidName == CaptureKey("capture_radius"))
        ReadParams();
    return bStored;
}

bool CCaptureController::Attach(CWorldObject* pOwner, CQVarObject* pParams)
{
    if (!CController::Attach(pOwner, pParams))
        return false;
    ReadParams();
    return true;
}

void CCaptureController::ReadParams()
{
    m_iState = STATE_IDLE;
    m_xGuardRadius = m_xCaptureRadius = m_xUpdateTime = m_xCaptureTime = g_fixpOne;
    GetFixp(CaptureKey("guard_radius"), m_xGuardRadius);
    GetFixp(CaptureKey("capture_radius"), m_xCaptureRadius);
    GetFixp(CaptureKey("update_time"), m_xUpdateTime);
    GetFixp(CaptureKey("capture_time"), m_xCaptureTime);
    int iShow = 0;
    m_bShowProgress = GetInt(CaptureKey("show_progress"), iShow) && iShow != 0;
    // A gauge still on screen would be lost with its capture.
    HideProgress();
}

void CCaptureController::ResetProgress()
{
    m_iState = STATE_IDLE;
    HideProgress();
}

void CCaptureController::ShowProgress()
{
    // A second gauge would overwrite the pointer to the first, which could then no longer be
    // removed.
    if (m_pProgress)
        return;
    if (CMapObject* pOwner = CMapObject::DynamicCast(m_pOwner))
        m_pProgress = IWorkSubjects::Get().CreateProgressDisplay(*pOwner, "capture", *this);
}

void CCaptureController::HideProgress()
{
    if (!m_pProgress)
        return;
    IWorkSubjects::Get().RemoveProgressDisplay(m_pProgress);
    m_pProgress = nullptr;
}

int CCaptureController::UpdatePhase2(float)
{
    if (Actor* pOwner = Actor::DynamicCast(m_pOwner))
        FindCapturer(pOwner->Now());
    return RESULT_NONE;
}

void CCaptureController::FindCapturer(TFixp xNow)
{
    Actor* pOwner = Actor::DynamicCast(m_pOwner);
    CBaseFaction* pSide = pOwner ? pOwner->GetFactionObject() : nullptr;
    if (!pOwner || !pSide || !pOwner->GetMap())
        return;
    if (m_iState == STATE_IDLE) {
        bool bBlocked = false;
        bool bFound = false;
        // All units in the capture radius must belong to other teams. The last one visited names
        // the capturer: with faction 2 and then faction 3 in range, 3 is kept.
        WalkUnits(*pOwner, m_xCaptureRadius, [&](Actor& kUnit) {
            if (IsNeutralTo(kUnit, *pSide)) {
                bBlocked = true;
                return false;
            }
            m_ucCapturer = static_cast<uint8_t>(kUnit.GetFaction());
            bFound = true;
            return true;
        });
        if (bBlocked || !bFound)
            return;
        // The second walk covers the guard radius and asks for enmity, not just another team: one
        // unit there that is not an enemy of the owner's side keeps the capture from starting.
        WalkUnits(*pOwner, m_xGuardRadius, [&](Actor& kUnit) {
            if (!IsEnemyFaction(kUnit.GetFactionObject(), pSide)) {
                bBlocked = true;
                return false;
            }
            return true;
        });
        if (bBlocked)
            return;
        m_iState = STATE_CAPTURING;
        // Set before the gauge appears, since cur_progress is counted from it.
        m_xCaptureStart = xNow;
        ShowProgress();
        return;
    }
    bool bInterrupted = false;
    bool bCapturerNear = false;
    // A running capture is judged by the guard radius alone. The unit that began it may leave as
    // long as another of its faction remains there.
    WalkUnits(*pOwner, m_xGuardRadius, [&](Actor& kUnit) {
        if (IsNeutralTo(kUnit, *pSide)) {
            bInterrupted = true;
            return false;
        }
        if (kUnit.GetFaction() == m_ucCapturer)
            bCapturerNear = true;
        return true;
    });
    if (bInterrupted || !bCapturerNear) {
        ResetProgress();
        return;
    }
    // Begun at 100 with a capture_time of 5, the owner changes faction at the first update at or
    // after 105. The reset then lets the next scan start from the new side.
    if (xNow - m_xCaptureStart >= m_xCaptureTime) {
        pOwner->SetFaction(m_ucCapturer);
        ResetProgress();
    }
}

QCLASS_REGISTER(CCaptureController, CWorldObject::CController)
