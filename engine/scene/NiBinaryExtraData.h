#pragma once
// An owned block of bytes.
#include <cstdint>

#include "engine/scene/NiExtraData.h"

class NiBinaryExtraData : public NiExtraData
{
    NI_DECLARE_CLASS()
public:
    NiBinaryExtraData() = default;
    // Takes ownership of the block (engine-allocated, freed with NiContainerFree).
    NiBinaryExtraData(uint8_t* pucData, uint32_t uiSize) : m_pucData(pucData), m_uiSize(uiSize) {}
    ~NiBinaryExtraData() override;

    NiObject* CreateClone(NiCloneContext& context) override;
    void LoadFromStream(NiSceneStream& stream) override;
    void SaveToStream(NiSceneStream& stream) override;
    bool IsEqual(const NiObject* pOther) const override;
    void AppendDebugLines(DebugLineList& lines) const override;

    // Copies the bytes; null or 0 empties it.
    void SetData(const uint8_t* pucData, uint32_t uiSize);
    const uint8_t* GetData() const { return m_pucData; }
    uint32_t GetSize() const { return m_uiSize; }

private:
    uint8_t* m_pucData = nullptr;
    uint32_t m_uiSize = 0;
};
