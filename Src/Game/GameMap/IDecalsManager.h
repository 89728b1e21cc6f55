#pragma once
// What the game map asks of the database's decal manager: its time, decal
// templates by id and spawning a decal from one; and what the database's
// start asks of it: a decal group made from an entry of "decal_groups" and
// its registration.
#include "library/foundation/CQSID.h"
#include "library/foundation/FixpVector.h"

class CQObject;
class CQVariant;

class IDecalsManager
{
public:
    virtual ~IDecalsManager() = default;

    virtual void SetTime(float fTime) = 0;
    // Null when the id names no template.
    virtual const void* FindTemplate(CQSID sidId) = 0;
    virtual void Spawn(const Vec3& kPosition, const void* pTemplate, float fSize, bool bVisible, CQObject* pOwner,
                       float fScale) = 0;

    // The group the entry describes (owned by the manager), or null.
    virtual CQObject* CreateGroup(CQSID /*sidName*/, const CQVariant& /*kValue*/) { return nullptr; }
    virtual void RegisterGroup(CQObject* /*pGroup*/) {}
};
