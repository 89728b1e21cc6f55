#pragma once
// CWaterBasin: one body of water. Its look parameters are values of the var
// list; its own fields are the water level, the count of vertices that hold
// the basin and their bounds. "water_level" reads the level and cannot be
// set through the variables.
#include <cstdint>

#include "library/foundation/CQVarList.h"

class CWaterBasin : public CQVarList
{
    QCLASS_DECLARE(CWaterBasin)

public:
    CWaterBasin() = default;
    ~CWaterBasin() override = default;

    bool GetVar(CQSID sidName, CQVariant& out) override;
    bool SetVar(CQSID sidName, const CQVariant& in) override;
    // The var list, then "Level", "Area" and "Bounds".
    bool LoadVars(CQVarObject& kSource) override;
    bool SaveVars(CQVarObject& kTarget) override;

    float GetWaterLevel() const { return m_fWaterLevel; }
    void SetWaterLevel(float fLevel) { m_fWaterLevel = fLevel; }
    int32_t GetVertexCount() const { return m_iVertexCount; }
    void AddVertexCount(int32_t iDelta) { m_iVertexCount += iDelta; }
    // x0, y0, x1, y1; empty is 0, 0, -1, -1.
    const int32_t* GetBounds() const { return m_aiBounds; }
    void SetBounds(const int32_t* piBounds)
    {
        for (int i = 0; i < 4; i++)
            m_aiBounds[i] = piBounds[i];
    }

private:
    float m_fWaterLevel = 0.0f;
    int32_t m_iVertexCount = 0;
    int32_t m_aiBounds[4] = {0, 0, -1, -1};
};
