#pragma once
// Obsolete vertex weights: old files carry them, loading drops them (their
// owners remove them after linking) and nothing writes them.
#include "engine/scene/NiExtraData.h"

class NiVertWeightsExtraData : public NiExtraData
{
    NI_DECLARE_CLASS()
public:
    NiVertWeightsExtraData() = default;

    NiObject* CreateClone(NiCloneContext& context) override;
    void LoadFromStream(NiSceneStream& stream) override;
    void SaveToStream(NiSceneStream& stream) override;
    // Same class and name.
    bool IsEqual(const NiObject* pOther) const override;
    void AppendDebugLines(DebugLineList& lines) const override;
};
