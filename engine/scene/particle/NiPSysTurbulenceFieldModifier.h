#pragma once
// A field that kicks particle velocities at random, at most once per period
// (the reciprocal of the frequency); the kicks are impulses, not scaled by
// the time step.
#include "engine/scene/particle/NiPSysFieldModifier.h"

class NiPSysTurbulenceFieldModifier : public NiPSysFieldModifier
{
    NI_DECLARE_CLASS()
public:
    NiPSysTurbulenceFieldModifier();

    NiObject* CreateClone(NiCloneContext& context) override;
    void LoadFromStream(NiSceneStream& stream) override;
    void SaveToStream(NiSceneStream& stream) override;
    bool IsEqual(const NiObject* pOther) const override;
    void AppendDebugLines(DebugLineList& lines) const override;

    void Update(float fTime, NiPSysData* pkData) override;

    float GetFrequency() const { return m_fFrequency; }
    // Sets the period too: 1 / frequency, or 10000 s below 0.0001 Hz.
    void SetFrequency(float fFrequency);
    float GetPeriod() const { return m_fPeriod; }
    float GetLastKickTime() const { return m_fLastKickTime; }

private:
    float m_fFrequency = 0.0f;
    float m_fPeriod = 10000.0f;
    float m_fLastKickTime = -3.4028235e38f;
};
