// Terrain shader variants and the volume texture binding over a subtree.
#include "Src/Common/MapScene/TerrainShaderWalks.h"

#include <string>

#include "engine/scene/NiGeometry.h"
#include "engine/scene/NiShaderRegistry.h"
#include "engine/scene/NiStringExtraData.h"
#include "engine/scene/NiTexturingProperty.h"
#include "library/foundation/CQSID.h"
#include "library/scenegraph/SceneTraversal.h"

namespace
{
// Walks a scene subtree and updates the shaders and shader maps of its geometries. The two public
// walks hand their settings to a callback through an untyped pointer: a TShaderWalk on the
// caller's stack, or the texture itself. Callbacks pass over objects that lack what they need and
// return 1 in every case. Shaders are assigned through one shared function pointer, so a
// replacement stays in force for later walks until it is reset.
bool RegistryAssign(NiGeometry* pGeometry, const char* pszName)
{
    return NiShaderRegistry::RetrieveShader(pGeometry, pszName, 0xFFFFFFFFu);
}

TTerrainShaderAssign s_pfnAssign = &RegistryAssign;

struct TShaderWalk
{
    bool bWaterRule;
    bool bShadows;
    NiTexture* pShadowDepth;
};

int TerrainShaderCallback(NiAVObject* pObject, const char*, void* pvWalk)
{
    NiGeometry* pGeometry = DynamicCast<NiGeometry>(static_cast<NiObject*>(pObject));
    if (!pGeometry)
        return 1;
    auto* pShader = DynamicCast<NiStringExtraData>(pGeometry->GetExtraData(CQSID("sShader")));
    if (!pShader)
        return 1;
    const TShaderWalk& kWalk = *static_cast<const TShaderWalk*>(pvWalk);
    // A null value becomes an empty string, since std::string must not be built from null.
    std::string strName = pShader->GetValue() ? pShader->GetValue() : "";
    // The suffix order is fixed: "Base" with tint and shadows becomes "Base_Tint_Shadows".
    if (!kWalk.bWaterRule && pGeometry->GetExtraData(CQSID("cWaterTint")))
        strName += "_Tint";
    NiTexturingProperty::ShaderMap* pMap = nullptr;
    if (kWalk.bShadows)
    {
        strName += "_Shadows";
        pMap = new NiTexturingProperty::ShaderMap(kWalk.pShadowDepth, 1, 3, 1, 0);
    }
    auto* pTexturing =
        static_cast<NiTexturingProperty*>(pGeometry->GetPropertyByType(NiProperty::TEXTURING));
    // The map is set even when null, which removes the one left by an earlier walk with shadows
    // on. Without a texturing property nothing takes the new map, so it is deleted here.
    if (pTexturing)
        pTexturing->SetShaderMap(kWalk.bWaterRule ? 5u : 1u, pMap);
    else
        delete pMap;
    s_pfnAssign(pGeometry, strName.c_str());
    return 1;
}

int VolumeTextureCallback(NiAVObject* pObject, const char*, void* pvTexture)
{
    NiGeometry* pGeometry = DynamicCast<NiGeometry>(static_cast<NiObject*>(pObject));
    if (!pGeometry)
        return 1;
    auto* pTexturing =
        static_cast<NiTexturingProperty*>(pGeometry->GetPropertyByType(NiProperty::TEXTURING));
    // Index 6 exists only when the count is above 6. The slot may still be empty, and no map is
    // created for it.
    if (!pTexturing || pTexturing->GetShaderMapCount() <= 6)
        return 1;
    if (NiTexturingProperty::ShaderMap* pMap = pTexturing->GetShaderMap(6))
        pMap->SetTexture(static_cast<NiTexture*>(pvTexture));
    return 1;
}
}   // namespace

void SetTerrainShaderAssign(TTerrainShaderAssign pfnAssign)
{
    s_pfnAssign = pfnAssign ? pfnAssign : &RegistryAssign;
}

void ApplyTerrainShadersToTree(NiAVObject* pRoot, bool bWaterRule, bool bShadows, NiTexture* pShadowDepth)
{
    TShaderWalk kWalk{bWaterRule, bShadows, pShadowDepth};
    TraverseScene(pRoot, &TerrainShaderCallback, nullptr, &kWalk);
}

void SetVolumeTextureInTree(NiAVObject* pRoot, NiTexture* pTexture)
{
    TraverseScene(pRoot, &VolumeTextureCallback, nullptr, pTexture);
}
