/*
 * Gives the map's scene hooks a default that draws and makes nothing, and routes the free sky box
 * functions to whichever IMapLooks is installed at the moment of the call.
 */
#include "Src/Common/Map/IMapLooks.h"

#include "Src/Common/Map/MapSkyBox.h"
#include "library/foundation/CQSID.h"

void IMapLooks::BuildTerrainScene(BaseMap& /*kMap*/) {}

void IMapLooks::SetTerrainVolumeTexture(BaseMap& /*kMap*/) {}

void IMapLooks::EvictDeviceResources(GpuDevice& /*kDevice*/) {}

void IMapLooks::BakeTerrainLighting(BaseMap& /*kMap*/) {}

void IMapLooks::RefreshTerrainScene(BaseMap& /*kMap*/, const int* /*piRect*/, int32_t /*iValue*/) {}

void IMapLooks::InitWaterReflection(CWaterBasin& /*kBasin*/) {}

void IMapLooks::DrawMarkerConnector(CMissionMarker& /*kMarker*/, const CMissionMarker* /*pNext*/) {}

// The null tells callers that there is no sky; they must test for it before LoadSkyBoxSet or
// GetSkyBoxMap, which take a reference.
TSkyBox* IMapLooks::CreateSkyBox(BaseMap* /*pMap*/)
{
    return nullptr;
}

void IMapLooks::FreeSkyBox(TSkyBox* /*pSky*/) {}

void IMapLooks::LoadSkyBoxSet(TSkyBox& /*kSky*/, CQSID /*sidEntry*/) {}

BaseMap* IMapLooks::GetSkyBoxMap(const TSkyBox& /*kSky*/)
{
    return nullptr;
}

TSkyBox* CreateSkyBox(BaseMap* pMap)
{
    return IMapLooks::Get().CreateSkyBox(pMap);
}

// The installed object is looked up again here, so the one that made the record must still be
// installed when it is freed.
void FreeSkyBox(TSkyBox* pSky)
{
    IMapLooks::Get().FreeSkyBox(pSky);
}

void LoadSkyBoxSet(TSkyBox& kSky, CQSID sidEntry)
{
    IMapLooks::Get().LoadSkyBoxSet(kSky, sidEntry);
}

BaseMap* GetSkyBoxMap(const TSkyBox& kSky)
{
    return IMapLooks::Get().GetSkyBoxMap(kSky);
}
