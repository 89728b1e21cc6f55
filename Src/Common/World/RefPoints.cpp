/*
 * Hands out numbered spots around a game object and marks them as taken. The three named
 * acquisitions all go through Acquire, which reads the set's size from the definition, makes
 * missing points, returns one the requester already holds, and otherwise picks among the unlocked
 * ones. Locks live as extra data on the scene nodes themselves, so there is no separate table to
 * keep in step. The index an acquisition returns is the one Release expects.
 */
#include "Src/Common/World/RefPoints.h"

#include <bit>

#include "Src/Common/Data/TModelData.h"
#include "Src/Common/Map/BaseMap.h"
#include "Src/Common/World/GLNode.h"
#include "Src/Common/World/GameObject.h"
#include "engine/scene/NiIntegerExtraData.h"
#include "engine/scene/NiNode.h"

namespace
{
RefPoints* s_pRefPoints = nullptr;

const CQSID& LockHandleId()
{
    static const CQSID s_sid("lock_handle", true);
    return s_sid;
}

// Extra data under this name but of another type counts as no lock.
NiIntegerExtraData* LockOf(NiAVObject* pNode)
{
    return ::DynamicCast<NiIntegerExtraData>(pNode->GetExtraData(LockHandleId()));
}

float PointFloat(TFixp x)
{
    return std::bit_cast<float>(x.m_uBits);
}

// The missing points of a set of n, on a circle of 1.3 x the object's size
// around its model root, the angle starting at 0 for the first one made.
void CreatePoints(CGameObject& kObject, TNodeVector& points, int n, const CQSID& sidSet)
{
    NiNode* pRoot = kObject.GetModel() ? kObject.GetModel()->GetRoot() : nullptr;
    if (!pRoot || static_cast<int>(points.size()) >= n)
        return;
    TFixp xSize{};
    kObject.GetSize(xSize);
    const TFixp xRadius = FixpFromBits(0x3FA66666u) * xSize;   // 1.3
    // n is at least 1 here, because the check above returns when no point is missing. The step
    // divides by the full set, not by the missing count: with n = 4 and one point present, the
    // three new ones stand at 0, 90 and 180 degrees.
    const TFixp xStep = FixpFromInt(360) / FixpFromInt(n);
    const TFixp xToRadians = g_fixpPi / FixpFromInt(180);
    TFixp xDegrees = g_fixpZero;
    while (static_cast<int>(points.size()) < n) {
        const TFixp xAngle = xDegrees * xToRadians;
        const Vec3 kAt{xRadius * FixpCos(xAngle), xRadius * FixpSin(xAngle), g_fixpZero};
        NiNode* pPoint = new NiNode;
        pPoint->SetName(sidSet.GetTextPointer());
        pPoint->SetTranslate(Point3(PointFloat(kAt.x), PointFloat(kAt.y), PointFloat(kAt.z)));
        pRoot->AttachChild(pPoint);
        points.push_back(pPoint);
        // The logic node gets the same offset in fixed form, since the nearest search measures
        // from it and not from the scene node's floats.
        if (CGLNode* pLogic = kObject.GetGLNode(pPoint)) {
            FixpTransform kLocal = IdentityFixpTransform();
            kLocal.m_Translate = kAt;
            pLogic->ForceTransform(kLocal);
        }
        xDegrees = xDegrees + xStep;
    }
}
}  // namespace

int RefPoints::Acquire(CWorldObject* pObject, const Vec3& kPoint, CWorldObject* pRequester, NiAVObject*& rpNode,
                       bool bLock, int iMode, const CQSID& sidSet)
{
    static const CQSID s_sidRefPoints("refpoints", true);
    CGameObject* pGame = CGameObject::DynamicCast(pObject);
    CQVarObject* pDefVars = pGame ? pGame->GetDefinitionVars() : nullptr;
    const CQVarObjectPtr spSets = pDefVars ? pDefVars->GetChild(s_sidRefPoints, false) : CQVarObjectPtr();
    TModelData* pModel = pGame ? pGame->GetModel() : nullptr;
    if (!spSets || !pModel)
        return 0;
    // An undeclared set has size 0, so no points are made and the locked-count check below refuses
    // a new acquisition.
    const int n = spSets->GetIntDefault(sidSet, 0);
    TNodeVector* pPoints = pModel->FindNodeGroup(sidSet, true);
    if (!pPoints)
        return 0;
    CreatePoints(*pGame, *pPoints, n, sidSet);
    const int32_t iHandle = pRequester ? static_cast<int32_t>(pRequester->GetObjectHandle()) : 0;
    // A point already held is returned whatever the mode, without a random draw, so asking twice
    // does not take two points.
    if (pRequester) {
        for (size_t i = 0; i < pPoints->size(); ++i) {
            NiIntegerExtraData* pLock = LockOf((*pPoints)[i]);
            if (pLock && pLock->GetValue() == iHandle) {
                rpNode = (*pPoints)[i];
                return static_cast<int>(i) + 1;
            }
        }
    }
    TNodeVector free;
    int iLocked = 0;
    for (NiAVObject* pPoint : *pPoints) {
        if (LockOf(pPoint))
            ++iLocked;
        else
            free.push_back(pPoint);
    }
    // The model may hold more points than the declared size; still, no more than n can be locked.
    // With 6 points, n = 4 and 4 locked, the answer is 0.
    if (free.empty() || iLocked >= n)
        return 0;
    NiAVObject* pChosen = nullptr;
    if (iMode == MODE_RANDOM) {
        pChosen = free[0];
        // The map's generator advances only when there is a real choice; a single free point uses
        // no draw.
        if (free.size() > 1) {
            BaseMap* pMap = pGame->GetMap();
            if (!pMap)
                return 0;
            pChosen = free[pMap->GetRandom("Src/Common/RefPoints.cpp", __LINE__) % free.size()];
        }
    } else if (iMode == MODE_NEAREST) {
        TFixp xBest{};
        for (NiAVObject* pPoint : free) {
            CGLNode* pLogic = pGame->GetGLNode(pPoint);
            if (!pLogic)
                continue;
            const TFixp xDistance = Vec3Length(Vec3Sub(pLogic->GetWorld().m_Translate, kPoint));
            // The strict comparison keeps the earlier point on a tie: distances 3, 2, 2 choose the
            // second.
            if (!pChosen || xDistance < xBest) {
                pChosen = pPoint;
                xBest = xDistance;
            }
        }
        if (!pChosen)
            return 0;
    } else {
        return 0;
    }
    rpNode = pChosen;
    if (bLock) {
        // Clears whatever else is stored under the lock name first, so that LockOf finds the new
        // integer.
        pChosen->RemoveExtraData(LockHandleId());
        pChosen->AddExtraData(new NiIntegerExtraData(LockHandleId(), iHandle));
    }
    int iIndex = 0;
    // Ends without a bounds check because the chosen node was taken from this same list.
    while ((*pPoints)[iIndex] != pChosen)
        ++iIndex;
    return iIndex + 1;
}

int RefPoints::AcquireAny(NiAVObject*& rpNode, CGameObject& kObject, CWorldObject*, CController*,
                          const CQSID& sidSet)
{
    // Without a requester no held point is looked for, so repeated calls may give different
    // points.
    return Acquire(&kObject, Vec3{}, nullptr, rpNode, false, MODE_RANDOM, sidSet);
}

int RefPoints::AcquireFor(NiAVObject*& rpNode, CGameObject& kObject, CWorldObject& kRequester, CController*,
                          const CQSID& sidSet)
{
    return Acquire(&kObject, Vec3{}, &kRequester, rpNode, true, MODE_RANDOM, sidSet);
}

int RefPoints::AcquireNearest(NiAVObject*& rpNode, CGameObject& kObject, const Vec3& kPoint,
                              CWorldObject& kRequester, CController*, const CQSID& sidSet)
{
    return Acquire(&kObject, kPoint, &kRequester, rpNode, true, MODE_NEAREST, sidSet);
}

// Goes by index alone and does not compare handles, so a caller must pass the index it was given
// for this same set.
void RefPoints::Release(int iIndex, CGameObject& kObject, CController*, const CQSID& sidSet)
{
    TModelData* pModel = kObject.GetModel();
    TNodeVector* pPoints = pModel && iIndex > 0 ? pModel->FindNodeGroup(sidSet, false) : nullptr;
    if (!pPoints || static_cast<size_t>(iIndex) > pPoints->size())
        return;
    (*pPoints)[iIndex - 1]->RemoveExtraData(LockHandleId());
}

RefPoints& RefPoints::Get()
{
    static RefPoints s_Points;
    return s_pRefPoints ? *s_pRefPoints : s_Points;
}

// The pointer is stored without taking ownership, so the object must outlive its use here; null
// brings back the built-in instance.
void RefPoints::SetCurrent(RefPoints* pPoints)
{
    s_pRefPoints = pPoints;
}
