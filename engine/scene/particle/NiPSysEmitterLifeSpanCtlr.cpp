/*
 * Supplies the class and loader registration of the life span controller, and a debug dump that
 * puts its header after the NiPSysModifierFloatCtlr lines.
 */
#include "engine/scene/particle/NiPSysEmitterLifeSpanCtlr.h"

#include "engine/scene/particle/NiParticle.h"

NI_IMPLEMENT_CLASS(NiPSysEmitterLifeSpanCtlr, NiPSysModifierFloatCtlr)

void NiPSysEmitterLifeSpanCtlr::AppendDebugLines(DebugLineList& lines) const
{
    NiPSysModifierFloatCtlr::AppendDebugLines(lines);
    lines.Add(DebugTextClassHeader("NiPSysEmitterLifeSpanCtlr"));
}

NI_REGISTER_PARTICLE_LOADER("NiPSysEmitterLifeSpanCtlr", NiPSysEmitterLifeSpanCtlr)
