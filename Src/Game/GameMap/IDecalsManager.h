#pragma once
// What the game map asks of the database's decal manager: its time, decal
// templates by id and spawning a decal from one.
#include "library/foundation/CQSID.h"
#include "library/foundation/FixpVector.h"

class CQObject;

class IDecalsManager
{
public:
    virtual ~IDecalsManager() = default;

    virtual void SetTime(float fTime) = 0;
    // Null when the id names no template.
    virtual const void* FindTemplate(CQSID sidId) = 0;
    virtual void Spawn(const Vec3& kPosition, const void* pTemplate, float fSize, bool bVisible, CQObject* pOwner,
                       float fScale) = 0;
};
