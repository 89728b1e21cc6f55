/*
 * Registers the speed controller as a class and with the particle loader, and appends its header
 * to the NiPSysModifierFloatCtlr debug lines.
 */
#include "engine/scene/particle/NiPSysEmitterSpeedCtlr.h"

#include "engine/scene/particle/NiParticle.h"

NI_IMPLEMENT_CLASS(NiPSysEmitterSpeedCtlr, NiPSysModifierFloatCtlr)

void NiPSysEmitterSpeedCtlr::AppendDebugLines(DebugLineList& lines) const
{
    NiPSysModifierFloatCtlr::AppendDebugLines(lines);
    lines.Add(DebugTextClassHeader("NiPSysEmitterSpeedCtlr"));
}

NI_REGISTER_PARTICLE_LOADER("NiPSysEmitterSpeedCtlr", NiPSysEmitterSpeedCtlr)
