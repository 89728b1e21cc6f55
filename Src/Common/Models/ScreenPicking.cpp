/*
 * Decides whether a pick ray hits an object and records the hit in the query. TestObjectPick runs
 * the cheap tests first: visibility, the bounding sphere, then the installed filter. What is left
 * is settled by the object's "abv_pick" variable, or by its size and class, which choose between
 * accepting the sphere and testing triangles. The query carries the best hit from one call to the
 * next, so one query object must serve the whole search. The filter is shared by all queries.
 */
#include "Src/Common/Models/ScreenPicking.h"

#include <cmath>

#include "Src/Common/Models/IMapPickGrid.h"
#include "engine/scene/NiAVObject.h"
#include "engine/scene/NiIntegerExtraData.h"
#include "engine/scene/collision/NiPickRecord.h"
#include "engine/scene/collision/NiPicker.h"
#include "library/foundation/CQObject.h"
#include "library/foundation/CQSID.h"
#include "library/scenegraph/SceneExtraData.h"

namespace
{
TPickFilter s_pfnPickFilter = nullptr;

// An unregistered class name gives false.
bool IsOfClass(IPickObject* pObject, const char* pszClass)
{
    const TClassRecord* pRecord = FindClassByName(pszClass);
    return pRecord && IsClassDerivedFrom(pObject->GetClassRecord(), pRecord);
}

int AcceptBySphere(IPickObject* pObject, TPickQuery& kQuery, float fDistance)
{
    kQuery.pBest = pObject;
    kQuery.fBestDistance = fDistance * fDistance;
    kQuery.bPrecise = true;
    return PICK_HIT;
}

// Walks the triangle hits from nearest to farthest and takes the first one that counts. The hits
// must be sorted, because the loop stops at the first usable record.
int PickPrecisely(IPickObject* pObject, TPickQuery& kQuery)
{
    static const CQSID s_kNoTarget("no_mouse_targetable");
    NiPicker kPicker;
    kPicker.m_ePickType = NiPicker::FIND_ALL;
    kPicker.m_eSortType = NiPicker::SORT;
    kPicker.m_eIntersectType = NiPicker::TRIANGLE_INTERSECT;
    kPicker.m_eCoordinateType = NiPicker::WORLD_COORDINATES;
    kPicker.SetRoot(pObject->GetModelRoot());
    const bool bPicked = kPicker.PickObjects(kQuery.kOrigin, kQuery.kDirection);
    const auto& kResults = kPicker.GetResults();
    for (uint32_t i = 0; i < kResults.GetSize(); ++i) {
        NiPickRecord* pkRecord = kResults.GetAt(i);
        if (!pkRecord)
            continue;
        const NiIntegerExtraData* pkNoTarget = GetIntegerExtraData(pkRecord->GetAVObject(), s_kNoTarget);
        // A part flagged this way is transparent to the mouse: the walk goes on to the next hit
        // behind it.
        if (pkNoTarget && pkNoTarget->GetValue() != 0)
            continue;
        const float fDistance = (pkRecord->m_kIntersect - kQuery.kOrigin).Length();
        if (kQuery.pBest && kQuery.bPrecise && kQuery.fBestDistance <= fDistance)
            break;
        // The callback judges the object and not the triangle, so further records of the same
        // object need not be asked about.
        if (kQuery.pfnAccept && !kQuery.pfnAccept(pObject))
            break;
        kQuery.pBest = pObject;
        kQuery.fBestDistance = fDistance;
        kQuery.bPrecise = bPicked;
        return PICK_HIT;
    }
    return PICK_MISS;
}
}

void SetPickFilter(TPickFilter pfnFilter)
{
    s_pfnPickFilter = pfnFilter;
}

TPickFilter GetPickFilter()
{
    return s_pfnPickFilter;
}

bool RayToSphereDistance(const Point3& kOrigin, const Point3& kDirection, const Point3& kCentre, float fRadius,
                         float& rfDistance)
{
    const float fLength2 = kDirection.SqrLength();
    // A direction of zero length, or one that is not a number, is refused before the division
    // below.
    if (!(fLength2 > 0.0f))
        return false;
    const Point3 kToCentre = kCentre - kOrigin;
    // The direction need not have unit length. With origin 0, direction (2, 0, 0) and centre (10,
    // 3, 0), t is 20 / 4 = 5, the nearest point is (10, 0, 0), and the distance returned is 5 * 2
    // = 10.
    const float t = kToCentre.Dot(kDirection) / fLength2;
    if (t < 0.0f)
        return false;
    const Point3 kNearest = kOrigin + kDirection * t;
    if ((kCentre - kNearest).SqrLength() > fRadius * fRadius)
        return false;
    rfDistance = t * std::sqrt(fLength2);
    return true;
}

int TestObjectPick(IPickObject* pObject, TPickQuery& kQuery)
{
    if (!pObject)
        return PICK_MISS;
    NiAVObject* pkRoot = pObject->GetModelRoot();
    const float fRadius = pObject->GetBoundingRadius();
    if (!pkRoot || pkRoot->GetAppCulled() || pObject->IsOutOfPlay() != 0 || !(fRadius > 0.0f))
        return PICK_MISS;
    float fDistance = 0.0f;
    if (!RayToSphereDistance(kQuery.kOrigin, kQuery.kDirection, pObject->GetPosition(), fRadius, fDistance))
        return PICK_MISS;
    if (kQuery.pBest && kQuery.fBestDistance <= fDistance * fDistance)
        return PICK_MISS;

    if (s_pfnPickFilter) {
        const int iFilter = s_pfnPickFilter(pObject, kQuery);
        if (iFilter == 0)
            return PICK_MISS;
        if (iFilter == 2)
            return AcceptBySphere(pObject, kQuery, fDistance);
    }
    // A positive "abv_pick" accepts the sphere and 0 demands triangles. If it is absent or
    // negative, size decides: below 100 the sphere is enough, from 100 to below 200 it is enough
    // for a "Unit" or "Switch", and anything larger goes to the triangles. A radius of 150 thus
    // means the sphere for a unit and triangles for a plain object.
    int iAbvPick = -1;
    if (pObject->GetIntVar("abv_pick", iAbvPick) && iAbvPick >= 0) {
        if (iAbvPick != 0)
            return AcceptBySphere(pObject, kQuery, fDistance);
    } else if (fRadius < 100.0f) {
        return AcceptBySphere(pObject, kQuery, fDistance);
    } else if (fRadius < 200.0f && (IsOfClass(pObject, "Unit") || IsOfClass(pObject, "Switch"))) {
        return AcceptBySphere(pObject, kQuery, fDistance);
    }
    return PickPrecisely(pObject, kQuery);
}

IPickObject* FindNearestObject(IMapPickGrid& kGrid, const Point3& kPoint)
{
    float fBest = 1000000.0f;
    IPickObject* pBest = nullptr;
    const uint32_t uCount = kGrid.GetObjectCount();
    for (uint32_t i = 0; i < uCount; ++i) {
        IPickObject* pObject = kGrid.GetObjectAt(i);
        if (!pObject)
            continue;
        const float fDistance = (pObject->GetPosition() - kPoint).Length();
        if (fDistance <= fBest) {
            fBest = fDistance;
            pBest = pObject;
        }
    }
    return pBest;
}
