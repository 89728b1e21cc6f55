/*
 * Declares a modifier that pairs a grow time and a fade time with the particle generation each
 * applies to. The two pairs are separate, so growth and fading can act on different generations.
 * Plain accessors read and change them, and the work on the particles is done in the Update
 * override.
 */
#pragma once
// Scales particles of one generation up after birth and of another down
// before death.
#include <cstdint>

#include "engine/scene/particle/NiPSysModifier.h"

class NiPSysGrowFadeModifier : public NiPSysModifier
{
    NI_DECLARE_CLASS()
public:
    NiPSysGrowFadeModifier();
    NiPSysGrowFadeModifier(const char* pcName, float fGrowTime, uint16_t usGrowGeneration, float fFadeTime,
                           uint16_t usFadeGeneration);

    NiObject* CreateClone(NiCloneContext& context) override;
    void LoadFromStream(NiSceneStream& stream) override;
    void SaveToStream(NiSceneStream& stream) override;
    bool IsEqual(const NiObject* pOther) const override;
    void AppendDebugLines(DebugLineList& lines) const override;

    void Update(float fTime, NiPSysData* pkData) override;

    float GetGrowTime() const { return m_fGrowTime; }
    void SetGrowTime(float f) { m_fGrowTime = f; }
    uint16_t GetGrowGeneration() const { return m_usGrowGeneration; }
    void SetGrowGeneration(uint16_t us) { m_usGrowGeneration = us; }
    float GetFadeTime() const { return m_fFadeTime; }
    void SetFadeTime(float f) { m_fFadeTime = f; }
    uint16_t GetFadeGeneration() const { return m_usFadeGeneration; }
    void SetFadeGeneration(uint16_t us) { m_usFadeGeneration = us; }

private:
    // The setters store what they are given without a range check, so code that reads these times
    // has to cope with zero or negative values.
    float m_fGrowTime = 0.0f;
    uint16_t m_usGrowGeneration = 0;
    float m_fFadeTime = 0.0f;
    uint16_t m_usFadeGeneration = 0;
};
