#pragma once
// Pieces of the particle-controller tests: an emitter that records what it
// is asked to emit, a modifier that counts its activations, a system built
// around them, and controller records written field by field.
#include <vector>

#include "engine/scene/animation/NiBoolInterpolator.h"
#include "engine/scene/animation/NiFloatInterpolator.h"
#include "engine/scene/particle/NiPSysEmitter.h"
#include "tests/scene/AnimOldControllerRecords.h"
#include "tests/scene/PSysTestSupport.h"
#include "tests/scene/TestAVObjects.h"

// One EmitParticles call.
struct EmitCall
{
    float m_fTime = 0.0f;
    std::vector<float> m_kAges;
};

class RecordingEmitter : public NiPSysEmitter
{
    NI_DECLARE_CLASS()
public:
    RecordingEmitter() = default;
    explicit RecordingEmitter(const char* pcName) : NiPSysEmitter(pcName, Parameters()) {}

    NiObject* CreateClone(NiCloneContext& context) override
    {
        RecordingEmitter* pkClone = new RecordingEmitter;
        CopyMembers(pkClone, context);
        return pkClone;
    }
    void EmitParticles(float fTime, uint16_t usCount, const float* pfAges) override
    {
        m_kCalls.push_back({fTime, std::vector<float>(pfAges, pfAges + usCount)});
    }
    void ComputeInitialPositionVelocity(Point3&, ParticleInfo&) override {}

    uint32_t TotalEmitted() const
    {
        uint32_t n = 0;
        for (const EmitCall& k : m_kCalls)
            n += (uint32_t)k.m_kAges.size();
        return n;
    }

    std::vector<EmitCall> m_kCalls;
};
inline constinit const NiTypeRecord RecordingEmitter::ms_Type = {"RecordingEmitter", &NiPSysEmitter::ms_Type};

// Counts the calls of its activation operation.
class CountingModifier : public NiPSysModifier
{
    NI_DECLARE_CLASS()
public:
    explicit CountingModifier(const char* pcName) : NiPSysModifier(pcName, 500) {}

    NiObject* CreateClone(NiCloneContext& context) override
    {
        CountingModifier* pkClone = new CountingModifier(nullptr);
        CopyMembers(pkClone, context);
        return pkClone;
    }
    void Update(float, NiPSysData*) override {}
    void SetActive(bool bActive) override
    {
        m_uiActivations++;
        NiPSysModifier::SetActive(bActive);
    }

    uint32_t m_uiActivations = 0;
};
inline constinit const NiTypeRecord CountingModifier::ms_Type = {"CountingModifier", &NiPSysModifier::ms_Type};

inline NiFloatInterpolator* PosedFloat(float fValue)
{
    NiFloatInterpolator* pk = new NiFloatInterpolator;
    pk->SetPoseValue(fValue);
    return pk;
}

inline NiBoolInterpolator* PosedBool(bool bValue)
{
    NiBoolInterpolator* pk = new NiBoolInterpolator;
    pk->SetPoseValue(bValue ? 1 : 0);
    return pk;
}

inline NiBoolInterpolator* KeyedBool(const std::vector<std::pair<float, uint8_t>>& kKeys)
{
    NiBoolData* pkData = new NiBoolData;
    pkData->ReplaceKeys(BoolKeys(kKeys), (uint32_t)kKeys.size(), KEYKIND_STEP);
    return new NiBoolInterpolator(pkData);
}

inline NiFloatInterpolator* KeyedFloat(const std::vector<std::pair<float, float>>& kKeys)
{
    NiFloatData* pkData = new NiFloatData;
    pkData->ReplaceKeys(FloatKeys(KEYKIND_LINEAR, kKeys), (uint32_t)kKeys.size(), KEYKIND_LINEAR);
    return new NiFloatInterpolator(pkData);
}

// The modifier-controller part: the single-interpolator part and the name.
inline void WriteModifierCtlrPart(NiSceneWriter& w, int32_t iNext, int32_t iTarget, int32_t iInterpolator,
                                  const char* pcModifier, uint16_t usFlags = 0x0C)
{
    WriteSingleInterpPart(w, iNext, usFlags, iTarget, iInterpolator);
    w.String(pcModifier);
}

// A particle system whose first controller is at iController, with its data
// and modifiers.
inline TestRecord PSysRecord(uint32_t uiVersion, int32_t iData, int32_t iController,
                             const std::vector<int32_t>& kModifiers)
{
    AVPart kAV;
    kAV.m_iController = iController;
    NiSceneWriter w = GeometryBody(uiVersion, kAV, iData);
    w.U8(1);
    w.U32(static_cast<uint32_t>(kModifiers.size()));
    for (int32_t i : kModifiers)
        w.U32(static_cast<uint32_t>(i));
    return RawRecord("NiParticleSystem", w);
}

// A box emitter named pcName on the system at iTarget, speed 2.
inline TestRecord BoxEmitterRecord(uint32_t uiVersion, const char* pcName, int32_t iTarget)
{
    NiSceneWriter w(uiVersion);
    WritePSysModifierPart(w, pcName, 1000, iTarget);
    for (float f : {2.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f})
        w.F32(f);
    if (uiVersion > NiStreamVersion(10, 4, 0, 0))
        w.F32(0.0f);
    w.F32(5.0f);
    w.F32(0.0f);
    w.U32(0xFFFFFFFF);
    for (float f : {1.0f, 1.0f, 1.0f})
        w.F32(f);
    return RawRecord("NiPSysBoxEmitter", w);
}

// Particle data of one slot.
inline TestRecord OneSlotDataRecord(uint32_t uiVersion)
{
    PSysDataRecord kData;
    kData.m_kPositions = {{0, 0, 0}};
    kData.m_kInfo.resize(1);
    return RawRecord("NiPSysData", PSysDataBody(uiVersion, kData));
}

// Saves a loaded scene in the current form (a fuzz seed), loads it again and
// checks that the system's first controller compares equal to pkCtlr and
// that saving once more gives the same bytes.
inline void ExpectCurrentFormRoundTrip(NiSceneStream& kLoad, const char* pcSeed, const NiTimeController* pkCtlr)
{
    const std::vector<uint8_t> kSaved = SaveSceneBytes(kLoad);
    WriteSceneSeed(pcSeed, V_CURRENT, kSaved);
    NiSceneStream kReload;
    ASSERT_TRUE(LoadSceneBytes(kReload, kSaved));
    NiParticleSystem* pkReloaded = DynamicCast<NiParticleSystem>(kReload.GetObjectAt(0));
    ASSERT_TRUE(pkReloaded);
    ASSERT_TRUE(pkReloaded->GetControllers());
    EXPECT_TRUE(pkReloaded->GetControllers()->IsEqual(pkCtlr));
    EXPECT_EQ(SaveSceneBytes(kReload), kSaved);
}
