/*
 * Connects an indexed triangle list to the scene: the constructors build or attach a
 * NiTriShapeData, Render passes the shape to the renderer, and GetTriangle reads corners through
 * the base class.
 */
#include "engine/scene/NiTriShape.h"

#include "engine/scene/NiRenderer.h"
#include "engine/scene/NiSceneStream.h"
#include "engine/scene/NiTriShapeData.h"

// pusTriList must hold 3 * usTriangles indices and come from the allocator that NiContainerFree
// serves, since the data's destructor frees it.
NiTriShape::NiTriShape(uint16_t usVertices, Point3* pkVertex, Point3* pkNormal, ColorA* pkColor,
                       Point2* pkTexture, uint16_t usTextureSets, uint16_t usNBTMethod, uint16_t usTriangles,
                       uint16_t* pusTriList)
    : NiTriBasedGeom(new NiTriShapeData(usVertices, pkVertex, pkNormal, pkColor, pkTexture, usTextureSets,
                                        usNBTMethod, usTriangles, pusTriList))
{
}

NiTriShape::NiTriShape(NiTriShapeData* pkData) : NiTriBasedGeom(pkData)
{
}

NiObject* NiTriShape::CreateClone(NiCloneContext& context)
{
    // Starts without geometry data; CopyMembers fills in the rest.
    NiTriShape* pkClone = new NiTriShape;
    CopyMembers(pkClone, context);
    return pkClone;
}

void NiTriShape::LinkFromStream(NiSceneStream& stream)
{
    NiTriBasedGeom::LinkFromStream(stream);
    // GetCornerPositions casts the data without a check, so its class is required here, after the
    // base class has linked.
    RequireDataClass(stream, &NiTriShapeData::ms_Type);
}

void NiTriShape::AppendDebugLines(DebugLineList& lines) const
{
    NiTriBasedGeom::AppendDebugLines(lines);
    lines.Add(DebugTextClassHeader("NiTriShape"));
}

void NiTriShape::Render(NiRenderer* pkRenderer)
{
    NiTriBasedGeom::Render(pkRenderer);
    pkRenderer->RenderShape(this);
}

void NiTriShape::GetTriangle(uint16_t usTriangle, Point3*& pkP0, Point3*& pkP1, Point3*& pkP2) const
{
    GetCornerPositions(usTriangle, pkP0, pkP1, pkP2);
}

NI_IMPLEMENT_CLASS(NiTriShape, NiTriBasedGeom)
NI_REGISTER_LOADER("NiTriShape", NiTriShape)
