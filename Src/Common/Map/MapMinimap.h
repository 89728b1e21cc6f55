#pragma once
// The map's minimap (Models/Minimap.h) as the logic reaches it: the map
// makes it and lets it go, and actors enter and leave the list whose
// markers it shows. Defined with the minimap (Minimap.cpp).
class CMapObject;
class CMinimap;

// A new minimap; the caller holds one reference.
CMinimap* CreateMinimap();
// Drops the caller's reference.
void ReleaseMinimap(CMinimap& kMinimap);
// The minimap's AddActor and RemoveActor.
void AddMinimapActor(CMinimap& kMinimap, CMapObject* pActor);
void RemoveMinimapActor(CMinimap& kMinimap, CMapObject* pActor);
