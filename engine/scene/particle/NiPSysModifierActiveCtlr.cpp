/*
 * Connects the bool controller base to a modifier's active flag: the base's Update hands its
 * sampled value to WriteModifierValue, and GetTargetValue fetches the present flag through
 * ReadModifierValue. Neither tests m_pkModifier, because the base calls them only after checking
 * it.
 */
#include "engine/scene/particle/NiPSysModifierActiveCtlr.h"

#include "engine/scene/particle/NiPSysModifier.h"
#include "engine/scene/particle/NiParticle.h"

NI_IMPLEMENT_CLASS(NiPSysModifierActiveCtlr, NiPSysModifierBoolCtlr)

void NiPSysModifierActiveCtlr::ReadModifierValue(bool& bValue)
{
    bValue = m_pkModifier->GetActive();
}

void NiPSysModifierActiveCtlr::WriteModifierValue(bool bValue)
{
    if (m_pkModifier->GetActive() != bValue)
        m_pkModifier->SetActive(bValue);
}

NiObject* NiPSysModifierActiveCtlr::CreateClone(NiCloneContext& context)
{
    NiPSysModifierActiveCtlr* pkClone = new NiPSysModifierActiveCtlr;
    // The clone gets its own copy of the modifier name here.
    CopyMembers(pkClone, context);
    return pkClone;
}

void NiPSysModifierActiveCtlr::AppendDebugLines(DebugLineList& lines) const
{
    NiPSysModifierBoolCtlr::AppendDebugLines(lines);
    lines.Add(DebugTextClassHeader("NiPSysModifierActiveCtlr"));
}

NI_REGISTER_PARTICLE_LOADER("NiPSysModifierActiveCtlr", NiPSysModifierActiveCtlr)
