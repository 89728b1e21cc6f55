/*
 * Prepares geometries for drawing according to the name of their shader: it chooses the render
 * class, attaches the values shaders read, adds texture maps and swaps in shadow variants.
 * InitGeometryMaterial handles one geometry, substituting its shader first so that the effect
 * queries and the name rows work on the final one. ApplyModelShadowVariants then walks a whole
 * model and puts the model texture into shader map 6, for which the material step leaves an empty
 * map, so that step has to come first. The effect queries remember their answers by shader name in
 * two file-wide tables until ClearEffectQueryTables empties them.
 */
#include "Src/Common/Render/RenderClasses.h"

#include <cstring>
#include <map>
#include <string>
#include <strings.h>
#include <utility>

#include "Src/Common/Data/CData.h"
#include "Src/Common/Data/IModelServices.h"
#include "Src/Common/Data/MaterialVariants.h"
#include "Src/Common/Data/TModelData.h"
#include "engine/renderer/NiD3DXEffectParameter.h"
#include "engine/renderer/NiD3DXEffectShader.h"
#include "engine/renderer/NiD3DXEffectTechnique.h"
#include "engine/scene/NiAlphaProperty.h"
#include "engine/scene/NiBooleanExtraData.h"
#include "engine/scene/NiFloatExtraData.h"
#include "engine/scene/NiGeometry.h"
#include "engine/scene/NiIntegerExtraData.h"
#include "engine/scene/NiMaterialProperty.h"
#include "engine/scene/NiNode.h"
#include "engine/scene/NiPtrExtraData.h"
#include "engine/scene/NiShader.h"
#include "engine/scene/NiShaderRegistry.h"
#include "engine/scene/NiTexturingProperty.h"
#include "engine/scene/NiTriStrips.h"
#include "library/scenegraph/SceneTraversal.h"
#include "library/shell/CNiApp.h"
#include "library/shell/scene/TextureBorderAlpha.h"

namespace
{
using TTexturingMap = NiTexturingProperty::ShaderMap;

// One mask per shader name, with bit n set when the effect uses shader map n. The name is the
// whole key, so an effect reloaded under the same name keeps its old answer until the tables are
// cleared.
std::map<std::string, uint32_t> s_mapShaderMapMasks;
// Keyed by shader name and parameter id. Misses are stored as false, so a parameter that is absent
// is searched for only once.
std::map<std::pair<std::string, uint32_t>, bool> s_mapEffectParameters;

const char* ShaderName(const NiGeometry* pkGeometry)
{
    // Null stands for both a missing geometry and a missing shader. The text belongs to the
    // shader, so a caller that replaces the shader must copy it first.
    const NiShader* pkShader = pkGeometry ? pkGeometry->GetShader() : nullptr;
    return pkShader ? pkShader->GetName() : nullptr;
}

NiD3DXEffectTechnique* EffectTechnique(NiGeometry* pkGeometry)
{
    NiShader* pkShader = pkGeometry ? pkGeometry->GetShader() : nullptr;
    // The class record must match exactly, which is what makes the cast below valid; other shader
    // classes give null.
    if (!pkShader || pkShader->GetClassRecord() != &NiD3DXEffectShader::ms_Type)
        return nullptr;
    return static_cast<NiD3DXEffectShader*>(pkShader)->GetTechnique();
}

bool Equals(const char* pszName, const char* pszText)
{
    return strcasecmp(pszName, pszText) == 0;
}

// Sets a shader by name on the geometry: through the registry when there is
// one, else as a reference by name that the registry resolves later.
void SetShaderByName(NiGeometry* pkGeometry, const char* pszName, uint32_t uImplementation)
{
    if (NiShaderRegistry* pkRegistry = NiShaderRegistry::GetRegistry()) {
        // A registry that cannot supply the shader also falls through to the reference by name
        // below.
        if (pkRegistry->RetrieveGeometryShader(pkGeometry, pszName, uImplementation))
            return;
    }
    // This plain NiShader is not an effect shader, so the effect queries answer false for it and
    // store nothing in their tables.
    NiShader* pkShader = new NiShader;
    pkShader->SetName(pszName);
    pkShader->SetImplementation(uImplementation);
    pkGeometry->SetShader(pkShader);
}

void SetFloat(NiGeometry* pkGeometry, const char* pszName, float fValue, bool bOnlyWhenAbsent = false)
{
    const CQSID sidName(pszName, true);
    // A record already present under this name wins, whatever its type or value, so a value that
    // came with the model is kept.
    if (bOnlyWhenAbsent && pkGeometry->GetExtraData(sidName))
        return;
    NiFloatExtraData* pkData = new NiFloatExtraData(fValue);
    pkData->SetName(sidName);
    pkGeometry->InsertExtraData(pkData);
}

void SetInteger(NiGeometry* pkGeometry, const char* pszName, int32_t iValue)
{
    pkGeometry->InsertExtraData(new NiIntegerExtraData(CQSID(pszName, true), iValue));
}

NiTexturingProperty* EnsureTexturing(NiGeometry* pkGeometry)
{
    NiTexturingProperty* pkTexturing =
        static_cast<NiTexturingProperty*>(pkGeometry->GetPropertyByType(NiProperty::TEXTURING));
    // Creates the property on demand, so callers can use the result without a null check.
    if (!pkTexturing) {
        pkTexturing = new NiTexturingProperty;
        pkGeometry->AttachProperty(pkTexturing);
    }
    return pkTexturing;
}

void EnsureShaderMap(NiGeometry* pkGeometry, uint32_t uSlot)
{
    NiTexturingProperty* pkTexturing = EnsureTexturing(pkGeometry);
    // A map already in the slot stays with its texture; only an empty slot gets a new map, which
    // has no texture yet.
    if (!pkTexturing->GetShaderMap(uSlot))
        pkTexturing->SetShaderMap(uSlot, new TTexturingMap(nullptr, 0, NiTexturingProperty::WRAP_S_WRAP_T,
                                                             NiTexturingProperty::FILTER_BILERP, 0));
}

void SetPlaceholderMap6(NiGeometry* pkGeometry)
{
    // Unlike EnsureShaderMap this replaces a map already in slot 6, and it does nothing for a
    // geometry without a texturing property. ShadowVariantCallback later puts the model texture
    // into the map.
    if (NiTexturingProperty* pkTexturing =
            static_cast<NiTexturingProperty*>(pkGeometry->GetPropertyByType(NiProperty::TEXTURING)))
        pkTexturing->SetShaderMap(6, new TTexturingMap(nullptr, 6, NiTexturingProperty::CLAMP_S_CLAMP_T,
                                                         NiTexturingProperty::FILTER_BILERP, 0));
}

NiAlphaProperty* NearestAlpha(NiAVObject* pkObject)
{
    // The search starts at the object itself and climbs, so a geometry's own alpha property takes
    // precedence over one on a parent node.
    for (; pkObject; pkObject = pkObject->GetParent()) {
        if (NiProperty* pkProperty = pkObject->GetPropertyByType(NiProperty::ALPHA))
            return static_cast<NiAlphaProperty*>(pkProperty);
    }
    return nullptr;
}

bool IsAdditive(NiAlphaProperty::AlphaFunction eFunction)
{
    return eFunction == NiAlphaProperty::ALPHA_ONE || eFunction == NiAlphaProperty::ALPHA_DESTALPHA;
}

// The shader-name rows of the material step; true when a controller was
// attached.
bool ApplyShaderNameRow(NiGeometry* pkGeometry, const char* pszName, TModelData& entry)
{
    // The first matching row wins, so order matters: the exact "_Embel_Diffuse_AO" and
    // "_Embel_Dark_AO" tests must stay ahead of the "_Embel" prefix, which would otherwise take
    // them.
    IModelServices& services = GetModelServices();
    if (TextBeginsWithNoCase("_Misc_Transparent", pszName)) {
        const NiBooleanExtraData* pkOnce =
            DynamicCast<NiBooleanExtraData>(pkGeometry->GetExtraData(CQSID("transparent_render_once", true)));
        // A missing record counts as true, so only an explicit false keeps the flag from being set
        // here.
        if (!pkOnce || pkOnce->GetValue())
            pkGeometry->SetFlags(pkGeometry->GetFlags() | OBJECT_FLAG_RENDER_ONCE);
        SetFloat(pkGeometry, "fUseBrightness", 1.0f, true);
    } else if (Equals(pszName, "_Effect_Corrona")) {
        pkGeometry->SetRenderClass(RENDER_CLASS_TRANSPARENT);
        SetInteger(pkGeometry, "additive_alpha", 1);
        return services.AttachEffectController(IModelServices::CONTROLLER_CORONA, pkGeometry);
    } else if (Equals(pszName, "_Effect_Lightning") &&
               !(pkGeometry->GetName() && strcmp(pkGeometry->GetName(), "LightMaterial") == 0)) {
        // A geometry named "LightMaterial" fails this condition and matches no later row, so it
        // gets no controller.
        return services.AttachEffectController(IModelServices::CONTROLLER_LIGHTNING, pkGeometry);
    } else if (Equals(pszName, "_Effect_Shield")) {
        return services.AttachEffectController(IModelServices::CONTROLLER_SHIELD, pkGeometry);
    } else if (Equals(pszName, "_Embel_Diffuse_AO") || Equals(pszName, "_Embel_Dark_AO")) {
        // The AO rows mark the model's variables, when it has any, and skip the map 6 placeholder
        // that the general "_Embel" row adds.
        if (entry.m_spVars)
            entry.m_spVars->SetInt(CQSID("takes_ao", true), 1);
        pkGeometry->SetRenderClass(RENDER_CLASS_EMBELLISHMENT);
    } else if (TextBeginsWithNoCase("_Embel", pszName) || TextBeginsWithNoCase("_Misc_ColorOnly", pszName)) {
        pkGeometry->SetRenderClass(RENDER_CLASS_EMBELLISHMENT);
        // The placeholder must be in place before ApplyModelShadowVariants runs, since that walk
        // only fills a map 6 that exists.
        SetPlaceholderMap6(pkGeometry);
        if (TextBeginsWithNoCase("_Misc_ColorOnly", pszName))
            pkGeometry->AttachProperty(new NiTexturingProperty);
    } else if (TextBeginsWithNoCase("_Units", pszName) || TextBeginsWithNoCase("_Skin", pszName) ||
               TextBeginsWithNoCase("_Bld", pszName) || TextBeginsWithNoCase("_BSkin", pszName)) {
        pkGeometry->SetRenderClass(RENDER_CLASS_UNIT);
        SetPlaceholderMap6(pkGeometry);
    } else if (TextBeginsWithNoCase("_Test", pszName)) {
        pkGeometry->SetRenderClass(RENDER_CLASS_EMBELLISHMENT);
    } else if (TextBeginsWithNoCase("_Detail", pszName)) {
        pkGeometry->SetRenderClass(RENDER_CLASS_DETAIL);
    } else if (Equals(pszName, "_Trace") || Equals(pszName, "_Flash_Additive")) {
        pkGeometry->SetRenderClass(RENDER_CLASS_TRANSPARENT);
        SetInteger(pkGeometry, "additive_alpha", 1);
    } else if (TextBeginsWithNoCase("_Decal", pszName)) {
        NiTexturingProperty* pkTexturing =
            static_cast<NiTexturingProperty*>(pkGeometry->GetPropertyByType(NiProperty::TEXTURING));
        NiTexturingProperty::Map* pkBase = pkTexturing ? pkTexturing->GetBaseMap() : nullptr;
        // A decal without a base map or texture skips this and still goes through the molten rows
        // below.
        if (pkBase && pkBase->GetTexture())
            ClearTextureBorderAlpha(pkBase->GetTexture());
        if (TextBeginsWithNoCase("_Decal_Molten_Spot", pszName)) {
            SetFloat(pkGeometry, "fBlendAlpha", 0.0f);
            SetFloat(pkGeometry, "fGlowAlpha", 0.0f);
            SetFloat(pkGeometry, "fGlowPower", 1.0f);
        } else if (TextBeginsWithNoCase("_Decal_Molten_Area", pszName)) {
            SetFloat(pkGeometry, "fGlowMin", 0.0f);
            SetFloat(pkGeometry, "fGlowMax", 1.0f);
            SetFloat(pkGeometry, "fGlowTime", 0.0f);
            SetInteger(pkGeometry, "additive_alpha", 1);
        }
    } else if (TextBeginsWithNoCase("_Earth", pszName)) {
        pkGeometry->SetRenderClass(RENDER_CLASS_EMBELLISHMENT);
    } else if (TextBeginsWithNoCase("_Part", pszName)) {
        SetFloat(pkGeometry, "fUseBrightness", 1.0f, true);
    } else if (TextBeginsWithNoCase("_Effect_Teleport", pszName)) {
        SetFloat(pkGeometry, "fInverseFresnel", 0.0f, true);
    }
    // Reached by each row that attaches no controller, and by names that match no row.
    return false;
}
}  // namespace

//---------------------------------------------------------------- queries

bool EffectUsesShaderMap(NiGeometry* pkGeometry, uint32_t uSlot)
{
    NiD3DXEffectTechnique* pkTechnique = EffectTechnique(pkGeometry);
    // The mask has 32 bits, and shifting by 32 or more would be undefined, so higher slots are
    // answered before the table is consulted.
    if (!pkTechnique || uSlot >= 32)
        return false;
    const std::string name(ShaderName(pkGeometry) ? ShaderName(pkGeometry) : "");
    auto it = s_mapShaderMapMasks.find(name);
    if (it == s_mapShaderMapMasks.end()) {
        uint32_t uMask = 0;
        // One pass over the parameters collects the bits for every slot, so later questions about
        // the same shader are table lookups. An effect using shader maps 0 and 7 gives mask 0x81,
        // and slot 7 then reads 0x81 >> 7 = 1.
        for (auto* pkNode = pkTechnique->GetParameters().GetHeadNode(); pkNode; pkNode = pkNode->m_pNext) {
            const uint32_t uCode = pkNode->m_pElement->GetTextureMapCode();
            const uint32_t uIndex = uCode & NiD3DXEffectParameter::MAP_INDEX_MASK;
            if ((uCode & NiD3DXEffectParameter::MAP_KIND_MASK) == NiD3DXEffectParameter::MAP_SHADER && uIndex < 32)
                uMask |= 1u << uIndex;
        }
        it = s_mapShaderMapMasks.emplace(name, uMask).first;
    }
    return (it->second >> uSlot) & 1u;
}

bool EffectHasParameter(NiGeometry* pkGeometry, const CQSID& sidParameter)
{
    NiD3DXEffectTechnique* pkTechnique = EffectTechnique(pkGeometry);
    if (!pkTechnique)
        return false;
    const auto key = std::make_pair(std::string(ShaderName(pkGeometry) ? ShaderName(pkGeometry) : ""),
                                    static_cast<uint32_t>(sidParameter.GetValue()));
    auto it = s_mapEffectParameters.find(key);
    if (it == s_mapEffectParameters.end()) {
        bool bFound = false;
        // The loop stops at the first match, since bFound is part of its condition.
        for (auto* pkNode = pkTechnique->GetParameters().GetHeadNode(); pkNode && !bFound; pkNode = pkNode->m_pNext)
            bFound = pkNode->m_pElement->GetName() == sidParameter;
        it = s_mapEffectParameters.emplace(key, bFound).first;
    }
    return it->second;
}

bool EffectHasSeveralPasses(NiGeometry* pkGeometry)
{
    NiD3DXEffectTechnique* pkTechnique = EffectTechnique(pkGeometry);
    // False also for a geometry whose shader is not an effect or has no technique; this answer is
    // not cached.
    return pkTechnique && pkTechnique->GetPassCount() > 1;
}

void ClearEffectQueryTables()
{
    // Needed whenever effects change under names already asked about, because nothing else removes
    // entries. The next query rebuilds its answer from the current technique.
    s_mapShaderMapMasks.clear();
    s_mapEffectParameters.clear();
}

//---------------------------------------------------------- material step

void InitGeometryMaterial(NiGeometry* pkGeometry, TModelData& entry)
{
    if (const char* pszName = ShaderName(pkGeometry)) {
        const char* pszReplacement = g_Data ? g_Data->FindMaterialSubstitute(pszName) : nullptr;
        if (pszReplacement && *pszReplacement) {
            // A copy keeps the text valid through the swap, whatever SetShaderByName releases.
            const std::string replacement(pszReplacement);
            // The replacement keeps the implementation number of the shader it displaces. The swap
            // comes before the queries below, which have to see the new effect.
            SetShaderByName(pkGeometry, replacement.c_str(), pkGeometry->GetShader()->GetImplementation());
        }
    }
    static const CQSID s_sidFaction("iFaction", true);
    static const CQSID s_sidOccluder("iOccluder", true);
    // These two values are attached only when the effect declares the parameter, so other
    // geometries carry no unused records.
    if (EffectHasParameter(pkGeometry, s_sidFaction))
        SetInteger(pkGeometry, "iFaction", 0);
    if (EffectHasParameter(pkGeometry, s_sidOccluder))
        SetInteger(pkGeometry, "iOccluder", 1);
    if (EffectUsesShaderMap(pkGeometry, 0))
        EnsureShaderMap(pkGeometry, 0);
    if (EffectUsesShaderMap(pkGeometry, 7)) {
        // The map must exist before the next step dereferences slot 7. Without an application
        // object its texture is set to null.
        EnsureShaderMap(pkGeometry, 7);
        CNiApp* pkApp = CNiApp::GetNiApp();
        EnsureTexturing(pkGeometry)->GetShaderMap(7)->SetTexture(pkApp ? pkApp->GetScreenTexture() : nullptr);
    }
    const char* pszName = ShaderName(pkGeometry);
    // This match is case-sensitive and finds "_Tree_" anywhere in the name, unlike the prefix
    // tests in the name rows. Only triangle strips qualify.
    if (pszName && strstr(pszName, "_Tree_") && DynamicCast<NiTriStrips>(pkGeometry)) {
        if (NiGeometryData* pkData = pkGeometry->GetModelData()) {
            // The fill comes first so that there is a colour array to overwrite; every vertex then
            // gets (0, 0, 1, 0). The pointer is still checked in case no array results.
            pkData->FillVertexColors();
            if (ColorA* pkColors = pkData->GetColors()) {
                for (uint16_t i = 0; i < pkData->GetVertexCount(); ++i)
                    pkColors[i] = ColorA(0.0f, 0.0f, 1.0f, 0.0f);
            }
        }
    }
    // A geometry without a shader name stops here and keeps its render class and flags; the
    // queries above have already answered false for it.
    if (!pszName)
        return;

    // An explicit record decides both ways, setting or clearing the flag. Without one the
    // geometry's flags stay as they were, though the "_Misc_Transparent" row may still set the
    // bit.
    if (const NiBooleanExtraData* pkOnce =
            DynamicCast<NiBooleanExtraData>(pkGeometry->GetExtraData(CQSID("transparent_render_once", true)))) {
        const uint16_t usFlags = pkGeometry->GetFlags();
        pkGeometry->SetFlags(pkOnce->GetValue() ? uint16_t(usFlags | OBJECT_FLAG_RENDER_ONCE)
                                                : uint16_t(usFlags & ~OBJECT_FLAG_RENDER_ONCE));
    }
    SetFloat(pkGeometry, "fFogOfWar", 1.0f);
    // The name may go with a replaced shader: keep a copy.
    const std::string name(pszName);
    const bool bController = ApplyShaderNameRow(pkGeometry, name.c_str(), entry);

    // This runs before the flag test below, so a unit geometry that ends up transparent still has
    // its material recorded.
    if (pkGeometry->GetRenderClass() == RENDER_CLASS_UNIT) {
        if (NiProperty* pkMaterial = pkGeometry->GetPropertyByType(NiProperty::MATERIAL))
            pkGeometry->InsertExtraData(new NiPtrExtraData(CQSID("org_material", true), pkMaterial));
    }
    // Either bit overrides the class chosen by the shader name. It has to be tested before the
    // additive check, which looks only at transparent geometries.
    if (pkGeometry->GetFlags() & (OBJECT_FLAG_FILE_BIT6 | OBJECT_FLAG_FILE_BIT7))
        pkGeometry->SetRenderClass(RENDER_CLASS_TRANSPARENT);
    if (pkGeometry->GetRenderClass() == RENDER_CLASS_TRANSPARENT) {
        const NiAlphaProperty* pkAlpha = NearestAlpha(pkGeometry);
        // One additive factor on either side is enough: source alpha with ONE qualifies, while
        // source alpha with inverse source alpha does not.
        if (pkAlpha && pkAlpha->GetAlphaBlending() &&
            (IsAdditive(pkAlpha->GetSrcBlendMode()) || IsAdditive(pkAlpha->GetDestBlendMode())))
            SetInteger(pkGeometry, "additive_alpha", 1);
    }
    if (bController) {
        // The flag goes on the whole chain from the geometry to the root, not on the geometry
        // alone.
        for (NiAVObject* pkObject = pkGeometry; pkObject; pkObject = pkObject->GetParent())
            pkObject->SetFlags(pkObject->GetFlags() | OBJECT_FLAG_SELECTIVE);
    }
}

//--------------------------------------------------------- shadow variants

namespace
{
struct TVariantWalk
{
    IModelServices* m_pServices;
    const char* m_pszSuffix;
};

int ShadowVariantCallback(NiAVObject* pkObject, const char*, void* pvWalk)
{
    NiGeometry* pkGeometry = DynamicCast<NiGeometry>(pkObject);
    // This one test covers nodes, for which the cast gives null, as well as geometries without a
    // named shader. Returning 1 keeps the walk going.
    const char* pszName = ShaderName(pkGeometry);
    if (!pszName)
        return 1;
    TVariantWalk& walk = *static_cast<TVariantWalk*>(pvWalk);
    NiTexturingProperty* pkTexturing =
        static_cast<NiTexturingProperty*>(pkGeometry->GetPropertyByType(NiProperty::TEXTURING));
    // Done before the prefix test, so any geometry with a map 6 receives the model texture, even
    // when its shader has no variants.
    if (pkTexturing && pkTexturing->GetShaderMap(6))
        pkTexturing->GetShaderMap(6)->SetTexture(walk.m_pServices->GetModelTexture());
    static const char* const s_apszPrefixes[] = {"_Skin", "_Units", "_BSkin", "_Bld", "_Embel", "_Misc_ColorOnly"};
    bool bVariant = false;
    for (const char* pszPrefix : s_apszPrefixes)
        bVariant = bVariant || TextBeginsWithNoCase(pszPrefix, pszName);
    if (!bVariant)
        return 1;
    std::string name(pszName);
    // Both endings are cut before the new suffix is added, so variants never pile up. With shadows
    // on, "_Units_Tint_Shadows" shrinks to "_Units_Tint", then "_Units", and becomes
    // "_Units_Shadows"; with shadows off it ends as "_Units". The cuts are case-sensitive, unlike
    // the prefixes.
    for (const char* pszCut : {"_Shadows", "_Tint"}) {
        const size_t uAt = name.find(pszCut);
        if (uAt != std::string::npos)
            name.resize(uAt);
    }
    name += walk.m_pszSuffix;
    NiTexture* pkDepth = walk.m_pServices->GetShadowDepthTexture();
    // Without a depth texture the shader stays as it is, even when the suffix is empty. An
    // unchanged name also stops here, so repeating the walk with the same setting does not replace
    // shaders again.
    if (!pkDepth || strcasecmp(name.c_str(), pszName) == 0)
        return 1;
    // From here on pszName may point to freed text, because the shader that owned it has been
    // replaced; only the copy in name is used.
    SetShaderByName(pkGeometry, name.c_str(), pkGeometry->GetShader()->GetImplementation());
    // The depth texture goes into slot 1 whenever the shader changes, including a change back to
    // the plain variant. EnsureTexturing covers geometries that have no texturing property yet.
    EnsureTexturing(pkGeometry)->SetShaderMap(1, new TTexturingMap(pkDepth, 1, NiTexturingProperty::CLAMP_S_CLAMP_T,
                                                                      NiTexturingProperty::FILTER_NEAREST, 0));
    return 1;
}
}  // namespace

void ApplyModelShadowVariants(TModelData& kData)
{
    // Skips the whole walk, so such a model does not get the model texture in map 6 either.
    if (kData.m_bNoVariants)
        return;
    IModelServices& services = GetModelServices();
    // The setting is read once, so the whole model gets the same choice. A later change of the
    // setting reaches the model only through another call.
    TVariantWalk walk{&services, services.AreShadowsOn() ? "_Shadows" : ""};
    TraverseScene(kData.m_spRoot, &ShadowVariantCallback, nullptr, &walk);
}

void AssignShaderByName(NiGeometry* pkGeometry, const char* pszName, uint32_t uImplementation)
{
    // Changes the shader alone: the render class, flags and extra data that InitGeometryMaterial
    // derived from the former name stay as they are.
    SetShaderByName(pkGeometry, pszName, uImplementation);
}
