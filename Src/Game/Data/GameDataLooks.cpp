#include "Src/Game/Data/GameDataLooks.h"

namespace
{
IGameDataLooks* g_pGameDataLooks = nullptr;
}  // namespace

IGameDataLooks& IGameDataLooks::Get()
{
    static IGameDataLooks s_Neutral;
    return g_pGameDataLooks ? *g_pGameDataLooks : s_Neutral;
}

void IGameDataLooks::SetCurrent(IGameDataLooks* pLooks)
{
    g_pGameDataLooks = pLooks;
}

IDecalsManager* IGameDataLooks::CreateDecalsManager()
{
    return nullptr;
}

void IGameDataLooks::ReleaseDecalsManager(IDecalsManager*)
{
}

CInstanceManager* IGameDataLooks::CreateShotInstances()
{
    return nullptr;
}

void IGameDataLooks::DestroyShotInstances(CInstanceManager*)
{
}
