/*
 * Instantiates the value controller template for bool once, here where both interpolator classes
 * are complete, and adds this class's header to the debug lines after those of the base.
 */
#include "engine/scene/animation/NiBoolInterpController.h"

#include "engine/scene/animation/NiBlendBoolInterpolator.h"
#include "engine/scene/animation/NiBoolInterpolator.h"
#include "engine/scene/animation/NiValueInterpControllerImpl.h"

template class NiTValueInterpController<bool, NiBoolInterpolator, NiBlendBoolInterpolator>;

NI_IMPLEMENT_CLASS(NiBoolInterpController, NiSingleInterpController)

void NiBoolInterpController::AppendDebugLines(DebugLineList& lines) const
{
    NiSingleInterpController::AppendDebugLines(lines);
    lines.Add(DebugTextClassHeader("NiBoolInterpController"));
}
