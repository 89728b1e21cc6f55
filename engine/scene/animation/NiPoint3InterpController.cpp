/*
 * Gives the Point3 controllers their shared stream handling: the colour selector, the link to old
 * key data and the conversion of a value to a clamped colour. Loading stores the link, and linking
 * later builds an interpolator on the keys it leads to.
 */
#include "engine/scene/animation/NiPoint3InterpController.h"

#include "engine/scene/NiSceneStream.h"
#include "engine/scene/animation/NiAnimation.h"
#include "engine/scene/animation/NiBlendPoint3Interpolator.h"
#include "engine/scene/animation/NiPoint3Interpolator.h"
#include "engine/scene/animation/NiValueInterpControllerImpl.h"

// Explicit instantiation, which emits the template's members here from the implementation header.
template class NiTValueInterpController<Point3, NiPoint3Interpolator, NiBlendPoint3Interpolator>;

NI_IMPLEMENT_CLASS(NiPoint3InterpController, NiSingleInterpController)

void NiPoint3InterpController::AppendDebugLines(DebugLineList& lines) const
{
    NiSingleInterpController::AppendDebugLines(lines);
    lines.Add(DebugTextClassHeader("NiPoint3InterpController"));
}

namespace
{
// Files up to 10.0.1.1 keep the colour selector in the controller's flag word.
constexpr uint32_t SELECTOR_FIELD_VERSION = NiStreamVersion(10, 0, 1, 2);

float Clamp01(float f)
{
    // A NaN fails both comparisons and comes back unchanged.
    return f < 0.0f ? 0.0f : (f > 1.0f ? 1.0f : f);
}
} // namespace

void NiPoint3InterpController::LoadColorSelector(NiSceneStream& stream, uint16_t& usSelector, uint16_t usOldMask)
{
    if (stream.GetFileVersion() >= SELECTOR_FIELD_VERSION)
        stream.ReadU16(usSelector);
    else
        usSelector = (uint16_t)((stream.m_usSavedControllerFlags >> 5) & usOldMask);
    LoadOldKeyDataLink(stream);
}

void NiPoint3InterpController::LinkOldColorKeys(NiSceneStream& stream)
{
    LinkOldKeyData(stream, NiPosData::ms_Type, &MakeOnKeyData<NiPoint3Interpolator, NiPosData>);
}

Color ClampedColor(const Point3& kValue)
{
    return Color(Clamp01(kValue.x), Clamp01(kValue.y), Clamp01(kValue.z));
}
