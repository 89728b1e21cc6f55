/*
 * Supplies the class record, the loader registration and the debug text, which lists the base's
 * lines before this class's own header.
 */
#include "engine/scene/particle/NiPSysEmitterDeclinationCtlr.h"

#include "engine/scene/particle/NiParticle.h"

NI_IMPLEMENT_CLASS(NiPSysEmitterDeclinationCtlr, NiPSysModifierFloatCtlr)

void NiPSysEmitterDeclinationCtlr::AppendDebugLines(DebugLineList& lines) const
{
    NiPSysModifierFloatCtlr::AppendDebugLines(lines);
    lines.Add(DebugTextClassHeader("NiPSysEmitterDeclinationCtlr"));
}

NI_REGISTER_PARTICLE_LOADER("NiPSysEmitterDeclinationCtlr", NiPSysEmitterDeclinationCtlr)
