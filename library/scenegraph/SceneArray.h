#pragma once
// Arrays for geometry data built in code: engine-allocated, uninitialised,
// handed to the data, which frees them.
#include <cstdint>

#include "engine/scene/NiContainers.h"

template <class T>
T* NewSceneArray(uint32_t uiCount)
{
    return static_cast<T*>(NiContainerAlloc(sizeof(T) * (size_t)(uiCount ? uiCount : 1)));
}
