/*
 * Chains area corners and path waypoints by integer handle and ties each marker to its owning area
 * or path. The shared base does the loading, saving, moving and removal, and reaches the owner
 * through virtual methods of the derived classes. A connector belongs to the marker it starts
 * from, so a change to one marker also redraws its predecessor. Corner and waypoint variables pass
 * a name table that sends some of them to the owner; BehaviorWaypoint first tries its own value,
 * then the path's default.
 */
#include "Src/Common/Map/MissionMarkers.h"

#include <algorithm>
#include <cstring>

#include "Src/Common/Map/BaseMap.h"
#include "Src/Common/Map/IMapLooks.h"
#include "Src/Common/Map/IMapWorld.h"
#include "Src/Common/Map/MapNamedThings.h"
#include "engine/scene/NiNode.h"
#include "library/foundation/CQObjectIDTable.h"
#include "library/foundation/CQScalarVariants.h"
#include "library/foundation/CQTextVariants.h"

namespace
{
CQSID MarkerKey(const char* pszName)
{
    return CQSID(pszName, true);
}

// Handle 0 means no neighbour. The map world is asked first and the object table second; an object
// that is not a marker counts as not found, so callers need only a null check.
CMissionMarker* FindMarker(int32_t iHandle)
{
    if (iHandle == 0)
        return nullptr;
    if (CMissionMarker* pMarker = CMissionMarker::DynamicCast(IMapWorld::Get().FindObjectById(iHandle)))
        return pMarker;
    return CMissionMarker::DynamicCast(FindObjectByID(static_cast<uint32_t>(iHandle)));
}

// Pairs of the name asked of the marker and the name used on the owner. The row counts are written
// out as 3 and 7 in the GetVar and SetVar calls below, so a new row needs those changed too.
const char* const s_aapszCornerVars[][2] = {
    {"area_name", "name"}, {"area_explorable", "explorable"}, {"area_auto_reveal", "auto_reveal"}};
const char* const s_aapszWaypointVars[][2] = {
    {"def_anim_idle", "def_anim_idle"}, {"def_anim_walk", "def_anim_walk"},
    {"def_waypoint_radius", "def_waypoint_radius"}, {"def_run", "def_run"},
    {"def_time_stay", "def_time_stay"}, {"path_name", "name"}, {"path_direction", "direction"}};

// The owner's name for the forwarded variable, or null.
const char* ForwardedName(const char* const (*ppNames)[2], int nNames, CQSID sidName)
{
    for (int i = 0; i < nNames; i++)
        if (CQSID(ppNames[i][0], true) == sidName)
            return ppNames[i][1];
    return nullptr;
}
} // namespace

// ------------------------------------------------------------ the marker

bool CMissionMarker::ForwardGet(const char* const (*ppNames)[2], int nNames, CQSID sidName, CQVariant& out,
                                bool& rbForwarded)
{
    // rbForwarded tells whether the name is in the table, the return value whether the owner
    // delivered. A table name without an owner gives false with rbForwarded true, so the caller
    // reports failure instead of asking the base class.
    const char* pszOwnName = ForwardedName(ppNames, nNames, sidName);
    rbForwarded = pszOwnName != nullptr;
    if (!pszOwnName)
        return false;
    CMapIdThing* pOwner = GetOwner();
    return pOwner && pOwner->GetVar(MarkerKey(pszOwnName), out);
}

bool CMissionMarker::ForwardSet(const char* const (*ppNames)[2], int nNames, CQSID sidName, const CQVariant& in,
                                bool& rbForwarded)
{
    const char* pszOwnName = ForwardedName(ppNames, nNames, sidName);
    rbForwarded = pszOwnName != nullptr;
    if (!pszOwnName)
        return false;
    CMapIdThing* pOwner = GetOwner();
    return pOwner && pOwner->SetVar(MarkerKey(pszOwnName), in);
}

bool CMissionMarker::Init(BaseMap* pMap, const Vec3& kPos, const char* pszModel, int iRace)
{
    const bool bInit = CPosObject::Init(pMap, kPos, pszModel, iRace);
    SetOwner(nullptr);
    return bInit;
}

bool CMissionMarker::Start()
{
    const bool bStarted = CPosObject::Start();
    m_pMarkerNode = GetRoot();
    if (m_pMarkerNode)
    {
        const bool bShown = m_pMap && m_pMap->GetNamedThings().AreMarkersShown();
        m_pMarkerNode->SetAppCulled(!bShown);
    }
    // Needs m_pMarkerNode, set above. Refreshing the predecessor as well makes the start order of
    // two neighbours irrelevant: once the second has started, the line between them has been
    // redrawn.
    RefreshConnectors();
    return bStarted;
}

bool CMissionMarker::LoadVars(CQVarObject& kTree)
{
    const bool bLoaded = CPosObject::LoadVars(kTree);
    kTree.GetInt(MarkerKey("next"), m_iNext);
    kTree.GetInt(MarkerKey("prev"), m_iPrev);
    CQString strOwner;
    BaseMap* pMap = m_pMap;
    // Only the marker's pointer is set here; the owner's m_vecIds is left alone. A saved name the
    // map does not know clears the owner, while a missing key leaves it as it was.
    if (pMap && kTree.GetStr(strOwner, MarkerKey(GetOwnerKey())))
        SetOwner(FindOwner(*pMap, strOwner.GetText() ? strOwner.GetText() : ""));
    return bLoaded;
}

bool CMissionMarker::SaveVars(CQVarObject& kTree)
{
    const bool bSaved = CPosObject::SaveVars(kTree);
    kTree.SetInt(MarkerKey("next"), m_iNext);
    kTree.SetInt(MarkerKey("prev"), m_iPrev);
    CQString strName;
    if (CMapIdThing* pOwner = GetOwner(); pOwner && pOwner->GetStr(strName, MarkerKey("name")))
        kTree.SetVar(MarkerKey(GetOwnerKey()), str(strName));
    return bSaved;
}

bool CMissionMarker::SetPos(const Vec3& p)
{
    const bool bSet = CPosObject::SetPos(p);
    // The predecessor's line ends at this marker and its own line starts here, so both are
    // redrawn, and only after the base has taken the new position.
    RefreshConnectors();
    return bSet;
}

void CMissionMarker::Done()
{
    if (CMapIdThing* pOwner = GetOwner())
    {
        // A reference into the owner: it must not be used once RemoveOwnerFromMap has run, as that
        // may destroy the owner. The marker's own pointer is dropped first for the same reason.
        std::vector<int32_t>& vecIds = pOwner->m_vecIds;
        vecIds.erase(std::remove(vecIds.begin(), vecIds.end(), static_cast<int32_t>(GetHandle())), vecIds.end());
        SetOwner(nullptr);
        if (vecIds.empty() && m_pMap)
            RemoveOwnerFromMap(*m_pMap, pOwner);
    }
    // Both neighbours are looked up before the links are zeroed. With a chain 5, 7, 9 and marker 7
    // leaving, 5 gets next 9, 9 gets prev 5, and 5 redraws its line towards 9. Marker 9 needs no
    // redraw, since its line leads onward.
    CMissionMarker* pPrev = FindMarker(m_iPrev);
    CMissionMarker* pNext = FindMarker(m_iNext);
    if (pPrev)
        pPrev->m_iNext = m_iNext;
    if (pNext)
        pNext->m_iPrev = m_iPrev;
    m_iPrev = 0;
    m_iNext = 0;
    if (pPrev)
        pPrev->RefreshConnector();
    // From here on RefreshConnector returns early, so no line is drawn for this marker while the
    // base shuts down.
    m_pMarkerNode = nullptr;
    CPosObject::Done();
}

void CMissionMarker::RefreshConnectors()
{
    if (CMissionMarker* pPrev = FindMarker(m_iPrev))
        pPrev->RefreshConnector();
    RefreshConnector();
}

void CMissionMarker::RefreshConnector()
{
    if (!m_pMarkerNode)
        return;
    DrawConnector(FindMarker(m_iNext));
}

// ------------------------------------------------------------ corners

bool CBaseMissionAreaCorner::GetVar(CQSID sidName, CQVariant& out)
{
    bool bForwarded = false;
    const bool bRead = ForwardGet(s_aapszCornerVars, 3, sidName, out, bForwarded);
    return bForwarded ? bRead : CMissionMarker::GetVar(sidName, out);
}

bool CBaseMissionAreaCorner::SetVar(CQSID sidName, const CQVariant& in)
{
    bool bForwarded = false;
    const bool bWritten = ForwardSet(s_aapszCornerVars, 3, sidName, in, bForwarded);
    return bForwarded ? bWritten : CMissionMarker::SetVar(sidName, in);
}

CMapIdThing* CBaseMissionAreaCorner::GetOwner() const
{
    return m_pArea;
}

void CBaseMissionAreaCorner::SetOwner(CMapIdThing* pOwner)
{
    m_pArea = CMissionArea::DynamicCast(pOwner);
}

CMapIdThing* CBaseMissionAreaCorner::FindOwner(BaseMap& kMap, const char* pszName) const
{
    return kMap.FindMissionArea(pszName);
}

void CBaseMissionAreaCorner::RemoveOwnerFromMap(BaseMap& kMap, CMapIdThing* pOwner) const
{
    kMap.GetNamedThings().RemoveMissionArea(CMissionArea::DynamicCast(pOwner));
}

// ------------------------------------------------------------ waypoints

bool CBaseBehaviorWaypoint::GetVar(CQSID sidName, CQVariant& out)
{
    bool bForwarded = false;
    const bool bRead = ForwardGet(s_aapszWaypointVars, 7, sidName, out, bForwarded);
    return bForwarded ? bRead : CMissionMarker::GetVar(sidName, out);
}

bool CBaseBehaviorWaypoint::SetVar(CQSID sidName, const CQVariant& in)
{
    bool bForwarded = false;
    const bool bWritten = ForwardSet(s_aapszWaypointVars, 7, sidName, in, bForwarded);
    return bForwarded ? bWritten : CMissionMarker::SetVar(sidName, in);
}

CMapIdThing* CBaseBehaviorWaypoint::GetOwner() const
{
    return m_pPath;
}

void CBaseBehaviorWaypoint::SetOwner(CMapIdThing* pOwner)
{
    m_pPath = CBehaviorPath::DynamicCast(pOwner);
}

CMapIdThing* CBaseBehaviorWaypoint::FindOwner(BaseMap& kMap, const char* pszName) const
{
    return kMap.FindBehaviorPath(pszName);
}

void CBaseBehaviorWaypoint::RemoveOwnerFromMap(BaseMap& kMap, CMapIdThing* pOwner) const
{
    kMap.GetNamedThings().RemoveBehaviorPath(CBehaviorPath::DynamicCast(pOwner));
}

// ------------------------------------------------- the placed classes

namespace
{
// The fixp under the name, own or the path's; false when absent.
bool ReadWaypointFixp(CQVarObject& kSource, const char* pszName, TFixp& rxOut)
{
    fixp kValue;
    if (!kSource.GetVar(MarkerKey(pszName), kValue))
        return false;
    // Written only on success, so a caller's starting value survives a missing variable.
    rxOut = kValue.m_xValue;
    return true;
}

bool ReadWaypointInt(CQVarObject& kSource, const char* pszName, int& riOut)
{
    int_ kValue;
    if (!kSource.GetVar(MarkerKey(pszName), kValue))
        return false;
    riOut = kValue.m_iValue;
    return true;
}

bool ReadWaypointSid(CQVarObject& kSource, const char* pszName, CQSID& rsidOut)
{
    sid kValue;
    if (!kSource.GetVar(MarkerKey(pszName), kValue))
        return false;
    rsidOut = kValue.m_Sid;
    return true;
}
} // namespace

bool BehaviorWaypoint::GetVar(CQSID sidName, CQVariant& out)
{
    CBehaviorPath* pPath = GetPath();
    // The own values are the map object's; the base answers the rest.
    auto own = [this](const char* pszName, auto& rkValue) {
        // Names the base version explicitly: a plain GetVar would come back into this override and
        // recurse.
        return CMissionMarker::GetVar(MarkerKey(pszName), rkValue);
    };
    if (sidName == MarkerKey("waypoint_radius"))
    {
        // Only exactly -1 counts as unset, so 0 is a real radius. Own -1 with a path default of 3
        // gives 3; -1 in both gives false.
        const TFixp xUnset = FixpFromInt(-1);
        fixp kOwn;
        if (own("waypoint_radius", kOwn) && kOwn.m_xValue != xUnset)
            return out.AssignFrom(kOwn);
        TFixp xPath;
        if (pPath && ReadWaypointFixp(*pPath, "def_waypoint_radius", xPath) && xPath != xUnset)
            return out.AssignFrom(fixp(xPath));
        return false;
    }
    if (sidName == MarkerKey("run"))
    {
        int_ kOwn;
        // Here every negative number means unset, and 0 is a valid answer: own 0 with a path
        // default of 1 gives 0.
        if (own("run", kOwn) && kOwn.m_iValue >= 0)
            return out.AssignFrom(kOwn);
        int iPath = -1;
        if (pPath && ReadWaypointInt(*pPath, "def_run", iPath) && iPath >= 0)
            return out.AssignFrom(int_(iPath));
        return false;
    }
    if (sidName == MarkerKey("time_stay"))
    {
        CQString strDirection;
        const bool bClampedEnd = pPath && IsLast() && pPath->GetStr(strDirection, MarkerKey("direction")) &&
                                 strDirection.GetText() && std::strcmp(strDirection.GetText(), "clamped") == 0;
        // These cases win over the waypoint's own value: an own time of 5 on a path with one
        // waypoint still gives 10. Past this line pPath is not null, which the read of the path's
        // default below relies on.
        if (!pPath || pPath->m_vecIds.size() < 2 || bClampedEnd)
            return out.AssignFrom(fixp(FixpFromInt(10)));
        const TFixp xZero = FixpFromInt(0);
        fixp kOwn;
        if (own("time_stay", kOwn) && kOwn.m_xValue >= xZero)
            return out.AssignFrom(kOwn);
        TFixp xPath;
        if (ReadWaypointFixp(*pPath, "def_time_stay", xPath) && xPath >= xZero)
            return out.AssignFrom(fixp(xPath));
        return false;
    }
    if (sidName == MarkerKey("anim_idle"))
    {
        sid kOwn;
        // The null id plays the part that negative numbers play above.
        if (own("anim_idle", kOwn) && !kOwn.m_Sid.IsNull())
            return out.AssignFrom(kOwn);
        CQSID sidPath;
        if (pPath && ReadWaypointSid(*pPath, "def_anim_idle", sidPath) && !sidPath.IsNull())
            return out.AssignFrom(sid(sidPath));
        return false;
    }
    return CBaseBehaviorWaypoint::GetVar(sidName, out);
}

void CMissionMarker::DrawConnector(const CMissionMarker* pNext)
{
    IMapLooks::Get().DrawMarkerConnector(*this, pNext);
}

QCLASS_REGISTER_ABSTRACT(CMissionMarker, CPosObject)
QCLASS_REGISTER(CBaseMissionAreaCorner, CMissionMarker)
QCLASS_REGISTER(CBaseBehaviorWaypoint, CMissionMarker)
QCLASS_REGISTER(MissionAreaCorner, CBaseMissionAreaCorner)
QCLASS_REGISTER(BehaviorWaypoint, CBaseBehaviorWaypoint)
