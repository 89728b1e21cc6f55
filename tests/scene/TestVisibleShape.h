#pragma once
// Triangle shapes for camera and sorting tests: plain shapes whose model
// bound is a sphere about their origin, so that they cull and sort by it.
#include "engine/scene/NiBound.h"
#include "engine/scene/NiTriShape.h"
#include "engine/scene/NiTriShapeData.h"

using TestVisibleShape = NiTriShape;

// A named shape placed at the translate; world data follow at the next update.
inline NiTriShape* MakeVisibleShape(const char* pcName, const Point3& kTranslate, float fRadius)
{
    NiTriShapeData* pkData = new NiTriShapeData;
    pkData->SetBound(SphereBound(Point3(0, 0, 0), fRadius));
    NiTriShape* pkShape = new NiTriShape(pkData);
    pkShape->SetName(pcName);
    pkShape->SetTranslate(kTranslate);
    return pkShape;
}
