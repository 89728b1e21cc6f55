/*
 * Hands the map's requests for terrain, volume texture, device eviction and sky box to the code
 * that carries them out, through one static object that installs itself as the current IMapLooks.
 */
#include "Src/Common/MapScene/MapLooksDraw.h"

#include "Src/Common/Map/BaseMap.h"
#include "Src/Common/Map/IMapHost.h"
#include "Src/Common/MapScene/TerrainShaderWalks.h"
#include "Src/Common/Render/SkyBox.h"
#include "engine/scene/NiNode.h"
#include "platform/gpu/GpuDevice.h"

namespace
{
CMapLooks s_MapLooks;
// Must stay below s_MapLooks, since statics of one source file are initialised in order; the comma
// expression makes the installing call part of the initialiser.
const bool s_bMapLooksInstalled = (IMapLooks::SetCurrent(&s_MapLooks), true);
}  // namespace

void CMapLooks::BuildTerrainScene(BaseMap& kMap)
{
    // The argument is false for a map without heights.
    kMap.RebuildTerrainScene(kMap.m_pfHeights != nullptr);
    kMap.SetupFactionColors();
}

void CMapLooks::SetTerrainVolumeTexture(BaseMap& kMap)
{
    IMapHost* pHost = IMapHost::GetCurrent();
    NiTexture* pTexture = pHost ? pHost->GetTerrainVolumeTexture() : nullptr;
    NiNode* pRoot = kMap.GetSceneRoot(BaseMap::ROOT_MAP);
    if (!pTexture || !pRoot)
        return;
    SetVolumeTextureInTree(pRoot, pTexture);
    pRoot->UpdateProperties();
}

void CMapLooks::EvictDeviceResources(GpuDevice& kDevice)
{
    kDevice.EvictManagedResources();
}

TSkyBox* CMapLooks::CreateSkyBox(BaseMap* pMap)
{
    return new TSkyBox(pMap);
}

void CMapLooks::FreeSkyBox(TSkyBox* pSky)
{
    pSky->Release();
    delete pSky;
}

void CMapLooks::LoadSkyBoxSet(TSkyBox& kSky, CQSID sidEntry)
{
    kSky.LoadSet(sidEntry);
}

BaseMap* CMapLooks::GetSkyBoxMap(const TSkyBox& kSky)
{
    return kSky.m_pMap;
}
