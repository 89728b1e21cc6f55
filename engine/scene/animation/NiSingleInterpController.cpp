/*
 * Implements a controller driven by a single interpolator, to which it passes time ranges,
 * cloning, comparison, debug lines and saving. The file version decides how the interpolator
 * arrives: newer files link to it directly, while older ones link to key data from which one is
 * made. For the older form, LoadOldKeyDataLink and LinkOldKeyData work as a pair that
 * LoadFromStream and LinkFromStream here do not call.
 */
#include "engine/scene/animation/NiSingleInterpController.h"

#include "engine/scene/NiObjectNET.h"
#include "engine/scene/NiSceneStream.h"

NI_IMPLEMENT_CLASS(NiSingleInterpController, NiInterpController)

NiSingleInterpController::~NiSingleInterpController()
{
    m_spInterpolator = nullptr;
}

bool NiSingleInterpController::ShouldEvaluate(float fTime)
{
    // Under a manager the skip test is bypassed and the last time is reset to the lowest float.
    // Otherwise ShouldSkipUpdate is called first, even for an interpolator that always updates.
    // Without an interpolator the answer is false either way.
    if (GetManagerControlled())
        m_fLastControllerTime = -FLT_MAX;
    else if (ShouldSkipUpdate(fTime) && !(m_spInterpolator && m_spInterpolator->AlwaysUpdate()))
        return false;
    return m_spInterpolator != nullptr;
}

bool NiSingleInterpController::AcceptsTarget(NiObjectNET*) const
{
    // The test reads the stored target, not the argument, so the target has to be set beforehand.
    return InterpTargetIsCorrectType(m_pTarget);
}

void NiSingleInterpController::ResetTimeExtrema()
{
    // These zeros stand as the range when there is no interpolator.
    m_fLoKeyTime = 0.0f;
    m_fHiKeyTime = 0.0f;
    if (m_spInterpolator)
        m_spInterpolator->GetKeyTimeRange(m_fLoKeyTime, m_fHiKeyTime);
}

void NiSingleInterpController::ExtendToTimeRange(float fStart, float fEnd)
{
    if (m_spInterpolator)
        m_spInterpolator->ExtendToTimeRange(fStart, fEnd);
}

void NiSingleInterpController::LoadOldKeyDataLink(NiSceneStream& stream)
{
    if (stream.GetFileVersion() < NI_INTERPOLATOR_LINK_VERSION)
        stream.ReadLinkID();
}

void NiSingleInterpController::LinkOldKeyData(NiSceneStream& stream, const NiTypeRecord& kDataType,
                                              MakeKeyInterpolator pfnMake)
{
    if (stream.GetFileVersion() >= NI_INTERPOLATOR_LINK_VERSION)
        return;
    // The link is taken before the type test, so data of the wrong kind still uses up its link and
    // later links stay in step.
    NiObject* pkData = stream.GetNextLinkedObject();
    if (!IsKindOf(pkData, &kDataType))
        return;
    // The result is used at once, so pfnMake must not return null.
    m_spInterpolator = pfnMake(pkData);
    m_spInterpolator->CollapseConstantKeys();
}

// ---------------------------------------------------------------------------
void NiSingleInterpController::CopyMembers(NiSingleInterpController* pkDest, NiCloneContext& context)
{
    NiInterpController::CopyMembers(pkDest, context);
    // The clone gets an interpolator of its own, so the two controllers do not share one.
    if (m_spInterpolator)
        pkDest->m_spInterpolator = static_cast<NiInterpolator*>(m_spInterpolator->CreateClone(context));
}

void NiSingleInterpController::ProcessClone(NiCloneContext& context)
{
    NiInterpController::ProcessClone(context);
    if (m_spInterpolator)
        m_spInterpolator->ProcessClone(context);
}

bool NiSingleInterpController::IsEqual(const NiObject* pOther) const
{
    if (!NiInterpController::IsEqual(pOther))
        return false;
    // The cast relies on the base comparison having turned away objects of other classes.
    const NiInterpolator* pkOther = static_cast<const NiSingleInterpController*>(pOther)->m_spInterpolator;
    // Two missing interpolators count as equal, one missing as different.
    if (!m_spInterpolator || !pkOther)
        return !m_spInterpolator && !pkOther;
    return m_spInterpolator->IsEqual(pkOther);
}

void NiSingleInterpController::AppendDebugLines(DebugLineList& lines) const
{
    NiInterpController::AppendDebugLines(lines);
    lines.Add(DebugTextClassHeader("NiSingleInterpController"));
    if (m_spInterpolator)
        m_spInterpolator->AppendDebugLines(lines);
}

// ---------------------------------------------------------------------------
void NiSingleInterpController::LoadFromStream(NiSceneStream& stream)
{
    NiInterpController::LoadFromStream(stream);
    if (stream.GetFileVersion() >= NI_INTERPOLATOR_LINK_VERSION)
        stream.ReadLinkID();
}

void NiSingleInterpController::LinkFromStream(NiSceneStream& stream)
{
    NiInterpController::LinkFromStream(stream);
    // Uses the same version test as LoadFromStream, so a link is taken just when one was read. An
    // object of another class gives null.
    if (stream.GetFileVersion() >= NI_INTERPOLATOR_LINK_VERSION)
        m_spInterpolator = DynamicCast<NiInterpolator>(stream.GetNextLinkedObject());
}

bool NiSingleInterpController::RegisterForSave(NiSceneStream& stream)
{
    if (!NiInterpController::RegisterForSave(stream))
        return false;
    if (m_spInterpolator)
        m_spInterpolator->RegisterForSave(stream);
    return true;
}

void NiSingleInterpController::SaveToStream(NiSceneStream& stream)
{
    NiTimeController::SaveToStream(stream);
    // Written without a version test: saved files take the newer form, with the interpolator link.
    stream.SaveLinkID(m_spInterpolator);
}
