/*
 * Declares the owner of the adapter descriptions, which is empty until Build runs.
 */
#pragma once
// A description of every adapter of the graphics system.
#include <cstdint>

#include "library/foundation/CQAllocator.h"

class GpuSystem;
class NiDX9AdapterDesc;

class NiDX9AdapterList : public CQHeapObject
{
public:
    NiDX9AdapterList() = default;
    ~NiDX9AdapterList();
    // The array and its entries are freed by the destructor, so a member-wise copy would free them
    // twice.
    NiDX9AdapterList(const NiDX9AdapterList&) = delete;
    NiDX9AdapterList& operator=(const NiDX9AdapterList&) = delete;

    void Build(GpuSystem* pSystem);
    uint32_t GetAdapterCount() const { return m_uiAdapterCount; }
    const NiDX9AdapterDesc* GetAdapter(uint32_t uiOrdinal) const;

private:
    void Clear();

    uint32_t m_uiAdapterCount = 0;
    // Null while the list is empty; otherwise entries below the count are valid.
    NiDX9AdapterDesc** m_ppAdapters = nullptr;
};
