/*
 * Drives a light's colours from an animated three-part value. An update evaluates the value,
 * clamps it and writes all three colours of the light: either ambient takes it and the other two
 * go black, or the reverse. Bit 0 of the selector word makes that choice, and the same bit decides
 * which colour is read back as the target's current value and which key names the controller. The
 * selector is carried through cloning, loading and saving.
 */
#include "engine/scene/animation/NiLightColorController.h"

#include "engine/scene/NiLight.h"
#include "engine/scene/NiSceneStream.h"
#include "engine/scene/animation/NiAnimation.h"
#include "engine/scene/animation/NiPoint3Interpolator.h"

NI_IMPLEMENT_CLASS(NiLightColorController, NiPoint3InterpController)

namespace
{
// One step for each of the three colours written.
constexpr uint32_t COLOUR_REVISION_STEPS = 3;
} // namespace

void NiLightColorController::Update(float fTime)
{
    Point3 kValue;
    if (!EvaluateValue(fTime, kValue))
        return;
    NiLight* pkLight = DynamicCast<NiLight>(m_pTarget);
    if (!pkLight)
        return;
    // Clamped before it is written, since interpolated keys may leave the colour range.
    const Color kColor = ClampedColor(kValue);
    const Color kBlack(0.0f, 0.0f, 0.0f);
    if (GetAmbient())
    {
        pkLight->SetAmbientColor(kColor);
        pkLight->SetDiffuseColor(kBlack);
        pkLight->SetSpecularColor(kBlack);
    }
    else
    {
        pkLight->SetAmbientColor(kBlack);
        pkLight->SetDiffuseColor(kColor);
        pkLight->SetSpecularColor(kColor);
    }
    // The count moves by the same amount in both modes, because both write three colours.
    for (uint32_t i = 0; i < COLOUR_REVISION_STEPS; i++)
        pkLight->IncRevisionID();
}

void NiLightColorController::GetTargetPoint3Value(Point3& kValue)
{
    const NiLight* pkLight = DynamicCast<NiLight>(m_pTarget);
    if (!pkLight)
        return;
    // Diffuse stands for specular too, as Update gives the two the same colour. Without a light
    // the caller's value is left alone, so it should be set beforehand.
    const Color& kColor = GetAmbient() ? pkLight->GetAmbientColor() : pkLight->GetDiffuseColor();
    kValue = Point3(kColor.r, kColor.g, kColor.b);
}

bool NiLightColorController::InterpTargetIsCorrectType(NiObjectNET* pkTarget) const
{
    return DynamicCast<NiLight>(pkTarget) != nullptr;
}

const char* NiLightColorController::GetControllerKey()
{
    return GetAmbient() ? "Ambient" : "Diffuse";
}

// ---------------------------------------------------------------------------
NiObject* NiLightColorController::CreateClone(NiCloneContext& context)
{
    NiLightColorController* pkClone = new NiLightColorController;
    CopyMembers(pkClone, context);
    pkClone->m_usTargetColor = m_usTargetColor;
    return pkClone;
}

bool NiLightColorController::IsEqual(const NiObject* pOther) const
{
    // The base comparison must come first, as the cast relies on it to turn down other types. Only
    // bit 0 counts: selectors 0x0000 and 0x0002 compare equal.
    return NiPoint3InterpController::IsEqual(pOther) &&
           GetAmbient() == static_cast<const NiLightColorController*>(pOther)->GetAmbient();
}

void NiLightColorController::LoadFromStream(NiSceneStream& stream)
{
    NiPoint3InterpController::LoadFromStream(stream);
    LoadColorSelector(stream, m_usTargetColor, 0x3F);
}

void NiLightColorController::LinkFromStream(NiSceneStream& stream)
{
    NiPoint3InterpController::LinkFromStream(stream);
    LinkOldColorKeys(stream);
}

void NiLightColorController::SaveToStream(NiSceneStream& stream)
{
    NiPoint3InterpController::SaveToStream(stream);
    // The whole word is written, with the bits that GetAmbient ignores.
    stream.WriteU16(m_usTargetColor);
}

void NiLightColorController::AppendDebugLines(DebugLineList& lines) const
{
    NiPoint3InterpController::AppendDebugLines(lines);
    lines.Add(DebugTextClassHeader("NiLightColorController"));
}

NI_REGISTER_ANIMATION_LOADER("NiLightColorController", NiLightColorController)
