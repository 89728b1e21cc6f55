#pragma once
// Arrays of float records (Point2, Point3, ColorA) for the scene loaders:
// read from a stream after the bytes are known to be there, and compared
// entry by entry.
#include <cstdint>

#include "engine/scene/NiContainers.h"
#include "engine/scene/NiSceneStream.h"

// An NiContainerAlloc array of uiCount records, or null: for a count of 0, or
// (and the load failed) when the file is shorter.
template <class T>
T* LoadFloatArray(NiSceneStream& stream, uint32_t uiCount)
{
    if (!uiCount || !stream.GetReader().CanRead(uiCount, sizeof(T)))
        return nullptr;
    T* pValues = static_cast<T*>(NiContainerAlloc(sizeof(T) * (size_t)uiCount));
    stream.ReadFloats(reinterpret_cast<float*>(pValues), (uint32_t)(sizeof(T) / sizeof(float)) * uiCount);
    return pValues;
}

template <class T>
void SaveFloatArray(NiSceneStream& stream, const T* pValues, uint32_t uiCount)
{
    stream.WriteFloats(reinterpret_cast<const float*>(pValues), (uint32_t)(sizeof(T) / sizeof(float)) * uiCount);
}

// Both absent, or both present with equal entries.
template <class T>
bool SameFloatArrays(const T* pA, const T* pB, uint32_t uiCount)
{
    if (!pA || !pB)
        return !pA && !pB;
    for (uint32_t i = 0; i < uiCount; i++)
    {
        if (pA[i] != pB[i])
            return false;
    }
    return true;
}
