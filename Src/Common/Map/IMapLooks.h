#pragma once
// IMapLooks: what the map asks of its scene: the terrain's geometry and
// light bake, the volume texture, the water reflections, the mission
// markers' connectors and the sky box. The default draws nothing and makes
// nothing; the map's scene code installs the drawing side.
#include <cstdint>

#include "library/foundation/TInstalled.h"

class BaseMap;
class CMissionMarker;
class CQSID;
class CWaterBasin;
class GpuDevice;
struct TSkyBox;

class IMapLooks : public TInstalled<IMapLooks>
{
public:
    virtual ~IMapLooks() = default;

    // The whole terrain scene built (anew when the map has heights) and the
    // faction colour quads set up.
    virtual void BuildTerrainScene(BaseMap& kMap);
    // The application's terrain volume texture on the map's geometry.
    virtual void SetTerrainVolumeTexture(BaseMap& kMap);
    // The device's managed resources evicted.
    virtual void EvictDeviceResources(GpuDevice& kDevice);
    // The terrain's lighting bytes and volume texture baked from the sun.
    virtual void BakeTerrainLighting(BaseMap& kMap);
    // After the flags and cliffs of a height edit: the patches' nodes and
    // geometry over the rectangle, then the decals on it.
    virtual void RefreshTerrainScene(BaseMap& kMap, const int* piRect, int32_t iValue);
    // The basin's reflection camera and the shared reflection texture.
    virtual void InitWaterReflection(CWaterBasin& kBasin);
    // The marker's connector to the next marker (none without one).
    virtual void DrawMarkerConnector(CMissionMarker& kMarker, const CMissionMarker* pNext);

    // Sky box records: made for the map (null here), freed, set to an entry.
    virtual TSkyBox* CreateSkyBox(BaseMap* pMap);
    virtual void FreeSkyBox(TSkyBox* pSky);
    virtual void LoadSkyBoxSet(TSkyBox& kSky, CQSID sidEntry);
    virtual BaseMap* GetSkyBoxMap(const TSkyBox& kSky);
};
