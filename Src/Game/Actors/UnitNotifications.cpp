/*
 * Turns changes of an actor's health, power, level and boss status into named interface events.
 * The health and power calls first refresh the boss display and then send their own event if the
 * actor's status is on show. Experience has its own, narrower test and leaves the boss alone.
 */
#include "Src/Game/Actors/UnitNotifications.h"

#include "Src/Common/Map/BaseMap.h"
#include "Src/Common/World/BaseFaction.h"
#include "Src/Common/World/GameObjectServices.h"
#include "Src/Game/Actors/Actor.h"
#include "Src/Game/Actors/FactionView.h"
#include "Src/Game/GameMap/IUIEvents.h"

namespace
{
double Ratio(TFixp xValue, TFixp xMaximum)
{
    // The interface shows the ratio; a maximum of 0 or below shows 0.
    if (!(xMaximum > TFixp{}))
        return 0.0;
    // 50 of 200 gives 0.25; the result is not clamped, so a value above the maximum exceeds 1.
    return FixpToDouble(xValue / xMaximum);
}

bool IsLocalPlayers(Actor& kActor)
{
    return kActor.GetFaction() == IGameObjectServices::Get().GetLocalPlayerSlot();
}

// Health and power: a selected actor, or the commander or an officer of the
// local player's faction; never an actor without faction.
bool ShowsStatus(Actor& kActor)
{
    CBaseFaction* pFaction = kActor.GetFactionObject();
    if (!kActor.GetFaction() || !pFaction)
        return false;
    if (kActor.IsSelected())
        return true;
    return IsLocalPlayers(kActor) && IFactionView::Get().IsCommanderOrOfficer(*pFaction, kActor);
}

double HandleOf(Actor& kActor)
{
    // Event arguments are doubles, which hold a 32-bit handle exactly.
    return static_cast<double>(kActor.CMapObject::GetHandle());
}
}  // namespace

void NotifyBossInfo(Actor& kActor)
{
    BaseMap* pMap = kActor.GetMap();
    if (!pMap || pMap->GetBoss() != &kActor)
        return;
    if (!(kActor.GetStateBits() & CMapObject::STATE_DEAD)) {
        IUIEvents::Send("BOSS_UPDATE", {{"argBoss", HandleOf(kActor)}});
        return;
    }
    // Once the map has forgotten the boss, further calls for this actor stop at the first test, so
    // the end is not announced twice. A set boss flag suppresses the end event.
    pMap->SetBoss(nullptr);
    if (!pMap->GetBossFlag())
        IUIEvents::Send("BOSS_END", {});
}

void NotifyUnitHealth(Actor& kActor)
{
    NotifyBossInfo(kActor);
    if (ShowsStatus(kActor))
        IUIEvents::Send("UNIT_HEALTH",
                        {{"argHandle", HandleOf(kActor)}, {"argHealth", Ratio(kActor.GetCurHull(), kActor.GetHull())}});
}

void NotifyUnitPower(Actor& kActor)
{
    NotifyBossInfo(kActor);
    if (ShowsStatus(kActor))
        IUIEvents::Send("UNIT_POWER", {{"argHandle", HandleOf(kActor)},
                                       {"argPower", Ratio(kActor.GetCurPower(), kActor.GetMaxPower())}});
}

void NotifyUnitXP(Actor& kActor)
{
    CBaseFaction* pFaction = kActor.GetFactionObject();
    if (!kActor.GetFaction() || !pFaction)
        return;
    // A selected actor is shown whatever its faction; an unselected one must be a leader of the
    // local player's faction.
    const bool bShown =
        kActor.IsSelected() || (IsLocalPlayers(kActor) && IFactionView::Get().IsLeader(*pFaction, kActor));
    if (bShown)
        IUIEvents::Send("UNIT_XP", {{"argHandle", HandleOf(kActor)}, {"argXP", static_cast<double>(kActor.GetLevel())}});
}
