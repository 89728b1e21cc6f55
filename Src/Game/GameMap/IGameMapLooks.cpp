#include "Src/Game/GameMap/IGameMapLooks.h"

namespace
{
IGameMapLooks* g_pGameMapLooks = nullptr;
}  // namespace

IGameMapLooks& IGameMapLooks::Get()
{
    static IGameMapLooks s_Neutral;
    return g_pGameMapLooks ? *g_pGameMapLooks : s_Neutral;
}

void IGameMapLooks::SetCurrent(IGameMapLooks* pLooks)
{
    g_pGameMapLooks = pLooks;
}

void IGameMapLooks::CreateSelection(CGameMap&)
{
}

const uint32_t* IGameMapLooks::GetSelChangeEventId()
{
    return nullptr;
}

const uint32_t* IGameMapLooks::GetSelSelectEventId()
{
    return nullptr;
}

void IGameMapLooks::ToggleShadowVariants(CGameMap&, bool)
{
}

CBarsManager* IGameMapLooks::CreateBarsManager(CGameMap&)
{
    return nullptr;
}

void IGameMapLooks::BuildBarsGeometry(CBarsManager&)
{
}

void IGameMapLooks::ReleaseBarsManager(CBarsManager*)
{
}
