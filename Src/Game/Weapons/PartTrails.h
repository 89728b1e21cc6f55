#pragma once
// Trails behind flying parts: a local object of a definition whose model
// carries particle systems follows its target and ends itself once the last
// particle has died (CTrailObject). They are made through the installed
// IPartTrails; by default none is made.
#include "library/foundation/TInstalled.h"

class CMapObject;
class CQSID;
class CTrailObject;

class IPartTrails : public TInstalled<IPartTrails>
{
public:
    virtual ~IPartTrails() = default;

    virtual CTrailObject* CreateTrailObject(CMapObject& kTarget, const CQSID& sidTrail);
};

// A trail object of the definition at the target, following it and watching
// its model's particle systems; null when none is made.
CTrailObject* CreateTrailObject(CMapObject& kTarget, const CQSID& sidTrail);
