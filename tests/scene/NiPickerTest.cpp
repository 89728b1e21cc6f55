#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "engine/scene/NiColor.h"
#include "engine/scene/NiNode.h"
#include "engine/scene/NiPoint2.h"
#include "engine/scene/NiSwitchNode.h"
#include "engine/scene/NiTriShape.h"
#include "engine/scene/NiTriStrips.h"
#include "engine/scene/collision/NiPickRecord.h"
#include "engine/scene/collision/NiPicker.h"
#include "engine/scene/collision/NiRayPick.h"
#include "tests/scene/TestCrossBuildHash.h"

namespace
{
template <class T>
T* CopyArray(const std::vector<T>& kValues)
{
    if (kValues.empty())
        return nullptr;
    T* p = static_cast<T*>(NiContainerAlloc(sizeof(T) * kValues.size()));
    for (size_t i = 0; i < kValues.size(); i++)
        p[i] = kValues[i];
    return p;
}

// The unit quad (0,0)-(1,1) in the z = 0 plane, facing +z, with texture
// coordinates, distinct vertex colours and tilted vertex normals.
NiTriShape* MakeQuad(const char* pcName, bool bAttributes = true)
{
    const std::vector<Point3> kVertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}};
    const std::vector<Point3> kNormals = {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    const std::vector<ColorA> kColors = {{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}, {1, 1, 1, 0.5f}};
    const std::vector<Point2> kUV = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
    const std::vector<uint16_t> kTris = {0, 1, 2, 2, 1, 3};
    NiTriShape* pkShape = new NiTriShape(4, CopyArray(kVertices), bAttributes ? CopyArray(kNormals) : nullptr,
                                         bAttributes ? CopyArray(kColors) : nullptr,
                                         bAttributes ? CopyArray(kUV) : nullptr, bAttributes ? 1 : 0, 0, 2,
                                         CopyArray(kTris));
    pkShape->SetName(pcName);
    return pkShape;
}

NiTriShape* MakeQuadAt(const char* pcName, const Point3& kTranslate)
{
    NiTriShape* pkShape = MakeQuad(pcName, false);
    pkShape->SetTranslate(kTranslate);
    return pkShape;
}

// Rotation (x, y, z) -> (-y, x, z).
Matrix3 QuarterTurnZ()
{
    return Matrix3(Point3(0, -1, 0), Point3(1, 0, 0), Point3(0, 0, 1));
}

// root: [0] quad "model" (rotated a quarter turn about z, scale 2, at
// z = -10), [1] a switch over three quads at x 20 (z -1, -2, -3, index 2),
// [2] an app-culled node over a quad at x 40, [3] a strip square at x 50.
struct PickScene
{
    PickScene()
    {
        m_spRoot = new NiNode;
        m_spRoot->SetName("root");
        NiTriShape* pkModel = MakeQuad("model");
        pkModel->SetRotate(QuarterTurnZ());
        pkModel->SetScale(2.0f);
        pkModel->SetTranslate(Point3(0, 0, -10));
        m_spRoot->AttachChild(pkModel);

        NiSwitchNode* pkSwitch = new NiSwitchNode;
        pkSwitch->SetName("switch");
        for (int i = 0; i < 3; i++)
        {
            const char* apc[3] = {"s0", "s1", "s2"};
            pkSwitch->AttachChild(MakeQuadAt(apc[i], Point3(20, 0, -1.0f - i)));
        }
        pkSwitch->SetIndex(2);
        m_spRoot->AttachChild(pkSwitch);

        NiNode* pkCulled = new NiNode;
        pkCulled->SetName("culled");
        pkCulled->SetAppCulled(true);
        pkCulled->AttachChild(MakeQuadAt("hidden", Point3(40, 0, -4)));
        m_spRoot->AttachChild(pkCulled);

        // Strip 0 1 2 3: triangle 0 is (0, 1, 2), triangle 1 is (2, 1, 3).
        const std::vector<Point3> kVertices = {{50, 0, 0}, {52, 0, 0}, {50, 2, 0}, {52, 2, 0}};
        NiTriStrips* pkStrip = new NiTriStrips(4, CopyArray(kVertices), nullptr, nullptr, nullptr, 0, 0, 2,
                                               CopyArray(std::vector<uint16_t>{4}),
                                               CopyArray(std::vector<uint16_t>{0, 1, 2, 3}));
        pkStrip->SetName("strip");
        m_spRoot->AttachChild(pkStrip);
        m_spRoot->Update(0.0f);
        m_kPicker.SetRoot(m_spRoot);
    }

    std::vector<NiPickRecord*> Records() const
    {
        std::vector<NiPickRecord*> kRecords;
        const PtrArray<NiPickRecord>& kResults = m_kPicker.GetResults();
        for (uint32_t i = 0; i < kResults.GetSize(); i++)
            if (kResults.GetAt(i))
                kRecords.push_back(kResults.GetAt(i));
        return kRecords;
    }

    NiNodePtr m_spRoot;
    NiPicker m_kPicker;
};

void ExpectNear(const Point3& kA, const Point3& kB)
{
    EXPECT_NEAR(kA.x, kB.x, 1e-5f);
    EXPECT_NEAR(kA.y, kB.y, 1e-5f);
    EXPECT_NEAR(kA.z, kB.z, 1e-5f);
}

struct PickCase
{
    const char* m_pcName;
    Point3 m_kOrigin, m_kDirection;
    bool m_bFrontOnly;
    bool m_bObserveCulled;
    NiPicker::CoordinateType m_eSpace;
    bool m_bSmooth;
    // Expected: the object hit (null: no hit) and its record.
    const char* m_pcObject;
    uint16_t m_usTriangle;
    uint16_t m_ausVertex[3];
    float m_fDistance;
    Point3 m_kPoint;
    Point3 m_kNormal;
    Point2 m_kTexture;
    ColorA m_kColor;
};

// 1/sqrt(6) and 2/sqrt(6): the unit of (0.25, 0.25, 0.5).
constexpr float S1 = 0.40824829f, S2 = 0.81649658f;
const NiPicker::CoordinateType WORLD = NiPicker::WORLD_COORDINATES;
const NiPicker::CoordinateType MODEL = NiPicker::MODEL_COORDINATES;
const ColorA WHITE(1, 1, 1, 1);

// The model quad is hit at model (0.25, 0.25, 0): triangle 0 with weights
// 0.5, 0.25, 0.25; world (-0.5, 0.5, -10) after the quarter turn, scale 2
// and translation. The model-space ray runs at half speed, so t stays 10.
const PickCase g_aPickCases[] = {
    {"world face normal", {-0.5f, 0.5f, 0}, {0, 0, -1}, true, false, WORLD, false, "model", 0, {0, 1, 2}, 10.0f,
     {-0.5f, 0.5f, -10}, {0, 0, 1}, {0.25f, 0.25f}, {0.5f, 0.25f, 0.25f, 1}},
    {"model space", {-0.5f, 0.5f, 0}, {0, 0, -1}, true, false, MODEL, false, "model", 0, {0, 1, 2}, 10.0f,
     {0.25f, 0.25f, 0}, {0, 0, 1}, {0.25f, 0.25f}, {0.5f, 0.25f, 0.25f, 1}},
    {"smooth normal, world", {-0.5f, 0.5f, 0}, {0, 0, -1}, true, false, WORLD, true, "model", 0, {0, 1, 2}, 10.0f,
     {-0.5f, 0.5f, -10}, {-S1, S1, S2}, {0.25f, 0.25f}, {0.5f, 0.25f, 0.25f, 1}},
    {"smooth normal, model", {-0.5f, 0.5f, 0}, {0, 0, -1}, true, false, MODEL, true, "model", 0, {0, 1, 2}, 10.0f,
     {0.25f, 0.25f, 0}, {S1, S1, S2}, {0.25f, 0.25f}, {0.5f, 0.25f, 0.25f, 1}},
    // Model (0.75, 0.75): triangle 1 (2, 1, 3), weights 0.5 of 3, 0.25 each.
    {"second triangle", {-1.5f, 1.5f, 0}, {0, 0, -2}, true, false, WORLD, false, "model", 1, {2, 1, 3}, 5.0f,
     {-1.5f, 1.5f, -10}, {0, 0, 1}, {0.75f, 0.75f}, {0.5f, 0.75f, 0.75f, 0.75f}},
    {"back face, front only", {-0.5f, 0.5f, -20}, {0, 0, 1}, true, false, WORLD, false, nullptr, 0, {0, 0, 0}, 0.0f, {}, {}, {}, {}},
    {"back face", {-0.5f, 0.5f, -20}, {0, 0, 1}, false, false, WORLD, false, "model", 0, {0, 1, 2}, 10.0f,
     {-0.5f, 0.5f, -10}, {0, 0, 1}, {0.25f, 0.25f}, {0.5f, 0.25f, 0.25f, 1}},
    {"pointing away", {-0.5f, 0.5f, 0}, {0, 0, 1}, false, false, WORLD, false, nullptr, 0, {0, 0, 0}, 0.0f, {}, {}, {}, {}},
    {"switch reaches its active child only", {20.25f, 0.5f, 0}, {0, 0, -1}, true, false, WORLD, false, "s2", 0,
     {0, 1, 2}, 3.0f, {20.25f, 0.5f, -3}, {0, 0, 1}, {0, 0}, WHITE},
    {"app-culled subtree walked", {40.25f, 0.5f, 0}, {0, 0, -1}, true, false, WORLD, false, "hidden", 0, {0, 1, 2},
     4.0f, {40.25f, 0.5f, -4}, {0, 0, 1}, {0, 0}, WHITE},
    {"app-culled subtree skipped", {40.25f, 0.5f, 0}, {0, 0, -1}, true, true, WORLD, false, nullptr, 0, {0, 0, 0}, 0.0f, {}, {}, {}, {}},
    // Strip point (51.5, 1.5) = 0.25 c + 0.25 b + 0.5 d over (c, b, d).
    {"odd strip triangle", {51.5f, 1.5f, 5}, {0, 0, -1}, true, false, WORLD, false, "strip", 1, {2, 1, 3}, 5.0f,
     {51.5f, 1.5f, 0}, {0, 0, 1}, {0, 0}, WHITE},
    {"between objects", {30, 0, 0}, {0, 0, -1}, false, false, WORLD, false, nullptr, 0, {0, 0, 0}, 0.0f, {}, {}, {}, {}},
};

class PickCaseTest : public ::testing::TestWithParam<PickCase>
{
};

TEST_P(PickCaseTest, RecordsTheHit)
{
    const PickCase& k = GetParam();
    PickScene kScene;
    NiPicker& kPicker = kScene.m_kPicker;
    kPicker.m_bFrontOnly = k.m_bFrontOnly;
    kPicker.m_bObserveAppCullFlag = k.m_bObserveCulled;
    kPicker.m_eCoordinateType = k.m_eSpace;
    kPicker.m_bReturnNormal = true;
    kPicker.m_bReturnSmoothNormal = k.m_bSmooth;
    kPicker.m_bReturnTexture = true;
    kPicker.m_bReturnColor = true;
    const bool bHit = kPicker.PickObjects(k.m_kOrigin, k.m_kDirection);
    const std::vector<NiPickRecord*> kRecords = kScene.Records();
    if (!k.m_pcObject)
    {
        EXPECT_FALSE(bHit);
        EXPECT_TRUE(kRecords.empty());
        return;
    }
    ASSERT_TRUE(bHit);
    ASSERT_EQ(kRecords.size(), 1u);
    const NiPickRecord& r = *kRecords[0];
    ASSERT_NE(r.GetAVObject(), nullptr);
    EXPECT_STREQ(r.GetAVObject()->GetName(), k.m_pcObject);
    EXPECT_EQ(kPicker.GetLastRecord(), &r);
    EXPECT_EQ(r.m_usTriangleIndex, k.m_usTriangle);
    for (int i = 0; i < 3; i++)
        EXPECT_EQ(r.m_ausVertexIndex[i], k.m_ausVertex[i]);
    EXPECT_NEAR(r.m_fDistance, k.m_fDistance, 1e-5f);
    ExpectNear(r.m_kIntersect, k.m_kPoint);
    ExpectNear(r.m_kNormal, k.m_kNormal);
    EXPECT_NEAR(r.m_kTexture.x, k.m_kTexture.x, 1e-6f);
    EXPECT_NEAR(r.m_kTexture.y, k.m_kTexture.y, 1e-6f);
    EXPECT_NEAR(r.m_kColor.r, k.m_kColor.r, 1e-6f);
    EXPECT_NEAR(r.m_kColor.g, k.m_kColor.g, 1e-6f);
    EXPECT_NEAR(r.m_kColor.b, k.m_kColor.b, 1e-6f);
    EXPECT_NEAR(r.m_kColor.a, k.m_kColor.a, 1e-6f);
}

INSTANTIATE_TEST_SUITE_P(NiPicker, PickCaseTest, ::testing::ValuesIn(g_aPickCases),
                         [](const ::testing::TestParamInfo<PickCase>& kInfo) {
                             std::string kName;
                             for (const char* pc = kInfo.param.m_pcName; *pc; pc++)
                                 kName += std::isalnum((unsigned char)*pc) ? *pc : '_';
                             return kName;
                         });

TEST(NiPicker, UnrequestedFieldsTakeTheirDefaults)
{
    PickScene kScene;
    ASSERT_TRUE(kScene.m_kPicker.PickObjects(Point3(-0.5f, 0.5f, 0), Point3(0, 0, -1)));
    const NiPickRecord& r = *kScene.Records().at(0);
    EXPECT_EQ(r.m_kNormal, Point3::ZERO);
    EXPECT_EQ(r.m_kTexture, Point2(0, 0));
    EXPECT_EQ(r.m_kColor, WHITE);
}

TEST(NiPicker, BoundsOnly)
{
    PickScene kScene;
    NiPicker& kPicker = kScene.m_kPicker;
    kPicker.m_eIntersectType = NiPicker::BOUND_INTERSECT;
    kPicker.m_ePickType = NiPicker::FIND_FIRST;
    ASSERT_TRUE(kPicker.PickObjects(Point3(-0.5f, 0.5f, 0), Point3(0, 0, -1)));
    ASSERT_EQ(kScene.Records().size(), 1u);
    EXPECT_EQ(kScene.Records()[0]->GetAVObject(), kScene.m_spRoot.Get());

    // Find all: every triangle geometry whose bound and ancestors' bounds
    // the ray meets, in walk order; the origin lies in s2's bound.
    kPicker.m_ePickType = NiPicker::FIND_ALL;
    ASSERT_TRUE(kPicker.PickObjects(Point3(20.5f, 0.5f, -3), Point3(20, 0, -1)));
    std::vector<std::string> kNames;
    for (NiPickRecord* pk : kScene.Records())
        kNames.push_back(pk->GetAVObject()->GetName());
    EXPECT_EQ(kNames, (std::vector<std::string>{"s2", "hidden"}));
    kPicker.m_bObserveAppCullFlag = true;
    ASSERT_TRUE(kPicker.PickObjects(Point3(20.5f, 0.5f, -3), Point3(20, 0, -1)));
    EXPECT_EQ(kScene.Records().size(), 1u);
}

// Three quads met in the order given, at the given depths below the ray.
struct DepthScene
{
    explicit DepthScene(std::vector<float> kDepths)
    {
        m_spRoot = new NiNode;
        for (size_t i = 0; i < kDepths.size(); i++)
        {
            const char* apc[] = {"R1", "R2", "R3", "R4"};
            m_spRoot->AttachChild(MakeQuadAt(apc[i], Point3(0, 0, -kDepths[i])));
        }
        m_spRoot->Update(0.0f);
        m_kPicker.SetRoot(m_spRoot);
    }
    bool Pick() { return m_kPicker.PickObjects(Point3(0.25f, 0.25f, 0), Point3(0, 0, -1)); }
    // The names by slot, "" for an empty slot.
    std::vector<std::string> Slots() const
    {
        std::vector<std::string> kSlots;
        const PtrArray<NiPickRecord>& kResults = m_kPicker.GetResults();
        for (uint32_t i = 0; i < kResults.GetSize(); i++)
            kSlots.push_back(kResults.GetAt(i) ? kResults.GetAt(i)->GetAVObject()->GetName() : "");
        return kSlots;
    }
    NiNodePtr m_spRoot;
    NiPicker m_kPicker;
};

TEST(NiPicker, SortingAndModes)
{
    {
        DepthScene kScene({3, 3, 1});
        ASSERT_TRUE(kScene.Pick());
        // The exchange sort is not stable.
        EXPECT_EQ(kScene.Slots(), (std::vector<std::string>{"R3", "R2", "R1"}));
    }
    {
        DepthScene kScene({5, 2, 2});
        kScene.m_kPicker.m_ePickType = NiPicker::FIND_FIRST;
        NiAVObject* pkR1 = kScene.m_spRoot->GetAt(0);
        NiAVObject* pkR3 = kScene.m_spRoot->GetAt(2);
        const uint32_t uiRefs = pkR1->GetRefCount();
        ASSERT_TRUE(kScene.Pick());
        std::vector<std::string> kSlots = kScene.Slots();
        ASSERT_FALSE(kSlots.empty());
        EXPECT_EQ(kSlots[0], "R2");
        for (size_t i = 1; i < kSlots.size(); i++)
            EXPECT_EQ(kSlots[i], "");
        EXPECT_EQ(kScene.m_kPicker.GetResults().GetEffectiveSize(), 1u);
        EXPECT_EQ(kScene.m_kPicker.GetLastRecord(), kScene.m_kPicker.GetResults().GetAt(0));
        // The records dropped by the reduction let go of their objects.
        EXPECT_EQ(pkR1->GetRefCount(), uiRefs);
        EXPECT_EQ(pkR3->GetRefCount(), uiRefs);
    }
    {
        DepthScene kScene({4, 1, 2});
        kScene.m_kPicker.m_eSortType = NiPicker::NO_SORT;
        EXPECT_TRUE(kScene.Pick());
        EXPECT_EQ(kScene.Slots(), (std::vector<std::string>{"R1", "R2", "R3"}));
        kScene.m_kPicker.m_ePickType = NiPicker::FIND_FIRST;
        EXPECT_TRUE(kScene.Pick());
        EXPECT_EQ(kScene.Slots(), (std::vector<std::string>{"R1"}));
    }
    {
        // Bounds-only picks are neither sorted nor reduced.
        DepthScene kScene({4, 1, 2});
        kScene.m_kPicker.m_eIntersectType = NiPicker::BOUND_INTERSECT;
        EXPECT_TRUE(kScene.Pick());
        EXPECT_EQ(kScene.Slots(), (std::vector<std::string>{"R1", "R2", "R3"}));
    }
}

TEST(NiPicker, FindFirstUnsortedStopsInsideAGeometry)
{
    // Two coincident triangles: both hit, the walk stops after the first.
    const std::vector<Point3> kVertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    NiTriShapePtr spShape = new NiTriShape(3, CopyArray(kVertices), nullptr, nullptr, nullptr, 0, 0, 2,
                                           CopyArray(std::vector<uint16_t>{0, 1, 2, 0, 1, 2}));
    spShape->Update(0.0f);
    NiPicker kPicker;
    kPicker.SetRoot(spShape);
    ASSERT_TRUE(kPicker.PickObjects(Point3(0.2f, 0.2f, 1), Point3(0, 0, -1)));
    EXPECT_EQ(kPicker.GetResults().GetEffectiveSize(), 2u);
    kPicker.m_ePickType = NiPicker::FIND_FIRST;
    kPicker.m_eSortType = NiPicker::NO_SORT;
    ASSERT_TRUE(kPicker.PickObjects(Point3(0.2f, 0.2f, 1), Point3(0, 0, -1)));
    EXPECT_EQ(kPicker.GetResults().GetEffectiveSize(), 1u);
    EXPECT_EQ(kPicker.GetResults().GetAt(0)->m_usTriangleIndex, 0u);
}

TEST(NiPicker, RootsAndRepeatedPicks)
{
    NiPicker kPicker;
    EXPECT_FALSE(kPicker.PickObjects(Point3(0, 0, 0), Point3(0, 0, -1)));
    EXPECT_EQ(kPicker.GetResults().GetEffectiveSize(), 0u);

    DepthScene kScene({1, 2, 3});
    NiAVObject* pkR1 = kScene.m_spRoot->GetAt(0);
    const uint32_t uiRefs = pkR1->GetRefCount();
    ASSERT_TRUE(kScene.Pick());
    EXPECT_EQ(pkR1->GetRefCount(), uiRefs + 1);
    // The second pick frees the first one's records and starts at slot 0.
    kScene.m_kPicker.m_eSortType = NiPicker::NO_SORT;
    ASSERT_TRUE(kScene.m_kPicker.PickObjects(Point3(0.75f, 0.75f, 0), Point3(0, 0, -1)));
    EXPECT_EQ(kScene.Slots()[0], "R1");
    EXPECT_EQ(pkR1->GetRefCount(), uiRefs + 1);
    kScene.m_kPicker.ClearResults();
    EXPECT_EQ(pkR1->GetRefCount(), uiRefs);
    EXPECT_EQ(kScene.m_kPicker.GetLastRecord(), nullptr);

    // The picker holds its root.
    NiNode* pkRoot = kScene.m_spRoot;
    const uint32_t uiRootRefs = pkRoot->GetRefCount();
    kScene.m_kPicker.SetRoot(nullptr);
    EXPECT_EQ(pkRoot->GetRefCount(), uiRootRefs - 1);
}

TEST(RayHitsBound, HalfLineAgainstSphere)
{
    const SphereBound kSphere(Point3(0, 0, 0), 1.0f);
    // Inside, whatever the direction.
    EXPECT_TRUE(RayHitsBound(Point3(0.5f, 0, 0), Point3(1, 0, 0), kSphere));
    EXPECT_TRUE(RayHitsBound(Point3(0.5f, 0, 0), Point3(-1, 0, 0), kSphere));
    EXPECT_TRUE(RayHitsBound(Point3(1, 0, 0), Point3(1, 0, 0), kSphere));
    // Ahead, missed, behind.
    EXPECT_TRUE(RayHitsBound(Point3(5, 0, 0), Point3(-3, 0, 0), kSphere));
    EXPECT_TRUE(RayHitsBound(Point3(5, 1, 0), Point3(-1, 0, 0), kSphere));
    EXPECT_FALSE(RayHitsBound(Point3(5, 1.01f, 0), Point3(-1, 0, 0), kSphere));
    EXPECT_FALSE(RayHitsBound(Point3(5, 0, 0), Point3(1, 0, 0), kSphere));
}

TEST(IntersectRayTriangle, CornersAndBehind)
{
    const Point3 kV0(0, 0, 0), kV1(1, 0, 0), kV2(0, 1, 0);
    Point3 kPoint;
    float fT, fU, fV;
    ASSERT_TRUE(IntersectRayTriangle(kV0, kV1, kV2, Point3(0, 0, -1), Point3(0, 0, 2), true, kPoint, fT, fU, fV));
    EXPECT_EQ(fU, 0.0f);
    EXPECT_EQ(fV, 0.0f);
    EXPECT_EQ(fT, 2.0f);
    EXPECT_EQ(kPoint, Point3(0, 0, 0));
    ASSERT_TRUE(IntersectRayTriangle(kV0, kV1, kV2, Point3(0, 0, -1), Point3(1, 0, 2), true, kPoint, fT, fU, fV));
    EXPECT_EQ(fU, 1.0f);
    // The triangle behind the origin.
    EXPECT_FALSE(IntersectRayTriangle(kV0, kV1, kV2, Point3(0, 0, 1), Point3(0.2f, 0.2f, 2), false, kPoint, fT, fU,
                                      fV));
    // Edge-on.
    EXPECT_FALSE(IntersectRayTriangle(kV0, kV1, kV2, Point3(1, 0, 0), Point3(-1, 0.2f, 0), false, kPoint, fT, fU,
                                      fV));
}

// The same test in double precision: the hit and its weights, with the
// distance of the case to the nearest edge or threshold in undivided units.
struct OracleHit
{
    bool m_bHit;
    double m_dU, m_dV, m_dT, m_dDet;
    double m_dMargin;
};

struct D3
{
    double x, y, z;
    D3(const Point3& k) : x(k.x), y(k.y), z(k.z) {}
    D3(double a, double b, double c) : x(a), y(b), z(c) {}
    D3 operator-(const D3& k) const { return D3(x - k.x, y - k.y, z - k.z); }
    double Dot(const D3& k) const { return x * k.x + y * k.y + z * k.z; }
    D3 Cross(const D3& k) const { return D3(y * k.z - z * k.y, z * k.x - x * k.z, x * k.y - y * k.x); }
};

OracleHit Oracle(const D3& kV0, const D3& kV1, const D3& kV2, const D3& kDir, const D3& kOrigin, bool bFrontOnly)
{
    const D3 kE1 = kV1 - kV0, kE2 = kV2 - kV0, kS = kOrigin - kV0;
    const double dDet = kDir.Cross(kE2).Dot(kE1);
    const D3 kQ = kS.Cross(kE1);
    const double dA = kS.Dot(kDir.Cross(kE2)), dB = kDir.Dot(kQ), dG = kE2.Dot(kQ);
    OracleHit k{false, dA / dDet, dB / dDet, dG / dDet, dDet, 0.0};
    const double dSign = dDet < 0 ? -1.0 : 1.0;
    // Undivided barycentric weights and distance, all >= 0 inside.
    const double adInside[4] = {dA * dSign, dB * dSign, (dDet - dA - dB) * dSign, dG * dSign};
    k.m_dMargin = std::fabs(std::fabs(dDet) - 1e-5);
    bool bInside = true;
    for (double d : adInside)
    {
        k.m_dMargin = std::min(k.m_dMargin, std::fabs(d));
        bInside = bInside && d >= 0.0;
    }
    const bool bSide = dDet >= 1e-5 || (dDet <= -1e-5 && !bFrontOnly);
    k.m_bHit = bSide && bInside;
    return k;
}

TEST(IntersectRayTriangle, AgreesWithDoublePrecisionOnAMillionRays)
{
    std::mt19937 kRandom(20261215);
    std::uniform_real_distribution<float> kUnit(-1.0f, 1.0f);
    auto Random = [&]() { return DrawPoint3([&] { return kUnit(kRandom); }); };
    CrossBuildHash kHash;
    uint32_t uiHits = 0, uiCompared = 0;
    for (int i = 0; i < 1000000; i++)
    {
        const Point3 kV0 = Random(), kV1 = Random(), kV2 = Random();
        const Point3 kOrigin = Random() * 3.0f;
        // Aimed near the triangle, so that about half the rays hit.
        const float fA = kUnit(kRandom) + 1.0f, fB = kUnit(kRandom) + 1.0f, fC = kUnit(kRandom) + 1.0f;
        const Point3 kTarget = (kV0 * fA + kV1 * fB + kV2 * fC) * (1.2f / (fA + fB + fC)) + Random() * 0.1f;
        const Point3 kDir = (kTarget - kOrigin) * ((i % 4 == 3) ? -1.0f : 1.0f) * (0.5f + fA);
        const bool bFrontOnly = (i & 2) != 0;
        for (const Point3& kP : {kV0, kV1, kV2, kOrigin, kDir})
            kHash.Scene(kP);
        const OracleHit kOracle = Oracle(kV0, kV1, kV2, kDir, kOrigin, bFrontOnly);
        if (kOracle.m_dMargin < 1e-5)
            continue;
        uiCompared++;
        Point3 kPoint;
        float fT, fU, fV;
        const bool bHit = IntersectRayTriangle(kV0, kV1, kV2, kDir, kOrigin, bFrontOnly, kPoint, fT, fU, fV);
        kHash.Result(bHit);
        if (bHit)
        {
            kHash.Result(fT);
            kHash.Result(fU);
            kHash.Result(fV);
        }
        ASSERT_EQ(bHit, kOracle.m_bHit) << "ray " << i;
        if (!bHit)
            continue;
        uiHits++;
        // The float weights carry the rounding of the undivided values.
        const double dTolerance = 1e-5 / std::fabs(kOracle.m_dDet) + 1e-5;
        ASSERT_NEAR(fU, kOracle.m_dU, dTolerance) << "ray " << i;
        ASSERT_NEAR(fV, kOracle.m_dV, dTolerance) << "ray " << i;
        ASSERT_NEAR(fT, kOracle.m_dT, dTolerance * (1.0 + std::fabs(kOracle.m_dT))) << "ray " << i;
    }
    // Both answers occur often enough to mean something.
    EXPECT_GT(uiCompared, 990000u);
    EXPECT_GT(uiHits, 250000u);
    EXPECT_LT(uiHits, 700000u);
    kHash.Write();
}
} // namespace
