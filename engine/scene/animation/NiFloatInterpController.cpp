/*
 * Holds the compiled body of the float controller template for the default base, so that other
 * sources can use it without including the implementation header.
 */
#include "engine/scene/animation/NiFloatInterpController.h"

#include "engine/scene/animation/NiBlendFloatInterpolator.h"
#include "engine/scene/animation/NiFloatInterpolator.h"
#include "engine/scene/animation/NiValueInterpControllerImpl.h"

template class NiTValueInterpController<float, NiFloatInterpolator, NiBlendFloatInterpolator>;

NI_IMPLEMENT_CLASS(NiFloatInterpController, NiSingleInterpController)

void NiFloatInterpController::AppendDebugLines(DebugLineList& lines) const
{
    NiSingleInterpController::AppendDebugLines(lines);
    lines.Add(DebugTextClassHeader("NiFloatInterpController"));
}
