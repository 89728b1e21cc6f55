// BaseMap::InitScene: the scene set-up every map runs when it starts.
#include <cstring>

#include "Src/Common/Map/BaseMap.h"
#include "Src/Common/Map/CWaterBasin.h"
#include "Src/Common/Map/IMapHost.h"
#include "platform/gpu/GpuDevice.h"

void BaseMap::InitScene()
{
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
    RebuildTerrainScene(m_pfHeights != nullptr);
    SetupFactionColors();
    BuildFogTexture();
    ComputeLightDirection(0);
    ComputeLightDirection(1);
    ApplySunColor();
    ApplyFogColor(m_kColorFog);
    IMapHost* pHost = IMapHost::GetCurrent();
    if (GpuDevice* pDevice = pHost ? pHost->GetDevice() : nullptr)
        pDevice->EvictManagedResources();
    m_bSceneReady = true;
}
