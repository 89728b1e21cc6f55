#pragma once
// CMapObject: a world object placed on a map from a definition. So far its
// class record only, the class of the database's default definition; the
// map's objects bring the rest.
#include "Src/Common/WorldObject.h"

class CMapObject : public CWorldObject
{
    QCLASS_DECLARE(CMapObject)

public:
    CMapObject() = default;
    ~CMapObject() override = default;
};
