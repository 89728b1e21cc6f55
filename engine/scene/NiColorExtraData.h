/*
 * Extra data holding a single colour, opaque unless an alpha is given.
 */
#pragma once
// A colour with alpha.
#include "engine/scene/NiColor.h"
#include "engine/scene/NiExtraData.h"

class NiColorExtraData : public NiExtraData
{
    NI_DECLARE_CLASS()
public:
    NiColorExtraData() = default;
    NiColorExtraData(float fR, float fG, float fB) : m_kColor(fR, fG, fB, 1.0f) {}
    NiColorExtraData(float fR, float fG, float fB, float fA) : m_kColor(fR, fG, fB, fA) {}

    NiObject* CreateClone(NiCloneContext& context) override;
    void LoadFromStream(NiSceneStream& stream) override;
    void SaveToStream(NiSceneStream& stream) override;
    bool IsEqual(const NiObject* pOther) const override;
    void AppendDebugLines(DebugLineList& lines) const override;

    // Refers to the member itself, so it reflects later SetColor calls and is valid only while
    // this object lives.
    const ColorA& GetColor() const { return m_kColor; }
    void SetColor(float fR, float fG, float fB, float fA) { m_kColor = ColorA(fR, fG, fB, fA); }

private:
    // Default construction gives opaque black, unlike a plain ColorA, whose alpha starts at 0.
    ColorA m_kColor{0.0f, 0.0f, 0.0f, 1.0f};
};
