#pragma once
// IActorLooks: what the actor shows the player and nothing of the map reads
// back: its health bar, selection marker and colour, rally marker and
// floating texts. The default shows nothing, makes no marker and answers
// white; the game's presentation installs its own.
#include "library/foundation/TInstalled.h"

class Actor;
class CQObject;

class IActorLooks : public TInstalled<IActorLooks>
{
public:
    virtual ~IActorLooks() = default;

    virtual void ShowHealthBar(Actor& kActor);
    virtual void HideHealthBar(Actor& kActor);
    // The selection record of the actor, or null.
    virtual CQObject* CreateSelectionVisual(Actor& kActor);
    // Red, green and blue in 0..1.
    virtual void GetSelectionColor(Actor& kActor, float* pfOut);
    virtual void ShowRallyPoint(Actor& kActor, bool bShow);
    virtual void ShowFloatingText(Actor& kActor, const char* pszText);
    // The text of the key with the amount, above the actor.
    virtual void ShowAmountText(Actor& kActor, const char* pszTextKey, int iAmount);
};
