/*
 * Writes an animated Point3 value into one colour of a material. An update evaluates the value for
 * the given time, clamps it and hands it to the setter that the selector's low three bits pick;
 * GetTargetPoint3Value reads the same colour back through the same mapping. The selector is cloned
 * and saved whole and masked only where it is used, so the two switches, the key table and the
 * comparison have to agree on the mask.
 */
#include "engine/scene/animation/NiMaterialColorController.h"

#include "engine/scene/NiMaterialProperty.h"
#include "engine/scene/NiSceneStream.h"
#include "engine/scene/animation/NiAnimation.h"
#include "engine/scene/animation/NiPoint3Interpolator.h"

NI_IMPLEMENT_CLASS(NiMaterialColorController, NiPoint3InterpController)

void NiMaterialColorController::Update(float fTime)
{
    Point3 kValue;
    // Without a value for this time the material keeps the colour it has.
    if (!EvaluateValue(fTime, kValue))
        return;
    NiMaterialProperty* pkMaterial = DynamicCast<NiMaterialProperty>(m_pTarget);
    if (!pkMaterial)
        return;
    const Color kColor = ClampedColor(kValue);
    // Bits above the mask are ignored: a selector of 0x000A masks to 2 and sets the specular
    // colour.
    switch (m_usTargetColor & TARGET_COLOR_MASK)
    {
    case AMB: pkMaterial->SetAmbientColor(kColor); break;
    case DIFF: pkMaterial->SetDiffuseColor(kColor); break;
    case SPEC: pkMaterial->SetSpecularColor(kColor); break;
    case SELF_ILLUM: pkMaterial->SetEmittance(kColor); break;
    default: break;
    }
}

void NiMaterialColorController::GetTargetPoint3Value(Point3& kValue)
{
    // Set first, so that the caller gets a defined value when the target is no material or the
    // selector picks no colour.
    kValue = Point3(0.0f, 0.0f, 0.0f);
    NiMaterialProperty* pkMaterial = DynamicCast<NiMaterialProperty>(m_pTarget);
    if (!pkMaterial)
        return;
    const Color* pkColor = nullptr;
    switch (m_usTargetColor & TARGET_COLOR_MASK)
    {
    case AMB: pkColor = &pkMaterial->GetAmbientColor(); break;
    case DIFF: pkColor = &pkMaterial->GetDiffuseColor(); break;
    case SPEC: pkColor = &pkMaterial->GetSpecularColor(); break;
    case SELF_ILLUM: pkColor = &pkMaterial->GetEmittance(); break;
    default: break;
    }
    if (pkColor)
        kValue = Point3(pkColor->r, pkColor->g, pkColor->b);
}

bool NiMaterialColorController::InterpTargetIsCorrectType(NiObjectNET* pkTarget) const
{
    return DynamicCast<NiMaterialProperty>(pkTarget) != nullptr;
}

const char* NiMaterialColorController::GetControllerKey()
{
    // Indexed by the masked selector, so the order must follow the enum from AMB to SELF_ILLUM.
    // The values 4 to 7 would run past the table and give null instead.
    static const char* const s_apcKeys[] = {"AMB", "DIFF", "SPEC", "SELF_ILLUM"};
    const uint16_t usColor = m_usTargetColor & TARGET_COLOR_MASK;
    return usColor <= SELF_ILLUM ? s_apcKeys[usColor] : nullptr;
}

// ---------------------------------------------------------------------------
NiObject* NiMaterialColorController::CreateClone(NiCloneContext& context)
{
    NiMaterialColorController* pkClone = new NiMaterialColorController;
    CopyMembers(pkClone, context);
    pkClone->m_usTargetColor = m_usTargetColor;
    return pkClone;
}

bool NiMaterialColorController::IsEqual(const NiObject* pOther) const
{
    // The base comparison comes first because the cast relies on it to turn away objects of
    // another class. Selectors 1 and 9 count as equal, since both mask to diffuse.
    return NiPoint3InterpController::IsEqual(pOther) &&
           (m_usTargetColor & TARGET_COLOR_MASK) ==
               (static_cast<const NiMaterialColorController*>(pOther)->m_usTargetColor & TARGET_COLOR_MASK);
}

void NiMaterialColorController::LoadFromStream(NiSceneStream& stream)
{
    NiPoint3InterpController::LoadFromStream(stream);
    LoadColorSelector(stream, m_usTargetColor, 0xFF);
}

void NiMaterialColorController::LinkFromStream(NiSceneStream& stream)
{
    NiPoint3InterpController::LinkFromStream(stream);
    LinkOldColorKeys(stream);
}

void NiMaterialColorController::SaveToStream(NiSceneStream& stream)
{
    NiPoint3InterpController::SaveToStream(stream);
    stream.WriteU16(m_usTargetColor);
}

void NiMaterialColorController::AppendDebugLines(DebugLineList& lines) const
{
    NiPoint3InterpController::AppendDebugLines(lines);
    lines.Add(DebugTextClassHeader("NiMaterialColorController"));
}

NI_REGISTER_ANIMATION_LOADER("NiMaterialColorController", NiMaterialColorController)
