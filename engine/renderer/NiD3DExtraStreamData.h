#pragma once
// The renderer-specific data that hand a geometry's packing an extra-stream
// source: a renderer-specific property holding these gives its source to
// the declaration's converters. The source is the caller's and must outlive
// the property and its clones.
#include <cstdint>

#include "engine/scene/NiRendererSpecificProperty.h"

class NiD3DExtraStreamSource;
class NiPropertySet;

class NiD3DExtraStreamData : public NiRendererSpecificProperty::RendererData
{
public:
    enum : uint32_t
    {
        KIND = 8,
    };

    explicit NiD3DExtraStreamData(const NiD3DExtraStreamSource* pkSource) : m_pkSource(pkSource) {}

    RendererData* Clone(NiCloneContext& context) const override;
    uint32_t GetKind() const override { return KIND; }
    const NiD3DExtraStreamSource* GetSource() const { return m_pkSource; }

    // The source carried by the property state's renderer-specific
    // property when its data are of this kind; null otherwise.
    static const NiD3DExtraStreamSource* Find(const NiPropertySet* pkState);

private:
    const NiD3DExtraStreamSource* m_pkSource;
};
