#pragma once
// The construct action's placement previews (CDraggedConstruction): local
// objects with the building's construction model that follow the target
// point, coloured by their placement test. The composite kind previews a
// composite building with its parts and decals. They are made through the
// installed IPlacementPreviews; by default none is made.
#include "library/foundation/FixpVector.h"
#include "library/foundation/TInstalled.h"

class CMapObject;
class CQSID;
struct TClassRecord;

class IPlacementPreviews : public TInstalled<IPlacementPreviews>
{
public:
    virtual ~IPlacementPreviews() = default;

    virtual bool IsCompositeDraggedConstruction(const TClassRecord* pRecord);
    virtual CMapObject* CreateCompositeDraggedConstruction(const Vec3& kPos, const char* pszName,
                                                           const CQSID& sidMain);
    virtual CMapObject* CreateDraggedConstruction(const TClassRecord* pRecord, const Vec3& kPos,
                                                  const CQSID& sidDef);
    virtual bool UpdateDraggedPlacement(CMapObject& kPreview, bool& rbAvailable);
};

// Whether the class is the composite kind or derives from it.
bool IsCompositeDraggedConstruction(const TClassRecord* pRecord);
// The composite kind's preview of the composite description of the name;
// null when it has no objects or the main preview cannot be made.
CMapObject* CreateCompositeDraggedConstruction(const Vec3& kPos, const char* pszName, const CQSID& sidMain);
// A preview of the definition through the class record (null: the plain
// kind); null when the definition or its model is missing.
CMapObject* CreateDraggedConstruction(const TClassRecord* pRecord, const Vec3& kPos, const CQSID& sidDef);
// False for an object that is no preview; else its placement test from
// state 0, rbAvailable false when the spot is refused.
bool UpdateDraggedPlacement(CMapObject& kPreview, bool& rbAvailable);
