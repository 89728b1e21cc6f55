// Collision shapes from model bounds and the ray tests on them, against
// hand-worked values.
#include "Src/Common/Collisions/CollisionShapes.h"

#include <limits>

#include "Src/Common/Terrain/CTerrainPatch.h"

#include "tests/Common/World/PlacementFixture.h"

namespace
{
void ExpectShapeNear(const Vec3& v, double x, double y, double z, const char* pszWhat)
{
    EXPECT_NEAR(MoveD(v.x), x, 1e-4) << pszWhat;
    EXPECT_NEAR(MoveD(v.y), y, 1e-4) << pszWhat;
    EXPECT_NEAR(MoveD(v.z), z, 1e-4) << pszWhat;
}

FixpTransform ShapeTransform(const Mat3& m, const Vec3& t, double s)
{
    return FixpTransform{m, t, MoveX(s)};
}

class CollisionShapesTest : public PlacementFixture
{
};
}  // namespace

TEST(MakeCollisionShape, KindsAxesAndTheHolder)
{
    const Vec3 t = MoveV(1000, 1000, 0);
    // Capsule: x 10, z 50 lies along the third column, 40 either side.
    CQShape* pShape = MakeCollisionShape(MoveV(10, 30, 50), ShapeTransform(MoveIdentity(), t, 1), 1, nullptr);
    const CQSCapsule* pCapsule = CQSCapsule::DynamicCast(pShape);
    ASSERT_NE(pCapsule, nullptr);
    ExpectShapeNear(pCapsule->m_vP0, 1000, 1000, -40, "capsule first end");
    ExpectShapeNear(pCapsule->m_vP1, 1000, 1000, 40, "capsule second end");
    EXPECT_EQ(MoveD(pCapsule->m_fRadius), 10.0);

    // The holder keeps its capsule: x 50, z 10 at scale 2 lies along the
    // first column (rotated 90 degrees about z: (0, 1, 0)), half length 80.
    CQShape* pHolder = pShape;
    CQShape* pSame = MakeCollisionShape(MoveV(50, 0, 10), ShapeTransform(MoveRotation(0, 0, 1, 90), t, 2), 1, &pHolder);
    EXPECT_EQ(pSame, pShape);
    EXPECT_EQ(pHolder, pShape);
    ExpectShapeNear(pCapsule->m_vP0, 1000, 920, 0, "turned capsule first end");
    ExpectShapeNear(pCapsule->m_vP1, 1000, 1080, 0, "turned capsule second end");
    EXPECT_EQ(MoveD(pCapsule->m_fRadius), 20.0);

    // A box replaces it: corner t - (sx c0 + sy c1 + sz c2), edges 2 s e c.
    CQShape* pBoxShape = MakeCollisionShape(MoveV(10, 20, 30), ShapeTransform(MoveRotation(0, 0, 1, 90), t, 2), 2,
                                            &pHolder);
    const CQSBox* pBox = CQSBox::DynamicCast(pBoxShape);
    ASSERT_NE(pBox, nullptr);
    EXPECT_EQ(pHolder, pBoxShape);
    // c0 = (0, 1, 0), c1 = (-1, 0, 0), c2 = (0, 0, 1).
    ExpectShapeNear(pBox->m_vOrigin, 1040, 980, -60, "box corner");
    ExpectShapeNear(pBox->m_vEdge1, 0, 40, 0, "box edge 1");
    ExpectShapeNear(pBox->m_vEdge2, -80, 0, 0, "box edge 2");
    ExpectShapeNear(pBox->m_vEdge3, 0, 0, 120, "box edge 3");

    // A sphere of radius s ex; an unknown kind empties the holder.
    CQShape* pSphereShape = MakeCollisionShape(MoveV(7, 0, 0), ShapeTransform(MoveIdentity(), t, 3), 0, &pHolder);
    const CQSSphere* pSphere = CQSSphere::DynamicCast(pSphereShape);
    ASSERT_NE(pSphere, nullptr);
    EXPECT_EQ(MoveD(pSphere->m_fRadius), 21.0);
    ExpectShapeNear(pSphere->m_vCentre, 1000, 1000, 0, "sphere centre");
    EXPECT_EQ(MakeCollisionShape(MoveV(7, 0, 0), ShapeTransform(MoveIdentity(), t, 1), 3, &pHolder), nullptr);
    EXPECT_EQ(pHolder, nullptr);
}

TEST_F(CollisionShapesTest, ObjectShapesSitAtTheTurnedAndScaledBoundCentre)
{
    PlacementObject* p = Object(COLLISION_KIND_BOX, 100, 0, 0, MoveV(5, 5, 5), 9);
    p->m_kModel.m_kBoundCenter = Point3(10.0f, 0.0f, 3.0f);
    p->m_kRotation = MoveRotation(0, 0, 1, 90);
    p->SetScaleField(2);
    // s R c = 2 (0, 10, 3) = (0, 20, 6); the box's half diagonal is 10 (2 x 5).
    CQShape* pFresh = GetObjectShape(*p);
    ASSERT_NE(pFresh, nullptr);
    Vec3 c;
    TFixp r;
    pFresh->GetBoundingSphere(c, r);
    ExpectShapeNear(c, 100, 20, 6, "fresh shape centre");
    delete pFresh;

    // The object's own shape is built once into its holder and reused.
    CQShape* pOwn = CQShape::DynamicCast(p->GetShape());
    ASSERT_NE(pOwn, nullptr);
    EXPECT_EQ(p->GetShape(), pOwn);
    pOwn->GetBoundingSphere(c, r);
    ExpectShapeNear(c, 100, 20, 6, "own shape centre");

    p->SetModel(false);
    EXPECT_EQ(GetObjectShape(*p), nullptr);
    p->SetModel(true);
}

TEST(RaySphereHit, InsideAheadBehindBesideAndTangent)
{
    struct Case
    {
        const char* pszName;
        double ox, oy, dx, dy;
        bool bHit;
    };
    // A sphere of radius 10 at the origin.
    const Case aCases[] = {
        {"origin inside, pointing away", 3, 4, 1, 0, true},
        {"ahead", -50, 0, 1, 0, true},
        {"ahead with a long direction", -50, 5, 20, 0, true},
        {"behind the origin", 50, 0, 1, 0, false},
        {"passes 11 beside", -50, 11, 1, 0, false},
        {"tangent at 10", -50, 10, 1, 0, true},
        {"on the surface, pointing away", 10, 0, 1, 0, true},
    };
    for (const Case& c : aCases)
        EXPECT_EQ(RaySphereHit(MoveV(0, 0, 0), MoveV(c.dx, c.dy, 0), MoveV(c.ox, c.oy, 0), MoveX(10)), c.bHit)
            << c.pszName;
}

TEST_F(CollisionShapesTest, RaysAgainstSphereCapsuleAndBoxModels)
{
    // RayClosestToObject: d = (2, 0, 0), c - o = (10, 3, 0): 2 x 20 / 4 = 10,
    // so 10 d; the magnitude also for a centre behind the origin.
    PlacementObject* pBall = Sphere(10, 3, 0, 5);
    ExpectShapeNear(RayClosestToObject(MoveV(0, 0, 0), *pBall, MoveV(2, 0, 0)), 20, 0, 0, "ahead");
    ExpectShapeNear(RayClosestToObject(MoveV(20, 0, 0), *pBall, MoveV(2, 0, 0)), 20, 0, 0, "behind");

    // A sphere model goes by its bounding sphere (radius 5 at (10, 3)).
    EXPECT_TRUE(ObjectRayHit(*pBall, MoveV(0, 0, 0), MoveV(1, 0, 0)));
    EXPECT_FALSE(ObjectRayHit(*pBall, MoveV(0, 9, 0), MoveV(1, 0, 0)));

    // A capsule along z (x 10, z 50) at (500, 0, 0) with a bounding radius of
    // 50: a ray at height 45 and 5 beside the axis passes the bounding
    // sphere but misses the capsule's cap (its end at z 40, radius 10:
    // 5^2 + 5^2 < 100 hits, 5^2 + 9^2 > 100 misses).
    PlacementObject* pPost = Object(COLLISION_KIND_CAPSULE, 500, 0, 0, MoveV(10, 10, 50), 50);
    EXPECT_TRUE(ObjectRayHit(*pPost, MoveV(0, 5, 45), MoveV(1, 0, 0)));
    EXPECT_FALSE(ObjectRayHit(*pPost, MoveV(0, 5, 49), MoveV(1, 0, 0)));
    EXPECT_TRUE(RaySphereHit(MoveV(500, 0, 0), MoveV(1, 0, 0), MoveV(0, 5, 49), MoveX(50)));

    // A box from 90 to 110 in x: the segment of 200 is entered at 90.
    PlacementObject* pCrate = Object(COLLISION_KIND_BOX, 100, 1000, 0, MoveV(10, 10, 10), 18);
    EXPECT_NEAR(MoveD(ObjectRayDistance(*pCrate, MoveV(0, 1000, 0), MoveV(1, 0, 0))), 90.0, 1e-3);
    EXPECT_EQ(MoveD(ObjectRayDistance(*pCrate, MoveV(95, 1000, 0), MoveV(1, 0, 0))), 0.0);
    EXPECT_EQ(MoveD(ObjectRayDistance(*pCrate, MoveV(0, 1020, 0), MoveV(1, 0, 0))),
              -static_cast<double>(std::numeric_limits<float>::max()));
}

namespace
{
struct TRayFilterData
{
    const CMapObject* pSkipped;
    const CMapObject* pForced;
    int iAsked = 0;
};
int RayFilter(CMapObject& kObject, void* pUser)
{
    auto* pData = static_cast<TRayFilterData*>(pUser);
    ++pData->iAsked;
    if (&kObject == pData->pSkipped)
        return 0;
    return &kObject == pData->pForced ? 2 : 1;
}
}  // namespace

TEST_F(CollisionShapesTest, CountAlongARayAsksTheFilterForTheObjectsOfHitPatches)
{
    // Patch spheres: the squares' centres at height 0, radius their side
    // (1600), so the ray along y = 800 meets rows 0 and 1.
    for (int i = 0; i < m_pMap->GetPatchCount(); ++i)
        m_pMap->GetPatch(i)->SetGridPosition(i % m_pMap->GetPatchesX(), i / m_pMap->GetPatchesX());
    // Along y = 800 from x = 0: the first row of patches only.
    PlacementObject* pHit = Sphere(1000, 800, 0, 50);
    PlacementObject* pSkipped = Sphere(2000, 800, 0, 50);
    PlacementObject* pForced = Sphere(3000, 1500, 0, 50);  // off the ray
    Sphere(4000, 1500, 0, 50);                               // off the ray: not counted
    Sphere(1000, 5000, 0, 50);                               // in a patch the ray misses
    TRayFilterData kData{pSkipped, pForced};
    EXPECT_EQ(CountObjectsAlongRay(*m_pMap, MoveV(0, 800, 0), MoveV(1, 0, 0), &RayFilter, &kData), 2);
    EXPECT_EQ(kData.iAsked, 4);
    EXPECT_EQ(CountObjectsAlongRay(*m_pMap, MoveV(0, 800, 0), MoveV(1, 0, 0), nullptr, nullptr), 2);
    (void)pHit;
}
