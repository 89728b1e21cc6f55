/*
 * Turns a triangle number into three vertex addresses: the geometry data names the corner indices,
 * and these are offsets into its position array.
 */
#include "engine/scene/NiTriBasedGeom.h"

#include "engine/scene/NiTriBasedGeomData.h"

void NiTriBasedGeom::AppendDebugLines(DebugLineList& lines) const
{
    NiGeometry::AppendDebugLines(lines);
    lines.Add(DebugTextClassHeader("NiTriBasedGeom"));
}

void NiTriBasedGeom::GetCornerPositions(uint16_t usTriangle, Point3*& pkP0, Point3*& pkP1, Point3*& pkP2) const
{
    pkP0 = pkP1 = pkP2 = nullptr;
    // The cast is unchecked, so subclasses must attach data derived from NiTriBasedGeomData.
    const NiTriBasedGeomData* pkData = static_cast<const NiTriBasedGeomData*>(m_spGeometryData.Get());
    if (!pkData || !pkData->GetVertices())
        return;
    // Zeroed because the base GetTriangleCorners writes nothing; all corners then point at vertex
    // 0.
    uint16_t usI0 = 0, usI1 = 0, usI2 = 0;
    pkData->GetTriangleCorners(usTriangle, usI0, usI1, usI2);
    Point3* pkVertex = pkData->GetVertices();
    pkP0 = pkVertex + usI0;
    pkP1 = pkVertex + usI1;
    pkP2 = pkVertex + usI2;
}

NI_IMPLEMENT_CLASS(NiTriBasedGeom, NiGeometry)
