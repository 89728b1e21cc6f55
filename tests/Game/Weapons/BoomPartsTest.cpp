// Broken objects on the actor tests' map with a physics stand-in and a
// scripted application generator: the parts' controllers (water, land,
// explosion gaps, map bounds, degenerate bounds), the breaking routine's
// origins, pushes, scale and decal, and the destruction controllers (the
// plain end, the fade, the impulse limit, the death animation's shakes,
// the creation hooks).
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "Src/Common/Animation/CAnimation.h"
#include "Src/Common/Data/CData.h"
#include "Src/Common/Data/TModelData.h"
#include "Src/Common/Map/CMapObjIterator.h"
#include "Src/Common/Movement/MovementParams.h"
#include "Src/Common/World/LogicToScene.h"
#include "Src/Common/World/SecondaryExplosionTime.h"
#include "Src/Game/Actors/ActorWorld.h"
#include "Src/Game/Actors/DestructionControllers.h"
#include "Src/Game/Actors/Faction.h"
#include "Src/Game/Buildings/Construction.h"
#include "Src/Game/Effects/MapAnim.h"
#include "Src/Game/Weapons/BoomParts.h"
#include "engine/scene/NiGeometryData.h"
#include "engine/scene/NiNode.h"
#include "engine/scene/NiTriShape.h"
#include "library/foundation/CQAppServices.h"
#include "library/foundation/CQScalarVariants.h"
#include "library/foundation/CQTextVariants.h"
#include "library/scenegraph/SceneArray.h"
#include "library/scenegraph/SceneTraversal.h"
#include "tests/Game/Actors/AmbientFixture.h"
#include "tests/Game/Actors/ScriptedRandom.h"
#include "tests/Game/Buildings/BuildingFixture.h"

namespace
{
class BoomApp : public CQAppServices
{
public:
    CQRandom* GetRandom() override { return &m_kRandom; }
    ScriptedRandom m_kRandom;
};

// No physics runtime, as the null backend: nothing is driven by physics;
// the calls are written down.
class BoomPhysicsStub : public IDestructionPhysics
{
public:
    bool IsDriven(CWorldObject&) override { return false; }
    void SetDriven(CWorldObject&, bool bOn) override { m_Lines.push_back(bOn ? "driven on" : "driven off"); }
    // Point and force are stored in step, so index i of m_Hits and of m_Forces belongs to the same
    // call.
    void HitImpulse(CWorldObject&, const Point3& kPoint, float fForce) override
    {
        m_Hits.push_back(kPoint);
        m_Forces.push_back(fForce);
    }
    bool HasMovingParts(CWorldObject&, int) override { return m_bMoving; }
    void PushRandomPart(CWorldObject&, const Point3& kPush) override { m_Pushes.push_back(kPush); }
    Point3 RandomBodyPoint(CWorldObject&) override { return Point3(1234.0f, 567.0f, 0.0f); }
    void Reset(CWorldObject&) override { m_Lines.push_back("reset"); }

    bool m_bMoving = false;
    std::vector<std::string> m_Lines;
    std::vector<Point3> m_Hits;
    std::vector<float> m_Forces;
    std::vector<Point3> m_Pushes;
};

class BoomDecalsRecorder : public IDestructionDecals
{
public:
    // Writes one line for a decal, for example "TestMolten 3000 3000 random checked 1.000000". A
    // negative angle reads as random, zero or more as angled, and coordinates lose their fraction.
    // The result reports success, so callers go on as if the decal had been placed.
    bool SpawnDecal(BaseMap&, const CQSID& sidSetting, const Point3& kPosition, float fAngle, bool bCheck,
                    float fScale) override
    {
        m_Lines.push_back(std::string(sidSetting.GetText().GetText()) + " " + std::to_string(int(kPosition.x)) +
                          " " + std::to_string(int(kPosition.y)) + (fAngle < 0.0f ? " random" : " angled") +
                          (bCheck ? " checked" : " unchecked") + " " + std::to_string(fScale));
        return true;
    }
    std::vector<std::string> m_Lines;
};

// A death animation of 2 s with "shake" keys at 0.5 and 1.2 s.
class FakeDieAnimation : public CAnimation
{
public:
    TFixp GetLength() override { return FixpFromInt(2); }
    bool Play(TFixp, bool, bool, TFixp) override { return true; }
    bool IsPlaying() override { return true; }
    bool IsLooping() override { return false; }
    void SetLooping(bool) override {}
    // Finds the first key strictly later than xAfter: from 0 the answer is 0.5, from 0.5 it is
    // 1.2. The strict comparison lets a caller step on by passing the time it got last. Another
    // key name, or no later key, gives the converted -FLT_MAX as the sign for none.
    TFixp GetTextKeyTime(const char* pszKey, TFixp xAfter) override
    {
        const float fAfter = SceneFloat(xAfter);
        for (float fKey : {0.5f, 1.2f})
            if (std::string(pszKey) == "shake" && fKey > fAfter)
                return FixpDetail::FromFloat(fKey);
        return FixpDetail::FromFloat(-FLT_MAX);
    }
    CGBSequence* GetSequence() override { return nullptr; }
};
}  // namespace

// An actor whose "die" is the fake animation.
class DyingProbe : public Actor
{
    QCLASS_DECLARE(DyingProbe)

public:
    CAnimation* FindAnim(const CQSID& sidId, bool) override
    {
        // The animation is a member of the probe, so the pointer is good as long as the probe
        // lives. Other names have no animation.
        return sidId == CQSID("die", true) ? &m_kDie : nullptr;
    }
    bool PlayAnim(const CQSID& sidId, int, TFixp, const void*) override
    {
        m_Played.push_back(sidId.GetText().GetText());
        return true;
    }
    FakeDieAnimation m_kDie;
    std::vector<std::string> m_Played;
};

QCLASS_REGISTER(DyingProbe, Actor)

namespace
{
class BoomPartsTest : public AmbientFixture
{
protected:
    void AddDataFiles(const std::string& strData) override
    {
        // The base goes first because it creates db/etc, into which blood.dt and vars.ini are
        // copied below.
        AmbientFixture::AddDataFiles(strData);
        AddBuildingFiles(strData);
        std::filesystem::copy_file(std::string(QUANDOR_TEST_DATA) + "/buildings/construction_test.dt",
                                   strData + "/db/test/construction_test.dt");
        const std::string strRepository = std::string(QUANDOR_TEST_DATA) + "/../../data/";
        std::filesystem::create_directories(strData + "/models/effects");
        for (const char* pszModel : {"explosion_flash.nif", "water_splash.nif"})
            std::filesystem::copy_file(strRepository + "models/effects/" + pszModel,
                                       strData + "/models/effects/" + pszModel);
        for (const char* pszFile : {"blood.dt", "vars.ini"})
            std::filesystem::copy_file(strRepository + "db/etc/" + pszFile, strData + "/db/etc/" + pszFile);
        // TestBlast is the explosion the tests count; its physics_impact of 700 comes back as a
        // force in the test of a dead actor. DestrVictim adds blood, DestrPreloaded a die model to
        // be loaded ahead, and TestWreck a plain model to break.
        std::ofstream(strData + "/db/test/boom.dt") << "CMapAnim TestBlast {\n"
                                                       "\tmodel = \"data/models/effects/explosion_flash.nif\"\n"
                                                       "\tduration = 1\n"
                                                       "\tdecals = \"TestMolten\"\n"
                                                       "\tphysics_impact = 700\n"
                                                       "}\n"
                                                       "DamageProbe DestrVictim {\n"
                                                       "\ttags = \"organic\"\n"
                                                       "\tblood_consts = \"Blood\"\n"
                                                       "\texplosion = \"TestBlast\"\n"
                                                       "}\n"
                                                       "DyingProbe DestrDier {\n"
                                                       "}\n"
                                                       "DyingProbe DestrPreloaded {\n"
                                                       "\texplosion = \"TestBlast\"\n"
                                                       "\tmodel {\n"
                                                       "\t\tdie = \"data/models/buildings/temple.nif\"\n"
                                                       "\t}\n"
                                                       "}\n"
                                                       "CGameObject TestWreck {\n"
                                                       "\tmodel = \"data/models/buildings/controltower.nif\"\n"
                                                       "}\n";
    }

    void SetUp() override
    {
        AmbientFixture::SetUp();
        m_pOldApp = CQAppServices::GetCurrent();
        CQAppServices::SetCurrent(&m_kApp);
        // A list of one value makes each draw 50 until a test sets another. The worked numbers in
        // the tests start from it.
        m_kApp.m_kRandom.m_Values = {50};
        IDestructionPhysics::SetCurrent(&m_kPhysics);
        m_pOldDecals = &IDestructionDecals::Get();
        IDestructionDecals::SetCurrent(&m_kDecals);
    }

    void TearDown() override
    {
        for (CMapObject* pObject : AllObjects(&CBoomObject::s_ClassRecord))
            EndObject(pObject);
        for (CMapObject* pObject : AllObjects(&CMapAnim::s_ClassRecord))
            EndObject(pObject);
        for (CMapObject* pObject : AllObjects(&CNodeObject::s_ClassRecord))
            EndObject(pObject);
        m_vecLoose.clear();
        IDestructionDecals::SetCurrent(m_pOldDecals);
        IDestructionPhysics::SetCurrent(nullptr);
        CQAppServices::SetCurrent(m_pOldApp);
        AmbientFixture::TearDown();
    }

    static void EndObject(CMapObject* pObject)
    {
        // The extra reference keeps the object alive through Done, which may drop the last other
        // one; without it the pointer could be dead before Release.
        pObject->AddRef();
        pObject->Done();
        pObject->Release();
    }

    // Map animations and the parts' own (asynchronous) ones of the id.
    int CountAnims(const char* pszId)
    {
        int n = 0;
        // The walk selects by definition id alone, so blasts left over from an earlier case are
        // counted too. The test of parts on land therefore compares with a count taken before.
        for (CMapObject* pObject : AllObjects(&CGameObject::s_ClassRecord))
            n += pObject->GetDefinitionId() == CQSID(pszId, true) ? 1 : 0;
        return n;
    }

    // A triangle whose bound is the sphere of radius r about its origin,
    // under a node at the point.
    NiTriShape* MakeGeometry(NiNode& kParent, const Point3& kAt, float fRadius)
    {
        Point3* pkVertex = NewSceneArray<Point3>(3);
        for (int i = 0; i < 3; i++)
            pkVertex[i] = Point3(float(i), float(i == 2), 0.0f);
        uint16_t* pusList = NewSceneArray<uint16_t>(3);
        for (uint16_t i = 0; i < 3; i++)
            pusList[i] = i;
        NiTriShape* pShape = new NiTriShape(3, pkVertex, nullptr, nullptr, nullptr, 0, 0, 1, pusList);
        // The bound set by hand replaces the extent of the tiny triangle, so a radius of 50 or of
        // 200000 can be tried with the same vertices.
        pShape->GetModelData()->SetBound(SphereBound(Point3(0.0f, 0.0f, 0.0f), fRadius));
        pShape->SetTranslate(kAt);
        kParent.AttachChild(pShape);
        return pShape;
    }

    // A node object holding geometries of the radius at the points (world
    // coordinates), placed at the origin.
    CBoomObject* MakeVictim(const std::vector<Point3>& vecPoints, float fRadius)
    {
        CBoomObject* pVictim = CBoomObject::SpawnPart(Point3(0.0f, 0.0f, 0.0f), CQSID("BoomPart", true));
        EXPECT_NE(pVictim, nullptr);
        RefPtr<NiNode> spHolder = new NiNode;
        for (const Point3& p : vecPoints)
            MakeGeometry(*spHolder, p, fRadius);
        EXPECT_TRUE(pVictim->AttachNode(spHolder));
        return pVictim;
    }

    // One part of the radius launched from a geometry at the point.
    CBoomObject* MakePart(const Point3& kAt, float fRadius)
    {
        RefPtr<NiNode> spHolder = new NiNode;
        NiTriShape* pShape = MakeGeometry(*spHolder, kAt, fRadius);
        // Brings the geometry's world transform and bound up to date before CreatePart is given
        // it; nothing else has updated this loose node yet.
        spHolder->Update(0.0f, false);
        m_vecLoose.push_back(spHolder);
        CBoomObject* pPart = CBoomObject::CreatePart(pShape);
        EXPECT_NE(pPart, nullptr);
        // EXPECT_NE does not leave the function, so a failed creation must be kept from
        // LaunchPart.
        if (pPart)
            CBoomObject::LaunchPart(pPart, kAt, Point3(0.0f, 0.0f, 0.0f));
        return pPart;
    }

    // Puts the part's model root (and so its bound) at the point.
    static void MovePart(CWorldObject& kPart, const Point3& kAt)
    {
        NiNode* pRoot = BoomRootOf(&kPart);
        // The new place reaches the world transform and the world bound through the Update that
        // follows; without it both would stay at the old one.
        pRoot->SetTranslate(kAt);
        pRoot->Update(0.0f, false);
    }

    static bool IsOn(CWorldObject& kObject, const char* pszId)
    {
        CWorldObject::CController* pController = kObject.FindControllerById(CQSID(pszId, true));
        // A missing controller counts as off, so a false answer does not tell absent from
        // inactive.
        return pController && pController->IsActive();
    }

    // The object's phase-2 pass at the time, as the map's step runs it.
    int Step(CWorldObject& kObject, double dTime)
    {
        // The clock is set first so that code asking for the current time agrees with the time
        // passed in. The qualified call below runs CWorldObject's own pass, not an override. The
        // tests read the result 4 as the end of the object.
        SetTime(dTime);
        return kObject.CWorldObject::UpdatePhase2(static_cast<float>(dTime));
    }

    BoomApp m_kApp;
    CQAppServices* m_pOldApp = nullptr;
    BoomPhysicsStub m_kPhysics;
    BoomDecalsRecorder m_kDecals;
    IDestructionDecals* m_pOldDecals = nullptr;
    std::vector<RefPtr<NiNode>> m_vecLoose;
};

TEST_F(BoomPartsTest, APartInWaterSplashesAndEndsInThatUpdate)
{
    // With cells of 200, vertex (5, 5) lies at (1000, 1000), next to the place of the part.
    m_pMap->GetWaterLayer()[m_pMap->VertexIndex(5, 5)] = 1;
    CBoomObject* pPart = MakePart(Point3(1000.0f, 1000.0f, 0.0f), 50.0f);
    ASSERT_NE(pPart, nullptr);
    // The centre at 40 is lower than the radius of 50, so the sphere reaches below z = 0 and meets
    // the water.
    MovePart(*pPart, Point3(1010.0f, 1010.0f, 40.0f));
    EXPECT_EQ(CountAnims("WaterHit"), 0);
    EXPECT_EQ(Step(*pPart, 1.0), 4);
    EXPECT_EQ(CountAnims("WaterHit"), 1);
}

TEST_F(BoomPartsTest, APartOnLandSettlesThenSinksOrExplodes)
{
    // Every draw is 50: the delay is 50 mod 3 + 1 = 3 s; the settle roll 50
    // beats the threshold of radius 91 (49.44 %) and below, which sink, but
    // not that of 92 (50.08 %) and up, which explode.
    struct TCase
    {
        float m_fRadius;
        bool m_bExplodes;
    } const aCases[] = {{50.0f, false}, {91.0f, false}, {92.0f, true}, {170.0f, true}, {400.0f, true}};
    for (const TCase& c : aCases) {
        SCOPED_TRACE(c.m_fRadius);
        // The time of the last explosion outlives the part: an exploding case leaves 13 in it.
        // Starting afresh keeps one case from delaying the next.
        ResetLastSecondaryExplosionTime();
        CBoomObject* pPart = MakePart(Point3(2000.0f, 2000.0f, 0.0f), c.m_fRadius);
        ASSERT_NE(pPart, nullptr);
        // One unit less than the radius makes the sphere dip below z = 0; a part of radius 91
        // stands at 90.
        MovePart(*pPart, Point3(2000.0f, 2000.0f, c.m_fRadius - 1.0f));
        // Blasts of earlier cases may still be on the map, so the check below uses the difference.
        const int iBlasts = CountAnims("SecondaryExplosion");
        // The touch itself ends nothing. It switches movement and rotation off and starts the
        // timer, here at 10 s, so the roll falls due at 13 s and 12.95 s is still too early.
        EXPECT_EQ(Step(*pPart, 10.0), 0);
        EXPECT_FALSE(IsOn(*pPart, "movement"));
        EXPECT_FALSE(IsOn(*pPart, "RotationBehaviour"));
        EXPECT_TRUE(IsOn(*pPart, "TimeCallbackBehaviour"));
        EXPECT_EQ(Step(*pPart, 12.95), 0);
        EXPECT_FALSE(IsOn(*pPart, "SinkBehaviour"));
        const int iSettled = Step(*pPart, 13.0);
        EXPECT_EQ(iSettled, c.m_bExplodes ? 4 : 0);
        EXPECT_EQ(CountAnims("SecondaryExplosion") - iBlasts, c.m_bExplodes ? 1 : 0);
        EXPECT_EQ(IsOn(*pPart, "SinkBehaviour"), !c.m_bExplodes);
        if (c.m_bExplodes) {
            EXPECT_EQ(GetLastSecondaryExplosionTime(), 13.0f);
        }
    }
}

TEST_F(BoomPartsTest, ASinkingPartGoesOnceBelowItsRadius)
{
    CBoomObject* pPart = MakePart(Point3(2000.0f, 2000.0f, 0.0f), 50.0f);
    ASSERT_NE(pPart, nullptr);
    MovePart(*pPart, Point3(2000.0f, 2000.0f, 0.0f));
    // Leaves sinking as the one of these four that is on, so the landing, the flight and the timer
    // cannot move or end the part.
    ActivateBoomId(pPart, CQSID("TouchGroundBehaviour", true), false);
    ActivateBoomId(pPart, CQSID("movement", true), false);
    ActivateBoomId(pPart, CQSID("RndActivate", true), false);
    ActivateBoomId(pPart, CQSID("SinkBehaviour", true), true);
    // The first step fixes the start of the sinking at 1 s, so the depth is 25 times the time less
    // 1: 49 at 2.96 s.
    EXPECT_EQ(Step(*pPart, 1.0), 0);
    // 25 units a second: the root is at -49 after 1.96 s, at -50 after 2 s.
    Step(*pPart, 2.96);
    EXPECT_NEAR(BoomRootOf(pPart)->GetWorldTranslate().z, -49.0f, 1e-3f);
    // At 3 s the depth equals the radius of 50, the borderline, and the result is left unchecked.
    // At 3.05 s it is 51.25 and the part must be gone.
    Step(*pPart, 3.0);
    EXPECT_EQ(Step(*pPart, 3.05), 4);
}

TEST_F(BoomPartsTest, PartsExplodingWithinTheirGapGoOneAfterTheOther)
{
    // Draw 50 of 2^32 - 1 gives a gap of 0.5 s.
    ResetLastSecondaryExplosionTime();
    CBoomObject* pFirst = MakePart(Point3(2000.0f, 2000.0f, 0.0f), 50.0f);
    CBoomObject* pSecond = MakePart(Point3(3000.0f, 2000.0f, 0.0f), 50.0f);
    ASSERT_TRUE(pFirst && pSecond);
    for (CBoomObject* p : {pFirst, pSecond}) {
        // At a height of 500, far above their radius of 50, the parts touch no ground, so landing
        // does not interfere.
        MovePart(*p, Point3(p == pFirst ? 2000.0f : 3000.0f, 2000.0f, 500.0f));
        ActivateBoomId(p, CQSID("ExplodeBehaviour", true), true);
    }
    // After the reset no earlier explosion stands in the way, so the first part goes at once, and
    // the second, stepped at the same time, must wait.
    EXPECT_EQ(Step(*pFirst, 10.0), 4);
    EXPECT_LT(Step(*pSecond, 10.0), 4);
    EXPECT_LT(Step(*pSecond, 10.45), 4);
    EXPECT_EQ(CountAnims("SecondaryExplosion"), 1);
    // This is 10 s plus the gap of 0.5 s; at 10.45 s the gap was not yet over.
    EXPECT_EQ(Step(*pSecond, 10.5), 4);
    EXPECT_EQ(CountAnims("SecondaryExplosion"), 2);
}

// The margin is 100 on the sides and its edge counts as outside: 100 and 6400 - 100 = 6300 end the
// part, 100.5 and 6299 do not. In height the limit itself is still allowed: 2000 stays and 2001
// ends.
TEST_F(BoomPartsTest, TheMapBoundsEndAPart)
{
    // The map is 32 cells of 200 a side: 6400.
    struct TCase
    {
        Point3 m_kAt;
        bool m_bEnds;
    } const aCases[] = {
        {Point3(100.0f, 3000.0f, 10.0f), true},   {Point3(100.5f, 3000.0f, 10.0f), false},
        {Point3(6300.0f, 3000.0f, 10.0f), true},  {Point3(3000.0f, 100.0f, 10.0f), true},
        {Point3(3000.0f, 6300.0f, 10.0f), true},  {Point3(3000.0f, 6299.0f, 10.0f), false},
        {Point3(3000.0f, 3000.0f, 2000.0f), false}, {Point3(3000.0f, 3000.0f, 2001.0f), true},
    };
    for (const TCase& c : aCases) {
        SCOPED_TRACE(c.m_kAt.x + c.m_kAt.y + c.m_kAt.z);
        CBoomObject* pPart = MakeVictim({Point3(0.0f, 0.0f, 0.0f)}, 20.0f);
        // The pointer is not kept, because the step below reaches the behaviour through the part
        // it was constructed with. MakeVictim launches nothing, so the place set by MovePart is
        // the one tested.
        new MapBoundsBehaviour(pPart);
        MovePart(*pPart, c.m_kAt);
        EXPECT_EQ(Step(*pPart, 1.0), c.m_bEnds ? 4 : 0);
    }
}

// Both limits belong to the forbidden side: a radius of exactly 0 or 1000 ends the part, while 999
// lets it fly on.
TEST_F(BoomPartsTest, ADegenerateOrHugeBoundEndsThePartAtItsNextMovement)
{
    for (float fRadius : {0.0f, 1000.0f, 999.0f}) {
        SCOPED_TRACE(fRadius);
        CBoomObject* pPart = MakeVictim({Point3(0.0f, 0.0f, 0.0f)}, 20.0f);
        NiNode* pRoot = BoomRootOf(pPart);
        NiTriShape* pShape = nullptr;
        std::vector<NiAVObject*> vecAll;
        // The lambda captures nothing, so the vector travels through the separate user pointer of
        // the walk. The first NiTriShape among the collected objects is then taken as the one to
        // change.
        TraverseScene(
            pRoot,
            [](NiAVObject* pObject, const char*, void* pv) {
                static_cast<std::vector<NiAVObject*>*>(pv)->push_back(pObject);
                return 1;
            },
            nullptr, &vecAll);
        for (NiAVObject* p : vecAll)
            if (!pShape)
                pShape = ::DynamicCast<NiTriShape>(p);
        ASSERT_NE(pShape, nullptr);
        // The bound is changed before MovePart, whose Update then gathers it into the bound of the
        // root.
        pShape->GetModelData()->SetBound(SphereBound(Point3(0.0f, 0.0f, 0.0f), fRadius));
        MovePart(*pPart, Point3(3000.0f, 3000.0f, 300.0f));
        new BoomMovementController(pPart, Vec3{}, true);
        EXPECT_EQ(Step(*pPart, 1.0), fRadius == 999.0f ? 0 : 4);
    }
}

TEST_F(BoomPartsTest, AFlyingObjectsPartsFlyFromItsCentreLessItsVelocity)
{
    CBoomObject* pVictim = MakeVictim({Point3(3100.0f, 3000.0f, 400.0f), Point3(2900.0f, 3050.0f, 380.0f)}, 50.0f);
    pVictim->SetVar(CQSID("explosion", true), sid(CQSID("TestBlast", true)));
    pVictim->SetVar(CQSID("decals", true), str(CQString("TestMolten")));
    auto* pParams =
        TMovementParams::DynamicCast(pVictim->GetParams(&TMovementParams::s_ClassRecord, true));
    ASSERT_NE(pParams, nullptr);
    pParams->m_iMovementType = MOVEMENT_FLY;
    auto* pMovement = new CMovementController;
    // The temporary reference covers the hand-over. pMovement is still used after Release, so the
    // reference held by the owner must keep it alive from then on.
    pMovement->AddRef();
    pMovement->SetOwner(pVictim);
    pMovement->Release();
    pMovement->SetVelocity(Vec3{FixpFromInt(300), FixpFromInt(-200), FixpFromInt(0)});
    Vec3 kCentre;
    pVictim->GetCenter(kCentre);
    const double Ex = SceneFloat(kCentre.x), Ey = SceneFloat(kCentre.y), Ez = SceneFloat(kCentre.z);
    const size_t uLines = m_Ambient.m_Lines.size();

    CBoomObject::LoadExplosion(pVictim, Point3(0.0f, 0.0f, 0.0f));

    EXPECT_TRUE(m_kPhysics.m_Hits.empty());
    EXPECT_TRUE(m_kPhysics.m_Lines.empty());
    std::vector<CMapObject*> vecParts = AllObjects(&CBoomObject::s_ClassRecord);
    int nParts = 0;
    // Radius 50: k = 100 / (50 + 50 / 1.4) = 7 / 6, M = 466, speed 1050 + 50.
    for (CMapObject* pObject : vecParts) {
        // The victim is a CBoomObject too and can still be on the map, so it must not count as a
        // part.
        if (pObject == pVictim)
            continue;
        ++nParts;
        auto* pPartMove = CMovementController::DynamicCast(static_cast<CWorldObject*>(pObject)->GetMovementController());
        ASSERT_NE(pPartMove, nullptr);
        NiAVObject* pGeometry = BoomRootOf(pObject)->GetObjectByName("Geometry");
        ASSERT_NE(pGeometry, nullptr);
        const Point3 G = pGeometry->GetWorldBound().m_kCenter;
        // The origin is the centre less the velocity (300, -200, 0) and a further 130 lower, hence
        // -300, +200 and -130. The expected direction runs from there to the centre of the part's
        // geometry, scaled to 1100.
        const double dx = G.x - (Ex - 300.0), dy = G.y - (Ey + 200.0), dz = G.z - (Ez - 130.0);
        const double dLength = std::sqrt(dx * dx + dy * dy + dz * dz);
        const Vec3& v = pPartMove->GetVelocity();
        EXPECT_NEAR(SceneFloat(v.x), dx / dLength * 1100.0, 0.05);
        EXPECT_NEAR(SceneFloat(v.y), dy / dLength * 1100.0, 0.05);
        EXPECT_NEAR(SceneFloat(v.z), dz / dLength * 1100.0, 0.05);
    }
    EXPECT_EQ(nParts, 2);
    EXPECT_EQ(CountAnims("TestBlast"), 1);
    // The shake, no decal.
    ASSERT_EQ(m_Ambient.m_Lines.size(), uLines + 1);
    EXPECT_EQ(m_Ambient.m_Lines.back(), "shake");
}

// The low bit of the draw decides the height. 50 has it clear, and both parts are pushed from 70.
// 51 has it set, and the height grows by 400 with each part: 70 + 400 = 470, then 870.
TEST_F(BoomPartsTest, GroundPartsArePushedFromTheImpactRaisedPerPartWithTheImpactBit)
{
    struct TCase
    {
        uint32_t m_uDraw;
        float m_afZ[2];
    } const aCases[] = {{50u, {70.0f, 70.0f}}, {51u, {470.0f, 870.0f}}};
    for (const TCase& c : aCases) {
        SCOPED_TRACE(c.m_uDraw);
        m_kApp.m_kRandom.m_Values = {c.m_uDraw};
        m_kPhysics.m_Hits.clear();
        m_kPhysics.m_Lines.clear();
        CBoomObject* pVictim = MakeVictim({Point3(3100.0f, 3000.0f, 100.0f), Point3(2900.0f, 3050.0f, 80.0f)}, 40.0f);
        CBoomObject::LoadExplosion(pVictim, Point3(3000.0f, 2900.0f, 70.0f));
        ASSERT_EQ(m_kPhysics.m_Hits.size(), 2u);
        for (size_t i = 0; i < 2; ++i) {
            EXPECT_EQ(m_kPhysics.m_Hits[i].x, 3000.0f);
            EXPECT_EQ(m_kPhysics.m_Hits[i].y, 2900.0f);
            EXPECT_EQ(m_kPhysics.m_Hits[i].z, c.m_afZ[i]);
            EXPECT_EQ(m_kPhysics.m_Forces[i], 1000.0f);
        }
        EXPECT_EQ(m_kPhysics.m_Lines, (std::vector<std::string>{"driven on", "driven on"}));
        for (CMapObject* pObject : AllObjects(&CBoomObject::s_ClassRecord))
            EndObject(pObject);
    }
}

TEST_F(BoomPartsTest, TheExplosionScaleIsAppliedUnlessItIsOne)
{
    struct TCase
    {
        const char* m_pszScale;
        float m_fExpected;
    } const aCases[] = {{nullptr, 1.0f}, {"1", 1.0f}, {"2.5", 2.5f}};
    for (const TCase& c : aCases) {
        SCOPED_TRACE(c.m_pszScale ? c.m_pszScale : "absent");
        CBoomObject* pVictim = MakeVictim({Point3(3100.0f, 3000.0f, 100.0f)}, 40.0f);
        pVictim->SetVar(CQSID("explosion", true), sid(CQSID("TestBlast", true)));
        // With null the variable stays unset, which must give the same scale as an explicit 1. 2.5
        // has an exact binary form, so the comparison below needs no tolerance.
        if (c.m_pszScale)
            pVictim->SetVar(CQSID("explosion_scale", true), fixp(FixpFromDouble(std::stod(c.m_pszScale))));
        // The explosion's own scale starts otherwise.
        CBoomObject::LoadExplosion(pVictim, Point3(0.0f, 0.0f, 0.0f));
        std::vector<CMapObject*> vecBlasts = AllObjects(&CMapAnim::s_ClassRecord);
        // Exactly one blast can be expected because the loops at the end of the case before have
        // removed its objects.
        ASSERT_EQ(vecBlasts.size(), 1u);
        TFixp xScale;
        vecBlasts[0]->GetScale(xScale);
        EXPECT_EQ(SceneFloat(xScale), c.m_fExpected);
        for (CMapObject* pObject : vecBlasts)
            EndObject(pObject);
        for (CMapObject* pObject : AllObjects(&CBoomObject::s_ClassRecord))
            EndObject(pObject);
    }
}

TEST_F(BoomPartsTest, AGroundObjectLeavesADecalOfTwiceItsRadius)
{
    CBoomObject* pVictim = MakeVictim({Point3(3000.0f, 3000.0f, 100.0f)}, 40.0f);
    pVictim->SetVar(CQSID("explosion", true), sid(CQSID("TestBlast", true)));
    pVictim->SetVar(CQSID("decals", true), str(CQString("TestMolten")));
    const float fRadius = pVictim->GetNode()->GetWorldBound().m_fRadius;
    Vec3 kCentre;
    pVictim->GetCenter(kCentre);
    CBoomObject::LoadExplosion(pVictim, Point3(0.0f, 0.0f, 0.0f));
    ASSERT_FALSE(m_Ambient.m_Lines.empty());
    // The decal comes after the shake, so it is the last line. A bound of 40 would be written with
    // size 80; "angle" means that the angle lay between 0 and 2 pi.
    EXPECT_EQ(m_Ambient.m_Lines.back(), "decal " + std::to_string(int(SceneFloat(kCentre.x))) + " " +
                                            std::to_string(int(SceneFloat(kCentre.y))) + " " +
                                            std::to_string(int(2.0f * fRadius)) + " angle");
}

TEST(SecondaryExplosionTime, ANewMapStartsItAgainFromZero)
{
    // 250 plays a time left from an earlier map. Constructing the new one must clear it, or
    // explosions there would be measured against an old time.
    SetLastSecondaryExplosionTime(250.0f);
    IMapHost kHost;
    IMapHost* pOld = IMapHost::GetCurrent();
    IMapHost::SetCurrent(&kHost);
    {
        // The inner scope destroys the map while kHost is still current; the old host comes back
        // after that.
        auto pMap = std::make_unique<CMap>();
        EXPECT_EQ(GetLastSecondaryExplosionTime(), 0.0f);
    }
    IMapHost::SetCurrent(pOld);
}

// ------------------------------------------------------- destruction

TEST_F(BoomPartsTest, ThePlainControllerEndsItsOwnerInTheStepItIsSwitchedOn)
{
    Actor* pVictim = Make("DestrVictim", 3000.0, 3000.0, 1);
    ASSERT_NE(pVictim, nullptr);
    auto* pController = new CDestructionController;
    // The destruction tests share this pattern: a reference is held over SetOwner and then given
    // up, after which the owner's reference keeps the controller alive. Being attached does not
    // start it.
    pController->AddRef();
    pController->SetOwner(pVictim);
    pController->Release();
    EXPECT_FALSE(pController->IsActive());
    // Draw 50: RandomFloat (0, 100) is nearly 0, below the blood's 60 %.
    SetTime(4.0);
    // Activation does the visible work at once: start time, blast, decal and shake all come before
    // the first update. The blood is left pending until an update finds no moving parts.
    pController->SetActive(true);
    EXPECT_EQ(pController->GetStartTime(), 4.0f);
    EXPECT_EQ(CountAnims("TestBlast"), 1);
    ASSERT_EQ(m_kDecals.m_Lines.size(), 1u);
    // The decal named by the explosion lies at the victim's place. A negative angle was passed,
    // which the recorder writes as random.
    EXPECT_EQ(m_kDecals.m_Lines[0], "TestMolten 3000 3000 random checked 1.000000");
    EXPECT_EQ(pController->GetBloodState(), CDestructionController::BLOOD_PENDING);
    EXPECT_NE(std::find(m_Ambient.m_Lines.begin(), m_Ambient.m_Lines.end(), "shake"), m_Ambient.m_Lines.end());
    // The blood of the "BloodDecals" setting once the body lies still, then the end.
    m_kPhysics.m_bMoving = true;
    EXPECT_EQ(pVictim->CWorldObject::UpdatePhase2(4.0f), 0);
    EXPECT_EQ(m_kDecals.m_Lines.size(), 1u);
    m_kPhysics.m_bMoving = false;
    EXPECT_EQ(pVictim->CWorldObject::UpdatePhase2(4.0f), 0);
    ASSERT_EQ(m_kDecals.m_Lines.size(), 2u);
    EXPECT_EQ(m_kDecals.m_Lines[1], "BloodDecals 1234 567 angled unchecked 1.000000");
    EXPECT_EQ(pVictim->CWorldObject::UpdatePhase3(4.0f), 4);
}

TEST_F(BoomPartsTest, BloodStaysAwayWhenTheRollFailsTheChance)
{
    Actor* pVictim = Make("DestrVictim", 3000.0, 3000.0, 1);
    ASSERT_NE(pVictim, nullptr);
    // 61 % of the generator's range: above the 60 % chance.
    m_kApp.m_kRandom.m_Values = {static_cast<uint32_t>(0.61 * 4294967295.0)};
    auto* pController = new CDestructionController;
    pController->AddRef();
    pController->SetOwner(pVictim);
    pController->Release();
    pController->SetActive(true);
    EXPECT_EQ(pController->GetBloodState(), CDestructionController::BLOOD_NONE);
}

TEST_F(BoomPartsTest, ARagdollFadesWhereTheTerrainLiesBelowTheGround)
{
    for (bool bBelow : {true, false}) {
        SCOPED_TRACE(bBelow);
        Actor* pVictim = Make("DestrVictim", 3010.0, 3010.0, 1);
        ASSERT_NE(pVictim, nullptr);
        if (bBelow) {
            // 3010 / 200 is 15.05, so the vertices 14 to 16 set to 300 surround the body on both
            // axes.
            float* pfHeights2 = m_pMap->CreateHeights2Layer();
            for (int j = 14; j <= 16; ++j)
                for (int i = 14; i <= 16; ++i)
                    pfHeights2[m_pMap->VertexIndex(i, j)] = 300.0f;
        }
        pVictim->SetStateBits(pVictim->GetStateBits() | CMapObject::STATE_DEAD);
        auto* pController = new CRagdollDestructionController;
        pController->AddRef();
        pController->SetOwner(pVictim);
        pController->Release();
        SetTime(1.0);
        // From the start at 1 s the idle time of 10 s lasts until 11 s. The fade then takes 1 s
        // and stands at 0.5 at 11.5 s, while the sinking takes 10 s and ends at 21 s.
        pController->SetActive(true);
        EXPECT_EQ(pController->FadesInstead(), bBelow);
        EXPECT_EQ(pController->UpdatePhase3(10.95f), 0);
        EXPECT_EQ(pController->UpdatePhase3(11.0f), 0);
        // Read now, before the next update drops the shadow.
        const bool bShadowAtFull = (pVictim->GetChangeFlags() & CMapObject::CHANGE_NO_SHADOW) == 0;
        EXPECT_EQ(pController->UpdatePhase3(11.5f), 0);
        // Half faded: no shadow any more.
        if (bBelow) {
            EXPECT_TRUE(bShadowAtFull);
            EXPECT_NE(pVictim->GetChangeFlags() & CMapObject::CHANGE_NO_SHADOW, 0u);
            EXPECT_EQ(pVictim->GetFade(), 0.5f);
        }
        // Fading ends one second after the idle time, sinking after ten.
        EXPECT_EQ(pController->UpdatePhase3(12.0f), bBelow ? 5 : 0);
        if (!bBelow) {
            EXPECT_EQ(pController->UpdatePhase3(20.95f), 0);
            EXPECT_EQ(pController->UpdatePhase3(21.0f), 5);
        }
        // The second layer must be gone before the next case, which expects sinking.
        m_pMap->FreeHeights2Layer();
        End(pVictim);
    }
}

// A push is taken if it is the first, if less than 5 has been gathered, or if the sum stays below
// 1500. After 1000, the 600 would make 1600 and is refused without being added, so 400 still fits
// at 1400. Reaching the limit is refused as well: 1499 + 1 is 1500.
TEST_F(BoomPartsTest, ARagdollTakesPushesUntilTheirSumReaches1500)
{
    struct TCase
    {
        std::vector<float> m_vecPushes;   // along x
        std::vector<float> m_vecTaken;
    } const aCases[] = {
        {{1000.0f, 600.0f, 400.0f}, {1000.0f, 400.0f}},
        {{1499.0f, 1.0f}, {1499.0f}},
        {{2000.0f, 1.0f}, {2000.0f}},           // the first push always counts
        {{4.0f, 3000.0f, 1.0f}, {4.0f, 3000.0f}},   // less than 5 gathered
    };
    for (const TCase& c : aCases) {
        SCOPED_TRACE(c.m_vecPushes.size());
        Actor* pVictim = Make("DestrVictim", 3000.0, 3000.0, 1);
        auto* pController = new CRagdollDestructionController;
        pController->AddRef();
        pController->SetOwner(pVictim);
        pController->Release();
        m_kPhysics.m_Pushes.clear();
        for (float f : c.m_vecPushes)
            pController->AddExplosionImpulse(Point3(f, 0.0f, 0.0f));
        ASSERT_EQ(m_kPhysics.m_Pushes.size(), c.m_vecTaken.size());
        for (size_t i = 0; i < c.m_vecTaken.size(); ++i)
            EXPECT_EQ(m_kPhysics.m_Pushes[i].x, c.m_vecTaken[i]);
        End(pVictim);
    }
}

TEST_F(BoomPartsTest, TwoShakeKeysShakeTheCameraTwiceAtTheirTimes)
{
    auto* pDier = static_cast<DyingProbe*>(Make("DestrDier", 3000.0, 3000.0, 1));
    ASSERT_NE(DyingProbe::DynamicCast(pDier), nullptr);
    auto* pController = new CAnimationDestructionController;
    pController->AddRef();
    pController->SetOwner(pDier);
    pController->Release();
    SetTime(1.0);
    pController->SetActive(true);
    EXPECT_EQ(pDier->m_Played, std::vector<std::string>{"die"});
    // Start at 1 s plus the animation's length of 2 s.
    EXPECT_EQ(pController->GetAnimEnd(), 3.0f);
    // Start at 1 s plus the first key at 0.5 s; the second falls at 1 + 1.2 = 2.2 s.
    EXPECT_EQ(pController->GetNextShake(), 1.5f);
    TFixp xIdle;
    // The idle time comes from the game data. Checking it here makes a changed value fail at its
    // source and not in the table of steps.
    ASSERT_TRUE(m_pData->GetFixp(CQSID("destruction_idle_time", true), CQSID(), xIdle));
    EXPECT_EQ(SceneFloat(xIdle), 10.0f);
    auto shakes = [&]() {
        return std::count(m_Ambient.m_Lines.begin(), m_Ambient.m_Lines.end(), std::string("shake"));
    };
    struct TStep
    {
        float m_fTime;
        long m_nShakes;
        int m_iResult;
    } const aSteps[] = {{1.5f, 0, 0}, {1.55f, 1, 0},  {2.2f, 1, 0},   {2.25f, 2, 0},
                        {3.0f, 2, 0}, {22.95f, 2, 0}, {23.0f, 2, 5}};
    // The end: 3 s + the idle 10 s + the sinking 10 s.
    for (const TStep& s : aSteps) {
        // A shake comes in the first update later than its key, not in the one at the same time:
        // none at 1.5 s, one at 1.55 s, still one at 2.2 s, two at 2.25 s.
        SCOPED_TRACE(s.m_fTime);
        EXPECT_EQ(pController->UpdatePhase3(s.m_fTime), s.m_iResult);
        EXPECT_EQ(shakes(), s.m_nShakes);
    }
}

TEST_F(BoomPartsTest, AttachingAControllerLoadsTheExplosionAndDieModels)
{
    const char* const apszModels[] = {"data/models/effects/explosion_flash.nif", "data/models/buildings/temple.nif"};
    // Counts a file as loaded if its cache entry exists, is filled and has a root, so a bare entry
    // is not enough.
    auto cached = [this](const char* pszFile) {
        const CData::TModelMap& kCache = m_pData->GetModelCache();
        auto it = kCache.find(pszFile);
        return it != kCache.end() && it->second && it->second->GetRoot() != nullptr;
    };
    CWorldObject* pDier = Make("DestrPreloaded", 3000.0, 3000.0, 1);
    ASSERT_NE(pDier, nullptr);
    // Making the object must not have loaded the models, or the check after SetOwner would prove
    // nothing.
    for (const char* pszFile : apszModels)
        ASSERT_FALSE(cached(pszFile)) << pszFile;
    auto* pController = new CExplodeDestructionController;
    pController->AddRef();
    pController->SetOwner(pDier);
    pController->Release();
    for (const char* pszFile : apszModels)
        EXPECT_TRUE(cached(pszFile)) << pszFile;
    EXPECT_EQ(pDier->FindControllerById(CQSID("destruction", true)), pController);
}

// The destruction variable is given at creation, which attaches a controller of the matching
// class, still switched off. The name burn leaves the actor without one, and null is then compared
// with null.
TEST_F(BoomPartsTest, TheHooksGiveActorsTheControllerTheirDestructionNames)
{
    struct TCase
    {
        const char* m_pszKind;
        const TClassRecord* m_pRecord;
    } const aCases[] = {{"explode", &CExplodeDestructionController::s_ClassRecord},
                        {"ragdoll", &CRagdollDestructionController::s_ClassRecord},
                        {"animation", &CAnimationDestructionController::s_ClassRecord},
                        {"burn", nullptr}};
    for (const TCase& c : aCases) {
        SCOPED_TRACE(c.m_pszKind);
        CQVarObjectPtr spVars(new CQVarList);
        spVars->SetVar(CQSID("destruction", true), sid(CQSID(c.m_pszKind, true)));
        Actor* pActor = Make("DestrVictim", 3000.0, 3000.0, 1, spVars.Get());
        ASSERT_NE(pActor, nullptr);
        CWorldObject::CController* pController = pActor->FindControllerById(CQSID("destruction", true));
        EXPECT_EQ(pController ? pController->GetClass() : nullptr, c.m_pRecord);
        if (pController) {
            EXPECT_FALSE(pController->IsActive());
        }
        End(pActor);
    }
}
}  // namespace

namespace
{
TEST_F(BoomPartsTest, ADeadActorsDestructionStartsAtItsDeathAndTakesItsHits)
{
    CQVarObjectPtr spVars(new CQVarList);
    spVars->SetVar(CQSID("destruction", true), sid(CQSID("ragdoll", true)));
    Actor* pActor = Make("DestrVictim", 3000.0, 3000.0, 1, spVars.Get());
    ASSERT_NE(pActor, nullptr);
    pActor->SetStateBits(pActor->GetStateBits() | CMapObject::STATE_DEAD);
    IActorWorld::Get().StartDestruction(*pActor);
    auto* pRagdoll = CRagdollDestructionController::DynamicCast(pActor->FindControllerById(CQSID("destruction", true)));
    ASSERT_NE(pRagdoll, nullptr);
    EXPECT_TRUE(pRagdoll->IsActive());
    // The explosion's "physics_impact" pushes the body from its own place.
    ASSERT_EQ(m_kPhysics.m_Forces, std::vector<float>{700.0f});
    EXPECT_EQ(m_kPhysics.m_Lines, std::vector<std::string>{"driven on"});
    // A hit on the dead actor is passed on to physics with its own point and force. It is the
    // second entry, behind the 700 of the explosion.
    pActor->ApplyHitImpulse(Vec3{FixpFromInt(3100), FixpFromInt(2900), FixpFromInt(50)}, FixpFromInt(300));
    ASSERT_EQ(m_kPhysics.m_Hits.size(), 2u);
    EXPECT_EQ(m_kPhysics.m_Hits[1], Point3(3100.0f, 2900.0f, 50.0f));
    EXPECT_EQ(m_kPhysics.m_Forces[1], 300.0f);
}
}  // namespace

namespace
{
TEST_F(BoomPartsTest, ShatteredPartsFlyUpAndOutAndEndWithTheirLifeTime)
{
    CBoomObject* pVictim = MakeVictim({Point3(3100.0f, 3000.0f, 100.0f), Point3(2900.0f, 3050.0f, 80.0f)}, 40.0f);
    // The life time counts from this moment, so the clock must be set before Shatter.
    SetTime(1.0);
    CBoomObject::Shatter(pVictim);
    // The object went (its parts were made before it, at other addresses).
    std::vector<CMapObject*> vecParts = AllObjects(&CBoomObject::s_ClassRecord);
    EXPECT_EQ(std::find(vecParts.begin(), vecParts.end(), pVictim), vecParts.end());
    ASSERT_EQ(vecParts.size(), 2u);
    // Draw 50: the speed is 1500 + 50; the life (50 & 3) + 2 = 4 s.
    for (CMapObject* pPart : vecParts) {
        auto* pMove = CMovementController::DynamicCast(static_cast<CWorldObject*>(pPart)->GetMovementController());
        ASSERT_NE(pMove, nullptr);
        const Point3 v = ScenePoint(pMove->GetVelocity());
        EXPECT_NEAR(v.Length(), 1550.0f, 0.5f);
        EXPECT_GT(v.z, 0.0f);
        // Bit 0 of 50 is 0: both offsets go the plus way, the part flies back.
        EXPECT_LT(v.x, 0.0f);
        EXPECT_LT(v.y, 0.0f);
    }
    CWorldObject* pFirst = vecParts[0];
    // At 1550 units a second the part could leave the map first. With its movement off, the life
    // time is what ends it: 1 + 4 = 5 s, so 4.95 s is still too early.
    ActivateBoomId(pFirst, CQSID("movement", true), false);
    EXPECT_LT(Step(*pFirst, 4.95), 4);
    EXPECT_EQ(Step(*pFirst, 5.0), 4);
}
}  // namespace

namespace
{
TEST_F(BoomPartsTest, AConstructionGetsItsExplosionWithoutTheControllersDecalAndAScorchOfSizeMinusOne)
{
    // A site stands on a deposit of a faction that can pay.
    if (auto* pFaction = dynamic_cast<CFaction*>(m_pMap->GetFaction(1)))
        pFaction->GetRes().m_iRes = 1000;
    // The deposit must be there before the site is created at the same point, just as the faction
    // must have its means.
    CMapObject::Create(K("Xenolite"), Vec3{Fx(3000), Fx(3000), TFixp{}}, 0, nullptr, "", nullptr, 0);
    CConstruction* pSite = CConstruction::Create(1, Vec3{Fx(3000), Fx(3000), TFixp{}}, nullptr, K("TestSiteTower"));
    ASSERT_NE(pSite, nullptr);
    pSite->SetVar(CQSID("explosion", true), sid(CQSID("TestBlast", true)));
    pSite->SetVar(CQSID("decals", true), str(CQString("TestMolten")));
    auto* pController = new CDestructionController;
    pController->AddRef();
    pController->SetOwner(pSite);
    pController->Release();
    pController->SetActive(true);
    EXPECT_EQ(CountAnims("TestBlast"), 1);
    // For DestrVictim the same controller writes a TestMolten decal; for a construction none may
    // appear, though the blast is counted.
    EXPECT_TRUE(m_kDecals.m_Lines.empty());
    Vec3 kCentre;
    pSite->GetCenter(kCentre);
    CBoomObject::LoadExplosion(pSite, Point3(0.0f, 0.0f, 0.0f));
    EXPECT_EQ(CountAnims("TestBlast"), 2);
    ASSERT_FALSE(m_Ambient.m_Lines.empty());
    // The recorder prints the size as a whole number, so -1 appears as it is and tells this scorch
    // from a decal of twice the radius.
    EXPECT_EQ(m_Ambient.m_Lines.back(), "decal " + std::to_string(int(SceneFloat(kCentre.x))) + " " +
                                            std::to_string(int(SceneFloat(kCentre.y))) + " -1 angle");
}
}  // namespace

namespace
{
// Collects pointers in the order of the walk and owns none of them. They are good while the model
// they came from lives.
struct TWreckWalk
{
    std::vector<NiGeometry*> m_vecShown;
};
// Leaves out culled geometries, so one hidden by the breaking would be missing from the second
// walk and make the comparison fail.
int WreckGeometries(NiAVObject* pObject, const char*, void* pvUser)
{
    NiGeometry* pGeometry = ::DynamicCast<NiGeometry>(pObject);
    if (pGeometry && !pGeometry->GetAppCulled())
        static_cast<TWreckWalk*>(pvUser)->m_vecShown.push_back(pGeometry);
    return 1;
}

TEST_F(BoomPartsTest, ACachedModelBreaksAsACopyInTheObjectsPoseAndTheObjectKeepsItsOwn)
{
    CGameObject* pWreck = MakeObject("TestWreck", 3000, 3000);
    ASSERT_NE(pWreck, nullptr);
    TModelData* pEntry = pWreck->GetModel()->GetCountingEntry();
    ASSERT_NE(pEntry, nullptr);
    NiAVObject* pNode = pWreck->GetNode();
    TWreckWalk kBefore;
    TraverseScene(pNode, &WreckGeometries, nullptr, &kBefore);
    ASSERT_FALSE(kBefore.m_vecShown.empty());
    // Posed otherwise than the file: the first geometry raised by 250.
    NiGeometry* pRaised = kBefore.m_vecShown[0];
    // A part built from the file's pose would lie 250 too low, so the match of the centres shows
    // that the pose was copied. The Update that follows brings the raise into the world bounds
    // read next.
    pRaised->SetTranslate(pRaised->GetTranslate() + Point3(0.0f, 0.0f, 250.0f));
    pNode->Update(0.0f, false);
    std::vector<Point3> vecCentres;
    for (NiGeometry* pGeometry : kBefore.m_vecShown)
        vecCentres.push_back(pGeometry->GetWorldBound().m_kCenter);
    const uint32_t uLive = pEntry->GetLiveInstanceCount();

    CBoomObject::LoadExplosion(pWreck, Point3(0.0f, 0.0f, 0.0f));

    std::vector<CMapObject*> vecParts = AllObjects(&CBoomObject::s_ClassRecord);
    ASSERT_EQ(vecParts.size(), vecCentres.size());
    std::vector<Point3> vecPartCentres;
    for (CMapObject* pPart : vecParts) {
        NiAVObject* pGeometry = BoomRootOf(pPart)->GetObjectByName("Geometry");
        ASSERT_NE(pGeometry, nullptr);
        vecPartCentres.push_back(pGeometry->GetWorldBound().m_kCenter);
    }
    for (const Point3& c : vecCentres) {
        // Parts may come in another order than the geometries, so each expected centre is looked
        // up among them all, to within 0.05 on each axis.
        const bool bFound = std::any_of(vecPartCentres.begin(), vecPartCentres.end(), [&c](const Point3& p) {
            return std::fabs(p.x - c.x) < 0.05f && std::fabs(p.y - c.y) < 0.05f && std::fabs(p.z - c.z) < 0.05f;
        });
        EXPECT_TRUE(bFound) << c.x << " " << c.y << " " << c.z;
    }
    // The object's own model is whole and may still go back to the pool;
    // the copy is gone.
    TWreckWalk kAfter;
    TraverseScene(pNode, &WreckGeometries, nullptr, &kAfter);
    // This compares the same pointers in the same order, not just their number.
    EXPECT_EQ(kAfter.m_vecShown, kBefore.m_vecShown);
    EXPECT_EQ(pWreck->GetModel()->m_uFlags & TModelData::FLAG_NO_CACHE, 0u);
    EXPECT_EQ(pEntry->GetLiveInstanceCount(), uLive);
}

TEST_F(BoomPartsTest, AHugePartIsLaunchedWithoutADivisionByZeroAndEndsAtItsFirstMovement)
{
    // Radius 200000: 400 k is below 1, the speed's modulus would be 0.
    CBoomObject* pPart = MakePart(Point3(3000.0f, 3000.0f, 100.0f), 200000.0f);
    ASSERT_NE(pPart, nullptr);
    // Read through the world object: on a map object the name is the map
    // object's own slot, which is null for everything but actors.
    EXPECT_EQ(pPart->GetMovementController(), nullptr);
    auto* pMove = CMovementController::DynamicCast(static_cast<CWorldObject*>(pPart)->GetMovementController());
    ASSERT_NE(pMove, nullptr);
    // k = 100 / (200000 - 199900 / 1.4); the speed is 900 k + 50 mod 1.
    const double k = 100.0 / (200000.0 + (100.0 - 200000.0) / 1.4);
    // k is about 0.00175, so 900 k gives a speed of about 1.57. 400 k is about 0.7, and the
    // modulus of 1 used in its place adds 50 mod 1 = 0.
    EXPECT_NEAR(ScenePoint(pMove->GetVelocity()).Length(), 900.0 * k, 0.01);
    // The radius is far above the 1000 at which a movement step ends a part, so creation and
    // launch succeed and the first step is the last.
    EXPECT_EQ(Step(*pPart, 1.0), 4);
}
}  // namespace
