/*
 * Supplies the class and loader registration of the planar angle controller, and a debug dump that
 * adds its header after the NiPSysModifierFloatCtlr lines.
 */
#include "engine/scene/particle/NiPSysEmitterPlanarAngleCtlr.h"

#include "engine/scene/particle/NiParticle.h"

NI_IMPLEMENT_CLASS(NiPSysEmitterPlanarAngleCtlr, NiPSysModifierFloatCtlr)

void NiPSysEmitterPlanarAngleCtlr::AppendDebugLines(DebugLineList& lines) const
{
    NiPSysModifierFloatCtlr::AppendDebugLines(lines);
    lines.Add(DebugTextClassHeader("NiPSysEmitterPlanarAngleCtlr"));
}

NI_REGISTER_PARTICLE_LOADER("NiPSysEmitterPlanarAngleCtlr", NiPSysEmitterPlanarAngleCtlr)
