// The per-object pick rule over objects with small quad models, and the
// nearest-object search, against hand-worked distances.
#include "Src/Common/Models/ScreenPicking.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "Src/Common/Models/IMapPickGrid.h"
#include "Src/Common/World/MapObject.h"
#include "engine/scene/NiContainers.h"
#include "engine/scene/NiIntegerExtraData.h"
#include "engine/scene/NiNode.h"
#include "engine/scene/NiTriShape.h"

// Stand-ins for the class records that picking looks up by name.
class TestPickUnit : public CMapObject
{
    QCLASS_DECLARE(TestPickUnit)
};
class TestPickSwitch : public CMapObject
{
    QCLASS_DECLARE(TestPickSwitch)
};
// The third argument is the name the record goes in under: "Unit" and "Switch", not the C++ class
// names. The sphere cases below depend on these two strings.
QCLASS_REGISTER_NAMED(TestPickUnit, CMapObject, "Unit")
QCLASS_REGISTER_NAMED(TestPickSwitch, CMapObject, "Switch")

namespace
{
// Copies the values into raw storage from NiContainerAlloc. Elements are assigned without being
// constructed first, so T must be a plain type such as Point3 or uint16_t. Nothing here frees the
// block; it goes to the geometry that is built from it.
template <typename T>
T* CopyArray(const std::vector<T>& kValues)
{
    T* p = static_cast<T*>(NiContainerAlloc(sizeof(T) * kValues.size()));
    for (size_t i = 0; i < kValues.size(); i++)
        p[i] = kValues[i];
    return p;
}

// A square of half size h in the plane z, facing +z, centred on (cx, cy).
NiTriShape* MakeSquare(float cx, float cy, float z, float h)
{
    // Corners in the order lower left, lower right, upper left, upper right. The index list below
    // depends on it: 0-1-2 and 2-1-3 share the edge 1-2 and both run counterclockwise seen from
    // +z, which makes the square face up.
    const std::vector<Point3> kVertices = {
        {cx - h, cy - h, z}, {cx + h, cy - h, z}, {cx - h, cy + h, z}, {cx + h, cy + h, z}};
    return new NiTriShape(4, CopyArray(kVertices), nullptr, nullptr, nullptr, 0, 0, 2,
                          CopyArray(std::vector<uint16_t>{0, 1, 2, 2, 1, 3}));
}

// A pick object whose answers come straight from public fields, so a test can change one property
// between two picks. The default class is plain CMapObject, which is neither a unit nor a switch.
class FakeObject : public IPickObject
{
public:
    FakeObject(const Point3& kPosition, float fRadius, const TClassRecord* pClass = &CMapObject::s_ClassRecord)
        : m_kPosition(kPosition), m_fRadius(fRadius), m_pClass(pClass)
    {
        m_spRoot = new NiNode;
    }
    // A square model at the object's centre, facing up, at height z.
    NiTriShape* AddSquare(float fZ, float fHalf)
    {
        // The root node has no translation, so the vertices are written in world coordinates. fZ
        // is therefore an absolute height, not an offset from m_kPosition.z: an object at height
        // 500 passes 510 for a square 10 above its centre.
        NiTriShape* pkShape = MakeSquare(m_kPosition.x, m_kPosition.y, fZ, fHalf);
        m_spRoot->AttachChild(pkShape);
        // Attaching alone does not refresh world transforms and bounds; the update does so before
        // a ray is tested against the new shape.
        m_spRoot->Update(0.0f);
        return pkShape;
    }

    NiAVObject* GetModelRoot() override { return m_bNoModel ? nullptr : m_spRoot.Get(); }
    const Point3& GetPosition() override { return m_kPosition; }
    float GetBoundingRadius() override { return m_fRadius; }
    int IsOutOfPlay() override { return m_iOutOfPlay; }
    const TClassRecord* GetClassRecord() override { return m_pClass; }
    bool GetIntVar(const char* pszName, int& riValue) override
    {
        // A missing name returns false and leaves riValue alone, which keeps "absent" distinct
        // from a stored 0.
        auto it = m_Vars.find(pszName);
        if (it == m_Vars.end())
            return false;
        riValue = it->second;
        return true;
    }

    Point3 m_kPosition;
    float m_fRadius;
    const TClassRecord* m_pClass;
    RefPtr<NiNode> m_spRoot;
    bool m_bNoModel = false;
    int m_iOutOfPlay = 0;
    std::map<std::string, int> m_Vars;
};

// A ray straight down from height 1000 over (x, y).
TPickQuery DownAt(float x, float y)
{
    // The remaining fields keep their defaults, so assigning a new DownAt result to a used query
    // also drops its earlier best hit.
    TPickQuery kQuery;
    kQuery.kOrigin = Point3(x, y, 1000.0f);
    kQuery.kDirection = Point3(0.0f, 0.0f, -1.0f);
    return kQuery;
}

// The pick filter is global state. Clearing it in the destructor keeps it from leaking into later
// tests, even when an assertion leaves the scope early. It resets to null rather than to an
// earlier filter.
class PickFilterGuard
{
public:
    explicit PickFilterGuard(TPickFilter pfn) { SetPickFilter(pfn); }
    ~PickFilterGuard() { SetPickFilter(nullptr); }
};
}

TEST(ScreenPicking, SmallPropsAndUnitsArePickedByTheirSphere)
{
    // The ray passes 30 beside the centre: inside the sphere, off the square.
    const struct
    {
        const char* pszName;
        float fRadius;
        const TClassRecord* pClass;
        bool bHit;
    } aCases[] = {
        {"prop of radius 50", 50.0f, &CMapObject::s_ClassRecord, true},
        {"unit of radius 150", 150.0f, &TestPickUnit::s_ClassRecord, true},
        {"switch of radius 150", 150.0f, &TestPickSwitch::s_ClassRecord, true},
        {"building of radius 150", 150.0f, &CMapObject::s_ClassRecord, false},
        {"unit of radius 200", 200.0f, &TestPickUnit::s_ClassRecord, false},
    };
    for (const auto& c : aCases) {
        FakeObject kObject(Point3(0.0f, 0.0f, 0.0f), c.fRadius, c.pClass);
        kObject.AddSquare(10.0f, 20.0f);
        TPickQuery kQuery = DownAt(30.0f, 0.0f);
        EXPECT_EQ(TestObjectPick(&kObject, kQuery), c.bHit ? PICK_HIT : PICK_MISS) << c.pszName;
        if (c.bHit) {
            // A sphere hit records the squared distance, whereas the triangle test records the
            // plain one, as the 990 in the next test shows.
            EXPECT_EQ(kQuery.pBest, &kObject) << c.pszName;
            // The point nearest to the centre lies 1000 along the ray.
            EXPECT_FLOAT_EQ(kQuery.fBestDistance, 1000.0f * 1000.0f) << c.pszName;
            // Sphere hits set this flag as well, so it does not tell the two kinds of hit apart.
            EXPECT_TRUE(kQuery.bPrecise);
        } else {
            EXPECT_EQ(kQuery.pBest, nullptr) << c.pszName;
        }
    }
}

TEST(ScreenPicking, PreciseTestsRecordTheDistanceToTheHitPoint)
{
    // Radius 150 with a plain class leads to the triangle test. The ray at x = 5 is within the
    // square's 20, and falls from 1000 to 10, hence 990.
    FakeObject kBuilding(Point3(0.0f, 0.0f, 0.0f), 150.0f);
    kBuilding.AddSquare(10.0f, 20.0f);
    TPickQuery kQuery = DownAt(5.0f, 0.0f);
    ASSERT_EQ(TestObjectPick(&kBuilding, kQuery), PICK_HIT);
    EXPECT_EQ(kQuery.pBest, &kBuilding);
    EXPECT_NEAR(kQuery.fBestDistance, 990.0f, 1e-3f);
    EXPECT_TRUE(kQuery.bPrecise);

    // A node that is not mouse-targetable is passed over for the next hit.
    FakeObject kShielded(Point3(0.0f, 0.0f, 0.0f), 150.0f);
    // The shield is nearer, at 1000 - 50 = 950. The expected 980 belongs to the square at 20, so
    // it proves that the search went on past the shield.
    NiTriShape* pkShield = kShielded.AddSquare(50.0f, 20.0f);
    pkShield->AddExtraData(new NiIntegerExtraData(CQSID("no_mouse_targetable"), 1));
    kShielded.AddSquare(20.0f, 20.0f);
    TPickQuery kShieldQuery = DownAt(5.0f, 0.0f);
    ASSERT_EQ(TestObjectPick(&kShielded, kShieldQuery), PICK_HIT);
    EXPECT_NEAR(kShieldQuery.fBestDistance, 980.0f, 1e-3f);

    // The accept callback may refuse the object.
    TPickQuery kRefused = DownAt(5.0f, 0.0f);
    kRefused.pfnAccept = [](IPickObject*) { return false; };
    EXPECT_EQ(TestObjectPick(&kBuilding, kRefused), PICK_MISS);
    EXPECT_EQ(kRefused.pBest, nullptr);
}

TEST(ScreenPicking, AbvPickChoosesBetweenSphereAndTriangles)
{
    // abv_pick 0 sends a small prop to the precise test, which misses here.
    FakeObject kProp(Point3(0.0f, 0.0f, 0.0f), 50.0f);
    kProp.AddSquare(10.0f, 20.0f);
    // Without this variable a prop of radius 50 would be hit by its sphere at x = 30.
    kProp.m_Vars["abv_pick"] = 0;
    TPickQuery kQuery = DownAt(30.0f, 0.0f);
    EXPECT_EQ(TestObjectPick(&kProp, kQuery), PICK_MISS);
    // abv_pick 1 picks a large building by its sphere.
    FakeObject kBuilding(Point3(0.0f, 0.0f, 0.0f), 300.0f);
    kBuilding.AddSquare(10.0f, 20.0f);
    kBuilding.m_Vars["abv_pick"] = 1;
    kQuery = DownAt(30.0f, 0.0f);
    EXPECT_EQ(TestObjectPick(&kBuilding, kQuery), PICK_HIT);
    EXPECT_FLOAT_EQ(kQuery.fBestDistance, 1000000.0f);
    // A negative value counts as absent: the radius rule holds.
    kProp.m_Vars["abv_pick"] = -1;
    kQuery = DownAt(30.0f, 0.0f);
    EXPECT_EQ(TestObjectPick(&kProp, kQuery), PICK_HIT);
}

TEST(ScreenPicking, ObjectsOutOfReachAreSkipped)
{
    FakeObject kObject(Point3(0.0f, 0.0f, 0.0f), 50.0f);
    kObject.AddSquare(10.0f, 20.0f);
    TPickQuery kQuery = DownAt(60.0f, 0.0f);  // outside the sphere
    EXPECT_EQ(TestObjectPick(&kObject, kQuery), PICK_MISS);
    kQuery = DownAt(0.0f, 0.0f);
    // The ray now starts below the object and points away from it, though its line still runs
    // through the centre.
    kQuery.kOrigin.z = -1000.0f;  // the sphere lies behind the origin
    EXPECT_EQ(TestObjectPick(&kObject, kQuery), PICK_MISS);

    // Each condition is set alone and undone before the next, so each miss has a single cause. The
    // zero radius comes last because it is not restored.
    kObject.m_iOutOfPlay = 1;
    kQuery = DownAt(0.0f, 0.0f);
    EXPECT_EQ(TestObjectPick(&kObject, kQuery), PICK_MISS);
    kObject.m_iOutOfPlay = 0;
    kObject.m_spRoot->SetAppCulled(true);
    EXPECT_EQ(TestObjectPick(&kObject, kQuery), PICK_MISS);
    kObject.m_spRoot->SetAppCulled(false);
    kObject.m_bNoModel = true;
    EXPECT_EQ(TestObjectPick(&kObject, kQuery), PICK_MISS);
    kObject.m_bNoModel = false;
    kObject.m_fRadius = 0.0f;
    EXPECT_EQ(TestObjectPick(&kObject, kQuery), PICK_MISS);

    // A best hit not farther than this object's sphere keeps the pick.
    FakeObject kNear(Point3(0.0f, 0.0f, 500.0f), 50.0f);
    FakeObject kFar(Point3(0.0f, 0.0f, 0.0f), 50.0f);
    kNear.AddSquare(510.0f, 20.0f);
    kFar.AddSquare(10.0f, 20.0f);
    kQuery = DownAt(0.0f, 0.0f);
    ASSERT_EQ(TestObjectPick(&kNear, kQuery), PICK_HIT);
    // The query is deliberately reused: its best is 500 squared, from kNear, while kFar's centre
    // lies 1000 along the ray. A fresh query would hit kFar.
    EXPECT_EQ(TestObjectPick(&kFar, kQuery), PICK_MISS);
    EXPECT_EQ(kQuery.pBest, &kNear);
    EXPECT_FLOAT_EQ(kQuery.fBestDistance, 500.0f * 500.0f);
}

TEST(ScreenPicking, TheFilterRejectsOrAcceptsBySphere)
{
    FakeObject kBuilding(Point3(0.0f, 0.0f, 0.0f), 150.0f);
    kBuilding.AddSquare(10.0f, 20.0f);
    {
        // Result 2 takes the sphere, since x = 30 is off this building's square. The block ends
        // the guard's life before the next filter is installed.
        PickFilterGuard kGuard([](IPickObject*, const TPickQuery&) { return 2; });
        TPickQuery kQuery = DownAt(30.0f, 0.0f);
        EXPECT_EQ(TestObjectPick(&kBuilding, kQuery), PICK_HIT);
    }
    {
        // Result 0 rejects the object although x = 5 would hit the square.
        PickFilterGuard kGuard([](IPickObject*, const TPickQuery&) { return 0; });
        TPickQuery kQuery = DownAt(5.0f, 0.0f);
        EXPECT_EQ(TestObjectPick(&kBuilding, kQuery), PICK_MISS);
    }
    {
        // Result 1 leaves the building to its triangles: a miss at 30 and a hit at 5.
        PickFilterGuard kGuard([](IPickObject*, const TPickQuery&) { return 1; });
        TPickQuery kQuery = DownAt(30.0f, 0.0f);
        EXPECT_EQ(TestObjectPick(&kBuilding, kQuery), PICK_MISS);
        kQuery = DownAt(5.0f, 0.0f);
        EXPECT_EQ(TestObjectPick(&kBuilding, kQuery), PICK_HIT);
    }
}

namespace
{
class FakeGrid : public IMapPickGrid
{
public:
    bool PickRay(const Point3&, const Point3&, float, Point3&) override { return false; }
    bool PickCell(const Point3&, const Point3&, TGridCell&) override { return false; }
    bool PickCellRounded(const Point3&, const Point3&, TGridCell&) override { return false; }
    IPickObject* PickObjectAlongRay(const Point3&, const Point3&, int) override { return nullptr; }
    uint32_t GetObjectCount() override { return uint32_t(m_Objects.size()); }
    // The index is not checked, so it must be below GetObjectCount().
    IPickObject* GetObjectAt(uint32_t i) override { return m_Objects[i]; }

    std::vector<IPickObject*> m_Objects;
};
}

TEST(ScreenPicking, NearestObjectIsTheLastOfEquallyNearOnes)
{
    FakeObject kA(Point3(3.0f, 4.0f, 0.0f), 10.0f);   // 5 away
    FakeObject kB(Point3(0.0f, 0.0f, 7.0f), 10.0f);   // 7 away
    FakeObject kC(Point3(-4.0f, 0.0f, 3.0f), 10.0f);  // 5 away
    FakeObject kFar(Point3(2000000.0f, 0.0f, 0.0f), 10.0f);
    FakeGrid kGrid;
    // kB sits between the two equally near objects, so the search must keep kA over a farther one
    // and then let the later kC replace it on the tie.
    kGrid.m_Objects = {&kA, &kB, &kC, &kFar};
    EXPECT_EQ(FindNearestObject(kGrid, Point3(0.0f, 0.0f, 0.0f)), &kC);
    // At two million units the object is out of the search's range, so it is not returned even
    // when nothing else competes.
    kGrid.m_Objects = {&kFar};
    EXPECT_EQ(FindNearestObject(kGrid, Point3(0.0f, 0.0f, 0.0f)), nullptr);
    kGrid.m_Objects = {};
    EXPECT_EQ(FindNearestObject(kGrid, Point3(0.0f, 0.0f, 0.0f)), nullptr);
}
