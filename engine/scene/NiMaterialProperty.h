#pragma once
// The material colours, shine and alpha. Each material has a process-wide
// unique index, and a revision that every change raises so that the renderer
// re-sends a material only when it changed.
#include <cstdint>

#include "engine/scene/NiColor.h"
#include "engine/scene/NiProperty.h"

class NiMaterialProperty : public NiProperty
{
    NI_DECLARE_CLASS()
public:
    NiMaterialProperty();
    ~NiMaterialProperty() override;

    NiObject* CreateClone(NiCloneContext& context) override;
    void LoadFromStream(NiSceneStream& stream) override;
    void SaveToStream(NiSceneStream& stream) override;
    // Colours, shine and alpha (index and revision are not compared).
    bool IsEqual(const NiObject* pOther) const override;
    void AppendDebugLines(DebugLineList& lines) const override;
    int32_t GetPropertyType() const override { return MATERIAL; }

    const Color& GetAmbientColor() const { return m_amb; }
    const Color& GetDiffuseColor() const { return m_diff; }
    const Color& GetSpecularColor() const { return m_spec; }
    const Color& GetEmittance() const { return m_emit; }
    float GetShineness() const { return m_fShine; }
    float GetAlpha() const { return m_fAlpha; }
    void SetAmbientColor(const Color& kColor);
    void SetDiffuseColor(const Color& kColor);
    void SetSpecularColor(const Color& kColor);
    void SetEmittance(const Color& kColor);
    void SetShineness(float fShine);
    void SetAlpha(float fAlpha);

    uint32_t GetIndex() const { return m_uiIndex; }
    uint32_t GetRevisionID() const { return m_uiRevision; }
    // The renderer's device-material block; the renderer frees it.
    void* m_pvRendererData = nullptr;

    // Set by the renderer while one exists: called first by the destructor.
    static void (*ms_pfnReleaseMaterial)(NiMaterialProperty* pMaterial);

private:
    uint32_t m_uiIndex;
    Color m_amb{0.5f, 0.5f, 0.5f};
    Color m_diff{0.5f, 0.5f, 0.5f};
    Color m_spec{0.0f, 0.0f, 0.0f};
    Color m_emit{0.0f, 0.0f, 0.0f};
    float m_fShine = 4.0f;
    float m_fAlpha = 1.0f;
    uint32_t m_uiRevision = 1;
};
