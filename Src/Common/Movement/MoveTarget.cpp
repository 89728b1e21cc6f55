/*
 * Holds what a move aims at and refreshes it on demand: IsValid looks the handle up anew on each
 * call, so a vanished object is noticed and m_kPoint follows a moving one.
 */
#include "Src/Common/Movement/MoveTarget.h"

#include "Src/Common/Movement/MovementController.h"
#include "Src/Common/World/SyncLog.h"
#include "Src/Common/World/WorldObject.h"
#include "library/foundation/CQObjectIDTable.h"

namespace
{
constexpr TFixp kTargetNoPoint{0x7F7FFFFFu};
}  // namespace

CTarget::CTarget() : m_kPoint{kTargetNoPoint, kTargetNoPoint, kTargetNoPoint}, m_axData{g_fixpZero, g_fixpZero} {}

CTarget::CTarget(uint32_t uHandle, const Vec3& kPoint, TFixp xMaxDist, TFixp xMinDist)
    : m_uHandle(uHandle), m_kPoint(kPoint), m_axData{xMaxDist, xMinDist}
{
}

bool CTarget::IsValid(TFixp xLeadTime, bool)
{
    // A zero handle leaves m_kPoint as it was given.
    if (m_uHandle == 0)
        return true;
    CWorldObject* pObject = CWorldObject::DynamicCast(FindObjectByID(m_uHandle));
    if (!pObject)
        return false;
    const uint32_t uState = pObject->GetStateWord();
    if (uState & 0x8u)
        return false;
    if ((uState & 0x1u) && GetSyncPlayMode() == 1)
        return false;
    Vec3 kCentre;
    pObject->GetCenter(kCentre);
    // With a velocity of 100 along x and a lead time of 0.5 the point lies 50 ahead of the centre;
    // an object without a movement controller gets no lead.
    if (xLeadTime != g_fixpZero)
        if (auto* pMovement = static_cast<CMovementController*>(pObject->GetMovementController()))
            kCentre = Vec3Add(kCentre, Vec3Mul(pMovement->GetVelocity(), xLeadTime));
    m_kPoint = kCentre;
    return true;
}
