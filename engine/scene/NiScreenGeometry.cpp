/*
 * Ties a triangle shape to screen element data: cloning, linking and debug output go through
 * NiTriShape, and linking adds a check on the data's class.
 */
#include "engine/scene/NiScreenGeometry.h"

#include "engine/scene/NiSceneLoaders.h"
#include "engine/scene/NiScreenGeometryData.h"

NiScreenGeometry::NiScreenGeometry() = default;

NiScreenGeometry::NiScreenGeometry(NiScreenGeometryData* pkData) : NiTriShape(pkData)
{
}

NiObject* NiScreenGeometry::CreateClone(NiCloneContext& context)
{
    NiScreenGeometry* pkClone = new NiScreenGeometry;
    CopyMembers(pkClone, context);
    return pkClone;
}

void NiScreenGeometry::LinkFromStream(NiSceneStream& stream)
{
    NiTriShape::LinkFromStream(stream);
    // The check comes after the base link pass, because the data object is only known once links
    // are resolved.
    RequireDataClass(stream, &NiScreenGeometryData::ms_Type);
}

void NiScreenGeometry::AppendDebugLines(DebugLineList& lines) const
{
    NiTriShape::AppendDebugLines(lines);
    lines.Add(DebugTextClassHeader("NiScreenGeometry"));
}

NI_IMPLEMENT_CLASS(NiScreenGeometry, NiTriShape)
NI_REGISTER_LOADER("NiScreenGeometry", NiScreenGeometry)
