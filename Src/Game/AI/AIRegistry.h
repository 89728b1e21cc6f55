#pragma once
// The computer players' registry of interest regions (GAI) of a map: homes
// (main buildings), xenolite deposits and artifacts, each a circle (GIRL)
// listed in every sector of 800 units it covers, holding the units that
// stand in those sectors. The map's objects report their start, end and
// moves between sectors; AssignUnits hands a faction's military units to
// the regions. Regions are kept in id order: every machine walks them alike.
#include <cstdint>
#include <map>
#include <vector>

#include "Src/Common/Movement/MoveTarget.h"
#include "Src/Common/World/GameObjectServices.h"
#include "Src/Game/GameMap/IComputerPlayers.h"
#include "library/foundation/CQString.h"
#include "library/foundation/FixpVector.h"
#include "library/foundation/TFixp.h"

class Actor;
class BaseMap;
class CGameObject;
class CMapObject;
class NiNode;

// Count and strength: entry 0 all categories, entries 1 to 4 one AI
// category each (civilian, military, tower, building).
struct TForces
{
    struct TEntry
    {
        int32_t iCount = 0;
        TFixp xStrength{};
    };
    TEntry aEntries[5];
};

class GIRL
{
public:
    enum : int32_t
    {
        TYPE_HOME = 0,
        TYPE_RESOURCE = 1,
        TYPE_ARTIFACT = 2,
        TYPE_BASE = 3,
        TYPE_UNITS = 4,
    };

    int32_t m_iType = 0;
    uint32_t m_uId = 0;
    // The region's object, its sector's centre at height 0, radius in the
    // first data word.
    CTarget m_kTarget;
    std::vector<uint32_t> m_vecUnits;
    std::vector<uint32_t> m_vecSecond;   // counted, never filled

    TFixp GetRadius() const { return m_kTarget.m_axData[0]; }
    // Sectors from the region's sector to a covered edge.
    int GetSectorRadius() const { return FixpToIntTrunc(GetRadius()) / 800; }
    bool IsInSector(int iX, int iY) const;
    bool IsInSector(const Vec3& kPoint) const;
    CQString ToText() const;

    // The region of the object's kind, entered in the map's registry; null
    // without a registry or for an object of no region kind.
    static GIRL* Create(CMapObject& kObject);
};

struct TAssignEval
{
    GIRL* pRegion = nullptr;
    int32_t iPriority = 0;
    TForces kEnemies;
    TForces kOwn;
    TForces kSecondEnemies;
    TForces kSecondOwn;
};

class GAI : public IComputerPlayers
{
public:
    explicit GAI(BaseMap& kMap);
    ~GAI() override;
    GAI(const GAI&) = delete;
    GAI& operator=(const GAI&) = delete;

    // The registry of the current map, or of a given one; null for none.
    static GAI* Get();
    static GAI* Of(const BaseMap* pMap);
    // The region of an id on the current map's registry; null without one.
    static GIRL* FindOnMap(uint32_t uId);

    // Sizes the sector table and registers every started object.
    void Init();
    void ObjectCreated(CMapObject& kObject);
    void ObjectDestroying(CMapObject& kObject);
    void ObjectMoving(CMapObject& kObject, const Vec3& kNewPos);

    int GetWidth() const { return m_iWidth; }
    int GetHeight() const { return m_iHeight; }
    BaseMap& GetMap() const { return m_kMap; }
    // Sector of a point; false outside the table.
    bool SectorOf(const Vec3& kPoint, int& riX, int& riY) const;
    std::vector<GIRL*>* GetSectorList(int iX, int iY, bool bCreate);
    std::vector<GIRL*>* GetSectorAt(const Vec3& kPoint);
    GIRL* FindGIRL(uint32_t uId) const;
    GIRL* FindGIRLOfObject(CMapObject& kObject);
    // In id order.
    const std::map<uint32_t, GIRL*>& GetRegions() const { return m_mapRegions; }

    void EvaluateForces(const GIRL& kRegion, int iFaction, TForces& rEnemies, TForces& rOwn, TForces& rSecondEnemies,
                        TForces& rSecondOwn) const;
    int32_t DistanceToBase(const GIRL& kRegion, int iFaction) const;
    bool IsCovered(const GIRL& kRegion);
    void AssignUnits(int iFaction);

    // The developer view "__GIRLs": a scene node of sector quads and border
    // lines coloured by the lowest region type; changes no logic state.
    NiNode* BuildDebugGeometry();
    // The developer switch of the view (off: no node is ever rebuilt).
    static void SetDebugView(bool bOn);
    static bool IsDebugView();
    void RefreshDebugGeometry();
    // Colour of the lowest region type of a sector list (null: none).
    static void GetTypeColour(const std::vector<GIRL*>* pList, const std::vector<GIRL*>* pOther, float afOut[3]);

    // Counted by the registry: a unit (AI category above 0) whose quiet bit
    // is clear.
    static Actor* AsCountedActor(CMapObject* pObject);
    static int GetCategory(Actor& kActor);

private:
    friend class GIRL;
    void AddRegion(GIRL* pRegion);
    void DeleteGIRL(GIRL* pRegion);
    void ListRegionInSectors(GIRL& kRegion, bool bAdd);

    BaseMap& m_kMap;
    int m_iWidth = 0;
    int m_iHeight = 0;
    std::vector<std::vector<GIRL*>*> m_vecSectors;   // owned lists
    std::map<uint32_t, GIRL*> m_mapRegions;          // owned regions
    uint32_t m_uLastId = 0;
};

// Object services that forward the three object hooks to the registry of
// the object's map; other services keep their defaults.
class AIRegistryObjectServices : public IGameObjectServices
{
public:
    bool HasAIRegistry(CGameObject& kObject) override;
    void AIObjectCreated(CGameObject& kObject) override;
    void AIObjectDestroying(CGameObject& kObject) override;
    void AIObjectMoving(CGameObject& kObject, const Vec3& kPos) override;
};
