// The aiming controller: its groups and nodes from the model's names, the
// angle limits and wrapped arcs, one target per logic step, the aiming error,
// the turn at limited speed, the nodes' world rotation and the save layout.
#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>

#include "Src/Common/Animation/CGBSequence.h"
#include "Src/Common/Data/DataTreeParser.h"
#include "Src/Common/Data/TModelData.h"
#include "Src/Common/Map/MapUtilities.h"
#include "Src/Common/Movement/OrientationController.h"
#include "Src/Common/World/GLNode.h"
#include "Src/Common/World/WorldObjectModel.h"
#include "Src/Game/Weapons/AimingController.h"
#include "Src/Game/Weapons/WeaponController.h"
#include "engine/scene/NiNode.h"
#include "engine/scene/NiPtrExtraData.h"
#include "engine/scene/animation/NiAnimationKey.h"
#include "engine/scene/animation/NiControllerManager.h"
#include "engine/scene/animation/NiControllerSequence.h"
#include "engine/scene/animation/NiStringPalette.h"
#include "engine/scene/animation/NiTransformData.h"
#include "engine/scene/animation/NiTransformInterpolator.h"
#include "library/foundation/CQDeterministic.h"
#include "library/foundation/CQScalarVariants.h"
#include "library/foundation/CQTextVariants.h"
#include "library/foundation/CQVarList.h"
#include "library/foundation/CQVarTree.h"
#include "tests/DeterminismRecord.h"
#include "tests/Game/Actors/ActorFixture.h"

namespace
{
NiNode* AimTestNode(NiNode* pParent, const char* pszName, double dZ = 0.0)
{
    NiNode* p = new NiNode;
    p->SetName(pszName);
    p->SetTranslate(Point3(0.0f, 0.0f, static_cast<float>(dZ)));
    if (pParent)
        pParent->AttachChild(p);
    return p;
}

void AimTestLimits(NiAVObject* pScene, const char* pszAxis, double dMin, double dMax, double dSpeed)
{
    const std::string s(pszAxis);
    BindNodeVars(pScene, K(("min_" + s).c_str()), fixp(Fx(dMin)));
    BindNodeVars(pScene, K(("max_" + s).c_str()), fixp(Fx(dMax)));
    BindNodeVars(pScene, K((s + "_speed").c_str()), fixp(Fx(dSpeed)));
}

double AimDeg(TFixp x)
{
    return FixpToDouble(x);
}

// The node of the group turning about the axis.
CAimingController::TNode* AimTestFind(CAimingController::TGroup* pGroup, bool bPitch)
{
    for (CAimingController::TNode* n = pGroup ? pGroup->m_pNodes : nullptr; n; n = n->m_pNext)
        if (n->IsPitch() == bPitch)
            return n;
    return nullptr;
}
}  // namespace

class AimingControllerTest : public ActorFixture
{
protected:
    void SetUp() override
    {
        ActorFixture::SetUp();
        CQDeterministic::Enter();
    }
    // The humans' tank of the default data too.
    void AddDataFiles(const std::string& strData) override
    {
        ActorFixture::AddDataFiles(strData);
        std::filesystem::copy_file(std::string(QUANDOR_TEST_DATA) + "/../../data/db/units/humans/tank.dt",
                                   strData + "/db/test/human_tank.dt");
    }
    void TearDown() override
    {
        for (CAimingController* p : m_Controllers) {
            p->SetOwner(nullptr);
            p->Release();
        }
        CQDeterministic::Leave();
        ActorFixture::TearDown();
    }
    // An actor at (1000, 1000) whose model is the tree below pRoot.
    Actor* WithModel(NiNode* pRoot)
    {
        Actor* p = Make("walker", 1000, 1000, 1);
        EXPECT_NE(p, nullptr);
        if (p) {
            EXPECT_TRUE(p->SetModelData(new TModelData(pRoot)));
            // What the model-ready step of a new actor does.
            p->AttachAimingController();
        }
        return p;
    }
    // The owner's own controller, else a new one.
    CAimingController* Aim(Actor& kOwner)
    {
        for (const CWorldObject::TControllerEntry& e : kOwner.GetControllers())
            if (auto* pOwn = e.m_bRemoved ? nullptr : CAimingController::DynamicCast(e.m_pController))
                return pOwn;
        CAimingController* p = new CAimingController;
        p->AddRef();
        p->Attach(&kOwner, nullptr);
        m_Controllers.push_back(p);
        return p;
    }
    // The turret: "rot_grp" 100 up, its yaw node, the pitch node under it
    // and the barrel's "gun_slot".
    CAimingController* Turret(Actor*& pOwner, double dYawMin = -180, double dYawMax = 180, double dYawSpeed = 0)
    {
        NiNode* pRoot = AimTestNode(nullptr, "turret");
        NiNode* pGroup = AimTestNode(pRoot, "rot_grp", 100);
        m_pYaw = AimTestNode(pGroup, "rot_z");
        AimTestLimits(m_pYaw, "yaw", dYawMin, dYawMax, dYawSpeed);
        m_pPitch = AimTestNode(m_pYaw, "rot_x_barrel");
        AimTestLimits(m_pPitch, "pitch", -10, 60, 0);
        m_pGun = AimTestNode(m_pPitch, "gun_slot");
        pOwner = WithModel(pRoot);
        return pOwner ? Aim(*pOwner) : nullptr;
    }
    void Step(CAimingController& kAim, double dTime)
    {
        m_pMap->SetLogicTime(Fx(dTime));
        kAim.UpdatePhase2(0.0f);
    }

    std::vector<CAimingController*> m_Controllers;
    NiNode* m_pYaw = nullptr;
    NiNode* m_pPitch = nullptr;
    NiNode* m_pGun = nullptr;
};

// Groups come from the anchors' names; a node joins its nearest anchored
// ancestor, and a node with none makes a group at the model root. Every
// node carries "aim_axis", from which any scene node below finds its group.
TEST_F(AimingControllerTest, NodesJoinTheirNearestAnchor)
{
    NiNode* pRoot = AimTestNode(nullptr, "vehicle");
    NiNode* pJack = AimTestNode(pRoot, "jack01");
    NiNode* pSlot = AimTestNode(pJack, "gun_slot_a");
    NiNode* pNearYaw = AimTestNode(pSlot, "rot_z_near");
    NiNode* pFarPitch = AimTestNode(pJack, "rot_x_far");
    NiNode* pLoose = AimTestNode(pRoot, "rot_z_loose");
    NiNode* pEmpty = AimTestNode(pRoot, "rot_grp_empty");
    AimTestNode(pRoot, "rot_y_ignored");
    Actor* p = WithModel(pRoot);
    ASSERT_NE(p, nullptr);
    CAimingController* pAim = Aim(*p);

    std::vector<std::string> vecAnchors;
    for (CAimingController::TGroup* g = pAim->GetGroups(); g; g = g->m_pNext) {
        ASSERT_NE(g->m_pAnchor, nullptr);
        vecAnchors.push_back(g->m_pAnchor->GetSceneNode()->GetName());
    }
    // New groups go in front; the empty anchor is dropped.
    EXPECT_EQ(vecAnchors, (std::vector<std::string>{"vehicle", "gun_slot_a", "jack01"}));
    CAimingController::TGroup* pSlotGroup = CAimingController::GetAimAxis(pNearYaw);
    ASSERT_NE(pSlotGroup, nullptr);
    EXPECT_STREQ(pSlotGroup->m_pAnchor->GetSceneNode()->GetName(), "gun_slot_a");
    EXPECT_EQ(pSlotGroup->m_ucAxes, 2);
    CAimingController::TGroup* pJackGroup = CAimingController::GetAimAxis(pFarPitch);
    ASSERT_NE(pJackGroup, nullptr);
    EXPECT_STREQ(pJackGroup->m_pAnchor->GetSceneNode()->GetName(), "jack01");
    EXPECT_EQ(pJackGroup->m_ucAxes, 1);
    CAimingController::TGroup* pRootGroup = CAimingController::GetAimAxis(pLoose);
    ASSERT_NE(pRootGroup, nullptr);
    EXPECT_STREQ(pRootGroup->m_pAnchor->GetSceneNode()->GetName(), "vehicle");
    EXPECT_EQ(CAimingController::GetAimAxis(pEmpty), nullptr);
    EXPECT_EQ(CAimingController::GetAimAxis(pSlot), nullptr);

    // Without an owner every "aim_axis" entry goes.
    pAim->SetOwner(nullptr);
    EXPECT_EQ(pNearYaw->GetExtraData(K("aim_axis")), nullptr);
    EXPECT_EQ(pLoose->GetExtraData(K("aim_axis")), nullptr);
}

// The model-ready step keeps an aiming controller only on a model with
// aimable parts.
TEST_F(AimingControllerTest, OnlyAimableModelsKeepAController)
{
    auto Count = [](Actor& a) {
        int n = 0;
        for (const CWorldObject::TControllerEntry& e : a.GetControllers())
            if (!e.m_bRemoved && CAimingController::DynamicCast(e.m_pController))
                ++n;
        return n;
    };
    Actor* pPlain = Make("walker", 500, 500, 1);
    ASSERT_NE(pPlain, nullptr);
    EXPECT_EQ(Count(*pPlain), 0);
    NiNode* pRoot = AimTestNode(nullptr, "turret");
    AimTestNode(AimTestNode(pRoot, "rot_grp"), "rot_z");
    Actor* pTurret = WithModel(pRoot);
    ASSERT_NE(pTurret, nullptr);
    EXPECT_EQ(Count(*pTurret), 1);
    // A model change rebuilds the one controller's groups for the new model.
    NiNode* pOther = AimTestNode(nullptr, "turret2");
    NiNode* pYaw = AimTestNode(AimTestNode(pOther, "gun_slot"), "rot_z");
    ASSERT_TRUE(pTurret->SetModelData(new TModelData(pOther)));
    EXPECT_EQ(Count(*pTurret), 1);
    EXPECT_EQ(pYaw->GetParent()->GetParent(), pOther);
    CAimingController::TGroup* pGroup = CAimingController::GetAimAxis(pYaw);
    ASSERT_NE(pGroup, nullptr);
    EXPECT_EQ(pGroup->m_pController->GetOwner(), pTurret);
}

// A yaw node limited to [-90, 90] and one on the wrapped arc 150 to -150:
// targets beyond the limits give the nearer limit and the shortfall as the
// error; a yaw-only group reports the yaw error; a group without nodes 0.
TEST_F(AimingControllerTest, LimitsClampTheAngleAndGiveTheError)
{
    struct TCase
    {
        double dMin, dMax;
        double dx, dy;   // the target from the node
        double dAngle, dError;
    };
    // Yaw = -atan2(dx, -dy) in degrees.
    const double s = std::sin(170.0 * M_PI / 180.0) * 1000.0, c = std::cos(170.0 * M_PI / 180.0) * 1000.0;
    const TCase aCases[] = {
        {-90, 90, -1000, 1000, 90, 45},      // asked 135
        {-90, 90, s, -c, -90, 80},           // asked -170
        {-90, 90, 1000, 0, -90, 0},          // asked -90: on the limit
        {150, -150, -s, -c, 170, 0},         // asked 170
        {150, -150, s, -c, -170, 0},         // asked -170
        {150, -150, 0, -1000, 150, 150},     // asked 0: the tie gives min
        {150, -150, 1000, 1000, -150, 15},   // asked -135: -150 is nearer
    };
    CAimingController* pLast = nullptr;
    for (const TCase& k : aCases) {
        NiNode* pRoot = AimTestNode(nullptr, "turret");
        NiNode* pYaw = AimTestNode(AimTestNode(pRoot, "rot_grp"), "rot_z");
        AimTestLimits(pYaw, "yaw", k.dMin, k.dMax, 0);
        Actor* p = WithModel(pRoot);
        ASSERT_NE(p, nullptr);
        CAimingController* pAim = pLast = Aim(*p);
        CAimingController::TGroup* pGroup = CAimingController::GetAimAxis(pYaw);
        ASSERT_NE(pGroup, nullptr);
        m_pMap->SetLogicTime(Fx(1));
        ASSERT_TRUE(pAim->SetTarget(*pGroup, CTarget(0, Vec3{Fx(1000 + k.dx), Fx(1000 + k.dy), Fx(0)}, {}, {}), {}));
        const TFixp xError = pAim->CalcAiming(*pGroup, Fx(1));
        EXPECT_NEAR(AimDeg(pGroup->m_pNodes->m_xTargetAngle), k.dAngle, 0.01) << k.dMin << " " << k.dx;
        EXPECT_NEAR(AimDeg(xError), k.dError, 0.01) << k.dMin << " " << k.dx;
    }
    CAimingController::TGroup kEmpty;
    kEmpty.m_kTarget = CTarget(0, Vec3{Fx(0), Fx(0), Fx(0)}, {}, {});
    ASSERT_NE(pLast, nullptr);
    EXPECT_EQ(pLast->CalcAiming(kEmpty, Fx(1)), TFixp{});
}

// The pitch and yaw errors: the worse axis counts, each axis its best node.
TEST_F(AimingControllerTest, TheErrorIsTheWorseAxis)
{
    Actor* p = nullptr;
    CAimingController* pAim = Turret(p, -90, 90);
    ASSERT_NE(pAim, nullptr);
    CAimingController::TGroup* pGroup = CAimingController::GetAimAxis(m_pGun);
    ASSERT_NE(pGroup, nullptr);
    EXPECT_EQ(pGroup->m_ucAxes, 3);
    // Yaw wants 135 (error 45), pitch wants atan2(-1000, 1414.2) = -35.26
    // below the -10 limit (error 25.26): the yaw error counts. Then yaw is
    // free (-90) and the pitch (-45) is 35 short.
    m_pMap->SetLogicTime(Fx(1));
    ASSERT_TRUE(pAim->SetTarget(*pGroup, CTarget(0, Vec3{Fx(0), Fx(2000), Fx(-900)}, {}, {}), {}));
    EXPECT_NEAR(AimDeg(pAim->CalcAiming(*pGroup, Fx(1))), 45.0, 0.01);
    m_pMap->SetLogicTime(Fx(2));
    ASSERT_TRUE(pAim->SetTarget(*pGroup, CTarget(0, Vec3{Fx(2000), Fx(1000), Fx(-900)}, {}, {}), {}));
    const double dPitch = std::atan2(-1000.0, 1000.0) * 180.0 / M_PI;
    EXPECT_NEAR(AimDeg(pAim->CalcAiming(*pGroup, Fx(2))), -10.0 - dPitch, 0.01);
}

// One request per logic step: the second in the same step is refused and
// the target stays the first; the next step takes a new one.
TEST_F(AimingControllerTest, OneTargetPerLogicStep)
{
    Actor* p = nullptr;
    CAimingController* pAim = Turret(p);
    ASSERT_NE(pAim, nullptr);
    CAimingController::TGroup* pGroup = pAim->GetGroups();
    ASSERT_NE(pGroup, nullptr);
    EXPECT_EQ(pGroup->m_kTarget.m_kPoint.x, FixpFromBits(0xFF7FFFFFu));
    m_pMap->SetLogicTime(Fx(0.5));
    EXPECT_TRUE(pAim->SetTarget(*pGroup, CTarget(0, Vec3{Fx(1), Fx(2), Fx(3)}, {}, {}), Fx(0.25)));
    EXPECT_FALSE(pAim->SetTarget(*pGroup, CTarget(0, Vec3{Fx(7), Fx(8), Fx(9)}, {}, {}), Fx(0)));
    EXPECT_EQ(pGroup->m_kTarget.m_kPoint.x, Fx(1));
    EXPECT_EQ(pGroup->m_xPredictTime, Fx(0.25));
    EXPECT_EQ(pGroup->m_xLastRequest, Fx(0.5));
    m_pMap->SetLogicTime(Fx(0.55));
    EXPECT_TRUE(pAim->SetTarget(*pGroup, CTarget(0, Vec3{Fx(7), Fx(8), Fx(9)}, {}, {}), Fx(0)));
    EXPECT_EQ(pGroup->m_kTarget.m_kPoint.x, Fx(7));
}

// With speed 0 the nodes jump at the visual update after the first (which
// only notes the time); the barrel's forward axis (local -y through the
// world rotation) then points at the target. A target never given keeps
// the nodes where they are; a lost one turns them back to 0.
TEST_F(AimingControllerTest, NodesTurnTheBarrelTowardTheTarget)
{
    Actor* p = nullptr;
    CAimingController* pAim = Turret(p);
    ASSERT_NE(pAim, nullptr);
    CAimingController::TGroup* pGroup = pAim->GetGroups();
    CAimingController::TNode* pYaw = AimTestFind(pGroup, false);
    CAimingController::TNode* pPitch = AimTestFind(pGroup, true);
    ASSERT_TRUE(pYaw && pPitch);
    Step(*pAim, 0.05);
    EXPECT_EQ(pYaw->m_xTargetAngle, TFixp{});

    // The target 500 along +x and 500 above the group's anchor (z 100).
    m_pMap->SetLogicTime(Fx(0.1));
    ASSERT_TRUE(pAim->SetTarget(*pGroup, CTarget(0, Vec3{Fx(1500), Fx(1000), Fx(600)}, {}, {}), {}));
    Step(*pAim, 0.1);
    EXPECT_NEAR(AimDeg(pYaw->m_xTargetAngle), -90.0, 0.01);
    EXPECT_NEAR(AimDeg(pPitch->m_xTargetAngle), 45.0, 0.01);
    pAim->PostUpdate(0.1f);
    EXPECT_EQ(pYaw->m_xCurAngle, TFixp{});
    pAim->PostUpdate(0.15f);
    EXPECT_EQ(pYaw->m_xCurAngle, pYaw->m_xTargetAngle);
    EXPECT_EQ(pPitch->m_xCurAngle, pPitch->m_xTargetAngle);
    const FixpTransform kWorld = pPitch->m_pLogicNode->GetWorld();
    const Vec3 kForward = Mat3MulVec(kWorld.m_Rotate, Vec3{Fx(0), Fx(-1), Fx(0)});
    EXPECT_NEAR(FixpToDouble(kForward.x), std::sqrt(0.5), 1e-3);
    EXPECT_NEAR(FixpToDouble(kForward.y), 0.0, 1e-3);
    EXPECT_NEAR(FixpToDouble(kForward.z), std::sqrt(0.5), 1e-3);
    EXPECT_NEAR(FixpToDouble(kWorld.m_Translate.z), 100.0, 1e-3);
    // The scene node follows.
    const Point3 kSceneCol = Point3(m_pYaw->GetRotate().GetEntry(0, 1), m_pYaw->GetRotate().GetEntry(1, 1),
                                    m_pYaw->GetRotate().GetEntry(2, 1));
    EXPECT_NEAR(std::fabs(kSceneCol.x), 1.0, 1e-3);

    // The target's object is gone: lost, the nodes go back to 0.
    m_pMap->SetLogicTime(Fx(0.2));
    ASSERT_TRUE(pAim->SetTarget(*pGroup, CTarget(0x7FFFFF, Vec3{Fx(0), Fx(0), Fx(0)}, {}, {}), {}));
    Step(*pAim, 0.2);
    EXPECT_EQ(pGroup->m_kTarget.m_kPoint.x, FixpFromBits(0x7F7FFFFFu));
    EXPECT_EQ(pGroup->m_kTarget.m_uHandle, 0u);
    EXPECT_EQ(pYaw->m_xTargetAngle, TFixp{});
    pAim->PostUpdate(0.25f);
    EXPECT_EQ(pYaw->m_xCurAngle, TFixp{});
}

// At limited speed the node turns (time since the request) x speed toward
// its target; on a wrapped arc the turn goes around the forbidden middle.
// The longest remaining turn time is the group's aim time.
TEST_F(AimingControllerTest, LimitedSpeedTurnsAndTheAimTime)
{
    EXPECT_NEAR(AimDeg(AimTurnToward(Fx(0), Fx(90), Fx(30), Fx(-180), Fx(180))), 30.0, 1e-4);
    EXPECT_NEAR(AimDeg(AimTurnToward(Fx(0), Fx(-90), Fx(30), Fx(-180), Fx(180))), -30.0, 1e-4);
    EXPECT_NEAR(AimDeg(AimTurnToward(Fx(0), Fx(20), Fx(30), Fx(-180), Fx(180))), 20.0, 1e-4);
    // Through +-180 on the arc 150 to -150.
    EXPECT_NEAR(AimDeg(AimTurnToward(Fx(170), Fx(-170), Fx(15), Fx(150), Fx(-150))), -175.0, 1e-4);
    // Allowed: everything but (-10, 10); from 20 to -20 the long way round.
    EXPECT_NEAR(AimDeg(AimTurnToward(Fx(20), Fx(-20), Fx(10), Fx(10), Fx(-10))), 30.0, 1e-4);
    EXPECT_NEAR(AimDeg(AimTurnToward(Fx(-20), Fx(20), Fx(10), Fx(10), Fx(-10))), -30.0, 1e-4);

    Actor* p = nullptr;
    CAimingController* pAim = Turret(p, -180, 180, 30);
    ASSERT_NE(pAim, nullptr);
    CAimingController::TGroup* pGroup = pAim->GetGroups();
    CAimingController::TNode* pYaw = AimTestFind(pGroup, false);
    ASSERT_NE(pYaw, nullptr);
    pYaw->m_xCurAngle = Fx(10);
    pYaw->m_xTargetAngle = Fx(70);
    EXPECT_NEAR(AimDeg(CAimingController::GetMaxAimTime(*pGroup)), 2.0, 1e-4);
    pYaw->m_xCurAngle = TFixp{};
    pYaw->m_xTargetAngle = TFixp{};
    EXPECT_EQ(CAimingController::GetMaxAimTime(*pGroup), TFixp{});

    // The target straight along +x: yaw -90, reached after 3 s.
    m_pMap->SetLogicTime(Fx(1));
    ASSERT_TRUE(pAim->SetTarget(*pGroup, CTarget(0, Vec3{Fx(2000), Fx(1000), Fx(100)}, {}, {}), {}));
    Step(*pAim, 1);
    pAim->PostUpdate(1.0f);
    pAim->PostUpdate(2.0f);
    EXPECT_NEAR(AimDeg(pYaw->m_xCurAngle), -30.0, 1e-3);
    EXPECT_NEAR(AimDeg(CAimingController::GetMaxAimTime(*pGroup)), 2.0, 1e-3);
    pAim->PostUpdate(5.0f);
    EXPECT_NEAR(AimDeg(pYaw->m_xCurAngle), -90.0, 1e-3);
}

// Outside the deterministic section the node turns its scene node only, and
// updates closer than 25 ms of game time apart are skipped.
TEST_F(AimingControllerTest, OutsideTheLogicOnlyTheSceneTurns)
{
    Actor* p = nullptr;
    CAimingController* pAim = Turret(p);
    ASSERT_NE(pAim, nullptr);
    CAimingController::TGroup* pGroup = pAim->GetGroups();
    CAimingController::TNode* pYaw = AimTestFind(pGroup, false);
    m_pMap->SetLogicTime(Fx(1));
    ASSERT_TRUE(pAim->SetTarget(*pGroup, CTarget(0, Vec3{Fx(2000), Fx(1000), Fx(100)}, {}, {}), {}));
    Step(*pAim, 1);
    pAim->PostUpdate(1.0f);
    CQDeterministic::Leave();
    pAim->PostUpdate(1.01f);
    EXPECT_EQ(pAim->GetLastVisualUpdate(), Fx(1));
    pAim->PostUpdate(1.05f);
    CQDeterministic::Enter();
    EXPECT_EQ(pAim->GetLastVisualUpdate(), FixpOfFloat(1.05f));
    EXPECT_EQ(pYaw->m_xCurAngle, TFixp{});
    EXPECT_NEAR(std::fabs(m_pYaw->GetRotate().GetEntry(0, 1)), 1.0, 1e-3);
    EXPECT_NEAR(FixpToDouble(pYaw->m_pLogicNode->GetLocal().m_Rotate.m[0][0]), 1.0, 1e-6);
}

// The save: one child per group and per node, "#1", "#2", ... in list order;
// the diagnostic values only with "dump".
TEST_F(AimingControllerTest, TheSaveLayout)
{
    Actor* p = nullptr;
    CAimingController* pAim = Turret(p);
    ASSERT_NE(pAim, nullptr);
    CAimingController::TGroup* pGroup = pAim->GetGroups();
    m_pMap->SetLogicTime(Fx(1.5));
    ASSERT_TRUE(pAim->SetTarget(*pGroup, CTarget(0, Vec3{Fx(1500), Fx(1000), Fx(600)}, {}, {}), Fx(0.5)));
    Step(*pAim, 1.5);

    CQVarList* pPlain = new CQVarList;
    pPlain->AddRef();
    pAim->Save(*pPlain, false);
    EXPECT_FALSE(pPlain->HasVar(K("last_update")));
    CQVarObjectPtr spGroup = pPlain->GetChild(K("#1"), false);
    ASSERT_TRUE(spGroup);
    EXPECT_FALSE(pPlain->GetChild(K("#2"), false));
    TFixp x{};
    ASSERT_TRUE(spGroup->GetFixp(K("target_x"), x));
    EXPECT_EQ(x, Fx(1500));
    ASSERT_TRUE(spGroup->GetFixp(K("target_z"), x));
    EXPECT_EQ(x, Fx(600));
    EXPECT_EQ(spGroup->GetIntDefault(K("target_h"), -1), 0);
    ASSERT_TRUE(spGroup->GetFixp(K("predict_time"), x));
    EXPECT_EQ(x, Fx(0.5));
    ASSERT_TRUE(spGroup->GetFixp(K("last_request"), x));
    EXPECT_EQ(x, Fx(1.5));
    EXPECT_FALSE(spGroup->HasVar(K("node")));
    // Nodes in front: the pitch node (built last) is "#1".
    CQVarObjectPtr spFirst = spGroup->GetChild(K("#1"), false);
    CQVarObjectPtr spSecond = spGroup->GetChild(K("#2"), false);
    ASSERT_TRUE(spFirst && spSecond);
    ASSERT_TRUE(spFirst->GetFixp(K("tgt_angle"), x));
    EXPECT_NEAR(AimDeg(x), 45.0, 0.01);
    ASSERT_TRUE(spSecond->GetFixp(K("tgt_angle"), x));
    EXPECT_NEAR(AimDeg(x), -90.0, 0.01);
    ASSERT_TRUE(spSecond->GetFixp(K("start_time"), x));
    EXPECT_EQ(x, Fx(1.5));
    EXPECT_FALSE(spSecond->HasVar(K("dump")));
    pPlain->Release();

    CQVarList* pDump = new CQVarList;
    pDump->AddRef();
    pDump->SetInt(K("dump"), 1);
    pAim->Save(*pDump, true);
    EXPECT_TRUE(pDump->HasVar(K("last_update")));
    CQString strText;
    ASSERT_TRUE(pDump->GetStr(strText, K("type")));
    EXPECT_STREQ(strText.GetText(), "CAimingController");
    CQVarObjectPtr spDumpGroup = pDump->GetChild(K("#1"), false);
    ASSERT_TRUE(spDumpGroup);
    ASSERT_TRUE(spDumpGroup->GetStr(strText, K("node")));
    EXPECT_STREQ(strText.GetText(), "rot_grp");
    CQVarObjectPtr spDumpNode = spDumpGroup->GetChild(K("#2"), false);
    ASSERT_TRUE(spDumpNode);
    ASSERT_TRUE(spDumpNode->GetStr(strText, K("dump")));
    EXPECT_STREQ(strText.GetText(), "axis: z, node: rot_z, anim: ???, min: -180.000000, max: 180.000000, speed: 0.000000");
    ASSERT_TRUE(spDumpNode->GetFixp(K("node_pos_z"), x));
    EXPECT_NEAR(FixpToDouble(x), 100.0, 1e-3);
    ASSERT_TRUE(spDumpNode->GetFixp(K("node_pos_x"), x));
    EXPECT_NEAR(FixpToDouble(x), 1000.0, 1e-3);
    pDump->Release();
}

// A dead owner aims nothing.
TEST_F(AimingControllerTest, ADeadOwnerAimsNothing)
{
    Actor* p = nullptr;
    CAimingController* pAim = Turret(p);
    ASSERT_NE(pAim, nullptr);
    CAimingController::TGroup* pGroup = pAim->GetGroups();
    m_pMap->SetLogicTime(Fx(1));
    ASSERT_TRUE(pAim->SetTarget(*pGroup, CTarget(0, Vec3{Fx(1500), Fx(1000), Fx(100)}, {}, {}), {}));
    p->SetStateBits(p->GetStateBits() | CMapObject::STATE_DEAD);
    EXPECT_EQ(pAim->UpdatePhase2(0.0f), 0);
    EXPECT_EQ(AimTestFind(pGroup, false)->m_xTargetAngle, TFixp{});
    p->SetStateBits(p->GetStateBits() & ~uint32_t(CMapObject::STATE_DEAD));
    EXPECT_EQ(pAim->UpdatePhase2(0.0f), 1);
    EXPECT_NEAR(AimDeg(AimTestFind(pGroup, false)->m_xTargetAngle), -90.0, 0.01);
}

// A turret on a wrapped arc and a vehicle's free turret, both with limited
// speeds, follow targets moving on drawn paths for 2,000 steps; the angles
// and errors are recorded for the cross-build comparison.
TEST_F(AimingControllerTest, MovingTargetsRecord)
{
    Actor* pFirst = nullptr;
    CAimingController* pTurret = Turret(pFirst, 120, -120, 45);
    ASSERT_NE(pTurret, nullptr);
    CAimingController::TGroup* pTurretGroup = pTurret->GetGroups();
    NiNode* pRoot = AimTestNode(nullptr, "vehicle");
    NiNode* pSlot = AimTestNode(pRoot, "gun_slot", 40);
    NiNode* pYaw = AimTestNode(pSlot, "rot_z");
    AimTestLimits(pYaw, "yaw", -180, 180, 90);
    NiNode* pPitch = AimTestNode(pYaw, "rot_x");
    AimTestLimits(pPitch, "pitch", -20, 45, 20);
    Actor* pVehicle = WithModel(pRoot);
    ASSERT_NE(pVehicle, nullptr);
    CAimingController* pCar = Aim(*pVehicle);
    CAimingController::TGroup* pCarGroup = pCar->GetGroups();
    ASSERT_TRUE(pTurretGroup && pCarGroup);

    DeterminismDraw kDraw(140);
    DeterminismRecord kRecord;
    Vec3 kA{Fx(1500), Fx(1500), Fx(0)};
    Vec3 kB{Fx(500), Fx(1300), Fx(200)};
    for (int i = 1; i <= 2000; ++i) {
        const auto [iAx, iAxf] = kDraw.WholeAndFraction(20);
        const auto [iAy, iAyf] = kDraw.WholeAndFraction(20);
        const auto [iBx, iBxf] = kDraw.WholeAndFraction(20);
        const auto [iBz, iBzf] = kDraw.WholeAndFraction(5);
        kA.x = kA.x + FixpFromInt(iAx) + FixpFromInt(iAxf) / FixpFromInt(32768);
        kA.y = kA.y + FixpFromInt(iAy) + FixpFromInt(iAyf) / FixpFromInt(32768);
        kB.x = kB.x + FixpFromInt(iBx) + FixpFromInt(iBxf) / FixpFromInt(32768);
        kB.z = kB.z + FixpFromInt(iBz) + FixpFromInt(iBzf) / FixpFromInt(32768);
        const TFixp xNow = FixpFromInt(i) / FixpFromInt(20);
        m_pMap->SetLogicTime(xNow);
        pTurret->SetTarget(*pTurretGroup, CTarget(0, kA, {}, {}), {});
        pCar->SetTarget(*pCarGroup, CTarget(0, kB, {}, {}), {});
        const TFixp xTurretError = pTurret->CalcAiming(*pTurretGroup, xNow);
        const TFixp xCarError = pCar->CalcAiming(*pCarGroup, xNow);
        pTurret->PostUpdate(FloatOfFixp(xNow));
        pCar->PostUpdate(FloatOfFixp(xNow));
        if (i % 50 == 0) {
            kRecord.Add("turret_error", xTurretError.m_uBits);
            kRecord.Add("car_error", xCarError.m_uBits);
            for (CAimingController::TGroup* g : {pTurretGroup, pCarGroup})
                for (CAimingController::TNode* n = g->m_pNodes; n; n = n->m_pNext) {
                    kRecord.Add("cur", n->m_xCurAngle.m_uBits);
                    kRecord.Add("tgt", n->m_xTargetAngle.m_uBits);
                    EXPECT_TRUE(AimInArc(n->m_xCurAngle, n->m_xMin, n->m_xMax)) << i;
                }
        }
    }
    WriteDeterminism(kRecord);
}

// The default turret: its model's "rot_grp" anchors one group with the yaw
// node (the definition's 90 degrees a second) and the pitch node, which its
// muzzles find. Aimed at an enemy standing to its east, the barrels' world
// forward turns from -y toward the enemy and reaches it after one second.
TEST_F(AimingControllerTest, TheDefaultTurretTurnsItsBarrelsTowardTheEnemy)
{
    Actor* pTurret = Make("Turret", 2000, 2000, 1);
    Actor* pEnemy = Make("walker", 3000, 2000, 2);
    ASSERT_TRUE(pTurret && pEnemy);
    auto* pAim = CAimingController::DynamicCast(pTurret->FindController(&CAimingController::s_ClassRecord));
    ASSERT_NE(pAim, nullptr) << "made with the model";
    NiNode* pRoot = pTurret->GetModel()->GetRoot();
    CAimingController::TGroup* pGroup = CAimingController::GetAimAxis(pRoot->GetObjectByName("tip2"));
    ASSERT_NE(pGroup, nullptr);
    EXPECT_EQ(pGroup, pAim->GetGroups());
    EXPECT_EQ(pGroup->m_pNext, nullptr);
    EXPECT_STREQ(pGroup->m_pAnchor->GetSceneNode()->GetName(), "rot_grp");
    EXPECT_EQ(pGroup->m_ucAxes, 3);
    CAimingController::TNode* pYaw = AimTestFind(pGroup, false);
    ASSERT_NE(pYaw, nullptr);
    EXPECT_EQ(pYaw->m_xSpeed, Fx(90));
    CGLNode* pSlot = pTurret->GetGLNode(pRoot->GetObjectByName("gun_slot"));
    ASSERT_NE(pSlot, nullptr);

    auto Forward = [&]() { return Mat3MulVec(pSlot->GetWorld().m_Rotate, Vec3{Fx(0), Fx(-1), Fx(0)}); };
    EXPECT_NEAR(FixpToDouble(Forward().y), -1.0, 1e-4);
    for (int i = 1; i <= 24; ++i) {
        const TFixp xNow = FixpFromInt(i) / FixpFromInt(20);
        m_pMap->SetLogicTime(xNow);
        pAim->SetTarget(*pGroup, CTarget(pEnemy->GetHandle(), Vec3{}, {}, {}), {});
        pAim->UpdatePhase2(0.0f);
        // The frame just before the next step.
        pAim->PostUpdate(FloatOfFixp(xNow + Fx(0.05)));
        if (i == 11) {
            // Ten frames of 4.5 degrees (the first update only notes its
            // time): 45 degrees from -y toward +x.
            const Vec3 f = Forward();
            EXPECT_NEAR(FixpToDouble(f.x), std::sqrt(0.5), 0.02) << i;
            EXPECT_NEAR(FixpToDouble(f.y), -std::sqrt(0.5), 0.02) << i;
        }
    }
    const Vec3 f = Forward();
    EXPECT_NEAR(FixpToDouble(f.x), 1.0, 0.01);
    EXPECT_NEAR(FixpToDouble(f.y), 0.0, 0.01);
    EXPECT_NEAR(AimDeg(pYaw->m_xCurAngle), -90.0, 0.01);
}

// The turret's weapon points its muzzles' aim group at the target it
// chooses (one request per step) and releases it when it holds fire.
TEST_F(AimingControllerTest, TheWeaponGivesItsAimGroupTheTarget)
{
    Actor* pTurret = Make("Turret", 2000, 2000, 1);
    Actor* pEnemy = Make("walker", 2500, 2000, 2);
    ASSERT_TRUE(pTurret && pEnemy);
    auto* pWeapon = CWeaponController::DynamicCast(pTurret->FindController(&CWeaponController::s_ClassRecord));
    ASSERT_NE(pWeapon, nullptr);
    NiNode* pRoot = pTurret->GetModel()->GetRoot();
    CAimingController::TGroup* pGroup = CAimingController::GetAimAxis(pRoot->GetObjectByName("fire1"));
    ASSERT_NE(pGroup, nullptr);
    pTurret->SetTarget(pEnemy->CMapObject::GetHandle(), nullptr);
    m_pMap->SetLogicTime(Fx(3));
    CTarget kChosen;
    ASSERT_TRUE(pWeapon->UpdateFire(kChosen));
    EXPECT_EQ(kChosen.m_uHandle, pEnemy->CMapObject::GetHandle());
    EXPECT_EQ(pGroup->m_kTarget.m_uHandle, pEnemy->CMapObject::GetHandle());
    EXPECT_EQ(pGroup->m_xLastRequest, Fx(3));
    EXPECT_NEAR(AimDeg(AimTestFind(pGroup, false)->m_xTargetAngle), -90.0, 0.01);

    m_pMap->SetLogicTime(Fx(3.05));
    pTurret->SetVar(K("hold_fire"), int_(1));
    EXPECT_FALSE(pWeapon->UpdateFire(kChosen));
    EXPECT_EQ(pGroup->m_kTarget.m_uHandle, 0u);
    EXPECT_EQ(pGroup->m_kTarget.m_kPoint.x, FixpFromBits(0x7F7FFFFFu));
    pTurret->SetVar(K("hold_fire"), int_(0));
}

// The weapon answers for its aim group. The default turret's group has both
// axes (mode 3): a candidate of its target list is ready when the barrels
// can reach it (aiming error 0: yaw free, pitch -10 to 50 from the group's
// height, 90 over the ground), and its score is the yaw's turn time at 90
// degrees a second from facing south, whatever the distances. The readiness
// counts first, since the turret does not face its targets. The chosen
// target is the group's request of the step.
TEST_F(AimingControllerTest, TheTurretChoosesTheTargetItsBarrelsReachSoonest)
{
    struct TPlace
    {
        double dx, dy;   // from the turret
        bool bReach;     // the pitch limit allows it
        double dTurn;    // seconds of yaw turn
        double dYaw;
    };
    const TPlace kSouthFar{0, -690, true, 0.0, 0.0};
    const TPlace kEastNear{350, 0, true, 1.0, -90.0};
    const TPlace kEast{400, 0, true, 1.0, -90.0};
    const TPlace kBelow{0, -150, false, 0.0, 0.0};   // too close under the barrels
    struct TCase
    {
        const char* pszName;
        TPlace aEnemies[2];   // in the list's order
        int iChosen;
    } aCases[] = {
        {"far south, near east", {kSouthFar, kEastNear}, 0},
        {"near east, far south", {kEastNear, kSouthFar}, 1},
        {"below the barrels, east", {kBelow, kEast}, 1},
        {"east, below the barrels", {kEast, kBelow}, 0},
    };
    double dX = 2000.0;
    for (const TCase& c : aCases) {
        SCOPED_TRACE(c.pszName);
        Actor* pTurret = Make("Turret", dX, 2000, 1);
        ASSERT_NE(pTurret, nullptr);
        CWeaponController* pWeapon = pTurret->GetWeapon();
        ASSERT_NE(pWeapon, nullptr);
        EXPECT_EQ(pWeapon->GetAimingMode(), 3);
        CAimingController::TGroup* pGroup =
            CAimingController::GetAimAxis(pTurret->GetModel()->GetRoot()->GetObjectByName("fire1"));
        ASSERT_NE(pGroup, nullptr);
        const double dGunZ = FixpToDouble(pTurret->GetPosition().z) + 90.0;
        const TFixp xNow = Fx(3);
        m_pMap->SetLogicTime(xNow);
        CTargetList* pList = pTurret->GetTargetList(true);
        ASSERT_NE(pList, nullptr);
        uint32_t ahEnemies[2] = {};
        for (int i = 0; i < 2; ++i) {
            const TPlace& e = c.aEnemies[i];
            Actor* pEnemy = Make("walker", dX + e.dx, 2000 + e.dy, 2);
            ASSERT_NE(pEnemy, nullptr);
            ahEnemies[i] = pEnemy->CMapObject::GetHandle();
            Vec3 kCentre{};
            pEnemy->GetCenter(kCentre);
            const CTarget kTarget(ahEnemies[i], kCentre, TFixp{}, TFixp{});
            // The pitch it needs, in double precision.
            const double dPitch =
                std::atan2(FixpToDouble(kCentre.z) - dGunZ, std::hypot(e.dx, e.dy)) * 180.0 / M_PI;
            ASSERT_EQ(dPitch >= -10.0 && dPitch <= 50.0, e.bReach) << dPitch;
            const double dError = e.bReach ? 0.0 : -10.0 - dPitch;
            EXPECT_NEAR(AimDeg(pWeapon->AimAt(kTarget)), dError, 0.01) << i;
            EXPECT_NEAR(AimDeg(pWeapon->GetMaxAimTime()), e.dTurn, 1e-3) << i;
            pList->AddEnemy(kTarget, Fx(100), false);
        }
        CTarget kChosen;
        ASSERT_TRUE(pWeapon->UpdateFire(kChosen));
        EXPECT_EQ(kChosen.m_uHandle, ahEnemies[c.iChosen]);
        EXPECT_EQ(pGroup->m_kTarget.m_uHandle, ahEnemies[c.iChosen]);
        EXPECT_EQ(pGroup->m_xLastRequest, xNow);
        EXPECT_NEAR(AimDeg(AimTestFind(pGroup, false)->m_xTargetAngle), c.aEnemies[c.iChosen].dYaw, 0.01);
        dX += 3000.0;
    }
}

// A movable unit's weapon faces its best target (face_target 2 by default)
// unless the best is ready and its aim group turns its own yaw; with
// face_target 1 it always faces. The turret made movable: a target 400 east
// is in reach, one 150 east is too close under the barrels.
TEST_F(AimingControllerTest, AReadyTargetIsLeftToTheYawingGroup)
{
    struct TCase
    {
        const char* pszName;
        int iFaceTarget;   // 0: the default
        double dEast;
        int nRequests;     // of the owner's orientation
    } aCases[] = {
        {"ready, default facing", 0, 400, 0},
        {"not ready, default facing", 0, 150, 1},
        {"ready, facing 1", 1, 400, 1},
    };
    double dX = 2000.0;
    for (const TCase& c : aCases) {
        SCOPED_TRACE(c.pszName);
        Actor* pTurret = Make("Turret", dX, 2000, 1);
        Actor* pEnemy = Make("walker", dX + c.dEast, 2000, 2);
        ASSERT_TRUE(pTurret && pEnemy);
        dX += 3000.0;
        CWeaponController* pWeapon = pTurret->GetWeapon();
        ASSERT_NE(pWeapon, nullptr);
        pTurret->SetVar(K("movable"), int_(1));
        if (c.iFaceTarget)
            pWeapon->SetVar(K("face_target"), int_(c.iFaceTarget));
        ASSERT_TRUE(pWeapon->LoadParams());
        ASSERT_EQ(pWeapon->GetFaceTarget(), c.iFaceTarget ? c.iFaceTarget : 2);
        m_pMap->SetLogicTime(Fx(3));
        Vec3 kCentre{};
        pEnemy->GetCenter(kCentre);
        pTurret->GetTargetList(true)->AddEnemy(CTarget(pEnemy->CMapObject::GetHandle(), kCentre, {}, {}), Fx(100),
                                               false);
        CTarget kChosen;
        ASSERT_TRUE(pWeapon->UpdateFire(kChosen));
        EXPECT_EQ(kChosen.m_uHandle, pEnemy->CMapObject::GetHandle());
        auto* pOrient = COrientationController::DynamicCast(
            pTurret->GetController(&COrientationController::s_ClassRecord, false));
        EXPECT_EQ(pOrient ? pOrient->GetRequestCount() : 0, c.nRequests);
    }
}

namespace
{
// A plain animation around a bare sequence: its state and weight show what
// the blend did.
struct AimBlendAnim
{
    explicit AimBlendAnim(const char* pszId)
        : m_kAnim(nullptr, nullptr, nullptr, CQSID(pszId, true), new NiControllerSequence, -1)
    {
    }
    bool Playing() { return m_kAnim.IsPlaying(); }
    float Weight() const { return m_kAnim.m_spSequence->GetSequenceWeight(); }
    CGBSequence m_kAnim;
};
}  // namespace

// The base "idle" (entry angle 0) blends toward "aim_up" at 60 and
// "aim_down" at -40: half-way gives half the weight each, past the aim angle
// the aim alone, within 5 degrees of the entry, or on the other side, the
// aim animation stops; an entry for another base does nothing.
TEST_F(AimingControllerTest, BlendWeightsFollowTheAngle)
{
    const char* pszDef = "idle = 0 {\n aim_up = 60\n aim_down = -40\n}\nwalk = 10 {\n aim_up = 60\n}\n";
    CQVarTree* pTree = new CQVarTree;
    const CQVarObjectPtr spHold(pTree);
    ParseDataTreeText(*pTree, pszDef, std::strlen(pszDef), "test");
    AimBlendAnim kBase("idle"), kUp("aim_up"), kDown("aim_down");
    auto fnFind = [&](const CQSID& sid) -> CAnimation* {
        if (sid == kUp.m_kAnim.m_sidId)
            return &kUp.m_kAnim;
        if (sid == kDown.m_kAnim.m_sidId)
            return &kDown.m_kAnim;
        return nullptr;
    };
    const CQSID sidIdle("idle", true);
    struct Case
    {
        double dAngle;
        bool bUp, bDown;
        float fBase, fUp, fDown;   // weights after the application
    } aCases[] = {
        {30, true, false, 0.5f, 0.5f, 1.0f},    // (30 - 0) / 60 of the way
        {90, true, false, 0.0f, 1.0f, 1.0f},    // past 60: clamped there
        {3, false, false, 0.0f, 1.0f, 1.0f},    // within 5: stopped, weights kept
        {-20, false, true, 0.5f, 1.0f, 0.5f},   // half-way to -40
        {-10, false, true, 0.75f, 1.0f, 0.25f},
        {45, true, false, 0.25f, 0.75f, 0.25f},  // the other side: down stops
    };
    double dNow = 1.0;
    for (const Case& c : aCases) {
        SCOPED_TRACE(c.dAngle);
        AimApplyBlend(*pTree, sidIdle, &kBase.m_kAnim, Fx(c.dAngle), Fx(dNow), fnFind);
        dNow += 0.1;
        EXPECT_EQ(kUp.Playing(), c.bUp);
        EXPECT_EQ(kDown.Playing(), c.bDown);
        EXPECT_NEAR(kBase.Weight(), c.fBase, 1e-3);
        EXPECT_NEAR(kUp.Weight(), c.fUp, 1e-3);
        EXPECT_NEAR(kDown.Weight(), c.fDown, 1e-3);
    }
    // Another base: only its own entry counts, which is 20 from "walk"'s 10
    // toward 60: (30 - 10) / 50 = 0.4 of the way; "aim_down" is not in it.
    AimBlendAnim kWalk("walk");
    AimApplyBlend(*pTree, CQSID("walk", true), &kWalk.m_kAnim, Fx(30), Fx(dNow), fnFind);
    EXPECT_TRUE(kUp.Playing());
    EXPECT_NEAR(kWalk.Weight(), 0.6f, 1e-3);
    EXPECT_NEAR(kUp.Weight(), 0.4f, 1e-3);
    // A base without an entry stops every aim animation found.
    AimApplyBlend(*pTree, CQSID("run", true), nullptr, Fx(30), Fx(dNow), fnFind);
    EXPECT_FALSE(kUp.Playing());
    EXPECT_FALSE(kDown.Playing());
}

// The default tank's "blend_aim" adds one pitch node at its model root that
// follows the pitch to the target, 1000 away and 1000 up: 45 degrees; the
// blend leaves the hull's own rotation alone.
TEST_F(AimingControllerTest, TheDefaultTankBlendsItsPitch)
{
    Actor* pTank = Make("Tank", 2000, 2000, 1);
    ASSERT_NE(pTank, nullptr);
    auto* pAim = CAimingController::DynamicCast(pTank->FindController(&CAimingController::s_ClassRecord));
    ASSERT_NE(pAim, nullptr) << "kept for the blend node";
    CAimingController::TGroup* pGroup = pAim->GetGroups();
    ASSERT_NE(pGroup, nullptr);
    EXPECT_EQ(pGroup->m_pNext, nullptr);
    EXPECT_EQ(pGroup->m_ucAxes, 1);
    CAimingController::TNode* pNode = pGroup->m_pNodes;
    ASSERT_NE(pNode, nullptr);
    EXPECT_EQ(pNode->m_pNext, nullptr);
    EXPECT_TRUE(pNode->IsPitch());
    ASSERT_TRUE(pNode->m_spBlend);
    NiNode* pRoot = pTank->GetModel()->GetRoot();
    EXPECT_EQ(pNode->m_spScene.Get(), pRoot);
    ASSERT_NE(pNode->m_pLogicNode, nullptr);
    const FixpTransform kBefore = pNode->m_pLogicNode->GetWorld();
    const Vec3 kAt = kBefore.m_Translate;
    const Vec3 kTarget{kAt.x, kAt.y - Fx(1000), kAt.z + Fx(1000)};
    m_pMap->SetLogicTime(Fx(1));
    EXPECT_TRUE(pAim->SetTarget(*pGroup, CTarget(0, kTarget, {}, {}), {}));
    EXPECT_NEAR(AimDeg(pAim->CalcAiming(*pGroup, Fx(1))), 0.0, 1e-3);
    EXPECT_NEAR(AimDeg(pNode->m_xTargetAngle), 45.0, 0.01);
    pAim->PostUpdate(1.0f);
    pAim->PostUpdate(1.05f);
    EXPECT_NEAR(AimDeg(pNode->m_xCurAngle), 45.0, 0.01);
    const FixpTransform kAfter = pNode->m_pLogicNode->GetWorld();
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(kAfter.m_Rotate.m[r][c], kBefore.m_Rotate.m[r][c]) << r << c;
}

namespace
{
// A dial that an animation "rot_z" of the owner slides up along z: 0 at the
// start, 90 at 1 s, back to 0 at 2 s.
NiControllerSequence* AimDialClip()
{
    NiControllerSequence* pClip = new NiControllerSequence("rot_z", 1, 1);
    pClip->SetKeyTimes(0.0f, 2.0f);
    const uint32_t i = KeyTypeTable::Index(KEYCONTENT_POS, KEYKIND_LINEAR);
    AnimKey* pKeys = g_kKeyTypeTable.m_apfnCreateKeyArray[i](3);
    const float afTime[3] = {0.0f, 1.0f, 2.0f};
    const float afZ[3] = {0.0f, 90.0f, 0.0f};
    for (uint32_t k = 0; k < 3; ++k) {
        auto* pKey = static_cast<PosKey*>(GetKeyAt(pKeys, k, g_kKeyTypeTable.m_aucKeySize[i]));
        pKey->m_fTime = afTime[k];
        pKey->m_kValue = Point3(0.0f, 0.0f, afZ[k]);
    }
    RefPtr<NiTransformData> spData = new NiTransformData;
    spData->ReplacePosKeys(pKeys, 3, KEYKIND_LINEAR);
    NiControllerSequence::IDTag kTag;
    kTag.SetNames(pClip->GetStringPalette(), "dial", nullptr, "NiTransformController", nullptr, nullptr);
    pClip->AddInterpolator(new NiTransformInterpolator(spData), kTag);
    return pClip;
}
}  // namespace

// A yaw node (-90 to 90) whose scene node names the owner's animation shows
// its angle as that animation's frame: the way from -90 over the 180 degree
// arc, times half the 2 s clip. 0 degrees is the frame at 0.5 s (the dial at
// 45), 45 at 0.75 s (67.5), 90 at 1 s (90), -90 at 0 s (0). The clip is
// left inactive after each pose.
TEST_F(AimingControllerTest, AnAnimatedNodeShowsItsAngleAsAFrame)
{
    NiNode* pRoot = AimTestNode(nullptr, "turret");
    NiNode* pGroupNode = AimTestNode(pRoot, "rot_grp", 100);
    NiNode* pYawNode = AimTestNode(pGroupNode, "rot_z");
    AimTestLimits(pYawNode, "yaw", -90, 90, 0);
    NiNode* pDial = AimTestNode(pRoot, "dial", 7);
    pDial->SetSelectiveUpdate(true);   // as loaded models have it
    NiControllerManager* pManager = new NiControllerManager(pRoot);
    NiControllerSequence* pClip = AimDialClip();
    ASSERT_TRUE(pManager->AddSequence(pClip));
    Actor* pOwner = WithModel(pRoot);
    ASSERT_NE(pOwner, nullptr);
    CGBSequence* pAnim = new CGBSequence(nullptr, nullptr, nullptr, CQSID("rot_z", true), pClip, -1);
    pOwner->GetModel()->m_aAnimData.push_back(pAnim);
    pOwner->AddAnim(pAnim);
    CAimingController* pAim = Aim(*pOwner);
    pAim->BuildAimNodes();
    CAimingController::TGroup* pGroup = pAim->GetGroups();
    CAimingController::TNode* pYaw = AimTestFind(pGroup, false);
    ASSERT_NE(pYaw, nullptr);
    ASSERT_EQ(pYaw->m_spSequence.Get(), pClip);

    // The group's anchor is at (1000, 1000, 100); targets 500 away.
    struct Case
    {
        double dX, dY;   // offset of the target
        double dAngle;   // the node's angle
        float fDialZ;
    } aCases[] = {
        {0, -500, 0, 45.0f},
        {-500, -500, 45, 67.5f},
        {-500, 0, 90, 90.0f},
        {500, 0, -90, 0.0f},
    };
    double dNow = 1.0;
    for (const Case& c : aCases) {
        SCOPED_TRACE(c.dAngle);
        m_pMap->SetLogicTime(Fx(dNow));
        ASSERT_TRUE(pAim->SetTarget(*pGroup, CTarget(0, Vec3{Fx(1000 + c.dX), Fx(1000 + c.dY), Fx(100)}, {}, {}), {}));
        Step(*pAim, dNow);
        pAim->ApplyAim(*pYaw, pYaw->m_xTargetAngle);
        EXPECT_NEAR(AimDeg(pYaw->m_xCurAngle), c.dAngle, 0.01) << AimDeg(pYaw->m_xTargetAngle);
        EXPECT_NEAR(pDial->GetTranslate().z, c.fDialZ, 0.05f);
        EXPECT_EQ(pClip->GetState(), NiControllerSequence::INACTIVE);
        dNow += 0.25;
    }
    // The frames of a wrapped arc (150 to -150) and of the whole circle.
    EXPECT_NEAR(AimFrameTime(Fx(180), Fx(150), Fx(-150), 2.0f), 0.5f, 1e-4f);
    EXPECT_NEAR(AimFrameTime(Fx(-160), Fx(150), Fx(-150), 2.0f), 5.0f / 6.0f, 1e-4f);
    EXPECT_NEAR(AimFrameTime(Fx(0), Fx(-180), Fx(180), 4.0f), 1.0f, 1e-4f);
}

// The default turret's pitch node names its clip "rot_x", which moves the
// "sight" from z 20 (at -10 degrees) to 50 (at 50 degrees): a target 20
// degrees up is half-way along the 60 degree arc, the clip's frame 0.5 s,
// the sight at 35.
TEST_F(AimingControllerTest, TheDefaultTurretsSightRidesWithItsPitch)
{
    Actor* pTurret = Make("Turret", 2000, 2000, 1);
    ASSERT_NE(pTurret, nullptr);
    NiNode* pRoot = pTurret->GetModel()->GetRoot();
    CAimingController::TGroup* pGroup = CAimingController::GetAimAxis(pRoot->GetObjectByName("tip1"));
    ASSERT_NE(pGroup, nullptr);
    CAimingController::TNode* pPitch = AimTestFind(pGroup, true);
    ASSERT_NE(pPitch, nullptr);
    ASSERT_TRUE(pPitch->m_spSequence);
    EXPECT_STREQ(pPitch->m_spSequence->GetName(), "rot_x");
    EXPECT_EQ(pPitch->m_xMin, Fx(-10));
    EXPECT_EQ(pPitch->m_xMax, Fx(50));
    NiAVObject* pSight = pRoot->GetObjectByName("sight");
    ASSERT_NE(pSight, nullptr);
    EXPECT_NEAR(pSight->GetTranslate().z, 20.0f, 1e-3f);

    CAimingController* pAim = pGroup->m_pController;
    const Vec3 kAt = pGroup->m_pAnchor->GetWorld().m_Translate;
    const double dRise = 500.0 * std::tan(20.0 * 3.14159265358979 / 180.0);
    m_pMap->SetLogicTime(Fx(1));
    ASSERT_TRUE(pAim->SetTarget(*pGroup, CTarget(0, Vec3{kAt.x, kAt.y - Fx(500), kAt.z + Fx(dRise)}, {}, {}), {}));
    pAim->UpdatePhase2(0.0f);
    EXPECT_NEAR(AimDeg(pPitch->m_xTargetAngle), 20.0, 0.01);
    pAim->ApplyAim(*pPitch, pPitch->m_xTargetAngle);
    EXPECT_NEAR(pSight->GetTranslate().z, 35.0f, 0.05f);
    EXPECT_EQ(pPitch->m_spSequence->GetState(), NiControllerSequence::INACTIVE);
}
