/*
 * Routes each registered geometry to one of two plain lists or to the base alpha accumulator, then
 * draws the groups when accumulation finishes. RegisterObject fills the lists with raw pointers,
 * and FinishAccumulating draws and clears them. The geometries must therefore stay alive between
 * those two calls.
 */
#include "Src/Common/Render/WaterAccumulator.h"

#include <strings.h>

#include "engine/scene/NiCamera.h"
#include "engine/scene/NiGeometry.h"
#include "engine/scene/NiPropertySet.h"
#include "engine/scene/NiZBufferProperty.h"

NI_IMPLEMENT_CLASS(CWaterAccumulator, NiAlphaAccumulator)

NiObject* CWaterAccumulator::CreateClone(NiCloneContext& context)
{
    // Only the two sort options are carried over. Pending geometry is not, so a clone starts with
    // empty lists.
    CWaterAccumulator* pkClone = new CWaterAccumulator;
    context.m_CloneMap.SetAt(this, pkClone);
    pkClone->SetObserveNoSortHint(GetObserveNoSortHint());
    pkClone->SetSortByClosestPoint(GetSortByClosestPoint());
    return pkClone;
}

bool CWaterAccumulator::RegisterObject(NiGeometry* pkGeometry)
{
    if (!pkGeometry)
        return false;
    const char* pcName = pkGeometry->GetName();
    // The name is tested before the depth state, so a splat that also writes no depth lands in the
    // splat list alone.
    if (pcName && strcasecmp(pcName, "__WaterSplat") == 0)
    {
        m_vecWaterSplats.push_back(pkGeometry);
        return true;
    }
    NiPropertySet* pkSet = pkGeometry->GetPropertySet();
    const auto* pkDepth =
        pkSet ? static_cast<const NiZBufferProperty*>(pkSet->GetProperty(NiProperty::ZBUFFER)) : nullptr;
    if (pkDepth && !pkDepth->GetZBufferWrite())
    {
        m_vecDepthWriteOff.push_back(pkGeometry);
        return true;
    }
    return NiAlphaAccumulator::RegisterObject(pkGeometry);
}

void CWaterAccumulator::FinishAccumulating()
{
    if (!m_pkCamera)
        return;
    // The renderer is fetched before the base call, because that call forgets the camera.
    NiRenderer* pkRenderer = m_pkCamera->GetRenderer();
    NiAlphaAccumulator::FinishAccumulating();
    for (NiGeometry* pkGeometry : m_vecWaterSplats)
        pkGeometry->Render(pkRenderer);
    for (NiGeometry* pkGeometry : m_vecDepthWriteOff)
        pkGeometry->Render(pkRenderer);
    m_vecWaterSplats.clear();
    m_vecDepthWriteOff.clear();
}
