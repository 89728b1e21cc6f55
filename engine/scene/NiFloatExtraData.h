/*
 * Declares an extra-data object around one float, reached through plain accessors and 0 until it
 * is set or loaded.
 */
#pragma once
// A number that shaders and controllers read.
#include "engine/scene/NiExtraData.h"

class NiFloatExtraData : public NiExtraData
{
    NI_DECLARE_CLASS()
public:
    NiFloatExtraData() = default;
    // Explicit, so that a bare float does not turn silently into an extra-data object.
    explicit NiFloatExtraData(float fValue) : m_fValue(fValue) {}

    NiObject* CreateClone(NiCloneContext& context) override;
    void LoadFromStream(NiSceneStream& stream) override;
    void SaveToStream(NiSceneStream& stream) override;
    bool IsEqual(const NiObject* pOther) const override;
    void AppendDebugLines(DebugLineList& lines) const override;

    float GetValue() const { return m_fValue; }
    void SetValue(float fValue) { m_fValue = fValue; }

private:
    float m_fValue = 0.0f;
};
