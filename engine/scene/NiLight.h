#pragma once
// The base of the four light kinds: a dimmer and ambient, diffuse and
// specular colours, with a slot the renderer keeps its device light in.
#include <cstdint>

#include "engine/scene/NiColor.h"
#include "engine/scene/NiDynamicEffect.h"

class NiLight : public NiDynamicEffect
{
    NI_DECLARE_CLASS()
public:
    NiLight() = default;
    ~NiLight() override = default;

    void LoadFromStream(NiSceneStream& stream) override;
    void SaveToStream(NiSceneStream& stream) override;
    bool IsEqual(const NiObject* pOther) const override;
    void AppendDebugLines(DebugLineList& lines) const override;

    float GetDimmer() const { return m_fDimmer; }
    void SetDimmer(float fDimmer) { m_fDimmer = fDimmer; }
    const Color& GetAmbientColor() const { return m_kAmb; }
    void SetAmbientColor(const Color& kColor) { m_kAmb = kColor; }
    const Color& GetDiffuseColor() const { return m_kDiff; }
    void SetDiffuseColor(const Color& kColor) { m_kDiff = kColor; }
    const Color& GetSpecularColor() const { return m_kSpec; }
    void SetSpecularColor(const Color& kColor) { m_kSpec = kColor; }

    // Owned and set by the renderer; never copied or saved.
    void* GetRendererData() const { return m_pvRendererData; }
    void SetRendererData(void* pvData) { m_pvRendererData = pvData; }

protected:
    void CopyMembers(NiLight* pkDest, NiCloneContext& context);

    float m_fDimmer = 1.0f;
    Color m_kAmb{1.0f, 1.0f, 1.0f};
    Color m_kDiff{1.0f, 1.0f, 1.0f};
    Color m_kSpec{1.0f, 1.0f, 1.0f};
    void* m_pvRendererData = nullptr;
};

using NiLightPtr = RefPtr<NiLight>;
