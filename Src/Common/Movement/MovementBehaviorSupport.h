#pragma once
// Small helpers the movement behaviours share: binary32 constants, the
// owner's size, centre and map, the navigation mesh, and horizontal sums.
#include <bit>

#include "Src/Common/Map/MapUtilities.h"
#include "Src/Common/Movement/MovementController.h"
#include "Src/Common/Navigation/CNavMesh.h"
#include "library/foundation/FixpVector.h"

class CMapObject;

// The binary32 value of a literal, made at compile time (no run-time float).
constexpr TFixp MoveK(float f)
{
    return TFixp{std::bit_cast<uint32_t>(f)};
}
constexpr TFixp kMoveMax = TFixp{0x7F7FFFFFu};

inline bool MoveIsMax(TFixp x)
{
    return x.m_uBits == kMoveMax.m_uBits;
}
inline bool MoveZero(TFixp x)
{
    return (x.m_uBits & 0x7FFFFFFFu) == 0;
}
inline Vec3 MoveNone()
{
    return Vec3{kMoveMax, kMoveMax, kMoveMax};
}
inline TFixp MoveMin(TFixp a, TFixp b)
{
    return FixpLess(b, a) ? b : a;
}
inline TFixp MoveMax(TFixp a, TFixp b)
{
    return a > b ? a : b;
}
inline TFixp MoveAbs(TFixp x)
{
    return TFixp{x.m_uBits & 0x7FFFFFFFu};
}
inline Vec3 MoveFlat(const Vec3& v)
{
    return Vec3{v.x, v.y, g_fixpZero};
}
inline TFixp MoveSq2D(const Vec3& v)
{
    return v.x * v.x + v.y * v.y;
}
inline TFixp MoveDist2D2(const Vec3& a, const Vec3& b)
{
    return MoveSq2D(Vec3Sub(a, b));
}
inline TNavPoint MoveToCells(const Vec3& p)
{
    const TFixp c = FixpFromInt(200);
    return TNavPoint{FloatOfFixp(p.x / c), FloatOfFixp(p.y / c), FloatOfFixp(p.z / c)};
}
inline Vec3 MoveFromNav(const TNavPoint& p)
{
    return Vec3{FixpOfFloat(p.x), FixpOfFloat(p.y), FixpOfFloat(p.z)};
}

TFixp MoveOwnerSize(CWorldObject& kObject);
Vec3 MoveOwnerCentre(CWorldObject& kObject);
Vec3 MoveOwnerPos(CWorldObject& kObject);
CMapObject* MoveAsMapObject(CWorldObject* pObject);
// Silent (state bit 1).
bool MoveIsSilent(CWorldObject& kObject);
bool MoveHasHoles(CWorldObject& kObject);
bool MoveIsHidden(CWorldObject& kObject);
CNavMesh* MoveMesh(CMovementController& c);
TFixp MoveLogicTime(CMovementController& c);
// The live object of the handle, null when gone or dead.
CWorldObject* MoveLiveObject(uint32_t uHandle);
CMovementController* MoveControllerOf(CWorldObject& kObject);
// The ground under the point, clamped into the map; 0 without a map.
TFixp MoveGround(CMovementController& c, TFixp x, TFixp y);
// Turns a path found in cells into world units, each point on the ground
// under it.
void MovePathToWorld(CMovementController& c, TNavPath& kPath);
// Steps a flight phase the usual way: 0 to 1, 3 to 2, 1 to 2 at speed.
void MoveAdvanceFlightPhase(CMovementController& c, TFixp xCruise);
// The owner's "stop" event sound, when it is a game object.
void MovePlayStopSound(CWorldObject& kObject);
// Walks the line over the mesh (world units); false when it crosses into no
// polygon or one that is not open, with the crossing and that edge's ends.
bool MoveWalkClearance(CNavMesh& kMesh, const Vec3& kFrom, const Vec3& kTo, uint32_t uStartPoly, TNavPoint& kCrossing,
                       TNavPoint& kA, TNavPoint& kB);
// The hint polygon when it holds the point, else a neighbour that does,
// else the mesh's own search.
uint32_t MoveFindPolyFast(CNavMesh& kMesh, const Vec3& p, uint32_t uHint);

// The movement log ("NET", destination, path and move-start lines) and the
// object log (arrival lines) of lockstep games.
bool MoveLogOn();
bool MoveObjectLogOn();
// The format with the point's three coordinates as exact texts, to "NET".
void MoveLogPoint(const char* pszFormat, const Vec3& p);
// "Move dest outside map: ..." of the owner, the point and the target.
void MoveLogOutsideMap(CWorldObject& kOwner, const Vec3& p, uint32_t uTarget);
