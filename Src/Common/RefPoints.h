#pragma once
// RefPoints: the reference-point locks of a game object's model, named sets
// of spots around the object where others stand or aim. An acquisition
// answers the point's index (from 1) and its scene node, or 0 when no point
// is free (the node is then untouched). The game object hands over its
// generic controller as the key of the lock. Until the points themselves are
// installed no object has any: every acquisition answers 0.
#include "Src/Common/WorldObject.h"
#include "library/foundation/FixpVector.h"

class CGameObject;
class NiAVObject;

class RefPoints
{
public:
    using CController = CWorldObject::CController;

    virtual ~RefPoints() = default;

    // Any free point of the set; the requester (may be null) takes no lock.
    virtual int AcquireAny(NiAVObject*& /*rpNode*/, CGameObject& /*kObject*/, CWorldObject* /*pRequester*/,
                           CController* /*pKey*/, const CQSID& /*sidSet*/)
    {
        return 0;
    }
    // A free point locked for the requester; the one it holds already, if any.
    virtual int AcquireFor(NiAVObject*& /*rpNode*/, CGameObject& /*kObject*/, CWorldObject& /*kRequester*/,
                           CController* /*pKey*/, const CQSID& /*sidSet*/)
    {
        return 0;
    }
    // The free point nearest to the point, locked for the requester.
    virtual int AcquireNearest(NiAVObject*& /*rpNode*/, CGameObject& /*kObject*/, const Vec3& /*kPoint*/,
                               CWorldObject& /*kRequester*/, CController* /*pKey*/, const CQSID& /*sidSet*/)
    {
        return 0;
    }
    // Frees the point of that index; 0 or an index past the set does nothing.
    virtual void Release(int /*iIndex*/, CGameObject& /*kObject*/, CController* /*pKey*/, const CQSID& /*sidSet*/) {}

    // The installed points, else the defaults (never null).
    static RefPoints& Get();
    static void SetCurrent(RefPoints* pPoints);
};
