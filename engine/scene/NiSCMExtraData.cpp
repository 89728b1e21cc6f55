/*
 * Two tables of fixed capacity, allocated once by the constructor and filled in order by AddEntry
 * until full. The sources are plain pointers, so an entry must not be followed after its extra
 * datum is gone.
 */
#include "engine/scene/NiSCMExtraData.h"

NiSCMExtraData::NiSCMExtraData(uint32_t uiCapacity0, uint32_t uiCapacity1) : m_auiCapacity{uiCapacity0, uiCapacity1}
{
    for (uint32_t i = 0; i < 2; i++)
    {
        if (m_auiCapacity[i])
            m_apTable[i] = static_cast<Entry*>(NiContainerAlloc(sizeof(Entry) * (size_t)m_auiCapacity[i]));
    }
    SetName(GetSCMName());
}

NiSCMExtraData::~NiSCMExtraData()
{
    NiContainerFree(m_apTable[0]);
    NiContainerFree(m_apTable[1]);
}

CQSID NiSCMExtraData::GetSCMName()
{
    static const CQSID s_Name("__SGE_SCMData", true);
    return s_Name;
}

NiObject* NiSCMExtraData::CreateClone(NiCloneContext&)
{
    return this;
}

bool NiSCMExtraData::AddEntry(uint32_t uiTable, uint32_t uiRegister, NiExtraData* pSource)
{
    // Only the lowest bit picks the table, so 3 means table 1 and no index leaves the array.
    uiTable &= 1;
    if (m_auiUsed[uiTable] >= m_auiCapacity[uiTable])
        return false;
    m_apTable[uiTable][m_auiUsed[uiTable]++] = Entry{uiRegister, pSource};
    return true;
}

// No loader: the renderer makes these.
NI_IMPLEMENT_CLASS(NiSCMExtraData, NiExtraData)
