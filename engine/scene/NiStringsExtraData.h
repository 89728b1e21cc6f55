#pragma once
// A list of texts, each possibly null.
#include <cstdint>

#include "engine/scene/NiExtraData.h"

class NiStringsExtraData : public NiExtraData
{
    NI_DECLARE_CLASS()
public:
    NiStringsExtraData() = default;
    ~NiStringsExtraData() override;

    NiObject* CreateClone(NiCloneContext& context) override;
    void LoadFromStream(NiSceneStream& stream) override;
    void SaveToStream(NiSceneStream& stream) override;
    // Same count, both arrays absent or both present, each entry both null
    // or equal.
    bool IsEqual(const NiObject* pOther) const override;
    void AppendDebugLines(DebugLineList& lines) const override;

    // Copies of the texts (null entries stay null); null or 0 empties it.
    void SetArray(uint32_t uiSize, const char* const* ppcValues);
    uint32_t GetSize() const { return m_uiSize; }
    const char* GetAt(uint32_t uiIndex) const { return uiIndex < m_uiSize && m_ppcValue ? m_ppcValue[uiIndex] : nullptr; }

protected:
    // The texts and the source -> copy record; true when the source had any.
    bool CopyTextsTo(NiStringsExtraData* pDest, NiCloneContext& context) const;

private:
    void Free();

    uint32_t m_uiSize = 0;
    char** m_ppcValue = nullptr;
};
