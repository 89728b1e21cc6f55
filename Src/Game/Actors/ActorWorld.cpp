/*
 * Gives the fallback behaviour of IActorWorld: damage notices are dropped, destruction switches on
 * a controller the actor already has, and critical chances are read from a list in the game data.
 */
#include "Src/Game/Actors/ActorWorld.h"

#include <cstdlib>

#include "Src/Common/Controllers/WorldObjectController.h"
#include "Src/Common/Data/CData.h"
#include "Src/Game/Actors/Actor.h"
#include "library/foundation/CQString.h"

void IActorWorld::OnUnitDamaged(Actor&, Actor*) {}

void IActorWorld::StartDestruction(Actor& kActor)
{
    if (CWorldObject::CController* pDestruction = kActor.FindControllerById(CQSID("destruction", true)))
        pDestruction->SetActive(true);
}

// For a list "5, 10, 120", level 1 gives 10, level 2 is cut to 100 and level 3 gives 0.
int IActorWorld::GetLevelCritChance(int iLevel)
{
    CQString strList;
    if (iLevel < 0 || !g_Data ||
        !g_Data->GetString(CQSID("crit_chance", true), CQSID("experience", true), strList))
        return 0;
    const char* p = strList.GetText();
    for (int i = 0; p && *p; ++i) {
        char* pEnd = nullptr;
        const long lValue = std::strtol(p, &pEnd, 10);
        if (pEnd == p)
            break;
        if (i == iLevel)
            return lValue < 0 ? 0 : lValue > 100 ? 100 : static_cast<int>(lValue);
        p = pEnd;
        while (*p == ',' || *p == ' ' || *p == '\t')
            ++p;
    }
    return 0;
}
