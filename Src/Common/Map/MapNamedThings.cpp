// The map's named things: the records of mission areas, behaviour paths and
// named groups with their handle lists, an area's bounds, containment and
// cell walk, and the lists and conditions the map file carries.
#include "Src/Common/Map/MapNamedThings.h"

#include <algorithm>
#include <cstring>

#include "Src/Common/Controllers/CCondition.h"
#include "Src/Common/Map/BaseMap.h"
#include "Src/Common/Map/IMapHost.h"
#include "Src/Common/Map/IMapWorld.h"
#include "Src/Common/Map/MapUtilities.h"
#include "Src/Common/Map/MapVarAccess.h"
#include "Src/Common/Map/MissionMarkers.h"
#include "Src/Common/World/MapObject.h"
#include "library/foundation/CQObjectIDTable.h"
#include "library/foundation/CQScalarVariants.h"
#include "library/foundation/CQTextVariants.h"
#include "library/foundation/CQVariant.h"

namespace
{
CQSID Id(const char* pszName)
{
    return CQSID(pszName, true);
}

// Also a marker: in m_afBounds[0] it means that no bounds are known yet, and it is the starting x
// of a new containment entry.
constexpr float FLOAT_MAX = 3.4028235e38f;
constexpr float CELL = 200.0f;

template <class T>
void ReleaseAll(std::vector<T*>& vecThings)
{
    for (T* pThing : vecThings)
        if (pThing)
            pThing->Release();
    vecThings.clear();
}

// The list readers' hits appended, each counted.
template <class T>
void Append(const TMapObjectVector<T>& vecRead, std::vector<T*>& rvecOut, uint32_t& ruGeneration)
{
    for (T* pThing : vecRead)
    {
        // This reference belongs to the list; ReleaseAll or ReleaseOne gives it back.
        pThing->AddRef();
        rvecOut.push_back(pThing);
        ruGeneration++;
    }
}

// Takes out the first occurrence only, so a thing listed twice stays listed once. Null is never
// removed, even if the list holds one.
template <class T>
bool ReleaseOne(std::vector<T*>& vecThings, T* pThing)
{
    auto it = std::find(vecThings.begin(), vecThings.end(), pThing);
    if (!pThing || it == vecThings.end())
        return false;
    // Erased before the release, so the list never holds a pointer to a thing that its last
    // reference has just destroyed.
    vecThings.erase(it);
    pThing->Release();
    return true;
}

template <class T>
void WriteThings(CQVarObject& kTarget, const char* pszKey, const std::vector<T*>& vecThings)
{
    const std::vector<CQObject*> vecObjects(vecThings.begin(), vecThings.end());
    SaveObjectVector(kTarget, vecObjects.data(), vecObjects.size(), Id(pszKey));
}

CMissionArea::ICornerSource s_DefaultCorners;
CMissionArea::ICornerSource* s_pCorners = nullptr;
} // namespace

// ------------------------------------------------------------ handle lists

bool CMapIdThing::LoadIdList(CQVarObject& kSource, const char* pszKey)
{
    CQVarObjectPtr spList = kSource.GetChild(Id(pszKey), false);
    // Without the child the handles already held stay as they are; a child that is present
    // replaces them, even when it is empty.
    if (!spList)
        return true;
    m_vecIds.clear();
    CQVarIterator* pChain = nullptr;
    spList->CreateIterator(pChain);
    while (pChain)
    {
        const CQVariant* pValue = pChain->GetConstVarPtr();
        int iHandle = 0;
        // The key of the entry is not looked at: handles line up in iteration order, and entries
        // that are not integers are skipped without failing the load.
        if (pValue && int_::DynamicCast(pValue) && pValue->GetInt(&iHandle))
            m_vecIds.push_back(iHandle);
        CQVarIterator::NextVisible(pChain);
    }
    return true;
}

bool CMapIdThing::SaveIdList(CQVarObject& kTarget, const char* pszKey) const
{
    // The old child goes first, so positions of a longer earlier list cannot survive, and a list
    // that is empty or all zeros leaves no child behind.
    kTarget.RemoveVar(Id(pszKey));
    if (std::none_of(m_vecIds.begin(), m_vecIds.end(), [](int32_t i) { return i != 0; }))
        return true;
    CQVarObjectPtr spList = kTarget.GetChild(Id(pszKey), true);
    if (!spList)
        return false;
    // The index is the key, so zeros leave gaps: {5, 0, 7} is written as 5 under 0 and 7 under 2.
    for (size_t i = 0; i < m_vecIds.size(); i++)
        if (m_vecIds[i] != 0)
            spList->SetInt(CQSID::FromNumber(static_cast<int32_t>(i)), m_vecIds[i]);
    return true;
}

bool CNamedGroup::LoadVars(CQVarObject& kSource)
{
    return CQVarList::LoadVars(kSource) && LoadIdList(kSource, "objects");
}

bool CNamedGroup::SaveVars(CQVarObject& kTarget)
{
    return CQVarList::SaveVars(kTarget) && SaveIdList(kTarget, "objects");
}

bool CBehaviorPath::GetVar(CQSID sidName, CQVariant& out)
{
    if (CQVarList::GetVar(sidName, out))
        return true;
    return GetClass()->GetDefaultVar(sidName, out);
}

bool CBehaviorPath::LoadVars(CQVarObject& kSource)
{
    return CQVarList::LoadVars(kSource) && LoadIdList(kSource, "waypoints");
}

bool CBehaviorPath::SaveVars(CQVarObject& kTarget)
{
    return CQVarList::SaveVars(kTarget) && SaveIdList(kTarget, "waypoints");
}

// ------------------------------------------------------------ mission areas

int32_t ContainmentKey(const CMapObject& kObject)
{
    // An id of 0 means that the world has none for the object. ForgetObject must be given this
    // same key, or the object's cached answers stay in the areas.
    const int32_t iId = IMapWorld::Get().GetObjectId(kObject);
    return iId != 0 ? iId : static_cast<int32_t>(kObject.GetHandle());
}

bool CMissionArea::ICornerSource::GetCorner(int32_t iHandle, TCorner& rkOut)
{
    if (iHandle == 0)
        return false;
    CMapObject* pObject = IMapWorld::Get().FindObjectById(iHandle);
    // Second try for objects without a world id, which are known by their handle in the object
    // table.
    if (!pObject)
        pObject = CMapObject::DynamicCast(FindObjectByID(static_cast<uint32_t>(iHandle)));
    if (!pObject)
        return false;
    const Vec3& kPos = pObject->GetPosition();
    rkOut.x = FloatOfFixp(kPos.x);
    rkOut.y = FloatOfFixp(kPos.y);
    // An object not yet on a map stands on the application's map.
    rkOut.m_pMap = pObject->GetMap();
    if (!rkOut.m_pMap && IMapHost::GetCurrent())
        rkOut.m_pMap = IMapHost::GetCurrent()->GetCurrentMap();
    int iNext = 0;
    // A mission marker holds its next corner as a member; other objects give it through the
    // variable "next". A missing variable becomes 0, which ends the chain.
    if (const CMissionMarker* pMarker = CMissionMarker::DynamicCast(pObject))
        rkOut.m_iNext = pMarker->GetNext();
    else
        rkOut.m_iNext = pObject->GetInt(Id("next"), iNext) ? iNext : 0;
    return true;
}

CMissionArea::ICornerSource& CMissionArea::ICornerSource::Get()
{
    return s_pCorners ? *s_pCorners : s_DefaultCorners;
}

void CMissionArea::ICornerSource::SetCurrent(ICornerSource* pSource)
{
    // Only the pointer is kept, so a source has to be taken off with null or replaced before it is
    // destroyed.
    s_pCorners = pSource;
}

bool CMissionArea::LoadVars(CQVarObject& kSource)
{
    return CQVarList::LoadVars(kSource) && LoadIdList(kSource, "corners");
}

bool CMissionArea::SaveVars(CQVarObject& kTarget)
{
    return CQVarList::SaveVars(kTarget) && SaveIdList(kTarget, "corners");
}

bool CMissionArea::HasBounds() const
{
    return m_afBounds[0] != FLOAT_MAX;
}

void CMissionArea::ComputeBounds()
{
    // Bounds are kept as soon as one corner has been found. While none can be found they stay
    // unset, and the next call tries again.
    if (HasBounds())
        return;
    // Reversed extremes let the first corner set all four values. If no corner is found, minimum
    // stays above maximum and every point fails the bounds tests.
    float afBounds[4] = {FLOAT_MAX, FLOAT_MAX, -FLOAT_MAX, -FLOAT_MAX};
    ICornerSource& kCorners = ICornerSource::Get();
    for (int32_t iHandle : m_vecIds)
    {
        TCorner kCorner;
        if (!kCorners.GetCorner(iHandle, kCorner))
            continue;
        afBounds[0] = std::min(afBounds[0], kCorner.x);
        afBounds[1] = std::min(afBounds[1], kCorner.y);
        afBounds[2] = std::max(afBounds[2], kCorner.x);
        afBounds[3] = std::max(afBounds[3], kCorner.y);
    }
    std::copy(afBounds, afBounds + 4, m_afBounds);
    if (!HasBounds())
        return;
    // Corners (150, 250) and (650, 450) give first column 0, first row 1, end column 3 + 1 = 4 and
    // end row 2 + 1 = 3.
    m_aiCells[0] = FloatToIntTrunc(m_afBounds[0] / CELL);
    m_aiCells[1] = FloatToIntTrunc(m_afBounds[1] / CELL);
    // The truncation saturates; the end past it stays there.
    auto PastEnd = [](float f) {
        // Adding 1 to a saturated INT32_MAX would overflow, so that value is returned unchanged.
        const int i = FloatToIntTrunc(f / CELL);
        return i == INT32_MAX ? i : i + 1;
    };
    m_aiCells[2] = PastEnd(m_afBounds[2]);
    m_aiCells[3] = PastEnd(m_afBounds[3]);
}

namespace
{
// The x where the edge A -> B crosses the line y, when it does (half-open:
// one end strictly below, the other at or above).
bool EdgeCrossing(const CMissionArea::TCorner& kA, const CMissionArea::TCorner& kB, float y, float& rfX)
{
    // The half-open test counts a shared corner once: at y = 200 the edge from y 0 to 200 crosses,
    // the one from 200 to 400 does not. A horizontal edge fails both halves, so the span divided
    // by below is not zero.
    if (!((kA.y < y && y <= kB.y) || (kB.y < y && y <= kA.y)))
        return false;
    // Each step rounded to binary32 by the deterministic float.
    const TFixp xDx = FixpOfFloat(kB.x) - FixpOfFloat(kA.x);
    const TFixp xDy = FixpOfFloat(y) - FixpOfFloat(kA.y);
    // Multiplying before dividing is part of the result, as another order may round differently.
    // From (0, 0) to (400, 200) at y = 50 this gives 400 * 50 / 200 = 100.
    const TFixp xProduct = xDx * xDy;
    const TFixp xSpan = FixpOfFloat(kB.y) - FixpOfFloat(kA.y);
    const TFixp xQuotient = xProduct / xSpan;
    rfX = FloatOfFixp(FixpOfFloat(kA.x) + xQuotient);
    return true;
}

// Each corner with its next corner, for every edge of the chain.
template <class F>
void ForEachEdge(const std::vector<int32_t>& vecIds, F&& fnEdge)
{
    // The list supplies only the start of each edge; the end comes from the corner's own next
    // handle, not from the following list entry. The polygon is therefore closed only if the last
    // corner's next leads back to the first. An edge with either end not found is left out.
    CMissionArea::ICornerSource& kCorners = CMissionArea::ICornerSource::Get();
    for (int32_t iHandle : vecIds)
    {
        CMissionArea::TCorner kA;
        CMissionArea::TCorner kB;
        if (kCorners.GetCorner(iHandle, kA) && kCorners.GetCorner(kA.m_iNext, kB))
            fnEdge(kA, kB);
    }
}
} // namespace

bool CMissionArea::PointInPolygon(float x, float y, bool bBoundsCheck)
{
    if (bBoundsCheck)
    {
        ComputeBounds();
        if (x < m_afBounds[0] || x > m_afBounds[2] || y < m_afBounds[1] || y > m_afBounds[3])
            return false;
    }
    int nCrossings = 0;
    ForEachEdge(m_vecIds, [&](const TCorner& kA, const TCorner& kB) {
        float fX = 0.0f;
        // Only crossings strictly to the right of the point count, as on a ray towards larger x.
        // In a square from 0 to 400, the point (100, 100) has one crossing and is inside; (-100,
        // 100) has two and is outside. A point on the left edge is inside, one on the right edge
        // outside.
        if (EdgeCrossing(kA, kB, y, fX) && x < fX)
            nCrossings++;
    });
    return (nCrossings & 1) != 0;
}

bool CMissionArea::Contains(const CMapObject& kObject)
{
    const Vec3& kPos = kObject.GetPosition();
    const float x = FloatOfFixp(kPos.x);
    const float y = FloatOfFixp(kPos.y);
    const float z = FloatOfFixp(kPos.z);
    ComputeBounds();
    // Written as a negated conjunction so that a NaN coordinate is also outside. Leaving here does
    // not touch the cache: an older entry still holds the right answer for the position stored in
    // it.
    if (!(x >= m_afBounds[0] && x <= m_afBounds[2] && y >= m_afBounds[1] && y <= m_afBounds[3]))
        return false;
    const int32_t iHandle = ContainmentKey(kObject);
    auto it = m_mapContainment.find(iHandle);
    // The new entry starts at an x that no ordinary position has, so the comparison below fails
    // and the polygon is tested the first time.
    if (it == m_mapContainment.end())
        it = m_mapContainment.emplace(iHandle, TContainment{FLOAT_MAX, 0.0f, 0.0f, false}).first;
    TContainment& rkEntry = it->second;
    // Exact comparison, height included: a change of z alone repeats the polygon test, although
    // the result depends only on x and y.
    if (rkEntry.x == x && rkEntry.y == y && rkEntry.z == z)
        return rkEntry.m_bInside;
    rkEntry.x = x;
    rkEntry.y = y;
    rkEntry.z = z;
    // The bounds were checked above, so the polygon test skips them.
    rkEntry.m_bInside = PointInPolygon(x, y, false);
    return rkEntry.m_bInside;
}

void CMissionArea::ForEachCell(TCellFunction pfnFunction, int32_t iArgument)
{
    ComputeBounds();
    if (!pfnFunction || !HasBounds() || m_vecIds.empty())
        return;
    TCorner kFirst;
    // The first listed corner decides the map for the whole walk; if it cannot be found or has no
    // map, no cell is visited.
    if (!ICornerSource::Get().GetCorner(m_vecIds.front(), kFirst) || !kFirst.m_pMap)
        return;
    BaseMap* pMap = kFirst.m_pMap;
    // Cells beyond the grid hold nothing: the walk stays on the vertex
    // rectangle, whatever the corners say.
    const int iColumns = pMap->GetCellsX();
    const int iRows = pMap->GetCellsY();
    const int iRow0 = std::max(m_aiCells[1], 0);
    // The cell range ends one past the last row, hence the - 1. The limit iRows is itself a valid
    // row, because cells run from 0 to H inclusive.
    const int iRow1 = std::min(m_aiCells[3] - 1, iRows);
    std::vector<float> vecCrossings;
    for (int r = iRow0; r <= iRow1; r++)
    {
        const float y = static_cast<float>(r) * CELL;
        vecCrossings.clear();
        ForEachEdge(m_vecIds, [&](const TCorner& kA, const TCorner& kB) {
            float fX = 0.0f;
            if (EdgeCrossing(kA, kB, y, fX))
                vecCrossings.push_back(fX);
        });
        std::sort(vecCrossings.begin(), vecCrossings.end());
        // Sorted crossings alternate between entering and leaving the polygon, so each pair bounds
        // one inside span; a concave area can have several in a row. Writing i + 1 < size keeps an
        // empty list from wrapping and ignores an unpaired last crossing.
        for (size_t i = 0; i + 1 < vecCrossings.size(); i += 2)
        {
            const int iFirst = FloatToIntTrunc(vecCrossings[i] / CELL);
            // Crossings at 250 and 650 give iFirst = 1, k0 = 2 and k1 = 3, the columns at x = 400
            // and 600. A start at or beyond the last column sets k0 above any possible k1, so
            // nothing is visited and 1 is never added to a saturated value.
            const int k0 = iFirst >= iColumns ? iColumns + 1 : std::max(iFirst + 1, 0);
            const int k1 = std::min(FloatToIntTrunc(vecCrossings[i + 1] / CELL), iColumns);
            for (int k = k0; k <= k1; k++)
                pfnFunction(pMap, k, r, iArgument);
        }
    }
}

bool CMissionArea::IsExplorable()
{
    return GetIntDefault(Id("explorable"), 1) != 0;
}

bool CMissionArea::IsAutoReveal()
{
    return GetIntDefault(Id("auto_reveal"), 0) != 0;
}

void ExploreCell(BaseMap* pMap, int iColumn, int iRow, int32_t iSlot)
{
    // The range is checked before the cast to eight bits, where 256 would turn into slot 0.
    if (pMap && iSlot >= 1 && iSlot <= 255)
        pMap->ExploreCell(TGridCell{iColumn, iRow}, static_cast<uint8_t>(iSlot));
}

void MarkCellUnexplorable(BaseMap* pMap, int iColumn, int iRow, int32_t iFlag)
{
    if (pMap)
        pMap->SetCellExplorable(TGridCell{iColumn, iRow}, iFlag != 0);
}

void RevealCell(BaseMap* pMap, int iColumn, int iRow, int32_t iFlag)
{
    if (!pMap)
        return;
    // Reveals are added and removed one at a time, so each non-zero call needs its own later call
    // with 0 to undo it.
    if (iFlag)
        pMap->AddRevealCell(TGridCell{iColumn, iRow});
    else
        pMap->RemoveRevealCell(TGridCell{iColumn, iRow});
}

// ------------------------------------------------------------ the lists

CMapNamedThings::~CMapNamedThings()
{
    Clear();
}

void CMapNamedThings::Clear()
{
    // One raise covers all three lists; ClearConditions raises the generation itself if it
    // destroys anything.
    if (!m_vecAreas.empty() || !m_vecPaths.empty() || !m_vecGroups.empty())
        m_uGeneration++;
    ReleaseAll(m_vecAreas);
    ReleaseAll(m_vecPaths);
    ReleaseAll(m_vecGroups);
    ClearConditions();
    m_vecNamedObjects.clear();
}

void CMapNamedThings::ClearConditions()
{
    for (CCondition* pCondition : m_vecConditions)
        delete pCondition;
    // Has to come before the clear, since it asks whether there were conditions to destroy.
    m_uGeneration += m_vecConditions.empty() ? 0 : 1;
    m_vecConditions.clear();
}

void CMapNamedThings::AddMissionArea(CMissionArea* pArea)
{
    // The area must not be null. Adding one twice lists it twice with two references, and each
    // removal takes back one of them.
    pArea->AddRef();
    m_vecAreas.push_back(pArea);
    m_uGeneration++;
}

void CMapNamedThings::AddBehaviorPath(CBehaviorPath* pPath)
{
    pPath->AddRef();
    m_vecPaths.push_back(pPath);
    m_uGeneration++;
}

void CMapNamedThings::AddNamedGroup(CNamedGroup* pGroup)
{
    pGroup->AddRef();
    m_vecGroups.push_back(pGroup);
    m_uGeneration++;
}

bool CMapNamedThings::RemoveMissionArea(CMissionArea* pArea)
{
    const bool bRemoved = ReleaseOne(m_vecAreas, pArea);
    // A failed removal leaves the generation alone, so nothing is looked up again for no reason.
    m_uGeneration += bRemoved ? 1 : 0;
    return bRemoved;
}

bool CMapNamedThings::RemoveBehaviorPath(CBehaviorPath* pPath)
{
    const bool bRemoved = ReleaseOne(m_vecPaths, pPath);
    m_uGeneration += bRemoved ? 1 : 0;
    return bRemoved;
}

bool CMapNamedThings::RemoveNamedGroup(CNamedGroup* pGroup)
{
    const bool bRemoved = ReleaseOne(m_vecGroups, pGroup);
    m_uGeneration += bRemoved ? 1 : 0;
    return bRemoved;
}

void CMapNamedThings::ForgetObject(int32_t iHandle)
{
    for (CMissionArea* pArea : m_vecAreas)
        if (pArea)
            pArea->ForgetObject(iHandle);
}

void CMapNamedThings::AddCondition(CCondition* pCondition)
{
    if (!pCondition)
        return;
    // Bound by reference to the list slot, so a replacement takes over the position of the old
    // condition, and with it its number in the saved file.
    for (CCondition*& rpListed : m_vecConditions)
        if (rpListed->GetName() == pCondition->GetName())
        {
            delete rpListed;
            rpListed = pCondition;
            m_uGeneration++;
            return;
        }
    // Appending does not raise the generation, as no condition already listed goes away.
    m_vecConditions.push_back(pCondition);
}

void CMapNamedThings::SetObjectName(const std::string& strName, int32_t iId)
{
    for (auto& kEntry : m_vecNamedObjects)
        if (kEntry.first == strName)
        {
            // The name keeps its place in the table; only the id changes.
            kEntry.second = iId;
            return;
        }
    m_vecNamedObjects.emplace_back(strName, iId);
}

void CMapNamedThings::LoadLists(CQVarObject& kSource)
{
    TMapObjectVector<CBehaviorPath> vecPaths;
    ReadBehaviorPathList(kSource, Id("behavior_paths"), vecPaths);
    // Appended without clearing: loading twice lists the things of both loads unless Clear is
    // called between them. The names below are merged by name instead.
    Append(vecPaths, m_vecPaths, m_uGeneration);
    TMapObjectVector<CMissionArea> vecAreas;
    ReadMissionAreaList(kSource, Id("mission_areas"), vecAreas);
    Append(vecAreas, m_vecAreas, m_uGeneration);
    TMapObjectVector<CNamedGroup> vecGroups;
    ReadNamedGroupList(kSource, Id("named_groups"), vecGroups);
    Append(vecGroups, m_vecGroups, m_uGeneration);
    CQVarObjectPtr spNames = kSource.GetChild(Id("named_objects"), false);
    if (!spNames)
        return;
    CQVarIterator* pChain = nullptr;
    spNames->CreateIterator(pChain);
    while (pChain)
    {
        const CQSID sidKey = pChain->GetName();
        const CQVariant* pValue = pChain->GetConstVarPtr();
        // The file holds the table the other way round, with the id as key and the name as value:
        // "gate" with id 12 is stored as "gate" under 12. Entries whose key is not a number are
        // skipped.
        if (sidKey.IsNumeric() && pValue)
        {
            const CQString strName = pValue->GetString();
            // A std::string must not be built from a null pointer, so missing text becomes an
            // empty name.
            SetObjectName(strName.GetText() ? strName.GetText() : "", sidKey.GetNumber());
        }
        CQVarIterator::NextVisible(pChain);
    }
}

void CMapNamedThings::SaveLists(CQVarObject& kTarget) const
{
    WriteThings(kTarget, "behavior_paths", m_vecPaths);
    WriteThings(kTarget, "mission_areas", m_vecAreas);
    WriteThings(kTarget, "named_groups", m_vecGroups);
    if (m_vecNamedObjects.empty())
        return;
    CQVarObjectPtr spNames = kTarget.GetChild(Id("named_objects"), true);
    if (!spNames)
        return;
    for (const auto& kEntry : m_vecNamedObjects)
        spNames->SetVar(CQSID::FromNumber(kEntry.second), str(CQString(kEntry.first.c_str())));
}

bool CMapNamedThings::LoadConditions(CQVarObject& kSource)
{
    CQVarObjectPtr spList = kSource.GetChild(Id("conditions"), false);
    if (!spList)
        return true;
    // Turns false at the first entry that cannot be made, read in full or given a kind, but the
    // loop goes on and loads the rest.
    bool bAll = true;
    CQVarIterator* pChain = nullptr;
    spList->CreateIterator(pChain);
    while (pChain)
    {
        CQVarObjectPtr spEntry = spList->GetChild(pChain->GetName(), false);
        CCondition* pCondition = spEntry ? CCondition::DynamicCast(CreateObjectByName("condition")) : nullptr;
        if (pCondition)
        {
            const bool bRead = pCondition->Load(*spEntry);
            // The kind decides, not the result of Load: a condition read only in part is kept if
            // it has a kind, though the answer is then false.
            if (pCondition->GetKind().IsNull())
            {
                delete pCondition;
                bAll = false;
            }
            else
            {
                bAll = bAll && bRead;
                // Ownership passes to the list here. A later entry with the name of an earlier one
                // destroys and replaces it.
                AddCondition(pCondition);
            }
        }
        else
            bAll = false;
        CQVarIterator::NextVisible(pChain);
    }
    return bAll;
}

bool CMapNamedThings::SaveConditions(CQVarObject& kTarget) const
{
    if (m_vecConditions.empty())
        return true;
    CQVarObjectPtr spList = kTarget.GetChild(Id("conditions"), true);
    if (!spList)
        return false;
    bool bAll = true;
    for (size_t i = 0; i < m_vecConditions.size(); i++)
    {
        CQVarObjectPtr spEntry = spList->GetChild(CQSID::FromNumber(static_cast<int32_t>(i + 1)), true);
        // bAll stands last so that one failure does not short-circuit the saving of the conditions
        // after it.
        bAll = spEntry && m_vecConditions[i]->Save(*spEntry) && bAll;
    }
    return bAll;
}

bool ThingNameEquals(CQVarObject& kThing, const char* pszName)
{
    CQString strName;
    // A thing without a name matches nothing, not even an empty text. Past this point null text on
    // either side counts as empty, so a null pszName matches a name that exists but is empty.
    if (!kThing.GetStr(strName, CQSID("name", true)))
        return false;
    const char* pszOwn = strName.GetText();
    return std::strcmp(pszOwn ? pszOwn : "", pszName ? pszName : "") == 0;
}

QCLASS_REGISTER(CNamedGroup, CQVarList)
QCLASS_REGISTER(CBehaviorPath, CQVarList)
QCLASS_REGISTER(CMissionArea, CQVarList)
