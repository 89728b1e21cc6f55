/*
 * Connects drawable geometry to strip data: construction wraps raw arrays or takes finished data,
 * and linking demands that the data is of the strip class. Rendering runs the base step and then
 * passes the geometry itself to the renderer's strip call. Triangle lookups go through the base
 * class's corner positions.
 */
#include "engine/scene/NiTriStrips.h"

#include "engine/scene/NiRenderer.h"
#include "engine/scene/NiSceneStream.h"
#include "engine/scene/NiTriStripsData.h"

// With the strip count fixed at 1, pusStripLengths needs one entry and pusStripLists needs
// usTriangles + 2 indices: 10 triangles take 12.
NiTriStrips::NiTriStrips(uint16_t usVertices, Point3* pkVertex, Point3* pkNormal, ColorA* pkColor,
                         Point2* pkTexture, uint16_t usTextureSets, uint16_t usNBTMethod, uint16_t usTriangles,
                         uint16_t* pusStripLengths, uint16_t* pusStripLists)
    : NiTriBasedGeom(new NiTriStripsData(usVertices, pkVertex, pkNormal, pkColor, pkTexture, usTextureSets,
                                         usNBTMethod, usTriangles, 1, pusStripLengths, pusStripLists))
{
}

NiTriStrips::NiTriStrips(NiTriStripsData* pkData) : NiTriBasedGeom(pkData)
{
}

NiObject* NiTriStrips::CreateClone(NiCloneContext& context)
{
    // Starts with null data; CopyMembers fills in the rest.
    NiTriStrips* pkClone = new NiTriStrips;
    CopyMembers(pkClone, context);
    return pkClone;
}

void NiTriStrips::LinkFromStream(NiSceneStream& stream)
{
    NiTriBasedGeom::LinkFromStream(stream);
    // Runs after the base has linked, since it is the linked data whose class is tested.
    RequireDataClass(stream, &NiTriStripsData::ms_Type);
}

void NiTriStrips::AppendDebugLines(DebugLineList& lines) const
{
    NiTriBasedGeom::AppendDebugLines(lines);
    lines.Add(DebugTextClassHeader("NiTriStrips"));
}

void NiTriStrips::Render(NiRenderer* pkRenderer)
{
    NiTriBasedGeom::Render(pkRenderer);
    pkRenderer->RenderTriStrips(this);
}

void NiTriStrips::GetTriangle(uint16_t usTriangle, Point3*& pkP0, Point3*& pkP1, Point3*& pkP2) const
{
    GetCornerPositions(usTriangle, pkP0, pkP1, pkP2);
}

NI_IMPLEMENT_CLASS(NiTriStrips, NiTriBasedGeom)
NI_REGISTER_LOADER("NiTriStrips", NiTriStrips)
