#pragma once
// The sky box record (Render/SkyBox.h) as the map drives it through its
// host: made for the map, freed, and showing one of the map's entries.
// They go to the map's looks (IMapLooks.h): without the drawing side no
// record is made.
class BaseMap;
class CQSID;
struct TSkyBox;

// A record of the map's sky set, loaded at once.
TSkyBox* CreateSkyBox(BaseMap* pMap);
// Releases what the record holds, then deletes it.
void FreeSkyBox(TSkyBox* pSky);
// The sky of the map's entry of that name, else the default sky.
void LoadSkyBoxSet(TSkyBox& kSky, CQSID sidEntry);
// The map the record was made for.
BaseMap* GetSkyBoxMap(const TSkyBox& kSky);
