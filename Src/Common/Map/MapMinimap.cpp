#include "Src/Common/Map/MapMinimap.h"

namespace
{
IMapMinimap* g_pMapMinimap = nullptr;
}  // namespace

IMapMinimap& IMapMinimap::Get()
{
    static IMapMinimap s_Neutral;
    return g_pMapMinimap ? *g_pMapMinimap : s_Neutral;
}

void IMapMinimap::SetCurrent(IMapMinimap* pMinimap)
{
    g_pMapMinimap = pMinimap;
}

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
