// The actor's looks: what it shows goes to the installed IActorLooks.
#include "Src/Game/Actors/ActorLooks.h"

#include "Src/Game/Actors/Actor.h"

void IActorLooks::ShowHealthBar(Actor&) {}

void IActorLooks::HideHealthBar(Actor&) {}

CQObject* IActorLooks::CreateSelectionVisual(Actor&)
{
    return nullptr;
}

void IActorLooks::GetSelectionColor(Actor&, float* pfOut)
{
    // The caller's array must hold three floats; all three are written with no null check.
    pfOut[0] = pfOut[1] = pfOut[2] = 1.0f;
}

void IActorLooks::ShowRallyPoint(Actor&, bool) {}

void IActorLooks::ShowFloatingText(Actor&, const char*) {}

void IActorLooks::ShowAmountText(Actor&, const char*, int) {}

void Actor::GetSelectionColor(float* pfOut)
{
    IActorLooks::Get().GetSelectionColor(*this, pfOut);
}

CQObject* Actor::CreateSelectionVisual()
{
    return IActorLooks::Get().CreateSelectionVisual(*this);
}

void Actor::ShowHealthBar()
{
    IActorLooks::Get().ShowHealthBar(*this);
}

void Actor::HideHealthBar()
{
    IActorLooks::Get().HideHealthBar(*this);
}

void Actor::ShowRallyPoint(bool bShow)
{
    IActorLooks::Get().ShowRallyPoint(*this, bShow);
}

// Redraws the marker by hiding and showing it again, so the installed looks see a full off and on
// cycle. An unselected actor is left alone, because the second call would otherwise give it a
// marker.
void Actor::RefreshRallyMarkers()
{
    if (!IsSelected())
        return;
    // Hiding comes first; in the other order the refresh would end with the marker hidden.
    ShowRallyPoint(false);
    ShowRallyPoint(true);
}

void Actor::ShowFloatingText(const char* pszText)
{
    IActorLooks::Get().ShowFloatingText(*this, pszText);
}
