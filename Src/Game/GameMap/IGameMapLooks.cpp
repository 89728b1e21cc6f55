/*
 * Lets the map run without a presentation: requests are ignored, and the event ids and bars
 * manager come back null, which callers must check.
 */
#include "Src/Game/GameMap/IGameMapLooks.h"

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
