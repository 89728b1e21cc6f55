#pragma once
// Makes an emitter emit: a birth-rate interpolator (particles per second)
// and an emitter-active interpolator (bool). Each update works out the part
// of the time since the last emission in which the emitter was active and
// emits rate x span particles with evenly spaced ages; fractions of a
// particle are not carried over.
#include <cstdint>
#include <vector>

#include "engine/scene/particle/NiPSysModifierCtlr.h"

class NiKeyBasedInterpolator;

class NiPSysEmitterCtlr : public NiPSysModifierCtlr
{
    NI_DECLARE_CLASS()
public:
    enum : uint16_t
    {
        BIRTH_RATE_INDEX = 0,
        EMITTER_ACTIVE_INDEX = 1,
    };

    // Drives the modifier "NiPSysBoxEmitter:0"; scene files make it unnamed.
    NiPSysEmitterCtlr();
    explicit NiPSysEmitterCtlr(const char* pcModifierName);
    ~NiPSysEmitterCtlr() override;

    NiObject* CreateClone(NiCloneContext& context) override;
    void LoadFromStream(NiSceneStream& stream) override;
    void LinkFromStream(NiSceneStream& stream) override;
    bool RegisterForSave(NiSceneStream& stream) override;
    void SaveToStream(NiSceneStream& stream) override;
    bool IsEqual(const NiObject* pOther) const override;
    void AppendDebugLines(DebugLineList& lines) const override;
    void ProcessClone(NiCloneContext& context) override;

    void Update(float fTime) override;
    void Stop() override;

    uint16_t GetInterpolatorCount() const override { return 2; }
    const char* GetInterpolatorID(uint16_t usIndex) override;
    // Either name in any letter case; INVALID_INDEX for any other.
    uint16_t GetInterpolatorIndex(const char* pcID) const override;
    NiInterpolator* GetInterpolator(uint16_t usIndex) const override;
    void SetInterpolator(NiInterpolator* pkInterpolator, uint16_t usIndex) override;
    void ResetTimeExtrema() override;
    void ExtendToTimeRange(float fStart, float fEnd) override;
    NiInterpolator* CreatePoseInterpolator(uint16_t usIndex) override;
    void SynchronizePoseInterpolator(NiInterpolator* pkInterpolator, uint16_t usIndex) override;
    NiBlendInterpolator* CreateBlendInterpolator(uint16_t usIndex, bool bManagerControlled, bool bAccumulate,
                                                 float fWeightThreshold, uint8_t ucArraySize) override;
    bool InterpolatorIsCorrectType(NiInterpolator* pkInterpolator, uint16_t usIndex) const override;

    NiInterpolator* GetBirthRateInterpolator() const { return m_spInterpolator; }
    NiInterpolator* GetEmitterActiveInterpolator() const { return m_spEmitterActiveInterpolator; }
    float GetLastEmissionTime() const { return m_fLastEmissionTime; }

    // One emission: particle k of the span [fStart, fEnd] of the run that
    // began at fLower is born k / rate after fLower; only the part of the run
    // after fStart and before fEnd and fUpper produces particles.
    void EmitForInterval(float fEmitTime, float fEnd, float fStart, float fLower, float fUpper, float fRate);

protected:
    bool ModifierIsCorrectType(const NiPSysModifier* pkModifier) const override;

private:
    // The interpolator a blend's highest-weighted entry names (and its
    // time), or the interpolator itself.
    static NiInterpolator* ChooseSource(NiInterpolator* pkInterpolator, bool bBool, float& fTime, bool& bHasTime);
    float SampleRate(NiInterpolator* pkBirthRate, float fTime);
    void EmitWithKeyedSwitch(NiKeyBasedInterpolator* pkActive, NiInterpolator* pkBirthRate, float fNow);
    // Every active run of the keys that overlaps [fFrom, fTo].
    void EmitRuns(NiKeyBasedInterpolator* pkActive, NiInterpolator* pkBirthRate, float fEmitTime, float fFrom,
                  float fTo, bool bWrapPart);

    RefPtr<NiInterpolator> m_spEmitterActiveInterpolator;
    NiInterpolator* m_pkLastBirthRateInterpolator = nullptr;   // identity only, not held
    float m_fLastEmissionTime = -FLT_MAX;
    bool m_bLastActive = false;
    std::vector<float> m_kAges;     // reused by every emission
};

using NiPSysEmitterCtlrPtr = RefPtr<NiPSysEmitterCtlr>;
