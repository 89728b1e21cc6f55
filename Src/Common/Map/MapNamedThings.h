#pragma once
// The map's named things: the named-object table, the mission areas, the
// behaviour paths and the named groups (each with its "name" variable and a
// list of object handles), the map's own conditions, and the object sounds.
// Names are compared byte for byte; the first match in list order wins.
//
// The records keep what the map file stores and what the map asks of them:
// the handle lists, an area's bounds, containment and cell walk. The marker
// objects (area corners, path waypoints) come with their own classes; an
// area reads its corners through ICornerSource, which they may replace.
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "engine/scene/NiRefPtr.h"
#include "library/foundation/CQVarList.h"

class BaseMap;
class CCondition;
class CMapObject;
class NiAVObject;

// A thing of the map with a "name" and a list of object handles: the corner
// objects of a mission area, the waypoints of a behaviour path or the
// members of a named group.
class CMapIdThing : public CQVarList
{
public:
    // The handles in list order; 0 keeps a position without an object.
    std::vector<int32_t> m_vecIds;

protected:
    // The child under the key: handles under the numeric ids of their
    // positions ("#0", "#1", ...), a zero handle not written but counted.
    // Reading appends the integer entries in entry order (the child's
    // iteration order); none: nothing read, true.
    bool LoadIdList(CQVarObject& kSource, const char* pszKey);
    bool SaveIdList(CQVarObject& kTarget, const char* pszKey) const;
};

// A named list of object handles, saved under "objects".
class CNamedGroup : public CMapIdThing
{
    QCLASS_DECLARE(CNamedGroup)

public:
    bool LoadVars(CQVarObject& kSource) override;
    bool SaveVars(CQVarObject& kTarget) override;
};

// An ordered chain of waypoint handles, saved under "waypoints". A variable
// the path does not hold reads as its class default ("def_anim_idle",
// "def_anim_walk", "def_time_stay", "def_waypoint_radius", "def_run").
class CBehaviorPath : public CMapIdThing
{
    QCLASS_DECLARE(CBehaviorPath)

public:
    bool GetVar(CQSID sidName, CQVariant& out) override;
    bool LoadVars(CQVarObject& kSource) override;
    bool SaveVars(CQVarObject& kTarget) override;
};

// A polygon whose corners are map objects, saved under "corners"; its
// variables include "name", "explorable" and "auto_reveal".
class CMissionArea : public CMapIdThing
{
    QCLASS_DECLARE(CMissionArea)

public:
    // What an area knows of one corner.
    struct TCorner
    {
        float x = 0.0f;
        float y = 0.0f;
        BaseMap* m_pMap = nullptr;
        // The next corner's handle; 0 ends the chain there (no edge).
        int32_t m_iNext = 0;
    };
    // Where areas find their corners. The default reads the map object of
    // the handle through the map's world (IMapWorld): its position, its map
    // and its integer variable "next".
    class ICornerSource
    {
    public:
        virtual ~ICornerSource() = default;
        // False when no object has the handle.
        virtual bool GetCorner(int32_t iHandle, TCorner& rkOut);
        static ICornerSource& Get();
        // Not owned; null restores the default.
        static void SetCurrent(ICornerSource* pSource);
    };

    // A cell function of ForEachCell: the map, the cell's column and row, and
    // the caller's argument.
    using TCellFunction = void (*)(BaseMap* pMap, int iColumn, int iRow, int32_t iArgument);

    bool LoadVars(CQVarObject& kSource) override;
    bool SaveVars(CQVarObject& kTarget) override;

    // Bounds and cell range, computed once (later corner moves do not
    // recompute them).
    void ComputeBounds();
    bool HasBounds() const;
    // Minimum x, minimum y, maximum x, maximum y.
    const float* GetBounds() const { return m_afBounds; }
    // First column, first row, last column + 1, last row + 1 (200-unit cells).
    const int32_t* GetCellRange() const { return m_aiCells; }
    // Crossing count of the edges A -> next(A), half-open in y; with the
    // bounds check a point outside the closed bounds is outside.
    bool PointInPolygon(float x, float y, bool bBoundsCheck);
    // Whether the object's position lies inside; the answer is cached per
    // object handle until the object moves.
    bool Contains(const CMapObject& kObject);
    // Every cell whose lower-left corner lies between a pair of the sorted
    // crossings of its row's lower edge, with the map of the first corner.
    void ForEachCell(TCellFunction pfnFunction, int32_t iArgument);

    // The object's cached containment answer is dropped.
    void ForgetObject(int32_t iHandle) { m_mapContainment.erase(iHandle); }
    bool IsCached(int32_t iHandle) const { return m_mapContainment.count(iHandle) != 0; }

    // Set while the area's cells are revealed for the local player.
    bool IsRevealed() const { return m_bRevealed; }
    void SetRevealed(bool bRevealed) { m_bRevealed = bRevealed; }
    // The variables "explorable" (true when absent) and "auto_reveal"
    // (false when absent).
    bool IsExplorable();
    bool IsAutoReveal();

private:
    struct TContainment
    {
        float x, y, z;
        bool m_bInside;
    };
    std::map<int32_t, TContainment> m_mapContainment;
    float m_afBounds[4] = {3.4028235e38f, 3.4028235e38f, -3.4028235e38f, -3.4028235e38f};
    int32_t m_aiCells[4] = {};
    bool m_bRevealed = false;
};

// The key of an object in the areas' containment caches: its world id, else
// its handle.
int32_t ContainmentKey(const CMapObject& kObject);

// The cell functions of CMissionArea::ForEachCell.
// Unless the cell is unexplorable, the 1-based slot explores it (display and
// simulation masks) and its patch is marked for a fog refresh.
void ExploreCell(BaseMap* pMap, int iColumn, int iRow, int32_t iSlot);
// 0 marks the cell unexplorable, any other value clears the mark.
void MarkCellUnexplorable(BaseMap* pMap, int iColumn, int iRow, int32_t iFlag);
// Non-zero adds one reveal to the cell, 0 removes one.
void RevealCell(BaseMap* pMap, int iColumn, int iRow, int32_t iFlag);

struct TObjectSound
{
    int32_t m_iObjectId = 0;
    std::string m_strFile;
    // The sound source playing it (its scene object, WorldSounds.h); null
    // when none plays.
    RefPtr<NiAVObject> m_spSource;
    int32_t m_iParam = 0;
};

class CMapNamedThings
{
public:
    CMapNamedThings() = default;
    CMapNamedThings(const CMapNamedThings&) = delete;
    CMapNamedThings& operator=(const CMapNamedThings&) = delete;
    ~CMapNamedThings();

    // Takes a reference.
    void AddMissionArea(CMissionArea* pArea);
    void AddBehaviorPath(CBehaviorPath* pPath);
    void AddNamedGroup(CNamedGroup* pGroup);
    // Takes the thing off its list and releases the list's reference; false
    // when it is not listed.
    bool RemoveMissionArea(CMissionArea* pArea);
    bool RemoveBehaviorPath(CBehaviorPath* pPath);
    bool RemoveNamedGroup(CNamedGroup* pGroup);
    // Raised by every creation and removal of an area, a path or a group.
    // Also raised when a condition of the map or of an object is replaced or
    // destroyed.
    uint32_t GetGeneration() const { return m_uGeneration; }
    void RaiseGeneration() { m_uGeneration++; }
    // Set once a condition that has been evaluated is edited; conditions
    // then resolve their references at every evaluation.
    bool WasEvaluatedConditionEdited() const { return m_bConditionEdited; }
    void MarkEvaluatedConditionEdited() { m_bConditionEdited = true; }
    // An ending object leaves every area's containment cache.
    void ForgetObject(int32_t iHandle);
    // The map's switch for showing mission markers (corners, waypoints).
    bool AreMarkersShown() const { return m_bShowMarkers; }
    void ShowMarkers(bool bShow) { m_bShowMarkers = bShow; }
    // Takes ownership; a condition of the same name is replaced (destroyed).
    void AddCondition(CCondition* pCondition);
    // Releases the areas, paths and groups, destroys the conditions and
    // empties the named-object table; the sounds stay.
    void Clear();
    void ClearConditions();

    // The map file's lists: "behavior_paths", "mission_areas",
    // "named_groups" and the "named_objects" table are read (appended in
    // file order) and written (only when not empty).
    void LoadLists(CQVarObject& kSource);
    void SaveLists(CQVarObject& kTarget) const;
    // The map's own conditions (actor 0) under "conditions", one entry per
    // condition under the numeric id of its 1-based position. Reading makes
    // each entry a condition of the class "condition"; one without a kind is
    // dropped and makes the answer false.
    bool LoadConditions(CQVarObject& kSource);
    bool SaveConditions(CQVarObject& kTarget) const;

    // Name to object id, in the order the names were added; a second entry
    // of a name replaces the number.
    void SetObjectName(const std::string& strName, int32_t iId);
    std::vector<std::pair<std::string, int32_t>> m_vecNamedObjects;
    std::vector<CMissionArea*> m_vecAreas;
    std::vector<CBehaviorPath*> m_vecPaths;
    std::vector<CNamedGroup*> m_vecGroups;
    // Owned.
    std::vector<CCondition*> m_vecConditions;
    std::vector<TObjectSound> m_vecSounds;

private:
    uint32_t m_uGeneration = 0;
    bool m_bShowMarkers = false;
    bool m_bConditionEdited = false;
};

// True when the thing has a "name" that equals the text byte for byte.
bool ThingNameEquals(CQVarObject& kThing, const char* pszName);

// The first thing of the list whose "name" exists and equals the name.
template <class T>
T* FindNamedThing(const std::vector<T*>& vecThings, const char* pszName)
{
    for (T* pThing : vecThings)
        if (pThing && ThingNameEquals(*pThing, pszName))
            return pThing;
    return nullptr;
}
