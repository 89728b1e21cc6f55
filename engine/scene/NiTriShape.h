#pragma once
// Geometry drawn as an indexed triangle list (NiTriShapeData).
#include <cstdint>

#include "engine/scene/NiTriBasedGeom.h"

class NiTriShapeData;

class NiTriShape : public NiTriBasedGeom
{
    NI_DECLARE_CLASS()
public:
    NiTriShape() : NiTriBasedGeom(nullptr) {}
    // Makes the data from the arrays, which become the data's.
    NiTriShape(uint16_t usVertices, Point3* pkVertex, Point3* pkNormal, ColorA* pkColor, Point2* pkTexture,
               uint16_t usTextureSets, uint16_t usNBTMethod, uint16_t usTriangles, uint16_t* pusTriList);
    // Draws the given data (for subclasses and callers that build their own).
    explicit NiTriShape(NiTriShapeData* pkData);

    NiObject* CreateClone(NiCloneContext& context) override;
    void LinkFromStream(NiSceneStream& stream) override;
    void AppendDebugLines(DebugLineList& lines) const override;
    void Render(NiRenderer* pkRenderer) override;
    void GetTriangle(uint16_t usTriangle, Point3*& pkP0, Point3*& pkP1, Point3*& pkP2) const override;
};

using NiTriShapePtr = RefPtr<NiTriShape>;
