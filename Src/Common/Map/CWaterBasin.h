#pragma once
// CWaterBasin: one body of water. So far what the terrain grid reads and
// writes: the water level and the count of vertices that hold the basin.
#include <cstdint>

#include "library/foundation/CQVarList.h"

class CWaterBasin : public CQVarList
{
    QCLASS_DECLARE(CWaterBasin)

public:
    CWaterBasin() = default;
    ~CWaterBasin() override = default;

    float GetWaterLevel() const { return m_fWaterLevel; }
    void SetWaterLevel(float fLevel) { m_fWaterLevel = fLevel; }
    int32_t GetVertexCount() const { return m_iVertexCount; }
    void AddVertexCount(int32_t iDelta) { m_iVertexCount += iDelta; }

private:
    float m_fWaterLevel = 0.0f;
    int32_t m_iVertexCount = 0;
};
