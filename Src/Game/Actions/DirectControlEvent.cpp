// The direct-control event: its written form and its run on every machine.
#include "Src/Game/Actions/DirectControlEvent.h"

#include <cmath>

#include "Src/Common/Movement/MovementController.h"
#include "Src/Game/Actions/Action.h"
#include "Src/Game/Actors/Actor.h"
#include "Src/Game/Actors/ActorRelations.h"
#include "library/foundation/CQLog.h"
#include "library/foundation/CQObjectIDTable.h"
#include "library/foundation/CQScalarVariants.h"

namespace
{
CQSID DirectControlKey(const char* pszName)
{
    return CQSID(pszName, true);
}
}  // namespace

CDirectControlEvent::CDirectControlEvent(uint32_t uUnit, int iSideways, int iForward, int iHeading)
    : m_uUnit(uUnit), m_iSideways(iSideways), m_iForward(iForward), m_iHeading(iHeading)
{
}

int CDirectControlEvent::HeadingFromYaw(float fYawDegrees)
{
    // NaN and infinity have no heading and would make the rounding below meaningless.
    if (!std::isfinite(fYawDegrees))
        return 0;
    const long lSteps = std::lround(std::fmod(double(fYawDegrees), 360.0) / 360.0 * double(HEADING_STEPS));
    // Brings negative and rounded-up steps into 0 to 4095: -90 degrees gives -1024 and so 3072,
    // while 359.99 rounds to 4096 and so 0.
    return int(((lSteps % HEADING_STEPS) + HEADING_STEPS) % HEADING_STEPS);
}

TDirectControlInput CDirectControlEvent::MakeInput() const
{
    TDirectControlInput kInput;
    // With both axes at 0 the input is inactive, which is how releasing the keys ends the movement
    // input.
    kInput.m_bActive = m_iSideways != 0 || m_iForward != 0;
    kInput.m_iSideways = m_iSideways;
    kInput.m_iForward = m_iForward;
    // Columns: view direction (-sin, cos, 0), up +Z, right (cos, sin, 0).
    const TFixp s = FixpSinTable(m_iHeading);
    // The cosine is the sine a quarter turn, or 1024 steps, further on. The index can reach 5119,
    // so the lookup must accept values past one turn.
    const TFixp c = FixpSinTable(m_iHeading + HEADING_STEPS / 4);
    const TFixp o = FixpFromInt(0);
    const TFixp l = FixpFromInt(1);
    kInput.m_kCameraRotation = Mat3{{{-s, o, c}, {c, o, s}, {o, l, o}}};
    return kInput;
}

bool CDirectControlEvent::Save(CQVarObject& target)
{
    if (!CQEventQueue::CEvent::Save(target))
        return false;
    // Each write stands before the && so that the remaining keys are still written after one
    // fails. The value types must match those Load reads.
    bool bOk = target.SetVar(DirectControlKey("unit"), int_(int32_t(m_uUnit)));
    bOk = target.SetVar(DirectControlKey("side"), char_(int8_t(m_iSideways))) && bOk;
    bOk = target.SetVar(DirectControlKey("fwd"), char_(int8_t(m_iForward))) && bOk;
    return target.SetVar(DirectControlKey("heading"), int_(m_iHeading)) && bOk;
}

bool CDirectControlEvent::Load(CQVarObject& source)
{
    if (!CQEventQueue::CEvent::Load(source))
        return false;
    int_ kUnit;
    char_ kSide;
    char_ kForward;
    int_ kHeading;
    if (!source.GetVar(DirectControlKey("unit"), kUnit) || !source.GetVar(DirectControlKey("side"), kSide) ||
        !source.GetVar(DirectControlKey("fwd"), kForward) || !source.GetVar(DirectControlKey("heading"), kHeading))
        return false;
    // Checked on locals first, so a refused record leaves this event's own four fields unchanged.
    if (kUnit.m_iValue == 0 || kSide.m_cValue < -1 || kSide.m_cValue > 1 || kForward.m_cValue < -1 ||
        kForward.m_cValue > 1 || kHeading.m_iValue < 0 || kHeading.m_iValue >= HEADING_STEPS)
        return false;
    m_uUnit = uint32_t(kUnit.m_iValue);
    m_iSideways = kSide.m_cValue;
    m_iForward = kForward.m_cValue;
    m_iHeading = kHeading.m_iValue;
    return true;
}

void CDirectControlEvent::Execute()
{
    Actor* pActor = CastToActor(FindObjectByID(m_uUnit));
    if (!pActor || pActor->IsDead())
        return;
    // A player may steer only units of the matching faction; an event with no player set skips
    // this test.
    if (m_ucPlayer != PLAYER_UNSET && pActor->GetFaction() != m_ucPlayer) {
        LogPrintf("NET", "CDirectControlEvent: unit %u of faction %d in an event of player %d\r\n", m_uUnit,
                  pActor->GetFaction(), m_ucPlayer);
        return;
    }
    CMovementController* pMove = CMovementController::DynamicCast(pActor->GetMovementController());
    if (!pMove)
        return;
    // Read before the new input overwrites it, or the start of control could not be told from its
    // continuation.
    const bool bWasActive = pMove->GetDirectControlInput().m_bActive;
    const TDirectControlInput kInput = MakeInput();
    pMove->SetDirectControlInput(kInput);
    // Going from W to W+D only replaces the input; starting from rest also starts direct control,
    // and a release never does.
    if (kInput.m_bActive && !bWasActive)
        pActor->StartDirectControl();
}

bool IssueDirectControlEvent(uint32_t uUnit, int iSideways, int iForward, float fYawDegrees)
{
    IEventQueue* pQueue = IEventQueue::Get();
    if (!pQueue)
        return false;
    // The event lives on the stack, so the queue has to keep its own copy.
    CDirectControlEvent kEvent(uUnit, iSideways, iForward, CDirectControlEvent::HeadingFromYaw(fYawDegrees));
    return pQueue->AddEvent(kEvent);
}

QCLASS_REGISTER_NAMED(CDirectControlEvent, CQEventQueue::CEvent, "CDirectControlEvent")
