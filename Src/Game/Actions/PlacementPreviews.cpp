/*
 * Routes placement preview requests to the installed IPlacementPreviews. The free functions
 * forward their arguments unchanged, while the base methods are the fallback that recognises and
 * creates nothing, so callers must handle null and false.
 */
#include "Src/Game/Actions/PlacementPreviews.h"

bool IPlacementPreviews::IsCompositeDraggedConstruction(const TClassRecord*)
{
    return false;
}

CMapObject* IPlacementPreviews::CreateCompositeDraggedConstruction(const Vec3&, const char*, const CQSID&)
{
    return nullptr;
}

CMapObject* IPlacementPreviews::CreateDraggedConstruction(const TClassRecord*, const Vec3&, const CQSID&)
{
    return nullptr;
}

bool IPlacementPreviews::UpdateDraggedPlacement(CMapObject&, bool&)
{
    // The availability flag is left untouched here, so it means something only when the result is
    // true.
    return false;
}

bool IsCompositeDraggedConstruction(const TClassRecord* pRecord)
{
    return IPlacementPreviews::Get().IsCompositeDraggedConstruction(pRecord);
}

CMapObject* CreateCompositeDraggedConstruction(const Vec3& kPos, const char* pszName, const CQSID& sidMain)
{
    return IPlacementPreviews::Get().CreateCompositeDraggedConstruction(kPos, pszName, sidMain);
}

CMapObject* CreateDraggedConstruction(const TClassRecord* pRecord, const Vec3& kPos, const CQSID& sidDef)
{
    return IPlacementPreviews::Get().CreateDraggedConstruction(pRecord, kPos, sidDef);
}

bool UpdateDraggedPlacement(CMapObject& kPreview, bool& rbAvailable)
{
    return IPlacementPreviews::Get().UpdateDraggedPlacement(kPreview, rbAvailable);
}
