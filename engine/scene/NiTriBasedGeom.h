#pragma once
// Geometry drawn as triangles: answers the positions of each triangle.
#include <cstdint>

#include "engine/scene/NiGeometry.h"

class NiTriBasedGeom : public NiGeometry
{
    NI_DECLARE_CLASS()
public:
    explicit NiTriBasedGeom(NiGeometryData* pkData) : NiGeometry(pkData) {}

    void AppendDebugLines(DebugLineList& lines) const override;

    // The addresses of the triangle's three positions in the data's array;
    // all null when the data has no positions.
    virtual void GetTriangle(uint16_t usTriangle, Point3*& pkP0, Point3*& pkP1, Point3*& pkP2) const = 0;

protected:
    // The positions of the data's corners of a triangle.
    void GetCornerPositions(uint16_t usTriangle, Point3*& pkP0, Point3*& pkP1, Point3*& pkP2) const;
};
