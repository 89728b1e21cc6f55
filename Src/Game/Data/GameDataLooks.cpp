/*
 * Supplies defaults that create nothing, which is why the matching release calls have nothing to
 * free.
 */
#include "Src/Game/Data/GameDataLooks.h"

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
