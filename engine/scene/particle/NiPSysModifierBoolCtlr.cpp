/*
 * Samples a bool interpolator and passes the result to the modifier through the subclass's
 * ReadModifierValue and WriteModifierValue. Both are called only while a modifier is resolved.
 * Loading also accepts old files, whose key data is turned into an interpolator in the link pass.
 */
#include "engine/scene/particle/NiPSysModifierBoolCtlr.h"

#include "engine/scene/NiSceneStream.h"
#include "engine/scene/animation/NiBlendBoolInterpolator.h"
#include "engine/scene/animation/NiBoolInterpolator.h"
#include "engine/scene/animation/NiValueInterpControllerImpl.h"

template class NiTValueInterpController<bool, NiBoolInterpolator, NiBlendBoolInterpolator, NiPSysModifierCtlr>;

NI_IMPLEMENT_CLASS(NiPSysModifierBoolCtlr, NiPSysModifierCtlr)

NiPSysModifierBoolCtlr::NiPSysModifierBoolCtlr(const char* pcModifierName)
{
    // Set in the body because the direct base is the value template, so the initialiser list
    // cannot name NiPSysModifierCtlr.
    SetModifierName(pcModifierName);
}

void NiPSysModifierBoolCtlr::Update(float fTime)
{
    bool bValue = false;
    // The tests run in order: without a modifier the interpolator is not sampled, and without a
    // sampled value the modifier keeps what it has.
    if (ShouldEvaluate(fTime) && m_pkModifier &&
        NiInterpValue<bool>::Update(m_spInterpolator, m_fLastControllerTime, m_pTarget, bValue))
        WriteModifierValue(bValue);
}

void NiPSysModifierBoolCtlr::GetTargetValue(bool& bValue)
{
    // Without a modifier the caller's value is left untouched.
    if (m_pkModifier)
        ReadModifierValue(bValue);
}

void NiPSysModifierBoolCtlr::LoadFromStream(NiSceneStream& stream)
{
    NiPSysModifierCtlr::LoadFromStream(stream);
    LoadOldKeyDataLink(stream);
}

void NiPSysModifierBoolCtlr::LinkFromStream(NiSceneStream& stream)
{
    NiPSysModifierCtlr::LinkFromStream(stream);
    // Must follow the base's links, as each call takes the next one in sequence.
    LinkOldInterpolatorData(stream, NiBoolData::ms_Type, &MakeOnKeyData<NiBoolInterpolator, NiBoolData>);
}

void NiPSysModifierBoolCtlr::AppendDebugLines(DebugLineList& lines) const
{
    NiPSysModifierCtlr::AppendDebugLines(lines);
    lines.Add(DebugTextClassHeader("NiPSysModifierBoolCtlr"));
}
