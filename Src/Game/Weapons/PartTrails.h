#pragma once
// Trails behind flying parts: a local object of a definition whose model
// carries particle systems follows its target and ends itself once the last
// particle has died (CTrailObject). They are made through the installed
// IPartTrails; by default none is made.
class CMapObject;
class CQSID;
class CTrailObject;

class IPartTrails
{
public:
    virtual ~IPartTrails() = default;

    virtual CTrailObject* CreateTrailObject(CMapObject& kTarget, const CQSID& sidTrail);

    static IPartTrails& Get();
    static void SetCurrent(IPartTrails* pTrails);
};

// A trail object of the definition at the target, following it and watching
// its model's particle systems; null when none is made.
CTrailObject* CreateTrailObject(CMapObject& kTarget, const CQSID& sidTrail);
