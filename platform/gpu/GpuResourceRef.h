#pragma once
// Holding device objects in slots, for the backends' bindings.
#include "platform/gpu/GpuResource.h"

inline void GpuHold(GpuResource* pResource)
{
    if (pResource)
        pResource->AddRef();
}

inline void GpuDrop(GpuResource* pResource)
{
    if (pResource)
        pResource->Release();
}

// Stores pNew in rSlot, holding it and dropping the old one.
template <class T>
void GpuRebind(T*& rSlot, T* pNew)
{
    GpuHold(pNew);
    T* pOld = rSlot;
    rSlot = pNew;
    GpuDrop(pOld);
}
