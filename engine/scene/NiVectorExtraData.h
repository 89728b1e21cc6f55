/*
 * Attaches four floats to an object as extra data, stored inline so that no separate allocation or
 * release is needed.
 */
#pragma once
// A four-component vector.
#include "engine/scene/NiExtraData.h"

class NiVectorExtraData : public NiExtraData
{
    NI_DECLARE_CLASS()
public:
    NiVectorExtraData() = default;
    NiVectorExtraData(float fX, float fY, float fZ, float fW) : m_afVector{fX, fY, fZ, fW} {}

    NiObject* CreateClone(NiCloneContext& context) override;
    void LoadFromStream(NiSceneStream& stream) override;
    void SaveToStream(NiSceneStream& stream) override;
    bool IsEqual(const NiObject* pOther) const override;
    void AppendDebugLines(DebugLineList& lines) const override;

    // x, y, z, w.
    const float* GetValue() const { return m_afVector; }
    // Replaces all four components at once; a pointer obtained earlier from GetValue sees the new
    // values.
    void SetValue(float fX, float fY, float fZ, float fW)
    {
        m_afVector[0] = fX;
        m_afVector[1] = fY;
        m_afVector[2] = fZ;
        m_afVector[3] = fW;
    }

private:
    // Zeros are what a default-built object holds until it is loaded or set.
    float m_afVector[4] = {0.0f, 0.0f, 0.0f, 0.0f};
};
