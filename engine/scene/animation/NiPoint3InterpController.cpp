#include "engine/scene/animation/NiPoint3InterpController.h"

#include "engine/scene/animation/NiBlendPoint3Interpolator.h"
#include "engine/scene/animation/NiPoint3Interpolator.h"
#include "engine/scene/animation/NiValueInterpControllerImpl.h"

template class NiTValueInterpController<Point3, NiPoint3Interpolator, NiBlendPoint3Interpolator>;

NI_IMPLEMENT_CLASS(NiPoint3InterpController, NiSingleInterpController)

void NiPoint3InterpController::AppendDebugLines(DebugLineList& lines) const
{
    NiSingleInterpController::AppendDebugLines(lines);
    lines.Add(DebugTextClassHeader("NiPoint3InterpController"));
}

namespace
{
float Clamp01(float f)
{
    return f < 0.0f ? 0.0f : (f > 1.0f ? 1.0f : f);
}
} // namespace

Color ClampedColor(const Point3& kValue)
{
    return Color(Clamp01(kValue.x), Clamp01(kValue.y), Clamp01(kValue.z));
}
