#pragma once
// Small helpers the actor code and its neighbours share: colours from
// packed RGB, an object's heading, map animations spawned by definition,
// the scene matrix copy, the typed casts by class record and the aiming
// controller's entries.
#include <cstdint>

#include "library/foundation/CQObject.h"
#include "library/foundation/FixpVector.h"
#include "library/foundation/TFixp.h"

class CMapObject;
class IAimingTargets;
class CQSID;
class CWorldObject;
class Matrix3;
class TMovementParams;

struct TRGBColor
{
    float r = 0.0f;
    float g = 0.0f;
    float b = 0.0f;
};

// Red from bits 16-23, green 8-15, blue 0-7, each divided by 255.
TRGBColor ColorFromRGB(uint32_t uRGB);
// The angle of the object's forward vector in [0, 2 pi).
TFixp GetObjectHeading(CWorldObject& kObject);
// Creates the object of that definition at the position; it is answered
// when it is a map animation, else null (the object stays on the map).
CMapObject* SpawnMapAnim(const CQSID& sidId, const Vec3& kPos);
void CopyMatrix3(Matrix3& kDst, const Matrix3& kSrc);

// The object when its class record, or one of its bases', has that name;
// else null. Null stays null. The named casts below use it, so a cast to a
// class that the tree does not hold yet answers null.
CQObject* CastToClassNamed(CQObject* pObject, const char* pszClass);
CQObject* CastToFaction(CQObject* pObject);
CQObject* CastToShieldController(CQObject* pObject);
CQObject* CastToGroundSelectionPart(CQObject* pObject);
CQObject* CastToCornerSelectionPart(CQObject* pObject);
CQObject* CastToAction(CQObject* pObject);
CQObject* CastToSleepAS(CQObject* pObject);
TMovementParams* CastToMovementParams(CQObject* pObject);
CQObject* CastToWeaponController(CQObject* pObject);
CQObject* CastToTechnician(CQObject* pObject);
CQObject* CastToIdleAS(CQObject* pObject);
CQObject* CastToP2PGameObject(CQObject* pObject);
CQObject* CastToHiddenEnvChanger(CQObject* pObject);
CQObject* CastToMovingProjectile(CQObject* pObject);
CQObject* CastToMapAnim(CQObject* pObject);

// The first controller of the object, in list order, that is an aiming
// controller; null without one.
IAimingTargets* FindAimingTargets(CWorldObject& kObject);
// Every aim entry of the object's aiming controller gets the target record
// {hTarget, point (0, 0, 0), ranges 0}; false without a controller.
bool AimEveryEntryAt(CWorldObject& kObject, uint32_t hTarget);
