#pragma once
// Vertex data of line segments: a flag byte per vertex; byte i set joins
// vertex i to vertex i + 1.
#include <cstdint>

#include "engine/scene/NiGeometryData.h"

class NiLinesData : public NiGeometryData
{
    NI_DECLARE_CLASS()
public:
    NiLinesData();
    // Positions and flags become the data's (NiContainerAlloc arrays); without
    // flags vertices are joined in pairs (0-1, 2-3, ...).
    NiLinesData(uint16_t usVertices, Point3* pkVertex, uint8_t* pucFlags = nullptr);
    ~NiLinesData() override;

    void LoadFromStream(NiSceneStream& stream) override;
    void SaveToStream(NiSceneStream& stream) override;
    bool IsEqual(const NiObject* pOther) const override;
    void AppendDebugLines(DebugLineList& lines) const override;

    void CalculateNormals() override {}

    uint8_t* GetFlags() const { return m_pkFlags; }

private:
    void AllocateDefaultFlags();

    uint8_t* m_pkFlags = nullptr;
};

using NiLinesDataPtr = RefPtr<NiLinesData>;
