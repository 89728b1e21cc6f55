/*
 * Filters what reaches the back-to-front sorter: geometry without alpha blending is refused, and
 * so is blended geometry marked as unsorted while the hint is observed. What passes is kept,
 * sorted and drawn by NiBackToFrontAccumulator, which calls back into SortKey here for each depth.
 */
#include "engine/scene/NiAlphaAccumulator.h"

#include "engine/scene/NiAlphaProperty.h"
#include "engine/scene/NiGeometry.h"
#include "engine/scene/NiPropertySet.h"
#include "engine/scene/NiSceneLoaders.h"

NI_IMPLEMENT_CLASS(NiAlphaAccumulator, NiBackToFrontAccumulator)

NiObject* NiAlphaAccumulator::CreateClone(NiCloneContext& context)
{
    NiAlphaAccumulator* pkClone = new NiAlphaAccumulator;
    context.m_CloneMap.SetAt(this, pkClone);
    // Only the two settings are copied; the camera and the kept geometry of a running pass stay
    // with the original.
    pkClone->m_bObserveNoSortHint = m_bObserveNoSortHint;
    pkClone->m_bSortByClosestPoint = m_bSortByClosestPoint;
    return pkClone;
}

bool NiAlphaAccumulator::RegisterObject(NiGeometry* pkGeometry)
{
    NiPropertySet* pkSet = pkGeometry->GetPropertySet();
    const NiAlphaProperty* pkAlpha =
        pkSet ? static_cast<const NiAlphaProperty*>(pkSet->GetProperty(NiProperty::ALPHA)) : nullptr;
    // Without a property set there is no blending to sort.
    if (!pkAlpha || !pkAlpha->GetAlphaBlending())
        return false;
    if (m_bObserveNoSortHint && pkAlpha->GetNoSorter())
        return false;
    return NiBackToFrontAccumulator::RegisterObject(pkGeometry);
}

float NiAlphaAccumulator::SortKey(const NiGeometry* pkGeometry) const
{
    const float fCentre = NiBackToFrontAccumulator::SortKey(pkGeometry);
    // Keys grow away from the viewer, so taking off the radius gives the near edge: centre 10 and
    // radius 3 give 7.
    return m_bSortByClosestPoint ? fCentre - pkGeometry->GetWorldBound().m_fRadius : fCentre;
}

NI_REGISTER_LOADER("NiAlphaAccumulator", NiAlphaAccumulator)
NI_REGISTER_LOADER("NiClusterAccumulator", NiAlphaAccumulator)
