#pragma once
// The marker objects of mission areas and behaviour paths: an area corner
// and a path waypoint are position objects linked to their neighbours by
// handle (previous, next) and to their owner (area, path) by its "name".
// Each shows a connector line to its next element under its marker node
// while the map shows mission markers. The placeable marker classes of the
// game derive from these.
#include <cstdint>

#include "Src/Common/World/PosObject.h"

class CBehaviorPath;
class CMapIdThing;
class CMissionArea;
class NiNode;

// What corners and waypoints share: the links, the owner and the connector.
class CMissionMarker : public CPosObject
{
    QCLASS_DECLARE(CMissionMarker)

public:
    bool LoadVars(CQVarObject& kTree) override;
    bool SaveVars(CQVarObject& kTree) override;
    bool SetPos(const Vec3& p) override;
    bool Init(BaseMap* pMap, const Vec3& kPos, const char* pszModel, int iRace) override;
    bool Start() override;
    // Leaves the owner's list (an owner left empty is taken off the map and
    // destroyed) and closes the chain around the gap.
    void Done() override;

    int32_t GetPrev() const { return m_iPrev; }
    int32_t GetNext() const { return m_iNext; }
    void SetPrev(int32_t iHandle) { m_iPrev = iHandle; }
    void SetNext(int32_t iHandle) { m_iNext = iHandle; }
    NiNode* GetMarkerNode() const { return m_pMarkerNode; }
    // The previous element's connector (when there is one), then this one's.
    void RefreshConnectors();
    // This element's "Connector" child: removed, then rebuilt towards the
    // next element when there is one.
    void RefreshConnector();

protected:
    virtual CMapIdThing* GetOwner() const = 0;
    virtual void SetOwner(CMapIdThing* pOwner) = 0;
    // "area" or "path".
    virtual const char* GetOwnerKey() const = 0;
    // The map's owner of that name, or null.
    virtual CMapIdThing* FindOwner(BaseMap& kMap, const char* pszName) const = 0;
    // Takes the owner off the map's list (the list's reference goes).
    virtual void RemoveOwnerFromMap(BaseMap& kMap, CMapIdThing* pOwner) const = 0;
    // The forwarded variable of the owner for this name, or null.
    bool ForwardGet(const char* const (*ppNames)[2], int nNames, CQSID sidName, CQVariant& out, bool& rbForwarded);
    bool ForwardSet(const char* const (*ppNames)[2], int nNames, CQSID sidName, const CQVariant& in,
                    bool& rbForwarded);

private:
    // The marker node's "Connector" child removed, then (with a next
    // element) made again: lines up from the marker, across to the next
    // element and down to it (drawn by the map's looks).
    void DrawConnector(const CMissionMarker* pNext);

    NiNode* m_pMarkerNode = nullptr;
    int32_t m_iPrev = 0;
    int32_t m_iNext = 0;
};

class CBaseMissionAreaCorner : public CMissionMarker
{
    QCLASS_DECLARE(CBaseMissionAreaCorner)

public:
    // "area_name", "area_explorable" and "area_auto_reveal" are the area's
    // "name", "explorable" and "auto_reveal" (false without an area).
    bool GetVar(CQSID sidName, CQVariant& out) override;
    bool SetVar(CQSID sidName, const CQVariant& in) override;

    CMissionArea* GetArea() const { return m_pArea; }
    void SetArea(CMissionArea* pArea) { m_pArea = pArea; }

protected:
    CMapIdThing* GetOwner() const override;
    void SetOwner(CMapIdThing* pOwner) override;
    const char* GetOwnerKey() const override { return "area"; }
    CMapIdThing* FindOwner(BaseMap& kMap, const char* pszName) const override;
    void RemoveOwnerFromMap(BaseMap& kMap, CMapIdThing* pOwner) const override;

private:
    CMissionArea* m_pArea = nullptr;
};

class CBaseBehaviorWaypoint : public CMissionMarker
{
    QCLASS_DECLARE(CBaseBehaviorWaypoint)

public:
    // The path defaults ("def_anim_idle", "def_anim_walk",
    // "def_waypoint_radius", "def_run", "def_time_stay") are the path's own;
    // "path_name" and "path_direction" its "name" and "direction".
    bool GetVar(CQSID sidName, CQVariant& out) override;
    bool SetVar(CQSID sidName, const CQVariant& in) override;

    virtual bool IsFirst() const { return GetPrev() == 0; }
    virtual bool IsLast() const { return GetNext() == 0; }

    CBehaviorPath* GetPath() const { return m_pPath; }
    void SetPath(CBehaviorPath* pPath) { m_pPath = pPath; }

protected:
    CMapIdThing* GetOwner() const override;
    void SetOwner(CMapIdThing* pOwner) override;
    const char* GetOwnerKey() const override { return "path"; }
    CMapIdThing* FindOwner(BaseMap& kMap, const char* pszName) const override;
    void RemoveOwnerFromMap(BaseMap& kMap, CMapIdThing* pOwner) const override;

private:
    CBehaviorPath* m_pPath = nullptr;
};

// The corner class that maps place.
class MissionAreaCorner : public CBaseMissionAreaCorner
{
    QCLASS_DECLARE(MissionAreaCorner)
};

// The waypoint class that maps place: its own "waypoint_radius", "run",
// "time_stay" and "anim_idle" fall back on the path's defaults.
class BehaviorWaypoint : public CBaseBehaviorWaypoint
{
    QCLASS_DECLARE(BehaviorWaypoint)

public:
    // "waypoint_radius": its own unless absent or -1, else the path's
    // "def_waypoint_radius" under the same rule; "run": its own when at
    // least 0, else the path's "def_run"; "time_stay": 10 without a path,
    // on a path of fewer than two waypoints and at the end of a "clamped"
    // path, else its own when at least 0, else the path's "def_time_stay";
    // "anim_idle": its own unless the null id, else the path's
    // "def_anim_idle". False when neither gives a value.
    bool GetVar(CQSID sidName, CQVariant& out) override;
};
