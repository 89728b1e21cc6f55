#pragma once
// Triangle shapes for camera and sorting tests: a shape with a bound of its
// own that, when it passes the cull test, is offered to the renderer's sorter
// and draws at once when there is none or it refuses.
#include "engine/scene/NiAccumulator.h"
#include "engine/scene/NiBound.h"
#include "engine/scene/NiCamera.h"
#include "engine/scene/NiRenderer.h"
#include "engine/scene/NiTriShape.h"
#include "engine/scene/NiTriShapeData.h"

class TestVisibleShape : public NiTriShape
{
public:
    explicit TestVisibleShape(NiTriShapeData* pkData) : NiTriShape(pkData) {}

    void OnVisible(NiCamera* pkCamera) override
    {
        NiRenderer* pkRenderer = pkCamera ? pkCamera->GetRenderer() : nullptr;
        if (!pkRenderer)
            return;
        NiAccumulator* pkSorter = pkRenderer->GetSorter();
        if (!pkSorter || !pkSorter->RegisterObject(this))
            Render(pkRenderer);
    }
};

// A named shape whose model bound is a sphere of the radius about its origin,
// placed at the translate; world data follow at the next update.
inline TestVisibleShape* MakeVisibleShape(const char* pcName, const Point3& kTranslate, float fRadius)
{
    NiTriShapeData* pkData = new NiTriShapeData;
    pkData->SetBound(SphereBound(Point3(0, 0, 0), fRadius));
    TestVisibleShape* pkShape = new TestVisibleShape(pkData);
    pkShape->SetName(pcName);
    pkShape->SetTranslate(kTranslate);
    return pkShape;
}
