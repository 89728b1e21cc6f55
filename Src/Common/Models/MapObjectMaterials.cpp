// Map object materials and colours: the faction colour and occluder flag,
// explicit colouring, the model's light colours, the ambient-occlusion shader
// variants and their height range, the base texture by texture id, the
// texture scale, the water-basin tint and the emissive colour. All of it
// lives in the model instance, which SetupModel colours again whenever a
// model is set up; the logic reaches it through IMapObjectLooks.
#include <bit>
#include <cstring>
#include <strings.h>

#include "Src/Common/Data/CData.h"
#include "Src/Common/Data/CTerrainSet.h"
#include "Src/Common/Data/MaterialVariants.h"
#include "Src/Common/Data/TModelData.h"
#include "Src/Common/Map/BaseMap.h"
#include "Src/Common/Map/MapUtilities.h"
#include "Src/Common/World/BaseFaction.h"
#include "Src/Common/World/MapObject.h"
#include "Src/Common/World/MapObjectLooks.h"
#include "Src/Common/World/MapObjectServices.h"
#include "engine/scene/NiColorExtraData.h"
#include "engine/scene/NiFloatExtraData.h"
#include "engine/scene/NiGeometry.h"
#include "engine/scene/NiIntegerExtraData.h"
#include "engine/scene/NiLight.h"
#include "engine/scene/NiMaterialProperty.h"
#include "engine/scene/NiNode.h"
#include "engine/scene/NiShader.h"
#include "engine/scene/NiTextureTransform.h"
#include "engine/scene/NiTexturingProperty.h"
#include "library/foundation/CQScalarVariants.h"
#include "library/foundation/CQVectorVariants.h"
#include "library/scenegraph/AABox.h"
#include "library/scenegraph/SceneBounds.h"
#include "library/scenegraph/SceneTraversal.h"

namespace
{
// Indices into the table of MaterialKey, so both must keep the same order. The six water keys come
// last and in one run, from 14 to 19, which makes MK_COUNT 20; RemoveWaterExtras relies on that
// run.
enum : int
{
    MK_COLORIZATION,
    MK_FACTION_INDEX,
    MK_OCCLUDER,
    MK_COLORIZE,
    MK_AO_LOWEST,
    MK_AO_HIGHEST,
    MK_AO_COLOR,
    MK_FACTION,
    MK_TAKES_AO,
    MK_AO_HEIGHT,
    MK_TEX_ID,
    MK_TEX_SCALE,
    MK_TEX_SCALE_ORIGINAL,
    MK_COLOR,
    MK_WATER_FIRST,
    MK_COUNT = MK_WATER_FIRST + 6
};

// Gives the id for one of the MK_ indices. The index is not checked, so it must lie below
// MK_COUNT.
const CQSID& MaterialKey(int i)
{
    // A local static is built at the first call, so the ids do not depend on the order in which
    // other files' statics are constructed.
    static const CQSID s_asid[MK_COUNT] = {
        CQSID("cColorization", true), CQSID("iFaction", true),       CQSID("iOccluder", true),
        CQSID("colorize", true),      CQSID("fAOLowest", true),      CQSID("fAOHighest", true),
        CQSID("cAOColor", true),      CQSID("faction", true),        CQSID("takes_ao", true),
        CQSID("ao_height", true),     CQSID("tex_id", true),         CQSID("tex_scale", true),
        CQSID("tex_scale_original", true), CQSID("color", true),     CQSID("cWaterTint", true),
        CQSID("cWaterSurface", true), CQSID("fWaterLevel", true),    CQSID("fCausticsDepth", true),
        CQSID("fCausticsSize", true), CQSID("fTintDepth", true)};
    return s_asid[i];
}

// Null stands both for a geometry without a shader and for a shader without a name, so callers
// need a single test. The text belongs to the shader, so copy it before the shader is replaced if
// it is needed later.
const char* ShaderNameOf(const NiGeometry& kGeometry)
{
    const NiShader* pShader = kGeometry.GetShader();
    return pShader && pShader->GetName() ? pShader->GetName() : nullptr;
}

// The comparison is case-sensitive and looks only at the start: "_Units_Dark" matches, "_units"
// does not. The ambient-occlusion steps, by contrast, ignore case.
bool HasFactionPrefix(const char* pszName)
{
    static const char* const s_apszPrefixes[] = {"_Units", "_Skin", "_Bld", "_BSkin", "_Embel_Item"};
    for (const char* pszPrefix : s_apszPrefixes)
        if (std::strncmp(pszName, pszPrefix, std::strlen(pszPrefix)) == 0)
            return true;
    return false;
}

bool EndsWithNoCase(const CQString& s, const char* pszSuffix)
{
    const size_t n = std::strlen(pszSuffix);
    const size_t uLength = static_cast<size_t>(s.GetLength());
    // The length is tested first, since a text shorter than the suffix would put the compared
    // pointer before its start.
    return uLength >= n && strcasecmp(s.GetText() + uLength - n, pszSuffix) == 0;
}

// Changes an existing integer entry in place and creates one only when there is none of that type.
// SetFloatExtra and SetColorExtra follow the same pattern.
void SetIntExtra(NiAVObject& kObject, const CQSID& sidName, int32_t iValue)
{
    if (NiIntegerExtraData* pData = ::DynamicCast<NiIntegerExtraData>(kObject.GetExtraData(sidName))) {
        pData->SetValue(iValue);
        return;
    }
    // Reached when the name is free or holds data of another type; the removal clears the name for
    // the new entry.
    kObject.RemoveExtraData(sidName);
    kObject.AddExtraDataNamed(sidName, new NiIntegerExtraData(iValue));
}

void SetFloatExtra(NiAVObject& kObject, const CQSID& sidName, float fValue)
{
    if (NiFloatExtraData* pData = ::DynamicCast<NiFloatExtraData>(kObject.GetExtraData(sidName))) {
        pData->SetValue(fValue);
        return;
    }
    kObject.RemoveExtraData(sidName);
    kObject.AddExtraDataNamed(sidName, new NiFloatExtraData(fValue));
}

void SetColorExtra(NiAVObject& kObject, const CQSID& sidName, const float* pfColour)
{
    if (NiColorExtraData* pData = ::DynamicCast<NiColorExtraData>(kObject.GetExtraData(sidName))) {
        // The colour has three components, so the alpha of an existing entry is set to 1 here.
        pData->SetColor(pfColour[0], pfColour[1], pfColour[2], 1.0f);
        return;
    }
    kObject.RemoveExtraData(sidName);
    kObject.AddExtraDataNamed(sidName, new NiColorExtraData(pfColour[0], pfColour[1], pfColour[2]));
}

// Objects without a material property of their own are passed over; none is created for them.
int EmissiveCallback(NiAVObject* pObject, const char*, void* pUser)
{
    const float* pfColour = static_cast<const float*>(pUser);
    if (NiMaterialProperty* pMaterial =
            static_cast<NiMaterialProperty*>(pObject->GetPropertyByType(NiProperty::MATERIAL)))
        pMaterial->SetEmittance(Color(pfColour[0], pfColour[1], pfColour[2]));
    return 1;
}

// The state handed through the walk's untyped pointer. The colour is borrowed from the caller and
// has to stay valid until the walk ends.
struct TFactionWalk
{
    const float* m_pfColour;
    int m_iIndex;
};

// The faction step for one object: a geometry with a faction shader gets a
// new colorization, every geometry with a shader the faction index.
void FactionStep(NiAVObject* pObject, const TFactionWalk& kWalk)
{
    NiGeometry* pGeometry = ::DynamicCast<NiGeometry>(pObject);
    const char* pszShader = pGeometry ? ShaderNameOf(*pGeometry) : nullptr;
    if (!pszShader)
        return;
    if (HasFactionPrefix(pszShader)) {
        // The old entry goes first whatever its type, so the name holds one colour after a
        // repeated call.
        pGeometry->RemoveExtraData(MaterialKey(MK_COLORIZATION));
        pGeometry->AddExtraDataNamed(MaterialKey(MK_COLORIZATION),
                                     new NiColorExtraData(kWalk.m_pfColour[0], kWalk.m_pfColour[1], kWalk.m_pfColour[2]));
    }
    SetIntExtra(*pGeometry, MaterialKey(MK_FACTION_INDEX), kWalk.m_iIndex);
}

int FactionCallback(NiAVObject* pObject, const char*, void* pUser)
{
    FactionStep(pObject, *static_cast<const TFactionWalk*>(pUser));
    return 1;
}

// Writes 0 to every geometry, whether or not it has a shader, unlike the faction step, which needs
// a shader name.
int OccluderCallback(NiAVObject* pObject, const char*, void*)
{
    if (::DynamicCast<NiGeometry>(pObject))
        SetIntExtra(*pObject, MaterialKey(MK_OCCLUDER), 0);
    return 1;
}

void SetLightDiffuse(NiLight& kLight, const float* pfColour)
{
    kLight.SetDiffuseColor(Color(pfColour[0], pfColour[1], pfColour[2]));
    // The revision is raised by hand after the colour, so that whoever compares revisions sees the
    // light as changed.
    kLight.IncRevisionID();
}

int LightColourCallback(NiAVObject* pObject, const char*, void* pUser)
{
    if (NiLight* pLight = ::DynamicCast<NiLight>(pObject))
        SetLightDiffuse(*pLight, static_cast<const float*>(pUser));
    return 1;
}

// Three borrowed colours, by position: 0 for the faction shaders, 1 for the lights, 2 for the
// materials under a node marked "colorize".
struct TColorizeWalk
{
    const float* m_apfColours[3];
};

// Applies all three colours in a single walk. An object can take part in more than one step, since
// the tests do not exclude each other.
int ColorizeCallback(NiAVObject* pObject, const char*, void* pUser)
{
    const TColorizeWalk& kWalk = *static_cast<const TColorizeWalk*>(pUser);
    // An explicit colour belongs to no faction, so the index written beside it is 0.
    FactionStep(pObject, TFactionWalk{kWalk.m_apfColours[0], 0});
    if (NiLight* pLight = ::DynamicCast<NiLight>(pObject))
        SetLightDiffuse(*pLight, kWalk.m_apfColours[1]);
    // The mark is read from the parent, so it reaches the direct children of a marked node but not
    // the marked node itself, nor deeper descendants unless their own parent is marked too.
    NiNode* pParent = pObject->GetParent();
    const NiIntegerExtraData* pColorize =
        pParent ? ::DynamicCast<NiIntegerExtraData>(pParent->GetExtraData(MaterialKey(MK_COLORIZE))) : nullptr;
    // A mark with the value 0 counts the same as no mark.
    if (pColorize && pColorize->GetValue() != 0)
        if (NiMaterialProperty* pMaterial =
                static_cast<NiMaterialProperty*>(pObject->GetPropertyByType(NiProperty::MATERIAL))) {
            const float* c = kWalk.m_apfColours[2];
            pMaterial->SetAmbientColor(Color(c[0], c[1], c[2]));
            pMaterial->SetDiffuseColor(Color(c[0], c[1], c[2]));
            // Each setter raises the revision: three in all.
            pMaterial->SetEmittance(Color(c[0], c[1], c[2]));
        }
    return 1;
}

struct TAOShaderWalk
{
    bool m_bOn;
};

// Switches a geometry between the plain and the "_AO" form of its shader. With the flag on,
// "_Embel_Dark" becomes "_Embel_Dark_AO"; with it off, the last 3 of those 14 characters are cut
// and "_Embel_Dark" is left. Shaders that do not start with "_Embel", in any case, are left alone.
int AOShaderCallback(NiAVObject* pObject, const char*, void* pUser)
{
    NiGeometry* pGeometry = ::DynamicCast<NiGeometry>(pObject);
    const char* pszShader = pGeometry ? ShaderNameOf(*pGeometry) : nullptr;
    if (!pszShader || strncasecmp(pszShader, "_Embel", 6) != 0)
        return 1;
    // Names are built in strings: a long shader name is never cut.
    CQString strName(pszShader);
    const bool bHasAO = EndsWithNoCase(strName, "_AO");
    const bool bOn = static_cast<const TAOShaderWalk*>(pUser)->m_bOn;
    // The shader already has the wanted form. Leaving here avoids a needless retrieval and keeps a
    // second "_AO" from being appended.
    if (bOn == bHasAO)
        return 1;
    if (bOn) {
        strName.Append("_AO");
    } else {
        // Taking off 3 is in range, because this branch runs only for a name that ends in "_AO".
        const std::string strBase(strName.GetText(), static_cast<size_t>(strName.GetLength()) - 3);
        strName = CQString(strBase.c_str());
    }
    IMapObjectServices::Get().RetrieveShader(*pGeometry, strName.GetText(), -1);
    return 1;
}

// The world heights between which the occlusion runs, and the light colour stored beside them.
struct TAORangeWalk
{
    float m_fLowest;
    float m_fHighest;
    float m_afColour[3];
};

// Only the two named shaders, compared without regard to case, receive the range. Geometry still
// on the plain "_Embel_Dark" gets nothing, so the shaders must be switched by DrawAOShaders before
// the range is computed.
int AORangeCallback(NiAVObject* pObject, const char*, void* pUser)
{
    NiGeometry* pGeometry = ::DynamicCast<NiGeometry>(pObject);
    const char* pszShader = pGeometry ? ShaderNameOf(*pGeometry) : nullptr;
    if (!pszShader || (strcasecmp(pszShader, "_Embel_Diffuse_AO") != 0 && strcasecmp(pszShader, "_Embel_Dark_AO") != 0))
        return 1;
    const TAORangeWalk& kWalk = *static_cast<const TAORangeWalk*>(pUser);
    SetFloatExtra(*pGeometry, MaterialKey(MK_AO_LOWEST), kWalk.m_fLowest);
    SetFloatExtra(*pGeometry, MaterialKey(MK_AO_HIGHEST), kWalk.m_fHighest);
    SetColorExtra(*pGeometry, MaterialKey(MK_AO_COLOR), kWalk.m_afColour);
    return 1;
}

// Accepts a null object, which DrawTexId may pass when its search for a first child ends without
// one.
NiTexturingProperty* TexturingOf(NiAVObject* pObject)
{
    return ::DynamicCast<NiTexturingProperty>(pObject ? pObject->GetPropertyByType(NiProperty::TEXTURING) : nullptr);
}

// Stores the first texturing property met and returns 0 instead of 1, since the later ones are not
// wanted.
int FirstTexturingCallback(NiAVObject* pObject, const char*, void* pUser)
{
    if (NiTexturingProperty* pProperty = TexturingOf(pObject)) {
        *static_cast<NiTexturingProperty**>(pUser) = pProperty;
        return 0;
    }
    return 1;
}

// The user pointer is the texture itself, not a walk structure, and it may be null when the source
// has no base map. Objects without a texturing property do not get one.
int BaseTextureCallback(NiAVObject* pObject, const char*, void* pUser)
{
    if (NiTexturingProperty* pProperty = TexturingOf(pObject))
        pProperty->SetBaseTexture(static_cast<NiTexture*>(pUser));
    return 1;
}

// Carries the scale out of the measuring walk. The flag tells a measured scale from the values the
// caller put in.
struct TScaleWalk
{
    float m_afScale[2];
    bool m_bFound;
};

// Sets the base map's scale, building whatever is missing on the way: first the map, then its
// transform. Objects without a texturing property are skipped.
int TexScaleCallback(NiAVObject* pObject, const char*, void* pUser)
{
    NiTexturingProperty* pProperty = TexturingOf(pObject);
    if (!pProperty)
        return 1;
    const float* s = static_cast<const float*>(pUser);
    NiTexturingProperty::Map* pBase = pProperty->GetBaseMap();
    if (pBase && pBase->GetTextureTransform()) {
        // An existing transform has only its scale replaced, so its translation and rotation are
        // kept.
        pBase->GetTextureTransform()->SetScale(Point2(s[0], s[1]));
        return 1;
    }
    if (!pBase) {
        pProperty->SetBaseMap(new NiTexturingProperty::Map);
        pBase = pProperty->GetBaseMap();
    }
    TextureTransform* pTransform = new TextureTransform;
    // No translation or rotation, and a centre of (0.5, 0.5), so the texture is scaled about its
    // middle and not about a corner.
    pTransform->Init(Point2(0.0f, 0.0f), 0.0f, Point2(s[0], s[1]), Point2(0.5f, 0.5f),
                     TextureTransform::METHOD_ABOUT_CENTER);
    pBase->SetTextureTransform(pTransform);
    return 1;
}

// Reads back what TexScaleCallback writes. A base map without a transform does not count as a
// find, so the search goes on past it.
int MeasureScaleCallback(NiAVObject* pObject, const char*, void* pUser)
{
    NiTexturingProperty* pProperty = TexturingOf(pObject);
    NiTexturingProperty::Map* pBase = pProperty ? pProperty->GetBaseMap() : nullptr;
    if (!pBase || !pBase->GetTextureTransform())
        return 1;
    TScaleWalk& kWalk = *static_cast<TScaleWalk*>(pUser);
    kWalk.m_afScale[0] = pBase->GetTextureTransform()->GetScale().x;
    kWalk.m_afScale[1] = pBase->GetTextureTransform()->GetScale().y;
    kWalk.m_bFound = true;
    return 0;
}

// Clears the whole run of water keys, 14 to 19, whichever of them the geometry holds.
void RemoveWaterExtras(NiGeometry& kGeometry)
{
    for (int i = 0; i < 6; ++i)
        kGeometry.RemoveExtraData(MaterialKey(MK_WATER_FIRST + i));
}

// Basin 0 means that the tint is to be taken off. The map may be null; the shader is then still
// switched but no basin parameters are applied.
struct TTintWalk
{
    BaseMap* m_pMap;
    int m_iBasin;
};

// Works in a fixed order: derive the new shader name, retrieve that shader, drop the old water
// data, then apply the new basin's data. Applying before the removal would wipe the fresh values.
int TintCallback(NiAVObject* pObject, const char*, void* pUser)
{
    NiGeometry* pGeometry = ::DynamicCast<NiGeometry>(pObject);
    const char* pszShader = pGeometry ? ShaderNameOf(*pGeometry) : nullptr;
    if (!pszShader)
        return 1;
    const TTintWalk& kWalk = *static_cast<const TTintWalk*>(pUser);
    // Read before the shader is replaced, so that the new one is requested with the same
    // implementation number.
    const int iImplementation = static_cast<int>(pGeometry->GetShader()->GetImplementation());
    CQString strName;
    if (kWalk.m_iBasin != 0) {
        uint32_t uFlags = 0;
        CQString strBase;
        ParseMaterialVariant(uFlags, pszShader, strBase);
        // The bit is or-ed into the parsed flags, so the other variants in the name survive, and a
        // name that already has it keeps it once.
        MakeMaterialVariantName(strName, strBase.GetText(), uFlags | 2u);
    } else {
        strName = CQString(pszShader);
        StrRemoveAll(strName, "_Tint", false);
    }
    IMapObjectServices::Get().RetrieveShader(*pGeometry, strName.GetText(), iImplementation);
    // Done for basin 0 as well, so neither an untinted geometry nor one moved to another basin
    // keeps values of the old one.
    RemoveWaterExtras(*pGeometry);
    if (kWalk.m_iBasin != 0 && kWalk.m_pMap)
        IMapObjectServices::Get().ApplyWaterBasinParams(*kWalk.m_pMap, *pGeometry, kWalk.m_iBasin);
    return 1;
}

// The faction's colour variable, else a default of its index.
void FactionColour(BaseMap* pMap, int iFaction, float* pfOut)
{
    static const float s_aafDefaults[12][3] = {
        {0.8f, 0.1f, 0.1f}, {0.1f, 0.3f, 0.9f}, {0.1f, 0.7f, 0.1f}, {0.9f, 0.8f, 0.1f},
        {0.6f, 0.1f, 0.7f}, {0.1f, 0.7f, 0.7f}, {0.9f, 0.5f, 0.1f}, {0.5f, 0.5f, 0.5f},
        {0.9f, 0.4f, 0.6f}, {0.4f, 0.2f, 0.1f}, {0.9f, 0.9f, 0.9f}, {0.1f, 0.1f, 0.1f}};
    // Indices from 1 wrap round the twelve rows: 1 gives row 0, 12 gives row 11 and 13 gives row 0
    // again. Index 0 gives -1, which the loop below turns into row 0.
    const int i = (iFaction - 1) % 12;
    for (int k = 0; k < 3; ++k)
        pfOut[k] = s_aafDefaults[i < 0 ? 0 : i][k];
    // The default is already in the output, so it stands when there is no map or no such faction.
    if (CBaseFaction* pFaction = pMap ? pMap->GetFaction(static_cast<uint8_t>(iFaction)) : nullptr)
        pFaction->GetColor(MaterialKey(MK_COLOR), pfOut);
}
}  // namespace

// Colours the model either with the given colour or, when its red component is negative, with the
// colour of the object's own faction. For faction 3 without a faction object that is default row
// 2, (0.1, 0.7, 0.1), with index 3.
void CMapObject::DrawFactionColor(const float* pfColour)
{
    NiNode* pRoot = GetRoot();
    if (!m_pModel || !pRoot)
        return;
    // Comes before the colour is decided, so the flag is written even when the faction test below
    // returns early.
    if (GetNoHufxOccluder())
        TraverseScene(pRoot, &OccluderCallback, nullptr, nullptr);
    float afColour[3] = {pfColour[0], pfColour[1], pfColour[2]};
    int iIndex = 0;
    if (afColour[0] < 0.0f) {
        int_ kFaction;
        // Without a faction, or with faction 0, the walk is skipped and the model keeps the
        // colours it has.
        if (!CWorldObject::GetVar(MaterialKey(MK_FACTION), kFaction) || kFaction.m_iValue == 0)
            return;
        FactionColour(m_pMap, kFaction.m_iValue, afColour);
        // With GetNoHufx the colour is still the faction's, but the stored index is 0.
        iIndex = GetNoHufx() ? 0 : kFaction.m_iValue;
    }
    TFactionWalk kWalk{afColour, iIndex};
    TraverseScene(pRoot, &FactionCallback, nullptr, &kWalk);
}

void CMapObject::DrawLightColor(const float* pfColour)
{
    // The walk takes an untyped mutable pointer, hence the cast; the callback only reads the
    // colour.
    if (NiNode* pRoot = m_pModel ? GetRoot() : nullptr)
        TraverseScene(pRoot, &LightColourCallback, nullptr, const_cast<float*>(pfColour));
}

// Returns false without a model or root, otherwise the result of the walk. The colours are passed
// by pointer and read during the walk only.
bool CMapObject::DrawColorize(const float* pfColour1, const float* pfColour2, const float* pfColour3)
{
    NiNode* pRoot = m_pModel ? GetRoot() : nullptr;
    if (!pRoot)
        return false;
    TColorizeWalk kWalk{{pfColour1, pfColour2, pfColour3}};
    return TraverseScene(pRoot, &ColorizeCallback, nullptr, &kWalk);
}

void CMapObject::DrawAOShaders(bool bOn)
{
    if (NiNode* pRoot = m_pModel ? GetRoot() : nullptr) {
        TAOShaderWalk kWalk{bOn};
        TraverseScene(pRoot, &AOShaderCallback, nullptr, &kWalk);
    }
}

// Measures the model's height range and stores it on the geometry with an occlusion shader.
// Returns true once the walk has run, even if no geometry had such a shader.
bool CMapObject::DrawAmbientOcclusion()
{
    int iTakes = 0;
    // The object's own variable goes before the model's: an own value of 0 switches the effect off
    // even where the model says 1.
    const bool bOwn = m_pOwnVars && m_pOwnVars->GetInt(MaterialKey(MK_TAKES_AO), iTakes);
    if (!bOwn && !(m_pModel && m_pModel->m_spVars && m_pModel->m_spVars->GetInt(MaterialKey(MK_TAKES_AO), iTakes)))
        return false;
    NiNode* pRoot = GetRoot();
    if (iTakes == 0 || !pRoot)
        return false;
    // The box starts inside out, with the largest float as minimum and its negative as maximum, so
    // the first bounds merged into it replace both.
    AABox kBox(Point3(3.4028235e38f, 3.4028235e38f, 3.4028235e38f), Point3(-3.4028235e38f, -3.4028235e38f, -3.4028235e38f));
    ComputeWorldAABB(pRoot, kBox, nullptr, false);
    // Still inside out on some axis means that nothing was measured, and there is no range to
    // store.
    if (kBox.m_kMin.x > kBox.m_kMax.x || kBox.m_kMin.y > kBox.m_kMax.y || kBox.m_kMin.z > kBox.m_kMax.z)
        return false;
    TAORangeWalk kWalk{kBox.m_kMin.z, kBox.m_kMax.z, {1.0f, 1.0f, 1.0f}};
    FLOAT kHeight;
    if (CWorldObject::GetVar(MaterialKey(MK_AO_HEIGHT), kHeight)) {
        const float h = kHeight.m_fValue;
        // A positive value is a share of the box height, any other a distance with its sign
        // turned. For a box from z = 10 to 30, 0.5 gives 10 + 0.5 * 20 = 20 and -5 gives 10 + 5 =
        // 15. A value of 0 makes the top equal to the bottom.
        kWalk.m_fHighest = h > 0.0f ? kWalk.m_fLowest + h * (kBox.m_kMax.z - kWalk.m_fLowest) : kWalk.m_fLowest - h;
    }
    // Without a map the colour stays white, as set above.
    if (m_pMap) {
        const Point3 kLight = m_pMap->GetLightAtPoint(std::bit_cast<float>(m_kPosition.x.m_uBits),
                                                      std::bit_cast<float>(m_kPosition.y.m_uBits));
        kWalk.m_afColour[0] = kLight.x;
        kWalk.m_afColour[1] = kLight.y;
        kWalk.m_afColour[2] = kLight.z;
    }
    TraverseScene(pRoot, &AORangeCallback, nullptr, &kWalk);
    return true;
}

// Replaces the base texture throughout the model. A nonzero id takes it from the current terrain
// set, falling back to the set's first layer texture; id 0 takes it from the model file's own
// entry, which brings back the texture the file came with.
bool CMapObject::DrawTexId(int iId)
{
    NiTexturingProperty* pSource = nullptr;
    if (iId != 0) {
        CTerrainSet* pSet = g_Data ? g_Data->GetCurrentTerrainSet() : nullptr;
        TTerrainTexture* pTexture = pSet ? pSet->GetLayerTexture(iId) : nullptr;
        if (!pTexture && pSet)
            pTexture = pSet->GetFirstLayerTexture();
        NiNode* pFirst = pTexture && pTexture->m_pModel ? pTexture->m_pModel->GetRoot() : nullptr;
        // Follows the first child down while it is a node, so the loop ends at the deepest node on
        // that path.
        while (pFirst && pFirst->GetArrayCount() > 0 && ::DynamicCast<NiNode>(pFirst->GetAt(0)))
            pFirst = static_cast<NiNode*>(pFirst->GetAt(0));
        NiAVObject* pFirstObject = pFirst && pFirst->GetArrayCount() > 0 ? pFirst->GetAt(0) : pFirst;
        pSource = TexturingOf(pFirstObject);
        // The property may sit on the node above the leaf, so that node is tried next.
        if (!pSource)
            pSource = TexturingOf(pFirst);
    } else if (g_Data && m_pModel && !m_pModel->m_strFileName.IsEmpty()) {
        // The data entry is read and not this object's instance, whose textures an earlier call
        // may have replaced.
        if (TModelData* pEntry = g_Data->GetModel(m_pModel->m_strFileName.GetText()))
            if (NiNode* pEntryRoot = pEntry->GetRoot())
                TraverseScene(pEntryRoot, &FirstTexturingCallback, nullptr, &pSource);
    }
    NiNode* pRoot = GetRoot();
    // Without a source the model is left as it is and the caller gets false.
    if (!pSource || !pRoot)
        return false;
    NiTexture* pTexture = pSource->GetBaseMap() ? pSource->GetBaseMap()->GetTexture() : nullptr;
    return TraverseScene(pRoot, &BaseTextureCallback, nullptr, pTexture);
}

void CMapObject::DrawTexScale(float x, float y)
{
    float afScale[2] = {x, y};
    if (NiNode* pRoot = GetRoot())
        TraverseScene(pRoot, &TexScaleCallback, nullptr, afScale);
}

// A nonzero basin tints the model and basin 0 removes the tint; TintCallback handles both, so the
// call can be repeated as the object moves.
void CMapObject::DrawWaterTint(int iBasin)
{
    if (NiNode* pRoot = m_pModel ? GetRoot() : nullptr) {
        TTintWalk kWalk{m_pMap, iBasin};
        TraverseScene(pRoot, &TintCallback, nullptr, &kWalk);
    }
}

// Reads the scale from this object's instance, or from its model file's entry when the flag is
// set, which gives the scale before any DrawTexScale on the instance.
bool CMapObject::MeasureTexScale(bool bFileEntry, float* pfScale)
{
    // Seeded with the caller's values, so when nothing is found they are written back unchanged
    // and only the result tells.
    TScaleWalk kWalk{{pfScale[0], pfScale[1]}, false};
    if (!bFileEntry) {
        if (NiNode* pRoot = GetRoot())
            TraverseScene(pRoot, &MeasureScaleCallback, nullptr, &kWalk);
    } else if (g_Data && m_pModel && !m_pModel->m_strFileName.IsEmpty()) {
        if (TModelData* pEntry = g_Data->GetModel(m_pModel->m_strFileName.GetText()))
            if (NiNode* pEntryRoot = pEntry->GetRoot())
                TraverseScene(pEntryRoot, &MeasureScaleCallback, nullptr, &kWalk);
    }
    pfScale[0] = kWalk.m_afScale[0];
    pfScale[1] = kWalk.m_afScale[1];
    return kWalk.m_bFound;
}

// The model's looks, installed before main.
class CMapObjectMaterials : public IMapObjectLooks
{
public:
    void ApplyFactionColor(CMapObject& kObject, const float* pfColour) override { kObject.DrawFactionColor(pfColour); }
    void SetLightColor(CMapObject& kObject, const float* pfColour) override { kObject.DrawLightColor(pfColour); }
    bool Colorize(CMapObject& kObject, const float* pfColour1, const float* pfColour2, const float* pfColour3) override
    {
        return kObject.DrawColorize(pfColour1, pfColour2, pfColour3);
    }
    void SetAOShaders(CMapObject& kObject, bool bOn) override { kObject.DrawAOShaders(bOn); }
    bool ComputeAmbientOcclusion(CMapObject& kObject) override { return kObject.DrawAmbientOcclusion(); }
    bool SetTexId(CMapObject& kObject, int iId) override { return kObject.DrawTexId(iId); }
    void SetTexScale(CMapObject& kObject, float x, float y) override { kObject.DrawTexScale(x, y); }
    bool MeasureTexScale(CMapObject& kObject, bool bFileEntry, float* pfScale) override
    {
        return kObject.MeasureTexScale(bFileEntry, pfScale);
    }
    void ApplyWaterTint(CMapObject& kObject, int iBasin) override { kObject.DrawWaterTint(iBasin); }
    void SetModelEmissive(NiAVObject* pRoot, const float* pfColour) override
    {
        // Works on a bare scene root and not on a map object, so no model or root test comes
        // before it.
        TraverseScene(pRoot, &EmissiveCallback, nullptr, const_cast<float*>(pfColour));
    }
};

namespace
{
// Must stay above the flag below: statics of one file are constructed in order, so the object is
// complete before its address is handed out.
CMapObjectMaterials s_MapObjectMaterials;
const bool s_bMapObjectMaterialsInstalled = (IMapObjectLooks::SetCurrent(&s_MapObjectMaterials), true);
}  // namespace
