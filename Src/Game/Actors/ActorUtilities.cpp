/*
 * Holds small conversions and type filters that keep no state of their own. The casts by name all
 * go through CastToClassNamed, which answers the pointer it was given or null, so they never
 * create or convert anything. SpawnMapAnim puts a newly created object through one of these casts,
 * and AimEveryEntryAt relies on FindAimingTargets to reach the entries it changes.
 */
#include "Src/Game/Actors/ActorUtilities.h"

#include "Src/Common/Controllers/WorldObjectController.h"
#include "Src/Common/Movement/MoveTarget.h"
#include "Src/Common/Movement/MovementParams.h"
#include "Src/Common/World/MapObject.h"
#include "Src/Common/World/WorldObject.h"
#include "Src/Game/Weapons/AimingTargets.h"
#include "engine/scene/NiMatrix3.h"

// 0xFF8000 gives red 255/255 = 1, green 128/255, about 0.502, and blue 0. Bits 24-31 are ignored.
TRGBColor ColorFromRGB(uint32_t uRGB)
{
    TRGBColor kColor;
    kColor.r = static_cast<float>((uRGB >> 16) & 0xFFu) / 255.0f;
    kColor.g = static_cast<float>((uRGB >> 8) & 0xFFu) / 255.0f;
    kColor.b = static_cast<float>(uRGB & 0xFFu) / 255.0f;
    return kColor;
}

TFixp GetObjectHeading(CWorldObject& kObject)
{
    Vec3 kForward{};
    GetForwardVector(kObject, kForward);
    TFixp xAngle = FixpAtan2(kForward.y, kForward.x);
    // The arctangent is negative for the lower half circle. A forward vector of (0, -1) gives
    // -pi/2, which becomes 3 pi/2; height plays no part.
    if (xAngle < TFixp{})
        xAngle = xAngle + FixpFromInt(2) * g_fixpPi;
    return xAngle;
}

CMapObject* SpawnMapAnim(const CQSID& sidId, const Vec3& kPos)
{
    CMapObject* pMade = CMapObject::Create(sidId, kPos, 0, nullptr, "", nullptr, 0);
    // The cast serves only as a test, since its result is a plain CQObject; the pointer returned
    // is the one with the map object type.
    return CastToMapAnim(pMade) ? pMade : nullptr;
}

void CopyMatrix3(Matrix3& kDst, const Matrix3& kSrc)
{
    for (int iRow = 0; iRow < 3; ++iRow)
        for (int iColumn = 0; iColumn < 3; ++iColumn)
            kDst.SetEntry(iRow, iColumn, kSrc.GetEntry(iRow, iColumn));
}

// The class is looked up by name on each call, so callers need no header for it, and they get the
// base type back instead of the class itself.
CQObject* CastToClassNamed(CQObject* pObject, const char* pszClass)
{
    return CQObject::IsKindOf(pObject, FindClassByName(pszClass)) ? pObject : nullptr;
}

CQObject* CastToFaction(CQObject* pObject)
{
    return CastToClassNamed(pObject, "CFaction");
}

CQObject* CastToShieldController(CQObject* pObject)
{
    return CastToClassNamed(pObject, "CShieldController");
}

CQObject* CastToGroundSelectionPart(CQObject* pObject)
{
    return CastToClassNamed(pObject, "CGroundSelectionPart");
}

CQObject* CastToCornerSelectionPart(CQObject* pObject)
{
    return CastToClassNamed(pObject, "CCornerSelectionPart");
}

CQObject* CastToAction(CQObject* pObject)
{
    return CastToClassNamed(pObject, "CAction");
}

CQObject* CastToSleepAS(CQObject* pObject)
{
    return CastToClassNamed(pObject, "CSleepAS");
}

// Unlike the casts by name, this one uses the type's own cast and so answers a typed pointer.
TMovementParams* CastToMovementParams(CQObject* pObject)
{
    return TMovementParams::DynamicCast(pObject);
}

CQObject* CastToWeaponController(CQObject* pObject)
{
    return CastToClassNamed(pObject, "CWeaponController");
}

CQObject* CastToTechnician(CQObject* pObject)
{
    return CastToClassNamed(pObject, "Technician");
}

CQObject* CastToIdleAS(CQObject* pObject)
{
    return CastToClassNamed(pObject, "CIdleAS");
}

CQObject* CastToP2PGameObject(CQObject* pObject)
{
    return CastToClassNamed(pObject, "CP2PGameObject");
}

CQObject* CastToHiddenEnvChanger(CQObject* pObject)
{
    return CastToClassNamed(pObject, "CHiddenEnvChanger");
}

CQObject* CastToMovingProjectile(CQObject* pObject)
{
    return CastToClassNamed(pObject, "CMovingProjectile");
}

CQObject* CastToMapAnim(CQObject* pObject)
{
    return CastToClassNamed(pObject, "CMapAnim");
}

IAimingTargets* FindAimingTargets(CWorldObject& kObject)
{
    // Entries marked as removed can still be in the list and must not be answered.
    for (const CWorldObject::TControllerEntry& e : kObject.GetControllers())
        if (auto* p = e.m_bRemoved ? nullptr : dynamic_cast<IAimingTargets*>(e.m_pController))
            return p;
    return nullptr;
}

bool AimEveryEntryAt(CWorldObject& kObject, uint32_t hTarget)
{
    IAimingTargets* p = FindAimingTargets(kObject);
    if (!p)
        return false;
    const CTarget kTarget(hTarget, Vec3{}, TFixp{}, TFixp{});
    for (int i = 0; i < p->GetAimEntryCount(); ++i)
        p->SetAimEntryTarget(i, kTarget);
    // True means that a controller was found, even if it had no entries to change.
    return true;
}
