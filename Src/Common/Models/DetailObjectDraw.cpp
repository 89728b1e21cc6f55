// The detail object in the scene: its creation on the terrain, its lighting,
// its distance fade and the placement host that uses the game's data.
#include "Src/Common/Models/DetailObjectDraw.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "Src/Common/Map/BaseMap.h"
#include "Src/Common/Map/IMapHost.h"
#include "Src/Common/Terrain/CDecal.h"
#include "Src/Common/Terrain/CTerrainPatch.h"
#include "Src/Common/World/DetailObject.h"
#include "Src/Common/World/WorldObjectModel.h"
#include "engine/scene/NiCamera.h"
#include "engine/scene/NiColorExtraData.h"
#include "engine/scene/NiGeometry.h"
#include "engine/scene/NiMaterialProperty.h"
#include "engine/scene/NiNode.h"
#include "engine/scene/NiShader.h"
#include "engine/scene/NiTexturingProperty.h"
#include "library/foundation/CQRandom.h"
#include "library/foundation/CQSID.h"
#include "library/foundation/CQScalarVariants.h"

QCLASS_REGISTER(CDetailObject, CWorldObject)
NI_IMPLEMENT_CLASS(CAlphaFadeController, NiTimeController)

namespace
{
// Built on first use and then shared, so that lookup, removal and naming below all go by the same
// key.
const CQSID& DetailEmittanceName()
{
    static const CQSID s_sid("cDetailEmittance", true);
    return s_sid;
}

NiMaterialProperty* DetailMaterialOf(NiAVObject& kNode)
{
    return static_cast<NiMaterialProperty*>(kNode.GetPropertyByType(NiProperty::MATERIAL));
}

// Visits the whole subtree, and each geometry in it gets the colour as named extra data. An entry
// that already holds a colour is changed in place, so repeated calls do not pile up entries.
void SetDetailEmittanceBelow(NiAVObject& kNode, const Color& kColor)
{
    if (::DynamicCast<NiGeometry>(&kNode)) {
        NiExtraData* pExtra = kNode.GetExtraData(DetailEmittanceName());
        if (auto* pColor = ::DynamicCast<NiColorExtraData>(pExtra)) {
            pColor->SetColor(kColor.r, kColor.g, kColor.b, 1.0f);
        } else {
            // An entry of this name but of another type has to go first, since the new one takes
            // over its name.
            if (pExtra)
                kNode.RemoveExtraData(DetailEmittanceName());
            auto* pNew = new NiColorExtraData(kColor.r, kColor.g, kColor.b);
            pNew->SetName(DetailEmittanceName());
            kNode.AddExtraData(pNew);
        }
    }
    if (NiNode* pNode = ::DynamicCast<NiNode>(&kNode))
        for (uint32_t i = 0; i < pNode->GetArrayCount(); i++)
            if (NiAVObject* pChild = pNode->GetAt(i))
                SetDetailEmittanceBelow(*pChild, kColor);
}
} // namespace

// Each channel adds an ambient part, which the backlight weakens on the sunlit side, and a part
// for what the sun has beyond the ambient. With white material, brightness 1, ambient 0.4, sun
// 1.0, backlight 0.5 and terrain light 1, a surface facing the sun gives 0.4 * 0.5 + 0.6 = 0.8,
// and one facing away gives 0.4.
Color CDetailObject::BacklightColor(const TDetailLight& kLight, const Color& kMatAmbient, const Color& kMatDiffuse,
                                    const Point3& kNormal)
{
    const Point3& s = kLight.m_kSunDirection;
    // The dot product is negated because the sun's direction runs from the sun to the ground. The
    // clamp gives every surface turned away from the sun the same t of 0.
    const float t = std::clamp(-(kNormal.x * s.x + kNormal.y * s.y + kNormal.z * s.z), 0.0f, 1.0f);
    const float b = kLight.m_fBacklight;
    const float L = kLight.m_fTerrainLight;
    auto channel = [&](float ma, float md, float ca, float cs) {
        return kLight.m_fBrightness * (ma * ca * (1.0f - t * b) + md * (cs - ca) * t * L);
    };
    return Color(channel(kMatAmbient.r, kMatDiffuse.r, kLight.m_kAmbient.r, kLight.m_kSun.r),
                 channel(kMatAmbient.g, kMatDiffuse.g, kLight.m_kAmbient.g, kLight.m_kSun.g),
                 channel(kMatAmbient.b, kMatDiffuse.b, kLight.m_kAmbient.b, kLight.m_kSun.b));
}

// Goes through the subtree and switches each geometry to the shader named after its present one
// with "_Shadows" added. Geometry without a shader, or whose shader has no name, is left as it is,
// and so gets no fog map either.
void CDetailObject::ApplyShadowShaders(NiAVObject& kRoot, NiTexture* pFog)
{
    if (auto* pGeometry = ::DynamicCast<NiGeometry>(&kRoot)) {
        NiShader* pShader = pGeometry->GetShader();
        const char* pszMaterial = pShader ? pShader->GetName() : nullptr;
        if (pszMaterial && *pszMaterial) {
            const std::string strShader = std::string(pszMaterial) + "_Shadows";
            SetDecalGeometryShader(*pGeometry, strShader.c_str());
            auto* pTexturing =
                static_cast<NiTexturingProperty*>(pGeometry->GetPropertyByType(NiProperty::TEXTURING));
            // The fog map needs a texturing property to hang on, so geometry that has none gets an
            // empty one.
            if (!pTexturing) {
                pTexturing = new NiTexturingProperty;
                pGeometry->AttachProperty(pTexturing);
            }
            pTexturing->SetShaderMap(1, new NiTexturingProperty::ShaderMap(pFog, 1, NiTexturingProperty::WRAP_S_WRAP_T,
                                                                          NiTexturingProperty::FILTER_BILERP, 0));
        }
    }
    if (NiNode* pNode = ::DynamicCast<NiNode>(&kRoot))
        for (uint32_t i = 0; i < pNode->GetArrayCount(); i++)
            if (NiAVObject* pChild = pNode->GetAt(i))
                ApplyShadowShaders(*pChild, pFog);
}

// Gathers the map's light at the position, works out one colour through BacklightColor and stores
// it twice: in the root's material and as extra data on the geometries below. A null root is
// ignored.
void CDetailObject::SetBacklight(BaseMap& kMap, NiAVObject* pRoot, const Point3& kPos, const Point3& kNormal,
                                 bool bWithShadows)
{
    if (!pRoot)
        return;
    NiMaterialProperty* pMaterial = DetailMaterialOf(*pRoot);
    // White ambient and diffuse colours leave the light unchanged in the formula. The emittance
    // set here is overwritten further down.
    if (!pMaterial) {
        pMaterial = new NiMaterialProperty;
        pMaterial->SetAmbientColor(Color(1.0f, 1.0f, 1.0f));
        pMaterial->SetDiffuseColor(Color(1.0f, 1.0f, 1.0f));
        pMaterial->SetEmittance(Color(1.0f, 1.0f, 1.0f));
        pRoot->AttachProperty(pMaterial);
    }
    TDetailLight kLight;
    FLOAT kBacklight;
    // A map without this variable leaves m_fBacklight at the value TDetailLight starts with.
    if (kMap.GetVar(CQSID("backlight_strength", true), kBacklight))
        kLight.m_fBacklight = kBacklight.m_fValue;
    // The terrain's light is grey: one channel carries it.
    kLight.m_fTerrainLight = kMap.GetLighting() ? kMap.GetLightAtPoint(kPos.x, kPos.y).x : 1.0f;
    const color& kAmbient = kMap.GetColorAmbient();
    const color& kSun = kMap.GetColorSun();
    kLight.m_kAmbient = Color(kAmbient.m_afValues[0], kAmbient.m_afValues[1], kAmbient.m_afValues[2]);
    kLight.m_kSun = Color(kSun.m_afValues[0], kSun.m_afValues[1], kSun.m_afValues[2]);
    kLight.m_kSunDirection = kMap.GetSunDirection();
    kLight.m_fBrightness = kMap.GetBrightness();
    const Color kEmissive =
        BacklightColor(kLight, pMaterial->GetAmbientColor(), pMaterial->GetDiffuseColor(), kNormal);
    pMaterial->SetEmittance(kEmissive);
    SetDetailEmittanceBelow(*pRoot, kEmissive);
    IMapHost* pHost = IMapHost::GetCurrent();
    // The shadow shaders sample the fog texture, so they are applied only when the map has one,
    // besides the caller's wish and the host's setting.
    if (bWithShadows && pHost && pHost->AreShadowsOn() && kMap.GetFogTexture())
        ApplyShadowShaders(*pRoot, kMap.GetFogTexture());
}

// Tilts the model from upright to the ground's normal and combines that with the yaw. For the
// normal (0.6, 0, 0.8) the axis is (0, -1, 0) and the angle acos(0.8), about 37 degrees.
Matrix3 CDetailObject::StandingRotation(const Point3& kNormal, float fYaw)
{
    Matrix3 kTilt;
    kTilt.MakeIdentity();
    // The axis (n.y, -n.x, 0) has the length of the tilt's sine: unit it,
    // or the matrix would shrink the model.
    const float fAxis = std::sqrt(kNormal.x * kNormal.x + kNormal.y * kNormal.y);
    // Ground sloping less than about 8 degrees (acos of 0.99) gets no tilt. A normal pointing
    // straight down has no axis, so the second test keeps it from a division by zero.
    if (kNormal.z < 0.99f && fAxis > 0.0f)
        kTilt.MakeRotation(std::acos(std::clamp(kNormal.z, -1.0f, 1.0f)),
                           Point3(kNormal.y / fAxis, -kNormal.x / fAxis, 0.0f));
    Matrix3 kYaw;
    kYaw.MakeZRotation(fYaw);
    return kYaw * kTilt;
}

// Returns null when the map has no runtime generator, no patch with a details root is found, or
// the definition cannot be loaded. All these checks come before the root is attached, so a failed
// call leaves nothing in the scene.
CDetailObject* CDetailObject::Create(BaseMap& kMap, const Point3& kPos, const CQSID& sidId, CTerrainPatch* pPatch)
{
    CQRandom* pRandom = kMap.GetRuntimeRandom();
    if (!pPatch)
        pPatch = GetPatchAtPoint(kMap, kPos);
    NiNode* pDetails = pPatch ? pPatch->GetRoot(CTerrainPatch::ROOT_DETAILS) : nullptr;
    if (!pRandom || !pDetails)
        return nullptr;
    CDetailObject* pObject = new CDetailObject;
    if (!pObject->SetDefinition(sidId) || !pObject->GetDefinitionVars()) {
        DestroyMapObject(pObject);
        return nullptr;
    }
    // Without a model the object still stands, with an empty root.
    pObject->InitModel(CQSID());
    pObject->m_spRoot = pObject->GetRoot();
    if (!pObject->m_spRoot)
        pObject->m_spRoot = new NiNode;
    NiAVObject* pRoot = pObject->m_spRoot;

    // The z of kPos is ignored; the terrain's height decides where the object stands.
    const Point3 kGround(kPos.x, kPos.y, kMap.GetTerrainHeight(kPos.x, kPos.y));
    const Point3 kNormal = kMap.GetTerrainNormal(kPos.x, kPos.y);
    // The range is a full turn in radians. The yaw is drawn only after the last check that can
    // fail, so a refused object takes no number from the generator here.
    const float fYaw = RandomFloat(*pRandom, 0.0f, 6.2831855f);
    pRoot->SetRotate(StandingRotation(kNormal, fYaw));
    pRoot->SetTranslate(kGround);
    pDetails->AttachChild(pRoot);
    BindNodeToWorldObject(pObject, pRoot);

    pObject->m_kKind = ReadDetailKind(*pObject->GetDefinitionVars());
    // A negative scale in the definition counts by its size alone, so the model is never mirrored.
    pRoot->SetScale(std::fabs(pObject->m_kKind.m_fScale));
    SetBacklight(kMap, pRoot, kGround, kNormal, true);
    // The controller reads the fade distances from the object's kind, so m_kKind must be filled in
    // before the first update.
    auto* pFade = new CAlphaFadeController(pObject);
    pFade->SetTarget(pRoot);
    pRoot->SetFlags(static_cast<uint16_t>(pRoot->GetFlags() | NiAVObject::SELECTIVE_UPDATE_MASK));
    SetCastsShadow(*pObject, false);
    return pObject;
}

void SetCastsShadow(CWorldObject& kObject, bool bCasts)
{
    const uint32_t uWord = kObject.GetChangeFlags();
    kObject.SetChangeFlags(bCasts ? (uWord & ~DETAIL_NO_SHADOW_BIT) : (uWord | DETAIL_NO_SHADOW_BIT));
}

// The clone keeps pointing at the same detail object as the original, so both fade by that
// object's kind.
NiObject* CAlphaFadeController::CreateClone(NiCloneContext& context)
{
    auto* pClone = new CAlphaFadeController(m_pObject);
    CopyMembers(pClone, context);
    return pClone;
}

bool CAlphaFadeController::AcceptsTarget(NiObjectNET* pTarget) const
{
    return ::DynamicCast<NiAVObject>(pTarget) != nullptr;
}

// Fades by distance to the camera, not by time, so the argument is unused. It compares the
// target's own translation with the camera's world position, which relies on the details root
// adding no transform: Create stores the world position there. Without a target, object or camera,
// the last alpha and culling stay.
void CAlphaFadeController::Update(float)
{
    auto* pTarget = ::DynamicCast<NiAVObject>(GetTarget());
    IMapHost* pHost = IMapHost::GetCurrent();
    NiCamera* pCamera = pHost ? pHost->GetMainCamera() : nullptr;
    if (!pTarget || !m_pObject || !pCamera)
        return;
    const float fAlpha =
        CDetailObject::FadeAlpha(m_pObject->GetKind(), pCamera->GetWorldTranslate(), pTarget->GetTranslate());
    if (NiMaterialProperty* pMaterial = DetailMaterialOf(*pTarget))
        pMaterial->SetAlpha(fAlpha);
    // Set in both directions, so an object culled at a distance comes back when the camera nears.
    pTarget->SetAppCulled(fAlpha < CDetailObject::CULL_ALPHA);
}

// Null is stored as an empty text, so GetDetailNames returns "" for this type afterwards, while a
// type that was never set gives null.
void CDetailObjectHost::SetDetailNames(int iTerrainType, const char* pszNames)
{
    m_Names[iTerrainType] = pszNames ? pszNames : "";
}

// The pointer leads into the stored text and goes stale when the same type's names are set again.
const char* CDetailObjectHost::GetDetailNames(int iTerrainType)
{
    auto it = m_Names.find(iTerrainType);
    return it == m_Names.end() ? nullptr : it->second.c_str();
}

// Looks a kind up by name and remembers both outcomes, so each name costs one probe object at
// most. The result points into m_Kinds; null means the name has no usable definition.
const TDetailKind* CDetailObjectHost::FindDetailKind(const char* pszName)
{
    auto it = m_Kinds.find(pszName);
    if (it != m_Kinds.end())
        return &it->second;
    if (std::find(m_Missing.begin(), m_Missing.end(), pszName) != m_Missing.end())
        return nullptr;
    CDetailObject* pProbe = new CDetailObject;
    const TDetailKind* pKind = nullptr;
    if (pProbe->SetDefinition(CQSID(pszName, true)) && pProbe->GetDefinitionVars())
        pKind = &m_Kinds.emplace(pszName, ReadDetailKind(*pProbe->GetDefinitionVars())).first->second;
    else
        m_Missing.emplace_back(pszName);
    // The kind was copied into m_Kinds above, so the probe can go in either case.
    DestroyMapObject(pProbe);
    return pKind;
}

// The result is dropped: a detail that Create refuses is simply left out.
void CDetailObjectHost::CreateDetail(const Point3& kPos, const char* pszName, CTerrainPatch& kPatch)
{
    CDetailObject::Create(m_kMap, kPos, CQSID(pszName, true), &kPatch);
}
