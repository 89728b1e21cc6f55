/*
 * Holds one int32_t beside the state inherited from NiExtraData, with plain get and set access and
 * overrides that carry the value through cloning, streaming and comparison.
 */
#pragma once
// A signed number that game code looks up by name.
#include <cstdint>

#include "engine/scene/NiExtraData.h"

class NiIntegerExtraData : public NiExtraData
{
    NI_DECLARE_CLASS()
public:
    // CreateClone starts from this form, and the value is 0 until it is filled in.
    NiIntegerExtraData() = default;
    explicit NiIntegerExtraData(int32_t iValue) : m_iValue(iValue) {}
    NiIntegerExtraData(const CQSID& name, int32_t iValue) : m_iValue(iValue) { SetName(name); }

    NiObject* CreateClone(NiCloneContext& context) override;
    void LoadFromStream(NiSceneStream& stream) override;
    void SaveToStream(NiSceneStream& stream) override;
    bool IsEqual(const NiObject* pOther) const override;
    void AppendDebugLines(DebugLineList& lines) const override;

    int32_t GetValue() const { return m_iValue; }
    void SetValue(int32_t iValue) { m_iValue = iValue; }

private:
    int32_t m_iValue = 0;
};
