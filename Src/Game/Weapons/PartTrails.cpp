/*
 * Forwards each trail request to the installed IPartTrails, whose own version makes none.
 */
#include "Src/Game/Weapons/PartTrails.h"

CTrailObject* IPartTrails::CreateTrailObject(CMapObject&, const CQSID&)
{
    return nullptr;
}

CTrailObject* CreateTrailObject(CMapObject& kTarget, const CQSID& sidTrail)
{
    return IPartTrails::Get().CreateTrailObject(kTarget, sidTrail);
}
