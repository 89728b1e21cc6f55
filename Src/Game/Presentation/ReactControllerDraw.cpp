// The reactions' tint of a model's materials: presentation only, read by
// nothing the lockstep compares.
#include <bit>

#include "Src/Common/World/MapObject.h"
#include "Src/Game/Presentation/ReactController.h"
#include "engine/scene/NiAVObject.h"
#include "engine/scene/NiMaterialProperty.h"
#include "engine/scene/NiPtrExtraData.h"
#include "library/foundation/CQVarObject.h"
#include "library/scenegraph/SceneTraversal.h"

namespace
{
// The counterpart of the cast in UpdatePhase2: the stored bits are read directly as a float.
float TintFloat(TFixp x)
{
    return std::bit_cast<float>(x.m_uBits);
}

Color Times(const Color& a, const Color& t)
{
    return Color(a.r * t.r, a.g * t.g, a.b * t.b);
}

// Colours are computed from the untinted record and written to the drawn material, so repeated
// tints do not pile up: a diffuse of 0.8 under tint 0.5 is 0.4 on every update, not 0.4 and then
// 0.2. White therefore gives the original values back.
int TintNode(NiAVObject* pkObject, const char*, void* pvUserData)
{
    static const CQSID s_sidOrg("org_material", true);
    const Color& kTint = *static_cast<const Color*>(pvUserData);
    auto* pkOrgData = DynamicCast<NiPtrExtraData>(pkObject->GetExtraData(s_sidOrg));
    // The extra data holds an untyped pointer, so whatever is stored under "org_material" must be
    // an NiMaterialProperty.
    auto* pkOrg = pkOrgData ? static_cast<NiMaterialProperty*>(pkOrgData->m_pValue) : nullptr;
    auto* pkMaterial = DynamicCast<NiMaterialProperty>(pkObject->GetPropertyByType(NiProperty::MATERIAL));
    if (!pkOrg || !pkMaterial)
        return 1;
    // A geometry whose material is the untinted record itself keeps it as it
    // is: its colours must stay where the tint reads them, and nothing else
    // owns it to swap in a copy.
    if (pkMaterial == pkOrg)
        return 1;
    // Just these four colours are written; the material's alpha is left as it is.
    pkMaterial->SetAmbientColor(Times(pkOrg->GetAmbientColor(), kTint));
    pkMaterial->SetDiffuseColor(Times(pkOrg->GetDiffuseColor(), kTint));
    pkMaterial->SetSpecularColor(Times(pkOrg->GetSpecularColor(), kTint));
    pkMaterial->SetEmittance(Times(pkOrg->GetEmittance(), kTint));
    return 1;
}
}  // namespace

void TintObjectMaterials(CWorldObject& kObject, float fR, float fG, float fB)
{
    Color kTint(fR, fG, fB);
    TraverseScene(kObject.GetNode(), &TintNode, "", &kTint);
}

void CReactController::Tint(TFixp xTime)
{
    static const CQSID s_sidColorize("colorize", true);
    static const CQSID s_sidColor("color", true);
    if (!m_bColorize || !m_pOwner || !m_spDefinition)
        return;
    CQVarObjectPtr spColorize = m_spDefinition->GetChild(s_sidColorize, false);
    float afColor[3] = {1.0f, 1.0f, 1.0f};
    // Without a readable colour the materials are not touched at all.
    if (!spColorize || !spColorize->GetColor(s_sidColor, afColor))
        return;
    TFixp xFadeIn{};
    TFixp xFadeOut{};
    spColorize->GetFixp(CQSID("fade_in", true), xFadeIn);
    spColorize->GetFixp(CQSID("fade_out", true), xFadeOut);
    const TFixp xDuration = GetDuration();
    TFixp xElapsed = xTime - m_xStartTime;
    // Holding elapsed at the duration keeps the remaining time from going negative while an
    // animation outlasts its reaction; with a fade-out the weight then rests at 0.
    if (xElapsed > xDuration)
        xElapsed = xDuration;
    const float w = TintFloat(TintWeight(xElapsed, xDuration, xFadeIn, xFadeOut));
    // Blends from white to the colour by the weight: a channel of 0.2 at weight 0.5 gives 1 - 0.8
    // * 0.5 = 0.6, and weight 0 gives white, which is no tint.
    TintObjectMaterials(*m_pOwner, 1.0f + (afColor[0] - 1.0f) * w, 1.0f + (afColor[1] - 1.0f) * w,
                        1.0f + (afColor[2] - 1.0f) * w);
}

void CReactController::Restore()
{
    if (m_pOwner)
        TintObjectMaterials(*m_pOwner, 1.0f, 1.0f, 1.0f);
}
