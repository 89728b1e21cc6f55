#pragma once
// Geometry drawn as triangle strips (NiTriStripsData).
#include <cstdint>

#include "engine/scene/NiTriBasedGeom.h"

class NiTriStripsData;

class NiTriStrips : public NiTriBasedGeom
{
    NI_DECLARE_CLASS()
public:
    NiTriStrips() : NiTriBasedGeom(nullptr) {}
    // Makes data of exactly one strip from the arrays, which become the
    // data's.
    NiTriStrips(uint16_t usVertices, Point3* pkVertex, Point3* pkNormal, ColorA* pkColor, Point2* pkTexture,
                uint16_t usTextureSets, uint16_t usNBTMethod, uint16_t usTriangles, uint16_t* pusStripLengths,
                uint16_t* pusStripLists);
    explicit NiTriStrips(NiTriStripsData* pkData);

    NiObject* CreateClone(NiCloneContext& context) override;
    void LinkFromStream(NiSceneStream& stream) override;
    void AppendDebugLines(DebugLineList& lines) const override;
    void Render(NiRenderer* pkRenderer) override;
    void GetTriangle(uint16_t usTriangle, Point3*& pkP0, Point3*& pkP1, Point3*& pkP2) const override;
};

using NiTriStripsPtr = RefPtr<NiTriStrips>;
