/*
 * Declares the fog property: the switch and the function share one 16-bit word, split by masks,
 * beside a depth and a colour.
 */
#pragma once
// Fog: on or off, its function, depth and colour.
#include <cstdint>

#include "engine/scene/NiColor.h"
#include "engine/scene/NiProperty.h"

class NiFogProperty : public NiProperty
{
    NI_DECLARE_CLASS()
public:
    enum FogFunction : uint16_t
    {
        FOG_Z_LINEAR = 0,
        FOG_RANGE_SQ = 1,
        FOG_VERTEX_ALPHA = 2,
    };
    enum : uint16_t
    {
        FOG_MASK = 0x1,
        // The two bits above the switch. Example: 0x5 is fog on with function (0x5 & 0x6) >> 1 =
        // 2, FOG_VERTEX_ALPHA.
        FOG_FUNC_MASK = 0x6,
        FOG_FUNC_POS = 1,
    };

    NiFogProperty() = default;

    NiObject* CreateClone(NiCloneContext& context) override;
    void LoadFromStream(NiSceneStream& stream) override;
    void SaveToStream(NiSceneStream& stream) override;
    bool IsEqual(const NiObject* pOther) const override;
    void AppendDebugLines(DebugLineList& lines) const override;
    int32_t GetPropertyType() const override { return FOG; }

    uint16_t GetFlags() const { return m_usFlags; }
    // Replaces the whole word, so the caller must give the switch and the function together.
    void SetFlags(uint16_t usFlags) { m_usFlags = usFlags; }
    bool GetFog() const { return (m_usFlags & FOG_MASK) != 0; }
    FogFunction GetFogFunction() const { return (FogFunction)((m_usFlags & FOG_FUNC_MASK) >> FOG_FUNC_POS); }
    float GetDepth() const { return m_fDepth; }
    void SetDepth(float fDepth) { m_fDepth = fDepth; }
    const Color& GetFogColor() const { return m_kColor; }
    void SetFogColor(const Color& kColor) { m_kColor = kColor; }

private:
    // 0 means fog off with FOG_Z_LINEAR.
    uint16_t m_usFlags = 0;
    float m_fDepth = 1.0f;
    Color m_kColor;
};
