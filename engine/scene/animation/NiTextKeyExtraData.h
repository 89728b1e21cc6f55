#pragma once
// The text keys of an animation: named moments ("start", "end", "morph:"
// keys, footsteps) on a sequence's key-time axis.
#include <cstdint>

#include "engine/scene/NiExtraData.h"

class NiTextKeyExtraData : public NiExtraData
{
    NI_DECLARE_CLASS()
public:
    struct TextKey
    {
        float m_fTime = 0.0f;
        char* m_pcText = nullptr;   // engine-allocated, owned; may be absent
    };

    NiTextKeyExtraData() = default;
    ~NiTextKeyExtraData() override;

    NiObject* CreateClone(NiCloneContext& context) override;
    void LoadFromStream(NiSceneStream& stream) override;
    void SaveToStream(NiSceneStream& stream) override;
    bool IsEqual(const NiObject* pOther) const override;
    void AppendDebugLines(DebugLineList& lines) const override;

    // Replaces the keys by uiCount keys without texts at time 0.
    void SetKeyCount(uint32_t uiCount);
    // Stores a copy of the text (null clears it).
    void SetKey(uint32_t uiIndex, float fTime, const char* pcText);

    uint32_t GetKeyCount() const { return m_uiNumKeys; }
    const TextKey* GetKeys() const { return m_pkTextKeys; }
    // The first key with exactly the text, or null.
    const TextKey* FindKey(const char* pcText) const;

private:
    void FreeKeys();

    uint32_t m_uiNumKeys = 0;
    TextKey* m_pkTextKeys = nullptr;
};

using NiTextKeyExtraDataPtr = RefPtr<NiTextKeyExtraData>;
