// The physics runtime on the recording backend (settings, terrain patches,
// the fixed clock, capsules) and on Bullet (a body coming to rest on a flat
// map).
#include <gtest/gtest.h>

#include <cfloat>
#include <cstdlib>
#include <string>
#include <vector>

#include "Src/Common/Physics/PhysicsRuntime.h"
#include "platform/physics/PhysicsSdk.h"
#include "tests/Common/Map/MapTestFixture.h"

namespace
{
// The fixture behind the recording-backend tests: the runtime writes what it does into
// m_strTranscript as text lines, and a test searches that text for the lines it expects.
class PhysicsRuntimeTest : public ::testing::Test
{
protected:
    // The backend gets a pointer to m_strTranscript, so the string has to stay in place until
    // PhysicsShutdown.
    void SetUp() override { ASSERT_TRUE(PhysicsStartup(EPhysicsBackend::Recording, &m_strTranscript)); }
    void TearDown() override
    {
        // Physics goes down first, while the map and the transcript still exist. FreeMap has to
        // accept null here, since tests without a map leave m_pMap unset.
        PhysicsShutdown();
        FreeMap(m_pMap);
    }
    // The values of the "simulate" lines after the given offset.
    std::vector<float> SimulatedSince(size_t uFrom) const
    {
        std::vector<float> afDt;
        for (size_t u = m_strTranscript.find("simulate ", uFrom); u != std::string::npos;
             u = m_strTranscript.find("simulate ", u + 1))
            afDt.push_back(std::strtof(m_strTranscript.c_str() + u + 9, nullptr));
        return afDt;
    }

    std::string m_strTranscript;
    CMap* m_pMap = nullptr;
    HostScope m_Host;
};

TEST_F(PhysicsRuntimeTest, StartupSetsTheParametersAndTheSceneItsGravityAndDefaultMaterial)
{
    // One search for the whole run of lines pins their order and that nothing comes between them,
    // which six separate searches would not.
    EXPECT_NE(m_strTranscript.find("parameter 1=0.01\nparameter 9=1\nparameter 14=1\nparameter 13=1\n"
                                   "parameter 2=1\nparameter 3=1\n"),
              std::string::npos)
        << m_strTranscript;
    PhysicsMapStart(nullptr);
    ASSERT_TRUE(HasPhysicsScene());
    EXPECT_NE(m_strTranscript.find("scene gravity=(0,-9.8,0) timestep=0.0166667 iterations=8\n"
                                   "material 0 restitution=0.5 static=0.5 dynamic=0.5\n"),
              std::string::npos)
        << m_strTranscript;
    // Without a map: one patch of 32 x 32 cells at height 10.
    ASSERT_EQ(GetPhysicsTerrainPatchCount(), 1);
    // 32 cells need 33 vertices along a side, and two triangles per cell give 32 * 32 * 2 = 2048.
    const TPhysicsTerrainPatch& kPatch = *GetPhysicsTerrainPatch(0);
    EXPECT_EQ(kPatch.m_iVertexCount, 33 * 33);
    EXPECT_EQ(kPatch.m_iTriangleCount, 2048);
    // The last vertex is the far corner: 32 cells of 2 physics units make 64, and the height 10
    // becomes 0.1, a scale of 0.01.
    EXPECT_FLOAT_EQ(kPatch.m_pVertices[33 * 33 - 1].x, 64.0f);
    EXPECT_FLOAT_EQ(kPatch.m_pVertices[33 * 33 - 1].y, 0.1f);
    EXPECT_NE(m_strTranscript.find("trimesh 1 points=1089 triangles=2048\n"), std::string::npos);
    PhysicsMapEnd();
    EXPECT_FALSE(HasPhysicsScene());
    EXPECT_EQ(GetPhysicsTerrainPatchCount(), 0);
    // The order matters: the running step is waited for, then the scene goes, and the mesh its
    // terrain used goes last.
    EXPECT_NE(m_strTranscript.find("fetch block\nrelease scene\nrelease mesh=1\n"), std::string::npos);
}

TEST_F(PhysicsRuntimeTest, AMapOf64CellsWithPatchSize16MakesSixteenPatchesInPhysicsAxes)
{
    m_pMap = MakeGridMap(64, 64, 16);
    // Vertex (column 16, row 32) at 250 world units: the first vertex of
    // patch (1, 2), at physics (2 * 32, 2.5, 2 * 16).
    m_pMap->GetHeights()[m_pMap->VertexIndex(16, 32)] = 250.0f;
    PhysicsMapStart(m_pMap);
    // 64 cells in patches of 16 make 4 patches a side, so 4 * 4 = 16.
    ASSERT_EQ(GetPhysicsTerrainPatchCount(), 16);
    for (int i = 0; i < 16; i++)
    {
        const TPhysicsTerrainPatch& kPatch = *GetPhysicsTerrainPatch(i);
        EXPECT_EQ(kPatch.m_iColumns, 17);
        EXPECT_EQ(kPatch.m_iRows, 17);
        EXPECT_EQ(kPatch.m_iVertexCount, 289);
        EXPECT_EQ(kPatch.m_iTriangleCount, 512);
        EXPECT_NE(kPatch.m_pActor, nullptr);
    }
    // Patches are stored row by row, four to a row, so patch (1, 2) has index 2 * 4 + 1 = 9.
    const TPhysicsTerrainPatch& kPatch = *GetPhysicsTerrainPatch(2 * 4 + 1);
    EXPECT_FLOAT_EQ(kPatch.m_pVertices[0].x, 64.0f);
    EXPECT_FLOAT_EQ(kPatch.m_pVertices[0].y, 2.5f);
    EXPECT_FLOAT_EQ(kPatch.m_pVertices[0].z, 32.0f);
    // Rows along physics x, columns along physics z.
    EXPECT_FLOAT_EQ(kPatch.m_pVertices[1].z, 34.0f);
    // A row holds 17 vertices, so index 17 starts the second row, one cell of 2 units further: 64
    // + 2 = 66.
    EXPECT_FLOAT_EQ(kPatch.m_pVertices[17].x, 66.0f);
    // The two triangles of the first cell share the edge 1-17. Going from +z to +x, their winding
    // gives normals along +y, out of the ground.
    const int32_t aiFirstCell[6] = {0, 1, 17, 17, 1, 18};
    for (int k = 0; k < 6; k++)
        EXPECT_EQ(kPatch.m_piTriangles[k], aiFirstCell[k]);
    // Flat patch 0: centre of its box, normals up.
    const TPhysicsTerrainPatch& kFlat = *GetPhysicsTerrainPatch(0);
    // A patch spans 16 cells * 2 units = 32, so its middle is at 16.
    EXPECT_FLOAT_EQ(kFlat.m_kCentre.x, 16.0f);
    EXPECT_FLOAT_EQ(kFlat.m_kCentre.y, 0.0f);
    EXPECT_FLOAT_EQ(kFlat.m_kCentre.z, 16.0f);
    EXPECT_FLOAT_EQ(kFlat.m_pNormals[100].y, 1.0f);
    PhysicsMapEnd();
}

TEST_F(PhysicsRuntimeTest, TheClockStepsOneOrTwo30HzStepsPerTickAndARepeatedTimeLaunchesNothing)
{
    m_pMap = MakeGridMap(16, 16, 16);
    PhysicsMapStart(m_pMap);
    // The clock advances by whole steps of 1/30 and leaves the remainder for later. From 1.0 to
    // 1.05 is 1.5 steps, so one is taken; from 1.0333 to 1.12 is 2.6, so two are, giving 1.1.
    struct
    {
        float fNow;
        float fExpectedTime;   // k / 30
        float fExpectedDt;
    } const s_akTicks[] = {
        {1.0f, 1.0f, 0.0f},                     // the first step simulates nothing
        {1.05f, 1.0f + 1.0f / 30.0f, 1.0f / 30.0f},
        {1.12f, 1.1f, 2.0f / 30.0f},
        {1.17f, 1.0f + 5.0f / 30.0f, 2.0f / 30.0f},
        {1.21f, 1.2f, 1.0f / 30.0f},
    };
    for (const auto& kTick : s_akTicks)
    {
        // The offset limits the search below to what this tick writes.
        const size_t uFrom = m_strTranscript.size();
        PhysicsStep(kTick.fNow, true);
        // A tick is a pair of calls: true collects the results of the pending step, false launches
        // the next one. Afterwards a step is pending again.
        PhysicsStep(kTick.fNow, false);
        EXPECT_NEAR(GetPhysicsTime(), kTick.fExpectedTime, 2e-4f) << kTick.fNow;
        const std::vector<float> afDt = SimulatedSince(uFrom);
        // Two steps are launched as a single simulate of 2/30, so there is one line per tick
        // either way.
        ASSERT_EQ(afDt.size(), 1u) << kTick.fNow;
        EXPECT_NEAR(afDt[0], kTick.fExpectedDt, 1e-4f) << kTick.fNow;
        EXPECT_TRUE(IsPhysicsPending());
        // New results carry the map's game time.
        EXPECT_EQ(GetPhysicsSampleStamp(), m_pMap->GetTime());
    }
    // The same time again: nothing launched, nothing pending, no sample.
    const size_t uFrom = m_strTranscript.size();
    // The clock stands at 1.2, and 1.21 is less than one step beyond it.
    PhysicsStep(1.21f, false);
    EXPECT_TRUE(SimulatedSince(uFrom).empty());
    EXPECT_FALSE(IsPhysicsPending());
    // FLT_MAX stands for "no sample".
    EXPECT_EQ(GetPhysicsSampleStamp(), FLT_MAX);
    // Nothing pending: the start of the next tick fetches nothing.
    PhysicsStep(1.25f, true);
    EXPECT_EQ(m_strTranscript.find("fetch", uFrom), std::string::npos);
    PhysicsMapEnd();
}

TEST_F(PhysicsRuntimeTest, ACapsuleStandsOnItsOriginAndMassZeroIsStatic)
{
    PhysicsMapStart(nullptr);
    const size_t uFrom = m_strTranscript.size();
    const Point3 kFallback(1.0f, 2.0f, 3.0f);
    // A null position selects the fallback, and a null rotation gives the identity (0,0,0,1).
    ASSERT_NE(CreateCapsuleActor(nullptr, kFallback, 2.0f, 0.5f, 5.0f, nullptr), nullptr);
    const std::string strDynamic = m_strTranscript.substr(uFrom);
    EXPECT_NE(strDynamic.find("pos=(1,2,3) rot=(0,0,0,1) shapes=1"), std::string::npos) << strDynamic;
    EXPECT_NE(strDynamic.find("  body mass=5"), std::string::npos) << strDynamic;
    // The height is that of the cylinder without its caps, so the centre sits at height / 2 +
    // radius = 1 + 0.5 above the origin.
    EXPECT_NE(strDynamic.find("type=capsule pos=(0,1.5,0)"), std::string::npos) << strDynamic;
    EXPECT_NE(strDynamic.find("  radius=0.5 height=2\n"), std::string::npos) << strDynamic;

    const size_t uStatic = m_strTranscript.size();
    const Point3 kPos(4.0f, 5.0f, 6.0f);
    const Matrix3 kTurn(Point3(0.0f, 0.0f, 1.0f), Point3(0.0f, 1.0f, 0.0f), Point3(-1.0f, 0.0f, 0.0f));
    ASSERT_NE(CreateCapsuleActor(&kPos, kFallback, 1.0f, 1.0f, 0.0f, &kTurn), nullptr);
    const std::string strStatic = m_strTranscript.substr(uStatic);
    // A given position wins over the fallback.
    EXPECT_NE(strStatic.find("pos=(4,5,6)"), std::string::npos) << strStatic;
    EXPECT_NE(strStatic.find("  static\n"), std::string::npos) << strStatic;
    // The same offset from other sizes: 1 / 2 + 1 = 1.5.
    EXPECT_NE(strStatic.find("type=capsule pos=(0,1.5,0)"), std::string::npos) << strStatic;
    PhysicsMapEnd();
}

TEST(PhysicsRuntimeNullTest, WithoutAnSdkEveryEntryPointDoesNothing)
{
    testing::internal::CaptureStdout();
    // Startup reports false for this backend, and its output is captured and dropped. The calls
    // below must then cope with there being no scene.
    EXPECT_FALSE(PhysicsStartup(EPhysicsBackend::None));
    testing::internal::GetCapturedStdout();
    PhysicsMapStart(nullptr);
    EXPECT_FALSE(HasPhysicsScene());
    PhysicsStep(1.0f, false);
    PhysicsStep(1.0f, true);
    EXPECT_FALSE(IsPhysicsPending());
    EXPECT_EQ(GetPhysicsSampleStamp(), FLT_MAX);
    EXPECT_EQ(CreateCapsuleActor(nullptr, Point3(), 1.0f, 1.0f, 1.0f, nullptr), nullptr);
    PhysicsMapEnd();
    PhysicsShutdown();
}

TEST(PhysicsRuntimeBulletTest, ACapsuleDroppedOnAFlatMapComesToRestOnTheGround)
{
    HostScope kHost;
    CMap* pMap = MakeGridMap(64, 64, 16);
    ASSERT_TRUE(PhysicsStartup(EPhysicsBackend::Bullet));
    PhysicsMapStart(pMap);
    // The origin is the capsule's foot, so it falls 1.5 units to the ground at height 0.
    const Point3 kStart(10.0f, 1.5f, 12.0f);
    PhysicsActor* pCapsule = CreateCapsuleActor(nullptr, kStart, 1.0f, 0.3f, 5.0f, nullptr);
    ASSERT_NE(pCapsule, nullptr);
    bool bAsleep = false;
    // At most 100 ticks of 0.05, five seconds of game time; falling asleep ends the loop early.
    for (int iTick = 1; iTick <= 100 && !bAsleep; iTick++)
    {
        const float fNow = 0.05f * static_cast<float>(iTick);
        PhysicsStep(fNow, true);
        // The state is read between the two calls, after the results are in and before the next
        // step is launched.
        bAsleep = pCapsule->IsSleeping();
        PhysicsStep(fNow, false);
    }
    EXPECT_TRUE(bAsleep);
    // The capsule's lowest point is its origin standing upright, at most its
    // radius above the ground lying down; never below the ground.
    const PhysPose kPose = pCapsule->GetGlobalPose();
    // The bounds are 0 for standing and the radius 0.3 for lying, each widened by 0.03.
    EXPECT_GT(kPose.p.y, -0.03f);
    EXPECT_LT(kPose.p.y, 0.33f);
    EXPECT_NEAR(kPose.p.x, 10.0f, 1.0f);
    EXPECT_NEAR(kPose.p.z, 12.0f, 1.0f);
    // The scene is still up here, as PhysicsMapEnd was not called; the shutdown comes before the
    // map is freed.
    PhysicsShutdown();
    FreeMap(pMap);
}
} // namespace
