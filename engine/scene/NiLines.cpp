/*
 * Draws geometry as line segments: Render does the common geometry step and then hands the object
 * to the renderer's DrawLines. The vertex data must be of class NiLinesData.
 */
#include "engine/scene/NiLines.h"

#include "engine/scene/NiLinesData.h"
#include "engine/scene/NiRenderer.h"
#include "engine/scene/NiSceneLoaders.h"

NiLines::NiLines(NiLinesData* pkData) : NiGeometry(pkData) {}

NiLines::~NiLines() = default;

NiObject* NiLines::CreateClone(NiCloneContext& context)
{
    NiLines* pkClone = new NiLines;
    CopyMembers(pkClone, context);
    return pkClone;
}

void NiLines::LinkFromStream(NiSceneStream& stream)
{
    NiGeometry::LinkFromStream(stream);
    // The base call above links the data object, so its class can be tested only now.
    RequireDataClass(stream, &NiLinesData::ms_Type);
}

void NiLines::AppendDebugLines(DebugLineList& lines) const
{
    NiGeometry::AppendDebugLines(lines);
    lines.Add(DebugTextClassHeader("NiLines"));
}

void NiLines::UpdateEffectsDownward(NiEffectSet* pkSet)
{
    UpdateLightsOnlyEffects(pkSet);
}

void NiLines::Render(NiRenderer* pkRenderer)
{
    NiGeometry::Render(pkRenderer);
    pkRenderer->DrawLines(this);
}

NI_IMPLEMENT_CLASS(NiLines, NiGeometry)
NI_REGISTER_LOADER("NiLines", NiLines)
