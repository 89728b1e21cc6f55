/*
 * Registers the maximum distance controller as a class and with the particle loader, and appends
 * its header to the NiPSysModifierFloatCtlr debug lines.
 */
#include "engine/scene/particle/NiPSysFieldMaxDistanceCtlr.h"

#include "engine/scene/particle/NiParticle.h"

NI_IMPLEMENT_CLASS(NiPSysFieldMaxDistanceCtlr, NiPSysModifierFloatCtlr)

void NiPSysFieldMaxDistanceCtlr::AppendDebugLines(DebugLineList& lines) const
{
    NiPSysModifierFloatCtlr::AppendDebugLines(lines);
    lines.Add(DebugTextClassHeader("NiPSysFieldMaxDistanceCtlr"));
}

NI_REGISTER_PARTICLE_LOADER("NiPSysFieldMaxDistanceCtlr", NiPSysFieldMaxDistanceCtlr)
