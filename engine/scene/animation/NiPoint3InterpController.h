#pragma once
// The base of the controllers that animate one Point3 value of their target.
#include <cstdint>

#include "engine/scene/NiColor.h"
#include "engine/scene/animation/NiValueInterpController.h"

class NiPoint3Interpolator;
class NiBlendPoint3Interpolator;

class NiPoint3InterpController : public NiTValueInterpController<Point3, NiPoint3Interpolator, NiBlendPoint3Interpolator>
{
    NI_DECLARE_CLASS()
public:
    void AppendDebugLines(DebugLineList& lines) const override;

    // The target's current value.
    virtual void GetTargetPoint3Value(Point3& kValue) = 0;

protected:
    void GetTargetValue(Point3& kValue) override { GetTargetPoint3Value(kValue); }
    // What the colour controllers load after this class: their colour
    // selector (before 10.0.1.2 bits 5 and up of the flag word, under
    // usOldMask) and the link to old key data.
    void LoadColorSelector(NiSceneStream& stream, uint16_t& usSelector, uint16_t usOldMask);
    // Old files keep a colour controller's keys in a linked NiPosData.
    void LinkOldColorKeys(NiSceneStream& stream);
};

// A Point3 value read as (r, g, b), each clamped to [0, 1].
Color ClampedColor(const Point3& kValue);
