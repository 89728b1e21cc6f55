/*
 * Registers the field magnitude controller as a class and with the particle loader, and appends
 * its header to the NiPSysModifierFloatCtlr debug lines.
 */
#include "engine/scene/particle/NiPSysFieldMagnitudeCtlr.h"

#include "engine/scene/particle/NiParticle.h"

NI_IMPLEMENT_CLASS(NiPSysFieldMagnitudeCtlr, NiPSysModifierFloatCtlr)

void NiPSysFieldMagnitudeCtlr::AppendDebugLines(DebugLineList& lines) const
{
    NiPSysModifierFloatCtlr::AppendDebugLines(lines);
    lines.Add(DebugTextClassHeader("NiPSysFieldMagnitudeCtlr"));
}

NI_REGISTER_PARTICLE_LOADER("NiPSysFieldMagnitudeCtlr", NiPSysFieldMagnitudeCtlr)
