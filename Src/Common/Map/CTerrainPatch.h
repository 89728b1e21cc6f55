#pragma once
// CTerrainPatch: a square of P x P cells of the map. So far its place in the
// map (index px + py x PW), its height bounds and its list of the map objects
// whose position lies in it: actors at the front, every other object at the
// back, so that a walk over actors can stop at the first non-actor.
#include <cstdint>
#include <list>

#include "library/foundation/CQAllocator.h"
#include "library/foundation/CQVarObject.h"

class BaseMap;
class CMapObject;

class CTerrainPatch : public CQVarObject
{
    QCLASS_DECLARE(CTerrainPatch)

public:
    using TObjectList = std::list<CMapObject*, CQSTLAllocator<CMapObject*>>;

    CTerrainPatch() = default;
    ~CTerrainPatch() override = default;

    static CQObject* Create() { return new CTerrainPatch; }
    // The saved form: the variables and the owning map under "map". A
    // loaded patch takes that map when it is a BaseMap.
    bool LoadVars(CQVarObject& kSource) override;
    bool SaveVars(CQVarObject& kTarget) override;

    void Link(BaseMap* pMap, int iIndex)
    {
        m_pMap = pMap;
        m_iIndex = iIndex;
    }
    BaseMap* GetMap() const { return m_pMap; }
    int GetIndex() const { return m_iIndex; }

    // Actors go to the front, other objects to the back.
    void AddObject(CMapObject* pObject, bool bActor);
    // False when the object is not in the list.
    bool RemoveObject(CMapObject* pObject);
    TObjectList& GetObjects() { return m_lstObjects; }

    // Box culling of a patch root: x from column x S - m to (column + 1) x S,
    // y likewise (the margin widens only the low sides), z from the minimum
    // height to the maximum plus the height margin. Out: min x, max x,
    // min y, max y, min z, max z.
    void GetCullingBox(float fXYMargin, float fHeightMargin, float* pfBox) const;

    // Light selection keeps the four most influential lights, best first;
    // lights of light objects count their influence x 1000.
    struct TRankedLight
    {
        const void* m_pLight = nullptr;
        float m_fInfluence = 0.0f;
    };
    enum : int { MAX_PATCH_LIGHTS = 4 };
    // Inserts in front of the first kept light of smaller influence (equal
    // ones keep the earlier first) or into the first empty place; the fifth
    // drops out. Influences below 0.001 are not taken. Returns the count.
    static int RankLight(TRankedLight (&aLights)[MAX_PATCH_LIGHTS], int nCount, const void* pLight,
                         float fInfluence, bool bLightObject);

    // The vertex channel that fog shading writes for a geometry of a render
    // kind, its name and its shader name.
    enum class EFogChannel
    {
        NONE,
        COLOR_BLUE,
        COLOR_ALPHA,
        TEXCOORD1_U,
    };
    static EFogChannel GetFogChannel(int iRenderKind, const char* pszGeometryName, const char* pszShaderName);

    float m_fMinHeight = 1000000.0f;
    float m_fMaxHeight = -1000000.0f;
    float m_fMaxTop = -1000000.0f;

    // Fog of war: the display values must be faded; some afterglow may be
    // above 0; the terrain re-reads its display values when the stamp is -1
    // or a refresh flag is set.
    bool m_bFogDirty = false;
    bool m_bAfterglow = false;
    float m_fFogStamp = -1.0f;
    bool m_abFogRefresh[2] = {false, false};

private:
    BaseMap* m_pMap = nullptr;
    int m_iIndex = -1;
    TObjectList m_lstObjects;
};
