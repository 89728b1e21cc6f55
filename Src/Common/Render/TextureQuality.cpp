/*
 * Reloads file textures at the width a quality level asks for, and gives water geometry the shader
 * that fits the reflection and shadow settings. SetTextureQuality stores the level, then walks the
 * data models, the map's scene and its object models; RefreshTextureQuality visits the textures of
 * each object and ApplyQuality reloads those whose width would change. SetWaterReflections makes a
 * similar walk that ends in AssignWaterShader. The walks take plain function pointers, so small
 * adapters pass the settings on.
 */
#include "Src/Common/Render/TextureQuality.h"

#include "Src/Common/Data/CData.h"
#include "Src/Common/Models/IMapScenes.h"
#include "Src/Common/Render/DataTextures.h"
#include "Src/Common/Render/WaterTextures.h"
#include "engine/renderer/NiDX9Renderer.h"
#include "engine/renderer/NiDX9SourceTextureData.h"
#include "engine/scene/NiGeometry.h"
#include "engine/scene/NiIntegerExtraData.h"
#include "engine/scene/NiShaderRegistry.h"
#include "engine/scene/NiSourceTexture.h"
#include "engine/scene/NiStringExtraData.h"
#include "engine/scene/NiTexturingProperty.h"
#include "library/scenegraph/SceneExtraData.h"
#include "library/scenegraph/SceneTraversal.h"
#include "platform/gpu/GpuDevice.h"

namespace
{
// The device width an image of that stored width loads at for a target
// width (as the renderer skips whole levels).
uint32_t LoadedWidth(uint32_t uStored, int iTarget)
{
    // A target of zero or less means no limit.
    if (iTarget <= 0 || static_cast<uint32_t>(iTarget) == uStored)
        return uStored;
    uint32_t uSkip = 0;
    // Halving stops before the width would fall below the target. Stored 1024 with target 300: 600
    // fits, 1200 does not, so one level is skipped and the result is 512. The shift is done in 64
    // bits so it cannot wrap.
    while ((static_cast<uint64_t>(iTarget) << (uSkip + 1)) <= uStored)
        ++uSkip;
    return uStored >> uSkip ? uStored >> uSkip : 1;
}

// A file texture the renderer read whole reloads when its width must change.
void ApplyQuality(NiTexture* pkTexture)
{
    NiSourceTexture* pkSource = DynamicCast<NiSourceTexture>(pkTexture);
    auto* pkData = pkSource ? dynamic_cast<NiDX9SourceTextureData*>(pkSource->GetRendererData()) : nullptr;
    // Only a texture that can be read again from its file may go on. One with pixels in memory,
    // such as a coloured sky, would lose them in a reload.
    if (!pkData || pkData->IsReplacement() || pkSource->GetPixelData() || !pkSource->GetFileName())
        return;
    const int iTarget = GetTextureLodWidth(pkSource);
    // The predicted width is compared with the present one, so textures that would come out the
    // same are not read from disk again.
    if (LoadedWidth(pkData->GetSourceWidth(), iTarget) == pkData->GetWidth())
        return;
    // The host must be fetched first, since pkData may be gone once the source texture drops its
    // renderer data.
    NiDX9TextureHost& kHost = pkData->GetHost();
    pkSource->SetRendererData(nullptr);
    NiDX9SourceTextureData::CreateFromFile(kHost, pkSource, iTarget > 0 ? iTarget : 0);
}

void RefreshModel(NiAVObject* pkModel, void*)
{
    TraverseScene(pkModel, &RefreshTextureQuality, nullptr, nullptr);
}

// Settings for one water walk. The record lives on the stack of SetWaterReflections, so callbacks
// must not keep the pointer.
struct TWaterWalk
{
    IMapScenes* m_pMap;
    bool m_bOn;
    bool m_bShadows;
};

int AssignWaterShaderCallback(NiAVObject* pkObject, const char*, void* pvUserData)
{
    const TWaterWalk& walk = *static_cast<const TWaterWalk*>(pvUserData);
    AssignWaterShader(pkObject, *walk.m_pMap, walk.m_bOn, walk.m_bShadows);
    return 1;
}

void AssignWaterShaders(NiAVObject* pkModel, void* pvUserData)
{
    TraverseScene(pkModel, &AssignWaterShaderCallback, nullptr, pvUserData);
}
}  // namespace

int RefreshTextureQuality(NiAVObject* pkObject, const char*, void*)
{
    auto* pkProperty = static_cast<NiTexturingProperty*>(pkObject->GetPropertyByType(NiProperty::TEXTURING));
    if (!pkProperty)
        return 1;
    // Ordinary maps and shader maps are kept in separate lists, and either can have empty slots.
    // The return value is 1 in all cases, so the traversal goes on.
    const PtrArray<NiTexturingProperty::Map>& maps = pkProperty->GetMaps();
    for (uint32_t i = 0; i < maps.GetSize(); ++i) {
        if (NiTexturingProperty::Map* pMap = maps.GetAt(i))
            ApplyQuality(pMap->GetTexture());
    }
    for (uint32_t i = 0; i < pkProperty->GetShaderMapCount(); ++i) {
        if (NiTexturingProperty::ShaderMap* pMap = pkProperty->GetShaderMap(i))
            ApplyQuality(pMap->GetTexture());
    }
    return 1;
}

void SetTextureQuality(int iLevel, IMapScenes* pMap, NiDX9Renderer* pkRenderer)
{
    CWaterTextures* pHolder = CWaterTextures::Get();
    // An unchanged level ends here, which spares the walks over all models.
    if (iLevel == (pHolder ? pHolder->GetQuality() : g_iTextureQuality))
        return;
    // The level is stored before the walks, so code that reads it during a reload sees the new
    // value.
    g_iTextureQuality = iLevel;
    if (g_Data)
        g_Data->ForEachModelScene(&RefreshTextureQuality, nullptr);
    if (pMap) {
        TraverseScene(pMap->GetScene(), &RefreshTextureQuality, nullptr, nullptr);
        pMap->ForEachObjectModel(&RefreshModel, nullptr);
    }
    // Direct3D then drops its video memory copies of managed resources and uploads them again when
    // they are next used.
    if (GpuDevice* pDevice = pkRenderer ? pkRenderer->GetD3DDevice() : nullptr)
        pDevice->EvictManagedResources();
    if (pHolder)
        pHolder->SetQuality(iLevel);
}

void SetWaterReflections(IMapScenes* pMap, bool bOn, bool bShadows)
{
    if (!pMap)
        return;
    // The map learns the setting before the walk, during which AssignWaterShader asks it for each
    // basin's shader.
    pMap->SetWaterReflections(bOn);
    TWaterWalk walk{pMap, bOn, bShadows};
    pMap->ForEachObjectModel(&AssignWaterShaders, &walk);
}

void AssignWaterShader(NiAVObject* pkObject, IMapScenes& map, bool bOn, bool bShadows)
{
    static const CQSID s_sidBasin("iBasinIndex", true);
    static const CQSID s_sidShader("sShader", true);
    NiGeometry* pkGeometry = DynamicCast<NiGeometry>(pkObject);
    NiIntegerExtraData* pkBasin = pkGeometry ? GetIntegerExtraData(pkGeometry, s_sidBasin) : nullptr;
    // The basin index is what marks a geometry as water; other objects keep their shaders.
    if (!pkBasin)
        return;
    CQString basinShader;
    map.GetWaterBasinShader(pkBasin->GetValue(), basinShader);
    pkGeometry->RemoveExtraData(s_sidShader);
    // With reflections off, "SimpleWater" stays and any other basin shader becomes "WaterNoRef".
    CQString shader = bOn ? basinShader : CQString(basinShader.Equals("SimpleWater") ? "SimpleWater" : "WaterNoRef");
    pkGeometry->AddExtraDataNamed(s_sidShader, new NiStringExtraData(shader.GetText()));
    // The stored name has no suffix, only the requested shader does: "WaterNoRef" is stored while
    // "WaterNoRef_Shadows" is retrieved. Format writes into the string it also reads, so a copy
    // supplies the text.
    if (bShadows)
        shader.Format("%s_Shadows", CQString(shader).GetText());
    NiShaderRegistry::RetrieveShader(pkGeometry, shader.GetText(), 0xFFFFFFFFu);
}
