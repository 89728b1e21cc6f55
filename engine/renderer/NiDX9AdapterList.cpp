/*
 * Creates and owns one built description per adapter, stored at the index that equals the
 * adapter's ordinal. Build discards the earlier descriptions first, so pointers from GetAdapter do
 * not outlive a rebuild.
 */
#include "engine/renderer/NiDX9AdapterList.h"

#include "engine/renderer/NiDX9AdapterDesc.h"
#include "platform/gpu/GpuSystem.h"

NiDX9AdapterList::~NiDX9AdapterList() { Clear(); }

void NiDX9AdapterList::Clear()
{
    for (uint32_t i = 0; i < m_uiAdapterCount; i++)
        delete m_ppAdapters[i];
    if (m_ppAdapters)
        QFreeObject(m_ppAdapters);
    m_ppAdapters = nullptr;
    m_uiAdapterCount = 0;
}

void NiDX9AdapterList::Build(GpuSystem* pSystem)
{
    Clear();
    uint32_t uiCount = pSystem->GetAdapterCount();
    if (uiCount == 0)
        return;
    m_ppAdapters = static_cast<NiDX9AdapterDesc**>(QAllocObject(sizeof(NiDX9AdapterDesc*) * uiCount));
    for (uint32_t i = 0; i < uiCount; i++)
    {
        m_ppAdapters[i] = new NiDX9AdapterDesc;
        m_ppAdapters[i]->Build(pSystem, i);
        // The count rises only after an entry is complete; the array memory is not initialised, so
        // entries at or beyond the count must not be read.
        m_uiAdapterCount = i + 1;
    }
}

const NiDX9AdapterDesc* NiDX9AdapterList::GetAdapter(uint32_t uiOrdinal) const
{
    return uiOrdinal < m_uiAdapterCount ? m_ppAdapters[uiOrdinal] : nullptr;
}
