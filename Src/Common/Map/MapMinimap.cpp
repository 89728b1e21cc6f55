/*
 * The free functions forward to the installed IMapMinimap. Its default creates no minimap and
 * ignores the other calls, so a caller of CreateMinimap must be ready for null and skip the calls
 * that take a reference.
 */
#include "Src/Common/Map/MapMinimap.h"

CMinimap* IMapMinimap::CreateMinimap()
{
    return nullptr;
}

void IMapMinimap::ReleaseMinimap(CMinimap&)
{
}

void IMapMinimap::AddMinimapActor(CMinimap&, CMapObject*)
{
}

void IMapMinimap::RemoveMinimapActor(CMinimap&, CMapObject*)
{
}

CMinimap* CreateMinimap()
{
    return IMapMinimap::Get().CreateMinimap();
}

void ReleaseMinimap(CMinimap& kMinimap)
{
    IMapMinimap::Get().ReleaseMinimap(kMinimap);
}

void AddMinimapActor(CMinimap& kMinimap, CMapObject* pActor)
{
    IMapMinimap::Get().AddMinimapActor(kMinimap, pActor);
}

void RemoveMinimapActor(CMinimap& kMinimap, CMapObject* pActor)
{
    IMapMinimap::Get().RemoveMinimapActor(kMinimap, pActor);
}
