/*
 * Samples a float interpolator and passes the result to the modifier through the subclass's read
 * and write operations, which may rely on a resolved modifier. The base finds that modifier by
 * name; this layer decides when to sample and write. Key data from old files becomes a float
 * interpolator in the link pass.
 */
#include "engine/scene/particle/NiPSysModifierFloatCtlr.h"

#include "engine/scene/NiSceneStream.h"
#include "engine/scene/animation/NiBlendFloatInterpolator.h"
#include "engine/scene/animation/NiFloatInterpolator.h"
#include "engine/scene/animation/NiValueInterpControllerImpl.h"

template class NiTValueInterpController<float, NiFloatInterpolator, NiBlendFloatInterpolator, NiPSysModifierCtlr>;

NI_IMPLEMENT_CLASS(NiPSysModifierFloatCtlr, NiPSysModifierCtlr)

NiPSysModifierFloatCtlr::NiPSysModifierFloatCtlr(const char* pcModifierName)
{
    // The value template sits between this class and NiPSysModifierCtlr, so the name cannot be
    // passed up through the initialiser list.
    SetModifierName(pcModifierName);
}

void NiPSysModifierFloatCtlr::Update(float fTime)
{
    float fValue = 0.0f;
    // The initial 0 never reaches the modifier by itself: a write needs a due evaluation, a
    // resolved modifier and a successful sample.
    if (ShouldEvaluate(fTime) && m_pkModifier &&
        NiInterpValue<float>::Update(m_spInterpolator, m_fLastControllerTime, m_pTarget, fValue))
        WriteModifierValue(fValue);
}

void NiPSysModifierFloatCtlr::GetTargetValue(float& fValue)
{
    // Leaves the caller's value as it is when no modifier is resolved.
    if (m_pkModifier)
        ReadModifierValue(fValue);
}

void NiPSysModifierFloatCtlr::LoadFromStream(NiSceneStream& stream)
{
    NiPSysModifierCtlr::LoadFromStream(stream);
    LoadOldKeyDataLink(stream);
}

void NiPSysModifierFloatCtlr::LinkFromStream(NiSceneStream& stream)
{
    NiPSysModifierCtlr::LinkFromStream(stream);
    // The base takes its links first, which keeps the key data link in its place in the sequence.
    LinkOldInterpolatorData(stream, NiFloatData::ms_Type, &MakeOnKeyData<NiFloatInterpolator, NiFloatData>);
}

void NiPSysModifierFloatCtlr::AppendDebugLines(DebugLineList& lines) const
{
    NiPSysModifierCtlr::AppendDebugLines(lines);
    lines.Add(DebugTextClassHeader("NiPSysModifierFloatCtlr"));
}
