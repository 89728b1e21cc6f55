#pragma once
// The renderer's per-geometry record of the sources of its shader constants.
// It lives only in memory: never saved, never copied to a clone.
#include <cstdint>

#include "engine/scene/NiExtraData.h"

class NiSCMExtraData : public NiExtraData
{
    NI_DECLARE_CLASS()
public:
    // A constant register word and the extra datum of the geometry that
    // supplies the constant (not held).
    struct Entry
    {
        uint32_t m_uiRegister;
        NiExtraData* m_pSource;
    };

    NiSCMExtraData(uint32_t uiCapacity0, uint32_t uiCapacity1);
    ~NiSCMExtraData() override;

    // The object itself.
    NiObject* CreateClone(NiCloneContext& context) override;
    bool IsSavedToStream() const override { return false; }
    bool IsCopiedOnClone() const override { return false; }

    // The name the renderer files it under ("__SGE_SCMData").
    static CQSID GetSCMName();

    uint32_t GetCapacity(uint32_t uiTable) const { return m_auiCapacity[uiTable & 1]; }
    uint32_t GetUsed(uint32_t uiTable) const { return m_auiUsed[uiTable & 1]; }
    // Null for a table of capacity 0.
    Entry* GetTable(uint32_t uiTable) const { return m_apTable[uiTable & 1]; }
    // False when the table is full.
    bool AddEntry(uint32_t uiTable, uint32_t uiRegister, NiExtraData* pSource);
    // Where the constant maps of a pass read each table next; every pass starts at 0.
    uint32_t GetReadPosition(uint32_t uiTable) const { return m_auiRead[uiTable & 1]; }
    void SetReadPosition(uint32_t uiTable, uint32_t uiPosition) { m_auiRead[uiTable & 1] = uiPosition; }
    void ResetReadPositions() { m_auiRead[0] = m_auiRead[1] = 0; }

private:
    uint32_t m_auiCapacity[2];
    uint32_t m_auiUsed[2] = {0, 0};
    uint32_t m_auiRead[2] = {0, 0};
    Entry* m_apTable[2] = {nullptr, nullptr};
};
