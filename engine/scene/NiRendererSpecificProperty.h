#pragma once
// A property that carries one renderer-specific data object. The data never
// travel through scene files.
#include "engine/scene/NiProperty.h"

class NiRendererSpecificProperty : public NiProperty
{
    NI_DECLARE_CLASS()
public:
    // What a renderer keeps here; the property owns it.
    class RendererData : public CQHeapObject
    {
    public:
        virtual ~RendererData() = default;
        // A copy for a clone of the property (made with the same clone map).
        virtual RendererData* Clone(NiCloneContext& context) const = 0;
        // What the data are, for the renderer that reads them; 0 for none it names.
        virtual uint32_t GetKind() const { return 0; }
    };

    NiRendererSpecificProperty() = default;
    ~NiRendererSpecificProperty() override;

    NiObject* CreateClone(NiCloneContext& context) override;
    void LoadFromStream(NiSceneStream& stream) override;
    int32_t GetPropertyType() const override { return RENDERER_SPECIFIC; }
    void AppendDebugLines(DebugLineList& lines) const override;

    RendererData* GetData() const { return m_pData; }
    // Takes ownership; the previous data are deleted.
    void SetData(RendererData* pData);

private:
    RendererData* m_pData = nullptr;
};
