/*
 * Registers the field attenuation controller as a class and with the particle loader, and appends
 * its header to the NiPSysModifierFloatCtlr debug lines.
 */
#include "engine/scene/particle/NiPSysFieldAttenuationCtlr.h"

#include "engine/scene/particle/NiParticle.h"

NI_IMPLEMENT_CLASS(NiPSysFieldAttenuationCtlr, NiPSysModifierFloatCtlr)

void NiPSysFieldAttenuationCtlr::AppendDebugLines(DebugLineList& lines) const
{
    NiPSysModifierFloatCtlr::AppendDebugLines(lines);
    lines.Add(DebugTextClassHeader("NiPSysFieldAttenuationCtlr"));
}

NI_REGISTER_PARTICLE_LOADER("NiPSysFieldAttenuationCtlr", NiPSysFieldAttenuationCtlr)
