#pragma once
// The map's scene side of IMapLooks, installed when the program starts
// (MapLooksDraw.cpp); its parts are defined beside what they draw.
#include "Src/Common/Map/IMapLooks.h"

class CMapLooks : public IMapLooks
{
public:
    void BuildTerrainScene(BaseMap& kMap) override;
    void SetTerrainVolumeTexture(BaseMap& kMap) override;
    void EvictDeviceResources(GpuDevice& kDevice) override;
    // TerrainLightingBake.cpp.
    void BakeTerrainLighting(BaseMap& kMap) override;
    // BaseMapPatchGeometry.cpp.
    void RefreshTerrainScene(BaseMap& kMap, const int* piRect, int32_t iValue) override;
    // CWaterBasinDraw.cpp.
    void InitWaterReflection(CWaterBasin& kBasin) override;
    // MissionMarkersDraw.cpp.
    void DrawMarkerConnector(CMissionMarker& kMarker, const CMissionMarker* pNext) override;

    TSkyBox* CreateSkyBox(BaseMap* pMap) override;
    void FreeSkyBox(TSkyBox* pSky) override;
    void LoadSkyBoxSet(TSkyBox& kSky, CQSID sidEntry) override;
    BaseMap* GetSkyBoxMap(const TSkyBox& kSky) override;
};
