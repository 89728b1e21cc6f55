#include "Src/Game/Weapons/PartTrails.h"

namespace
{
IPartTrails* g_pCurrentTrails = nullptr;
}  // namespace

IPartTrails& IPartTrails::Get()
{
    static IPartTrails s_Neutral;
    return g_pCurrentTrails ? *g_pCurrentTrails : s_Neutral;
}

void IPartTrails::SetCurrent(IPartTrails* pTrails)
{
    g_pCurrentTrails = pTrails;
}

CTrailObject* IPartTrails::CreateTrailObject(CMapObject&, const CQSID&)
{
    return nullptr;
}

CTrailObject* CreateTrailObject(CMapObject& kTarget, const CQSID& sidTrail)
{
    return IPartTrails::Get().CreateTrailObject(kTarget, sidTrail);
}
