/*
 * Holds one boolean as extra data, with the streaming, cloning and comparison that the extra data
 * base class asks for.
 */
#pragma once
// A flag.
#include "engine/scene/NiExtraData.h"

class NiBooleanExtraData : public NiExtraData
{
    NI_DECLARE_CLASS()
public:
    NiBooleanExtraData() = default;
    // Explicit, so a bare bool or number does not silently turn into an extra data object.
    explicit NiBooleanExtraData(bool bValue) : m_bValue(bValue) {}

    NiObject* CreateClone(NiCloneContext& context) override;
    void LoadFromStream(NiSceneStream& stream) override;
    void SaveToStream(NiSceneStream& stream) override;
    bool IsEqual(const NiObject* pOther) const override;
    void AppendDebugLines(DebugLineList& lines) const override;

    bool GetValue() const { return m_bValue; }
    void SetValue(bool bValue) { m_bValue = bValue; }

private:
    bool m_bValue = false;
};
