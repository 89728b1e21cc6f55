#pragma once
// The map's minimap (Models/Minimap.h) as the logic reaches it: the map
// makes it and lets it go, and actors enter and leave the list whose
// markers it shows. The minimap installs its maker (Models/Minimap.cpp);
// without it the map has no minimap.
#include "library/foundation/TInstalled.h"

class CMapObject;
class CMinimap;

class IMapMinimap : public TInstalled<IMapMinimap>
{
public:
    virtual ~IMapMinimap() = default;

    // A new minimap, the caller holding one reference; null without one.
    virtual CMinimap* CreateMinimap();
    virtual void ReleaseMinimap(CMinimap& kMinimap);
    virtual void AddMinimapActor(CMinimap& kMinimap, CMapObject* pActor);
    virtual void RemoveMinimapActor(CMinimap& kMinimap, CMapObject* pActor);
};

// A new minimap (null without one); the caller holds one reference.
CMinimap* CreateMinimap();
// Drops the caller's reference.
void ReleaseMinimap(CMinimap& kMinimap);
// The minimap's AddActor and RemoveActor.
void AddMinimapActor(CMinimap& kMinimap, CMapObject* pActor);
void RemoveMinimapActor(CMinimap& kMinimap, CMapObject* pActor);
