#pragma once
// The common part of the blend interpolators that keep a cached value (bool,
// float, Point3, colour, quaternion): the value's stream form, comparison,
// clone copy and debug line, and the single-entry and weighted-average paths.
// It has no class record of its own: to the scene the classes derive from
// NiBlendInterpolator.
#include "engine/scene/animation/NiBlendInterpolator.h"

// TDerived names its value member's debug name in VALUE_NAME.
template <class TDerived, class TValue>
class NiTBlendValueInterpolator : public NiBlendInterpolator
{
public:
    NiTBlendValueInterpolator();
    NiTBlendValueInterpolator(bool bManagerControlled, float fWeightThreshold, uint8_t ucArraySize);

    NiObject* CreateClone(NiCloneContext& kContext) override;
    void LoadFromStream(NiSceneStream& kStream) override;
    void SaveToStream(NiSceneStream& kStream) override;
    bool IsEqual(const NiObject* pOther) const override;
    void AppendDebugLines(DebugLineList& lines) const override;

    const TValue& GetValue() const { return m_kValue; }

protected:
    // The single entry's value at its time into the cache and the out value;
    // the invalid value in both when it gives none. False without a time.
    bool SingleValue(float fTime, NiObjectNET* pkTarget, TValue& kValue);
    // The weighted average of the entries that give a value, renormalised
    // over them; the invalid value when none does.
    bool AverageValues(float fTime, NiObjectNET* pkTarget, TValue& kValue);
    // The single value or the weighted average, by the update's path.
    bool SingleOrAverage(float fTime, NiObjectNET* pkTarget, TValue& kValue);

    TValue m_kValue;
};
