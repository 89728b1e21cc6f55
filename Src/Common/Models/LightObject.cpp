/*
 * Carries an object's variables over to the light node in its model. Start finds the light and the
 * marker below the model root and then calls the virtual ApplySettings; SetVar calls it again
 * after a stored change, so the class of the object decides which settings follow. The general
 * part sets dimmer and colours and, in editor mode, rebuilds the range sphere; the point and spot
 * versions run it first and then add attenuation, cone and reach. Until Start has found a light,
 * changes are only stored.
 */
#include "Src/Common/Models/LightObject.h"

#include <cmath>

#include "Src/Common/Data/DataUtilities.h"
#include "Src/Common/Data/TModelData.h"
#include "Src/Common/Map/BaseMap.h"
#include "engine/scene/NiFloatExtraData.h"
#include "engine/scene/NiMaterialProperty.h"
#include "engine/scene/NiNode.h"
#include "engine/scene/NiPointLight.h"
#include "engine/scene/NiSpotLight.h"
#include "engine/scene/NiTriShape.h"
#include "engine/scene/NiVertexColorProperty.h"
#include "engine/scene/NiWireframeProperty.h"
#include "engine/scene/collision/NiBoundingVolumeWireframe.h"
#include "engine/scene/collision/NiSphereBV.h"
#include "library/foundation/CQScalarVariants.h"
#include "library/foundation/CQVectorVariants.h"

namespace
{
const Color kBlack(0.0f, 0.0f, 0.0f);

CQSID Key(const char* pszName)
{
    return CQSID(pszName, true);
}
}  // namespace

CLightObject::~CLightObject() = default;

// Callers mostly pass the light's current value as the default, so a variable that can't be read
// leaves that setting as it was.
float CLightObject::ReadFloat(const char* pszName, float fDefault)
{
    FLOAT kValue(fDefault);
    if (!GetVar(Key(pszName), kValue))
        return fDefault;
    return kValue.m_fValue;
}

bool CLightObject::Start()
{
    const bool bStarted = CPosObject::Start();
    NiNode* pRoot = GetRoot();
    m_spMarker = pRoot ? pRoot->GetObjectByName("Box") : nullptr;
    // Hidden before ApplySettings runs, because that reads the marker's culled state to decide
    // whether the new range sphere is shown.
    if (m_spMarker)
        m_spMarker->SetAppCulled(true);
    if (m_spRangeNode)
        m_spRangeNode->SetAppCulled(true);
    m_spLight = pRoot ? ::DynamicCast<NiLight>(pRoot->GetObjectByName("Light")) : nullptr;
    ApplySettings();
    if (NiNode* pSceneRoot = m_pMap ? m_pMap->GetSceneRoot(BaseMap::ROOT_MAP) : nullptr)
        pSceneRoot->UpdateEffects();
    if (m_pModel && (m_pModel->m_uFlags & TModelData::FLAG_LIGHT) && !IsHidden())
        RegisterLights(*this);
    return bStarted;
}

bool CLightObject::SetVar(CQSID sidName, const CQVariant& in)
{
    // A change the base class refuses returns here and leaves the light untouched.
    if (!CPosObject::SetVar(sidName, in))
        return false;
    if (m_spLight)
        ApplySettings();
    return true;
}

// The early returns end only this general part; an overriding version still goes on to its own
// settings afterwards.
void CLightObject::ApplySettings()
{
    if (!m_spLight)
        return;
    m_spLight->SetDimmer(ReadFloat("dimmer", m_spLight->GetDimmer()));
    m_spLight->SetAmbientColor(kBlack);
    color kDiffuse;
    if (GetVar(Key("difuse_color"), kDiffuse))
        m_spLight->SetDiffuseColor(Color(kDiffuse.m_afValues[0], kDiffuse.m_afValues[1], kDiffuse.m_afValues[2]));
    m_spLight->IncRevisionID();
    // Read back from the light, so marker and sphere take its present colour even when the
    // variable is absent.
    const Color kColor = m_spLight->GetDiffuseColor();
    if (NiMaterialProperty* pMaterial = m_spMarker ? GetMaterialProperty(m_spMarker) : nullptr) {
        pMaterial->SetEmittance(kColor);
        pMaterial->SetAmbientColor(kBlack);
        pMaterial->SetDiffuseColor(kBlack);
        pMaterial->SetSpecularColor(kBlack);
    }
    m_spLight->SetSpecularColor(kBlack);

    if (!m_pMap || !m_pMap->IsEditorMode())
        return;
    NiNode* pRoot = GetRoot();
    // The old sphere must leave its parent before the pointer is cleared. The parent keeps its own
    // reference, so otherwise each change would leave one more sphere in the scene.
    if (m_spRangeNode) {
        if (NiNode* pParent = m_spRangeNode->GetParent())
            pParent->DetachChild(m_spRangeNode);
        m_spRangeNode = nullptr;
    }
    if (!pRoot)
        return;
    if (m_pModel)
        m_pModel->m_uFlags |= TModelData::FLAG_NO_CACHE;
    m_spRangeNode = new NiNode;
    NiTriShape* pSphere = CreateSphereWireframe(SphereBV(Point3(0.0f, 0.0f, 0.0f), ReadFloat("max_dist", 500.0f)), 1.0f);
    if (pSphere) {
        pSphere->SetName("light_range");
        m_spRangeNode->AttachChild(pSphere);
    }
    NiWireframeProperty* pWire = new NiWireframeProperty;
    pWire->SetWireframe(true);
    m_spRangeNode->AttachProperty(pWire);
    NiVertexColorProperty* pVertexColor = new NiVertexColorProperty;
    pVertexColor->SetSourceMode(NiVertexColorProperty::SourceVertexMode(0));
    pVertexColor->SetLightingMode(NiVertexColorProperty::LightingMode(0));
    m_spRangeNode->AttachProperty(pVertexColor);
    NiMaterialProperty* pMaterial = new NiMaterialProperty;
    pMaterial->SetEmittance(kColor);
    m_spRangeNode->AttachProperty(pMaterial);
    pRoot->AttachChild(m_spRangeNode);
    pRoot->UpdateProperties();
    // The sphere follows the marker: with a visible marker it stays visible, with a culled or
    // absent one it is culled as well.
    if (m_spMarker && !m_spMarker->GetAppCulled())
        return;
    if (m_spMarker)
        m_spMarker->SetAppCulled(true);
    m_spRangeNode->SetAppCulled(true);
}

NiPointLight* AsPointLight(CLightObject& kObject)
{
    return ::DynamicCast<NiPointLight>(kObject.GetLight());
}

NiSpotLight* AsSpotLight(CLightObject& kObject)
{
    return ::DynamicCast<NiSpotLight>(kObject.GetLight());
}

void CPointLightObject::ApplyPointSettings(NiPointLight& kLight)
{
    // The magnitude is taken of the variable and of the fallback alike, so -0.5 is set as 0.5.
    kLight.SetConstantAttenuation(std::fabs(ReadFloat("constant_attenuation", kLight.GetConstantAttenuation())));
    kLight.SetLinearAttenuation(std::fabs(ReadFloat("linear_attenuation", kLight.GetLinearAttenuation())));
    kLight.SetQuadraticAttenuation(std::fabs(ReadFloat("quadratic_attenuation", kLight.GetQuadraticAttenuation())));
}

void CPointLightObject::ApplyReach(NiPointLight& kLight)
{
    // The reach is stored negated: a "max_dist" of 300 gives -300, and an absent one gives -500.
    const float fReach = -ReadFloat("max_dist", 500.0f);
    static const CQSID s_sidMaxDist("fMaxDist", true);
    // Existing data is changed in place, so repeated calls keep a single entry on the light.
    if (NiFloatExtraData* pData = ::DynamicCast<NiFloatExtraData>(kLight.GetExtraData(s_sidMaxDist)))
        pData->SetValue(fReach);
    else
        kLight.AddExtraDataNamed(s_sidMaxDist, new NiFloatExtraData(fReach));
}

void CPointLightObject::ApplySettings()
{
    CLightObject::ApplySettings();
    NiPointLight* pLight = AsPointLight(*this);
    if (!pLight)
        return;
    ApplyPointSettings(*pLight);
    ApplyReach(*pLight);
}

void CSpotLightObject::ApplySettings()
{
    // Calls the general part directly rather than the point version, which would write the
    // attenuations and the reach a second time.
    CLightObject::ApplySettings();
    NiSpotLight* pLight = AsSpotLight(*this);
    if (!pLight)
        return;
    ApplyPointSettings(*pLight);
    pLight->SetSpotAngle(ReadFloat("spot_angle", pLight->GetSpotAngle()));
    pLight->SetSpotExponent(ReadFloat("spot_exponent", pLight->GetSpotExponent()));
    ApplyReach(*pLight);
}

QCLASS_REGISTER(CLightObject, CPosObject)
QCLASS_REGISTER(CPointLightObject, CLightObject)
QCLASS_REGISTER(CSpotLightObject, CPointLightObject)
