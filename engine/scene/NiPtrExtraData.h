#pragma once
// A pointer to a game object, attached at run time. It designates nothing in
// another process: files get 0 in its place and a loaded datum holds null.
#include "engine/scene/NiExtraData.h"

class NiPtrExtraData : public NiExtraData
{
    NI_DECLARE_CLASS()
public:
    NiPtrExtraData() = default;
    explicit NiPtrExtraData(void* pValue) : m_pValue(pValue) {}
    NiPtrExtraData(const CQSID& name, void* pValue) : m_pValue(pValue) { SetName(name); }

    NiObject* CreateClone(NiCloneContext& context) override;
    void LoadFromStream(NiSceneStream& stream) override;
    void SaveToStream(NiSceneStream& stream) override;
    bool IsEqual(const NiObject* pOther) const override;
    void AppendDebugLines(DebugLineList& lines) const override;

    // Not owned.
    void* m_pValue = nullptr;
};
