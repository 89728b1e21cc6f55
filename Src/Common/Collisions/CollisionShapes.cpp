/*
 * Places a model's bound volume in the world and answers ray and overlap questions about it.
 * ShapeVolumeTransform combines the object's transform with the bounds, converting the model's
 * floats to TFixp, and MakeCollisionShape turns the result into a sphere, capsule or box.
 * ObjectRayHit and the overlap tests build such a shape, query it and delete it again, while
 * ObjectRayDistance reads the shape the map object already keeps. CountObjectsAlongRay rejects
 * whole patches by their bounding spheres before it asks about single objects.
 */
#include "Src/Common/Collisions/CollisionShapes.h"

#include "Src/Common/Data/TModelData.h"
#include "Src/Common/Map/BaseMap.h"
#include "Src/Common/Terrain/CTerrainPatch.h"
#include "Src/Common/World/MapObject.h"
#include "Src/Common/World/MapObjectServices.h"
#include "engine/scene/collision/CQBroadphaseShape.h"

namespace
{
// A column of the rotation is the world direction of one local axis, which MakeCollisionShape
// scales into capsule offsets and box edges.
Vec3 ShapeColumn(const Mat3& m, int c)
{
    return Vec3{m.m[0][c], m.m[1][c], m.m[2][c]};
}

// Deletes what the holder holds unless it is of class T, then makes one there.
template <class T>
T* ShapeHeldOrNew(CQShape** ppHolder)
{
    if (!ppHolder)
        return new T;
    // Reuse keeps the shape's address, so the caller must overwrite every field; the old values
    // are still in it.
    if (T* pHeld = T::DynamicCast(*ppHolder))
        return pHeld;
    // The holder is empty or holds another class here. It gets the new pointer right after, so the
    // deleted one does not stay in it.
    delete *ppHolder;
    T* pNew = new T;
    *ppHolder = pNew;
    return pNew;
}

FixpTransform ShapeObjectTransform(CWorldObject& kObject)
{
    FixpTransform kTransform;
    kTransform.m_Rotate = kObject.GetRotation();
    kObject.GetPos(kTransform.m_Translate);
    kObject.GetScale(kTransform.m_fScale);
    return kTransform;
}

// The transform of the object's collision volume: its place moved by
// s R (bound centre); false without a model.
bool ShapeVolumeTransform(CWorldObject& kObject, FixpTransform& kOut, Vec3& kHalfExtents, int& iKind)
{
    const TModelData* pModel = kObject.GetModel();
    if (!pModel)
        return false;
    kOut = ShapeObjectTransform(kObject);
    const Vec3 kCentre{FixpDetail::FromFloat(pModel->m_kBoundCenter.x), FixpDetail::FromFloat(pModel->m_kBoundCenter.y),
                       FixpDetail::FromFloat(pModel->m_kBoundCenter.z)};
    // The centre is in model space, so it is rotated and scaled before it is added. With no
    // rotation, scale 2, centre (10, 0, 0) and the object at (100, 50, 0), the volume sits at
    // (120, 50, 0).
    kOut.m_Translate = Vec3Add(kOut.m_Translate, Vec3Mul(Mat3MulVec(kOut.m_Rotate, kCentre), kOut.m_fScale));
    // The extents stay unscaled: MakeCollisionShape multiplies them by m_fScale, and scaling them
    // here too would apply it twice.
    kHalfExtents = Vec3{FixpDetail::FromFloat(pModel->m_afExtents[0]), FixpDetail::FromFloat(pModel->m_afExtents[1]),
                        FixpDetail::FromFloat(pModel->m_afExtents[2])};
    iKind = pModel->m_iBoundKind;
    return true;
}
}  // namespace

CQShape* MakeCollisionShape(const Vec3& kHalfExtents, const FixpTransform& kTransform, int iKind,
                            CQShape** ppHolder)
{
    const TFixp s = kTransform.m_fScale;
    const TFixp sx = s * kHalfExtents.x;
    const TFixp sy = s * kHalfExtents.y;
    const TFixp sz = s * kHalfExtents.z;
    const Vec3& t = kTransform.m_Translate;
    const Vec3 c0 = ShapeColumn(kTransform.m_Rotate, 0);
    const Vec3 c1 = ShapeColumn(kTransform.m_Rotate, 1);
    const Vec3 c2 = ShapeColumn(kTransform.m_Rotate, 2);
    switch (iKind)
    {
    case COLLISION_SPHERE:
    {
        CQSSphere* p = ShapeHeldOrNew<CQSSphere>(ppHolder);
        p->m_vCentre = t;
        // A sphere takes its radius from the x extent alone.
        p->m_fRadius = sx;
        return p;
    }
    case COLLISION_CAPSULE:
    {
        CQSCapsule* p = ShapeHeldOrNew<CQSCapsule>(ppHolder);
        // Along the longer of the first and third axes, the shorter half
        // extent as the radius.
        const bool bAlongZ = sx <= sz;
        const Vec3 kAxis = bAlongZ ? c2 : c0;
        // The end points are pulled in by the radius so that the round caps end at the longer
        // extent. With sx = 2 and sz = 5 the axis is c2, the half length 3 and the radius 2,
        // reaching 5 each way. Equal extents give a half length of zero; sy plays no part.
        const TFixp xHalfLength = bAlongZ ? sz - sx : sx - sz;
        const Vec3 kOffset = Vec3Mul(kAxis, xHalfLength);
        p->m_vP0 = Vec3Sub(t, kOffset);
        p->m_vP1 = Vec3Add(t, kOffset);
        p->m_fRadius = bAlongZ ? sx : sz;
        return p;
    }
    case COLLISION_BOX:
    {
        CQSBox* p = ShapeHeldOrNew<CQSBox>(ppHolder);
        const Vec3 kHalf = Vec3Add(Vec3Add(Vec3Mul(c0, sx), Vec3Mul(c1, sy)), Vec3Mul(c2, sz));
        // The box is stored as a corner and three full edges. Unrotated half extents of 1, 2 and 3
        // put the corner at t - (1, 2, 3) and make the edges 2, 4 and 6 long.
        p->m_vOrigin = Vec3Sub(t, kHalf);
        p->m_vEdge1 = Vec3Mul(c0, g_fixpTwo * sx);
        p->m_vEdge2 = Vec3Mul(c1, g_fixpTwo * sy);
        p->m_vEdge3 = Vec3Mul(c2, g_fixpTwo * sz);
        return p;
    }
    default:
        if (ppHolder)
        {
            delete *ppHolder;
            *ppHolder = nullptr;
        }
        return nullptr;
    }
}

CQShape* GetObjectShape(CWorldObject& kObject)
{
    return GetObjectShapeCopy(kObject, nullptr);
}

CQShape* GetObjectShapeCopy(CWorldObject& kObject, CQShape** ppHolder)
{
    FixpTransform kTransform;
    Vec3 kHalfExtents;
    int iKind = 0;
    if (!ShapeVolumeTransform(kObject, kTransform, kHalfExtents, iKind))
    {
        // An object that has lost its model must not leave its former shape in the holder.
        if (ppHolder)
        {
            delete *ppHolder;
            *ppHolder = nullptr;
        }
        return nullptr;
    }
    return MakeCollisionShape(kHalfExtents, kTransform, iKind, ppHolder);
}

// The map object's own shape, kept in its holder.
CQObject* IMapObjectServices::GetObjectShapeCopy(CMapObject& kObject, CQObject* pShape)
{
    // The holder passed on is a local variable, so the old pShape may be deleted by the time this
    // returns. The caller has to keep the returned pointer in its place.
    CQShape* pHeld = CQShape::DynamicCast(pShape);
    if (!pHeld)
        delete pShape;
    return ::GetObjectShapeCopy(kObject, &pHeld);
}

bool RaySphereHit(const Vec3& kCentre, const Vec3& kDirection, const Vec3& kOrigin, TFixp xRadius)
{
    const Vec3 m = Vec3Sub(kOrigin, kCentre);
    // k is the squared distance to the centre less the squared radius, so zero or less means the
    // origin is inside or on the sphere.
    const TFixp k = Vec3Dot(m, m) - xRadius * xRadius;
    if (k <= g_fixpZero)
        return true;
    // From outside, a direction that does not lead towards the centre cannot meet the sphere; a
    // zero direction ends here too.
    const TFixp b = Vec3Dot(m, kDirection);
    if (b >= g_fixpZero)
        return false;
    // This is the discriminant test without a root or division, and the direction need not be of
    // unit length. From the origin along (2, 0, 0) with radius 3, a centre at (10, 0, 0) gives 91
    // * 4 = 364 <= 400, a hit; a centre at (10, 4, 0) gives 107 * 4 = 428, a miss.
    return k * Vec3Dot(kDirection, kDirection) <= b * b;
}

Vec3 RayClosestToObject(const Vec3& kOrigin, CWorldObject& kObject, const Vec3& kDirection)
{
    Vec3 c;
    kObject.GetCenter(c);
    // The direction must not be zero, as its squared length is the divisor. For an origin at zero,
    // direction (2, 0, 0) and centre (10, 4, 0) this is 2 * 20 / 4 = 10, and the result (20, 0, 0)
    // reaches twice as far as the foot at x = 10.
    const TFixp xAlong = g_fixpTwo * Vec3Dot(kDirection, Vec3Sub(c, kOrigin)) / Vec3Dot(kDirection, kDirection);
    // Clearing the top bit drops the sign, so the segment runs forward even when the centre lies
    // behind the origin.
    const TFixp xScale = FixpFromBits(xAlong.m_uBits & 0x7FFFFFFFu);
    return Vec3Mul(kDirection, xScale);
}

bool ObjectRayHit(CWorldObject& kObject, const Vec3& kOrigin, const Vec3& kDirection)
{
    const TModelData* pModel = kObject.GetModel();
    if (!pModel)
        return false;
    // Spheres are tested against the whole ray and need no allocated shape.
    if (pModel->m_iBoundKind == COLLISION_SPHERE)
    {
        Vec3 c;
        TFixp r;
        kObject.GetCenter(c);
        kObject.GetRadius(r);
        return RaySphereHit(c, kDirection, kOrigin, r);
    }
    CQShape* pShape = GetObjectShape(kObject);
    if (!pShape)
        return false;
    const Vec3 kEnd = Vec3Add(kOrigin, RayClosestToObject(kOrigin, kObject, kDirection));
    TFixp xEntry, xExit;
    const bool bHit = pShape->IntersectsSegment(kOrigin, kEnd, xEntry, xExit, nullptr, nullptr);
    delete pShape;
    return bHit;
}

TFixp ObjectRayDistance(CMapObject& kObject, const Vec3& kOrigin, const Vec3& kDirection)
{
    const Vec3 kSegment = RayClosestToObject(kOrigin, kObject, kDirection);
    const CQShape* pShape = CQShape::DynamicCast(kObject.GetShape());
    TFixp xEntry, xExit;
    if (!pShape || !pShape->IntersectsSegment(kOrigin, Vec3Add(kOrigin, kSegment), xEntry, xExit, nullptr, nullptr))
        return -FixpNoHit();
    // xEntry is a fraction of the segment and is negative when the segment starts inside the
    // shape. An entry of 0.25 on a segment 20 long gives a distance of 5.
    if (FixpLess(xEntry, g_fixpZero))
        xEntry = g_fixpZero;
    return xEntry * Vec3Length(kSegment);
}

int CountObjectsAlongRay(BaseMap& kMap, const Vec3& kOrigin, const Vec3& kDirection, TRayObjectFilter pfnFilter,
                         void* pUserData)
{
    int iCount = 0;
    for (int i = 0; i < kMap.GetPatchCount(); ++i)
    {
        CTerrainPatch* pPatch = kMap.GetPatch(i);
        if (!pPatch)
            continue;
        const SphereBound& kBound = pPatch->GetBound();
        const Vec3 kCentre{FixpDetail::FromFloat(kBound.m_kCenter.x), FixpDetail::FromFloat(kBound.m_kCenter.y),
                           FixpDetail::FromFloat(kBound.m_kCenter.z)};
        if (!RaySphereHit(kCentre, kDirection, kOrigin, FixpDetail::FromFloat(kBound.m_fRadius)))
            continue;
        for (CMapObject* pObject : pPatch->GetObjects())
        {
            if (!pObject)
                continue;
            // The filter is asked before the ray test, so an answer other than 0 or 1 also saves
            // building a shape.
            const int iAnswer = pfnFilter ? pfnFilter(*pObject, pUserData) : 1;
            if (iAnswer == 0)
                continue;
            if (iAnswer != 1 || ObjectRayHit(*pObject, kOrigin, kDirection))
                ++iCount;
        }
    }
    return iCount;
}

bool ObjectShapeHit(const CQShape& kQuery, CWorldObject& kObject)
{
    CQShape* pShape = GetObjectShape(kObject);
    if (!pShape)
        return false;
    const Vec3 kStill{};
    // A negative sweep result means no contact; with both motions zero only shapes that already
    // meet give zero or more.
    const bool bHit = kQuery.Sweep(pShape, kStill, kStill) >= g_fixpZero;
    delete pShape;
    return bHit;
}

// An object without a shape overlaps nothing, whichever of the two it is.
bool ObjectsOverlap(CWorldObject& kFirst, CWorldObject& kSecond)
{
    CQShape* pFirst = GetObjectShape(kFirst);
    if (!pFirst)
        return false;
    const bool bHit = ObjectShapeHit(*pFirst, kSecond);
    delete pFirst;
    return bHit;
}
