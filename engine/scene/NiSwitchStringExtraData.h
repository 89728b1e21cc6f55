#pragma once
// A list of texts with a selected entry (names the children of switch nodes).
// Shares the text list with NiStringsExtraData; its class record derives
// from NiExtraData directly, as scene files expect.
#include <cstdint>

#include "engine/scene/NiStringsExtraData.h"

class NiSwitchStringExtraData : public NiStringsExtraData
{
    NI_DECLARE_CLASS()
public:
    NiSwitchStringExtraData() = default;

    NiObject* CreateClone(NiCloneContext& context) override;
    void LoadFromStream(NiSceneStream& stream) override;
    void SaveToStream(NiSceneStream& stream) override;
    bool IsEqual(const NiObject* pOther) const override;
    void AppendDebugLines(DebugLineList& lines) const override;

    int32_t GetIndex() const { return m_iIndex; }
    void SetIndex(int32_t iIndex) { m_iIndex = iIndex; }

private:
    int32_t m_iIndex = -1;
};
