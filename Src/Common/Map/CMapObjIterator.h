#pragma once
// CMap::CObjIterator: the map objects of the terrain patches that cover a
// circle, patch by patch (columns fastest), with a class filter and a flag
// that skips auxiliary objects. The cursor moves past an object before it is
// returned, so the caller may take the returned object out of its patch.
#include <cstdint>

#include "Src/Common/Map/CMap.h"
#include "Src/Common/Terrain/CTerrainPatch.h"

class CMapObject;

class CMap::CObjIterator : public CQObject
{
    QCLASS_DECLARE(CObjIterator)

public:
    // The largest finite float as radius: the whole map, any distance.
    CObjIterator(BaseMap* pMap, const float* pfCentre, float fRadius, const TClassRecord* pFilter, bool bSkip);
    // Over the host's current map.
    CObjIterator(const float* pfCentre, float fRadius, const TClassRecord* pFilter, bool bSkip);
    ~CObjIterator() override = default;

    // The class factory: the origin, unbounded, no filter, skip flag set.
    static CQObject* Create();

    virtual CMapObject* Next();
    virtual bool Accept(CMapObject* pObject);

    bool IsActorsOnly() const { return m_bActorsOnly; }
    const TClassRecord* GetFilter() const { return m_pFilter; }
    // x0, y0, x1, y1 (upper bounds exclusive).
    const int* GetPatchRange() const { return m_aiRect; }

private:
    void Init(BaseMap* pMap, const float* pfCentre, float fRadius, const TClassRecord* pFilter, bool bSkip);
    void ComputePatchRange();
    void AdvancePatch();

    BaseMap* m_pMap = nullptr;
    float m_afCentre[3] = {};
    float m_fRadius = 0.0f;
    const TClassRecord* m_pFilter = nullptr;
    bool m_bActorsOnly = false;
    bool m_bSkip = true;
    int m_iPatchX = 0;
    int m_iPatchY = 0;
    int m_aiRect[4] = {};
    int m_aiRectCopy[4] = {};
    CTerrainPatch::TObjectList* m_pList = nullptr;
    CTerrainPatch::TObjectList::iterator m_itNode;
};
