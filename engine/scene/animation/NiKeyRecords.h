#pragma once
// The record loops of the key arrays' save and load routines, for the key
// sources only. A pair's routine gives the fields of one record in stream order.
#include <cstdint>

#include "engine/scene/NiSceneStream.h"
#include "engine/scene/animation/NiAnimationKey.h"

// Writes every record through fnWrite(kStream, kKey).
template <class TKey, class TWrite>
void SaveKeyRecords(NiSceneStream& kStream, AnimKey* pkKeys, uint32_t uiCount, uint8_t ucSize, TWrite fnWrite)
{
    for (uint32_t i = 0; i < uiCount; i++)
        fnWrite(kStream, *static_cast<TKey*>(GetKeyAt(pkKeys, i, ucSize)));
}

// Null when the bytes left cannot hold uiCount records of uiStreamSize bytes;
// otherwise a new array of pfnCreate filled through fnRead(kStream, kKey).
template <class TKey, class TRead>
AnimKey* LoadKeyRecords(NiSceneStream& kStream, uint32_t uiCount, uint32_t uiStreamSize,
                        CreateKeyArrayFunction pfnCreate, uint8_t ucSize, TRead fnRead)
{
    if (!kStream.GetReader().CanRead(uiCount, uiStreamSize))
        return nullptr;
    AnimKey* pkKeys = pfnCreate(uiCount);
    for (uint32_t i = 0; i < uiCount; i++)
        fnRead(kStream, *static_cast<TKey*>(GetKeyAt(pkKeys, i, ucSize)));
    return pkKeys;
}
