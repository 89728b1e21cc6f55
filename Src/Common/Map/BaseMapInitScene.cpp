// BaseMap::InitScene: the scene set-up every map runs when it starts.
#include <cstring>

#include <vector>

#include "Src/Common/Map/BaseMap.h"
#include "Src/Common/Map/IMapHost.h"
#include "Src/Common/Map/IMapLooks.h"
#include "Src/Common/Terrain/CDecal.h"
#include "Src/Common/Terrain/CTerrainPatch.h"
#include "Src/Common/Terrain/CWaterBasin.h"
#include "Src/Common/World/BaseFaction.h"
#include "Src/Common/World/MapObject.h"
#include "library/foundation/CQScalarVariants.h"

// Brings a map's scene up in a fixed order, with the two small methods here as steps of
// BaseMap::InitScene. The water layer comes first, then the terrain scene, then what hangs on it:
// objects, decals and detail objects. Colours and the object refresh follow, and the ready flag is
// raised last. A missing host is tolerated: the steps that need one are skipped.
void BaseMap::CreateSelection()
{
    m_upSelection = std::make_unique<CMapSelection>(this);
}

void BaseMap::SetTerrainVolumeTexture()
{
    IMapLooks::Get().SetTerrainVolumeTexture(*this);
}

void BaseMap::InitScene()
{
    CreateSelection();
    // Without heights there is no grid to size the layer for. A layer that exists keeps its
    // contents; a new one is zeroed because 0 means no water at the vertex.
    if (!m_pusWater && m_pfHeights)
    {
        const size_t uCount = static_cast<size_t>(GetVertexCount());
        m_pusWater = static_cast<uint16_t*>(QAlloc(uCount * sizeof(uint16_t)));
        if (m_pusWater)
            std::memset(m_pusWater, 0, uCount * sizeof(uint16_t));
    }
    // Basin 0 is no real basin.
    for (size_t i = 1; i < m_vecWaterBasins.size(); i++)
        if (m_vecWaterBasins[i])
            m_vecWaterBasins[i]->InitReflection();
    BindDefaultTextures();
    IMapLooks::Get().BuildTerrainScene(*this);
    BuildFogTexture();
    // Every object's model under its patch's node (or the map's, for big
    // objects) again: the terrain scene was rebuilt under them.
    for (CTerrainPatch* pPatch : m_vecPatches)
    {
        if (!pPatch)
            continue;
        // A copy, so the loop stays valid if attaching changes the patch's own object list.
        const std::vector<CMapObject*> vecObjects(pPatch->GetObjects().begin(), pPatch->GetObjects().end());
        for (CMapObject* pObject : vecObjects)
            pObject->AttachToPatchNode();
    }
    ComputeLightDirection(0);
    ComputeLightDirection(1);
    for (CDecal* pDecal : m_vecDecals)
        if (pDecal && !pDecal->HasSceneNode())
            pDecal->Attach(this);
    for (CDecal* pDecal : m_vecDecals)
        if (pDecal)
            pDecal->UpdatePatchLinks(this);
    // Stored again through the property, so that the detail objects are
    // placed anew.
    if (m_fDetailDensity != 0.0f)
    {
        // Zeroed first, so the property goes from 0 to the density and sees a change although the
        // value is the one already held.
        const float fDensity = m_fDetailDensity;
        m_fDetailDensity = 0.0f;
        SetVar(CQSID("detail_objects", true), FLOAT(fDensity));
    }
    IMapHost* pHost = IMapHost::GetCurrent();
    SetTerrainVolumeTexture();
    ApplySunColor();
    if (pHost)
    {
        const float* af = m_kColorAmbient.m_afValues;
        pHost->SetAmbientLight(af[0], af[1], af[2]);
    }
    RefreshAllObjects();
    ApplyFogColor(m_kColorFog);
    if (CBaseFaction* pFaction = GetFaction(BaseMap::FACTION_SLOTS))
        pFaction->SetTeam(BaseMap::FACTION_SLOTS);
    if (GpuDevice* pDevice = pHost ? pHost->GetDevice() : nullptr)
        IMapLooks::Get().EvictDeviceResources(*pDevice);
    m_bSceneReady = true;
}
