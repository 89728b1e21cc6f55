/*
 * Registers the inherited-velocity controller with NiPSysModifierFloatCtlr as its base, passing
 * over the access template between them, and labels its debug dump.
 */
#include "engine/scene/particle/NiPSysAirFieldInheritVelocityCtlr.h"

#include "engine/scene/particle/NiParticle.h"

NI_IMPLEMENT_CLASS(NiPSysAirFieldInheritVelocityCtlr, NiPSysModifierFloatCtlr)

void NiPSysAirFieldInheritVelocityCtlr::AppendDebugLines(DebugLineList& lines) const
{
    NiPSysModifierFloatCtlr::AppendDebugLines(lines);
    lines.Add(DebugTextClassHeader("NiPSysAirFieldInheritVelocityCtlr"));
}

NI_REGISTER_PARTICLE_LOADER("NiPSysAirFieldInheritVelocityCtlr", NiPSysAirFieldInheritVelocityCtlr)
