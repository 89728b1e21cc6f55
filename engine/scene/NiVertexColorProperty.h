/*
 * Holds a flags word, a vertex colour source and a lighting mode as plain values behind getters
 * and setters. Cloning, streaming, comparison and debug text override the NiProperty versions.
 */
#pragma once
// How vertex colours take part in lighting.
#include <cstdint>

#include "engine/scene/NiProperty.h"

class NiVertexColorProperty : public NiProperty
{
    NI_DECLARE_CLASS()
public:
    enum SourceVertexMode : uint32_t
    {
        SOURCE_IGNORE = 0,
        SOURCE_EMISSIVE = 1,
        SOURCE_AMB_DIFF = 2,
    };
    enum LightingMode : uint32_t
    {
        LIGHTING_E = 0,
        LIGHTING_E_A_D = 1,
    };

    NiVertexColorProperty() = default;

    NiObject* CreateClone(NiCloneContext& context) override;
    void LoadFromStream(NiSceneStream& stream) override;
    void SaveToStream(NiSceneStream& stream) override;
    // Source and lighting; the flags are not compared.
    bool IsEqual(const NiObject* pOther) const override;
    void AppendDebugLines(DebugLineList& lines) const override;
    int32_t GetPropertyType() const override { return VERTEX_COLOR; }

    uint16_t GetFlags() const { return m_usFlags; }
    // The word is stored whole and is independent of the two enum fields: setting it changes
    // neither the source nor the lighting mode.
    void SetFlags(uint16_t usFlags) { m_usFlags = usFlags; }
    SourceVertexMode GetSourceMode() const { return m_eSource; }
    void SetSourceMode(SourceVertexMode eSource) { m_eSource = eSource; }
    LightingMode GetLightingMode() const { return m_eLighting; }
    void SetLightingMode(LightingMode eLighting) { m_eLighting = eLighting; }

private:
    uint16_t m_usFlags = 0;
    // The defaults are source 0 but lighting 1, so clearing all fields to zero would not give the
    // default state.
    SourceVertexMode m_eSource = SOURCE_IGNORE;
    LightingMode m_eLighting = LIGHTING_E_A_D;
};
