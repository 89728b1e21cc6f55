#pragma once
// Pieces of the interpolator-controller tests: a float source that records
// the times it is asked at, and the controller and property parts of scene
// records written field by field at any version.
#include <cfloat>
#include <vector>

#include "engine/scene/NiMaterialProperty.h"
#include "engine/scene/animation/NiFloatInterpolator.h"
#include "tests/scene/AnimTestSupport.h"
#include "tests/scene/NiSceneRecords.h"

constexpr uint32_t V10_0_1_0 = NiStreamVersion(10, 0, 1, 0);
constexpr uint32_t V10_2_0_0 = NiStreamVersion(10, 2, 0, 0);

// Gives one float (or none) at every time and records the times asked.
class TestFloatSource : public NiInterpolator
{
    NI_DECLARE_CLASS()
public:
    explicit TestFloatSource(float fValue = 0.0f) : m_fValue(fValue) {}

    NiObject* CreateClone(NiCloneContext& kContext) override
    {
        TestFloatSource* pkClone = new TestFloatSource(m_fValue);
        kContext.m_CloneMap.SetAt(this, pkClone);
        return pkClone;
    }
    bool UpdateFloat(float fTime, NiObjectNET*, float& fValue) override
    {
        m_kTimes.push_back(fTime);
        if (m_bValid)
            fValue = m_fValue;
        return m_bValid;
    }
    bool IsFloatValue() const override { return true; }
    bool AlwaysUpdate() const override { return m_bAlways; }

    float m_fValue;
    bool m_bValid = true;
    bool m_bAlways = false;
    std::vector<float> m_kTimes;
};
inline constinit const NiTypeRecord TestFloatSource::ms_Type = {"TestFloatSource", &NiInterpolator::ms_Type};

// The time-controller part of a record: next link, flags, frequency 1,
// phase 0, the key range and the target link (and the direction byte of
// 10.0.1.1 files).
inline void WriteControllerPart(NiSceneWriter& w, int32_t iNext, uint16_t usFlags, int32_t iTarget,
                                float fLo = 0.0f, float fHi = 1.0f)
{
    w.U32((uint32_t)iNext);
    w.U16(usFlags);
    w.F32(1.0f);
    w.F32(0.0f);
    w.F32(fLo);
    w.F32(fHi);
    w.U32((uint32_t)iTarget);
    if (w.GetVersion() == NiStreamVersion(10, 0, 1, 1))
        w.U8(0);
}

// The single-interpolator part: the manager byte of 10.1.0.104 to 10.1.0.108
// and the interpolator link from 10.1.0.104 on.
inline void WriteSingleInterpPart(NiSceneWriter& w, int32_t iNext, uint16_t usFlags, int32_t iTarget,
                                  int32_t iInterpolator, uint8_t ucManaged = 0)
{
    WriteControllerPart(w, iNext, usFlags, iTarget);
    const uint32_t v = w.GetVersion();
    if (v >= V10_1_0_104 && v <= NiStreamVersion(10, 1, 0, 108))
        w.U8(ucManaged);
    if (v >= V10_1_0_104)
        w.U32((uint32_t)iInterpolator);
}

// A material property record animated by the controller at iController.
inline TestRecord MaterialRecord(uint32_t uiVersion, int32_t iController, const Color& kAmbient = Color(0.5f, 0.5f, 0.5f),
                                 float fAlpha = 1.0f)
{
    NiSceneWriter w(uiVersion);
    WriteNETPart(w, "material", {}, iController);
    if (uiVersion < NiStreamVersion(10, 0, 1, 2))
        w.U16(0);
    const Color akColors[4] = {kAmbient, Color(0.5f, 0.5f, 0.5f), Color(), Color()};
    for (const Color& c : akColors)
    {
        w.F32(c.r);
        w.F32(c.g);
        w.F32(c.b);
    }
    w.F32(4.0f);
    w.F32(fAlpha);
    return RawRecord("NiMaterialProperty", w);
}

// A float data record: linear keys.
inline TestRecord FloatDataRecord(uint32_t uiVersion, const std::vector<std::pair<float, float>>& kKeys)
{
    NiSceneWriter w(uiVersion);
    w.U32((uint32_t)kKeys.size());
    if (!kKeys.empty())
        w.U32(KEYKIND_LINEAR);
    for (const auto& k : kKeys)
    {
        w.F32(k.first);
        w.F32(k.second);
    }
    return RawRecord("NiFloatData", w);
}

// A float interpolator record on the data at iData (pose invalid).
inline TestRecord FloatInterpolatorRecord(int32_t iData, float fPose = -FLT_MAX)
{
    return RawRecord("NiFloatInterpolator", Body().F32(fPose).U32((uint32_t)iData));
}
