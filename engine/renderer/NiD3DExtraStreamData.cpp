/*
 * Hands out the extra-stream source attached to a property state; clones share the same source
 * pointer.
 */
#include "engine/renderer/NiD3DExtraStreamData.h"

#include "engine/scene/NiPropertySet.h"

NiRendererSpecificProperty::RendererData* NiD3DExtraStreamData::Clone(NiCloneContext&) const
{
    return new NiD3DExtraStreamData(m_pkSource);
}

const NiD3DExtraStreamSource* NiD3DExtraStreamData::Find(const NiPropertySet* pkState)
{
    if (!pkState)
        return nullptr;
    const auto* pkProperty =
        DynamicCast<NiRendererSpecificProperty>(pkState->GetProperty(NiProperty::RENDERER_SPECIFIC));
    const NiRendererSpecificProperty::RendererData* pkData = pkProperty ? pkProperty->GetData() : nullptr;
    // The kind has to match before the static_cast below, which checks nothing itself. Missing
    // property or data end here too.
    if (!pkData || pkData->GetKind() != KIND)
        return nullptr;
    return static_cast<const NiD3DExtraStreamData*>(pkData)->m_pkSource;
}
