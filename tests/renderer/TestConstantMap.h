/*
 * Gives tests a constant map whose entries they write by hand and whose use they can check
 * afterwards. Add creates the entries, and SetConstants notes its pass and marker before handing
 * each entry that has data to the program. The map owns its entries, so pointers returned by Add
 * are good only while it lives.
 */
#pragma once
// A constant map as a shader library would make one: its entries are set
// through the program they are given with, and every call is noted.
#include <string>
#include <vector>

#include "engine/renderer/NiD3DProgram.h"
#include "engine/renderer/NiD3DShaderConstantMap.h"

class TestConstantMap : public NiD3DShaderConstantMap
{
public:
    explicit TestConstantMap(bool bVertex) : m_bVertex(bVertex) {}
    ~TestConstantMap() override
    {
        for (NiD3DShaderConstantMapEntry* pkEntry : m_kEntries)
            delete pkEntry;
    }

    // uiSource 3 binds the entry to the geometry's extra datum named by the key.
    NiD3DShaderConstantMapEntry* Add(const char* pcKey, uint32_t uiKind, uint32_t uiRegister, uint32_t uiCount,
                                     void* pvData, uint32_t uiSource = 0)
    {
        NiD3DShaderConstantMapEntry* pkEntry = new NiD3DShaderConstantMapEntry;
        pkEntry->m_kKey = CQSID(pcKey);
        // The source number sits above the kind bits, and source 0 leaves the flags equal to
        // uiKind.
        pkEntry->m_uiFlags = uiKind | (uiSource << NiD3DShaderConstantMapEntry::SOURCE_SHIFT);
        pkEntry->m_uiShaderRegister = uiRegister;
        pkEntry->m_uiRegisterCount = uiCount;
        // Keeps the pointer, not the values, so the caller's data must still exist when
        // SetConstants runs.
        pkEntry->m_pvDataSource = pvData;
        m_kEntries.push_back(pkEntry);
        return pkEntry;
    }

    uint32_t GetEntryCount() const override { return uint32_t(m_kEntries.size()); }
    NiD3DShaderConstantMapEntry* GetEntry(uint32_t uiIndex) override
    {
        return uiIndex < m_kEntries.size() ? m_kEntries[uiIndex] : nullptr;
    }
    uint32_t SetConstants(NiD3DProgram* pkProgram, NiGeometry*, NiSkinInstance*, NiSkinPartition::Partition*,
                          NiDX9GeometryBufferData*, const NiPropertySet*, const NiEffectSet*, const Transform&,
                          const SphereBound&, uint32_t uiPass, uint32_t uiMarker) override
    {
        // Noted before the loop, so a call on an empty map counts too: pass 0 with marker 5 gives
        // "pass 0 marker 5".
        m_kCalls.push_back("pass " + std::to_string(uiPass) + " marker " + std::to_string(uiMarker));
        for (NiD3DShaderConstantMapEntry* pkEntry : m_kEntries)
        {
            // The geometry argument is ignored here, so an entry added with null data is skipped,
            // even one with source 3.
            if (!pkEntry->m_pvDataSource)
                continue;
            if (m_bVertex)
                pkProgram->SetVertexConstant(pkEntry, nullptr, 0);
            else
                pkProgram->SetPixelConstant(pkEntry, nullptr, 0);
        }
        return 0;
    }

    std::vector<std::string> m_kCalls;

private:
    bool m_bVertex;
    std::vector<NiD3DShaderConstantMapEntry*> m_kEntries;
};
