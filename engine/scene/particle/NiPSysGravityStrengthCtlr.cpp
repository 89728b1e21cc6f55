/*
 * Registers the gravity strength controller as a class and with the particle loader, and appends
 * its header to the NiPSysModifierFloatCtlr debug lines.
 */
#include "engine/scene/particle/NiPSysGravityStrengthCtlr.h"

#include "engine/scene/particle/NiParticle.h"

NI_IMPLEMENT_CLASS(NiPSysGravityStrengthCtlr, NiPSysModifierFloatCtlr)

void NiPSysGravityStrengthCtlr::AppendDebugLines(DebugLineList& lines) const
{
    NiPSysModifierFloatCtlr::AppendDebugLines(lines);
    lines.Add(DebugTextClassHeader("NiPSysGravityStrengthCtlr"));
}

NI_REGISTER_PARTICLE_LOADER("NiPSysGravityStrengthCtlr", NiPSysGravityStrengthCtlr)
