#pragma once
// RefPoints: the reference points of a game object, named sets of spots
// around it where others stand or aim. The definition's "refpoints" block
// declares each set's size; the points are scene nodes on a circle around the
// object, made on the first acquisition that needs them, each with a logic
// node so that distances are measured deterministically. A point is locked
// for a requester by the integer extra data "lock_handle" (the requester's
// handle) until it is released. An acquisition answers the point's index
// (from 1) and its scene node, or 0 when no point is free (the node is then
// untouched). The game object hands over its generic controller as the key;
// the points themselves lock by handle. Tests may install another RefPoints.
#include "Src/Common/World/WorldObject.h"
#include "library/foundation/FixpVector.h"

class CGameObject;
class NiAVObject;

class RefPoints
{
public:
    using CController = CWorldObject::CController;

    enum Mode : int
    {
        MODE_RANDOM = 0,
        MODE_NEAREST = 1,
    };

    virtual ~RefPoints() = default;

    // Any free point of the set, chosen by the map's generator; no lock.
    virtual int AcquireAny(NiAVObject*& rpNode, CGameObject& kObject, CWorldObject* pRequester, CController* pKey,
                           const CQSID& sidSet);
    // A free point locked for the requester; the one it holds already, if any.
    virtual int AcquireFor(NiAVObject*& rpNode, CGameObject& kObject, CWorldObject& kRequester, CController* pKey,
                           const CQSID& sidSet);
    // The free point nearest to the point, locked for the requester.
    virtual int AcquireNearest(NiAVObject*& rpNode, CGameObject& kObject, const Vec3& kPoint,
                               CWorldObject& kRequester, CController* pKey, const CQSID& sidSet);
    // Frees the point of that index; 0 or an index past the set does nothing.
    virtual void Release(int iIndex, CGameObject& kObject, CController* pKey, const CQSID& sidSet);

    // The general acquisition: the owner must be a game object (anything
    // else answers 0). bLock marks the chosen point with the requester's
    // handle.
    static int Acquire(CWorldObject* pObject, const Vec3& kPoint, CWorldObject* pRequester, NiAVObject*& rpNode,
                       bool bLock, int iMode, const CQSID& sidSet);

    // The installed points, else the game's own (never null).
    static RefPoints& Get();
    static void SetCurrent(RefPoints* pPoints);
};
