#pragma once
// The interface notifications of the selected and the leading units:
// "UNIT_HEALTH", "UNIT_POWER", "UNIT_XP" and "BOSS_UPDATE"/"BOSS_END". The
// logic calls them after every change the interface shows and never depends
// on them; they go to the interface-event sink (IUIEvents).
class Actor;

void NotifyUnitHealth(Actor& kActor);
void NotifyUnitPower(Actor& kActor);
void NotifyUnitXP(Actor& kActor);
void NotifyBossInfo(Actor& kActor);
