#pragma once
// Pieces of the instanced-particle tests and benchmark: engine arrays of
// one value, and a unit quad template.
#include <algorithm>
#include <cstdint>

#include "engine/scene/NiContainers.h"
#include "engine/scene/NiPoint3.h"
#include "engine/scene/NiTriShape.h"

template <class T> T* Filled(uint32_t uiCount, const T& kValue)
{
    T* p = static_cast<T*>(NiContainerAlloc(sizeof(T) * (uiCount ? uiCount : 1)));
    for (uint32_t i = 0; i < uiCount; i++)
        p[i] = kValue;
    return p;
}

// A unit quad of two triangles in the z = 0 plane from (fLow, fLow) to
// (fLow + 1, fLow + 1).
inline NiTriShape* MakeQuad(float fLow = 0.0f)
{
    const float fHigh = fLow + 1.0f;
    Point3* pkVertex = Filled<Point3>(4, Point3(fLow, fLow, 0.0f));
    pkVertex[1] = Point3(fHigh, fLow, 0.0f);
    pkVertex[2] = Point3(fHigh, fHigh, 0.0f);
    pkVertex[3] = Point3(fLow, fHigh, 0.0f);
    uint16_t* pusList = Filled<uint16_t>(6, 0);
    const uint16_t ausList[6] = {0, 1, 2, 0, 2, 3};
    std::copy(ausList, ausList + 6, pusList);
    NiTriShape* pkShape = new NiTriShape(4, pkVertex, nullptr, nullptr, nullptr, 0, 0, 2, pusList);
    pkShape->Update(0.0f);
    return pkShape;
}
