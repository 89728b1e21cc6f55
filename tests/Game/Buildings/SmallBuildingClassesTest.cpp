// The small classes: a holder runs no second phase, a turret's Fight is its
// own, and a wall's clip planes follow its half length and its moves.
#include <cmath>
#include <string>

#include "Src/Common/Data/TModelData.h"
#include "Src/Game/Actors/Holder.h"
#include "Src/Game/Buildings/Turret.h"
#include "Src/Game/Buildings/Wall.h"
#include "engine/scene/NiGeometry.h"
#include "engine/scene/NiGeometryData.h"
#include "engine/scene/NiNode.h"
#include "library/foundation/CQScalarVariants.h"
#include "library/foundation/CQVectorVariants.h"
#include "tests/Game/Buildings/BuildingFixture.h"
#include "tests/Game/Script/ScriptedActorFixture.h"

namespace
{
// Counts its owner's second-phase passes.
class PhaseCounter : public CWorldObject::CController
{
    QCLASS_DECLARE(PhaseCounter)

public:
    // Active and marked for the second phase, so a count that stays 0 is due to the owner and not
    // to the controller's own flags.
    PhaseCounter() { m_uFlags = uint32_t(CONTROLLER_ACTIVE) | CONTROLLER_PHASE2; }
    int UpdatePhase2(float) override
    {
        ++m_iCalls;
        return RESULT_NONE;
    }
    int m_iCalls = 0;
};

class SmallBuildingClassesTest : public BuildingFixture
{
protected:
    CWall* MakeWall(double x, double y)
    {
        return CWall::DynamicCast(Make("TestWall", x, y, 1));
    }
    // A plane is (a, b, c, d) with the kept side where ax + by + cz + d >= 0. The distance d gets
    // a wider tolerance than the normal because it is the normal times a position: an error of
    // 1e-5 in the normal at 1000 units already makes 1e-2.
    static void ExpectPlane(const float* pfPlane, double a, double b, double c, double d, const char* pszWhat)
    {
        EXPECT_NEAR(pfPlane[0], a, 1e-5) << pszWhat;
        EXPECT_NEAR(pfPlane[1], b, 1e-5) << pszWhat;
        EXPECT_NEAR(pfPlane[2], c, 1e-5) << pszWhat;
        EXPECT_NEAR(pfPlane[3], d, 1e-2) << pszWhat;
    }
    // Finds the wall's geometry by the name "Strip" below the model's root; a missing model, root
    // or strip gives null, so a caller should check the result first.
    static NiGeometryData* StripData(CWall& kWall)
    {
        NiNode* pRoot = kWall.GetModel() ? kWall.GetModel()->GetRoot() : nullptr;
        NiGeometry* pStrip = pRoot ? DynamicCast<NiGeometry>(pRoot->GetObjectByName("Strip")) : nullptr;
        return pStrip ? pStrip->GetModelData() : nullptr;
    }
};

class TurretScriptTest : public ScriptedActorFixture
{
protected:
    // Adds the building definitions to the scripted fixture's data, so that these tests can make a
    // "Turret" and still run Lua.
    void AddSuiteFiles(const std::string& strData) override { AddBuildingFiles(strData); }
};
}  // namespace

QCLASS_REGISTER(PhaseCounter, CWorldObject::CController)

TEST_F(SmallBuildingClassesTest, AHolderRunsNeitherItsStepNorItsControllers)
{
    Actor* pHolder = Make("TestHolder", 1000, 1000, 1);
    Actor* pStander = Make("TestStander", 2000, 1000, 1);
    ASSERT_NE(Holder::DynamicCast(pHolder), nullptr);
    ASSERT_NE(pStander, nullptr);
    auto* pHeld = static_cast<PhaseCounter*>(pHolder->CreateController(&PhaseCounter::s_ClassRecord));
    // The same counter on an ordinary actor is the control: it shows that a second phase does
    // reach such a controller.
    auto* pFree = static_cast<PhaseCounter*>(pStander->CreateController(&PhaseCounter::s_ClassRecord));
    ASSERT_NE(pHeld, nullptr);
    ASSERT_NE(pFree, nullptr);
    // The holder answers 1 without passing the call on, so its counter stays at 0 below.
    EXPECT_EQ(pHolder->UpdatePhase2(Fx(1)), 1);
    pStander->UpdatePhase2(Fx(1));
    EXPECT_EQ(pHeld->m_iCalls, 0);
    EXPECT_EQ(pFree->m_iCalls, 1);
}

TEST_F(SmallBuildingClassesTest, BuildingsAndTurretsAreAimedAtWallsAreNot)
{
    Actor* pWall = MakeWall(1000, 1000);
    Actor* pTurret = Make("Turret", 2000, 1000, 1);
    ASSERT_NE(pWall, nullptr);
    ASSERT_NE(Turret::DynamicCast(pTurret), nullptr);
    // The default of -1 tells a missing value from a real 0: the wall does have the variable, and
    // its value is 0.
    EXPECT_EQ(pWall->GetIntDefault(K("target_priority"), -1), 0);
    EXPECT_EQ(pTurret->GetIntDefault(K("target_priority"), -1), 1000);
    EXPECT_EQ(CastToBuilding(pTurret)->GetCategory(), 3) << "the turret carries weapons";
    EXPECT_EQ(CastToBuilding(pWall)->GetCategory(), 4);
}

TEST_F(SmallBuildingClassesTest, AWallOfHalfLengthZeroHasBothPlanesThroughItsOrigin)
{
    CWall* pWall = MakeWall(1000, 1500);
    ASSERT_NE(pWall, nullptr);
    EXPECT_EQ(pWall->GetHalfLength(), Fx(200));
    // With half length h at x = 1000 the planes have d = h - 1000 and d = h + 1000. For h = 0 both
    // lie at x = 1000 and face opposite ways.
    pWall->SetVar(K("half_length"), fixp(Fx(0)));
    // x = 1000 from either side.
    ExpectPlane(pWall->GetClipPlane1(), 1, 0, 0, -1000, "plane 1");
    ExpectPlane(pWall->GetClipPlane2(), -1, 0, 0, 1000, "plane 2");
}

TEST_F(SmallBuildingClassesTest, AWallsPlanesFollowItsTurnAndMove)
{
    CWall* pWall = MakeWall(1000, 1500);
    ASSERT_NE(pWall, nullptr);
    // Unturned: -200 <= x - 1000 <= 200.
    ExpectPlane(pWall->GetClipPlane1(), 1, 0, 0, 200 - 1000, "plane 1");
    // Here d is the half length minus the normal times the position: 200 - (-1 * 1000) = 1200.
    ExpectPlane(pWall->GetClipPlane2(), -1, 0, 0, 200 + 1000, "plane 2");
    pWall->SetOrientation(Mat3RotationZ(Fx(M_PI / 6)));
    // Turned by 30 degrees the normals are (+-cos 30, +-sin 30, 0), d = 200 - n . (1000, 1500, 0).
    const float* p1 = pWall->GetClipPlane1();
    const double c = std::cos(M_PI / 6), s = std::sin(M_PI / 6);
    ASSERT_NEAR(p1[0], c, 1e-5);
    // Only the size of the y part is fixed here. Its sign depends on the sense of the rotation, so
    // the test takes it from plane 1 and holds plane 2 to the opposite.
    ASSERT_NEAR(std::fabs(p1[1]), s, 1e-5);
    const double ny = p1[1];
    // With ny = 0.5, for example, the normal times the position is 866.03 + 750 = 1616.03, which
    // gives d = -1416.03 here and 1816.03 for plane 2.
    ExpectPlane(p1, c, ny, 0, 200 - (c * 1000 + ny * 1500), "turned plane 1");
    ExpectPlane(pWall->GetClipPlane2(), -c, -ny, 0, 200 + (c * 1000 + ny * 1500), "turned plane 2");
    // The values are copied because the move below changes the planes, and the pointers may then
    // show the new numbers.
    const float afBefore1[4] = {p1[0], p1[1], p1[2], p1[3]};
    const float* p2 = pWall->GetClipPlane2();
    const float afBefore2[4] = {p2[0], p2[1], p2[2], p2[3]};
    // Moved by (100, 0, 0): d - 100 x the normal's x.
    pWall->SetPos(Vec3{Fx(1100), Fx(1500), Fx(0)});
    // The move of 100 along x takes 100 * 0.866 = 86.6 from d of plane 1 and adds the same to
    // plane 2, while the normals stay as they were.
    ExpectPlane(pWall->GetClipPlane1(), afBefore1[0], afBefore1[1], 0, afBefore1[3] - 100 * c, "moved plane 1");
    ExpectPlane(pWall->GetClipPlane2(), afBefore2[0], afBefore2[1], 0, afBefore2[3] + 100 * c, "moved plane 2");
    float afClip[4];
    // The variables clip1 and clip2 must hand out the same floats as the getters, so they are
    // compared exactly and without a tolerance.
    ASSERT_TRUE(pWall->GetFloat4(K("clip1"), afClip));
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(afClip[i], pWall->GetClipPlane1()[i]) << i;
    ASSERT_TRUE(pWall->GetFloat4(K("clip2"), afClip));
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(afClip[i], pWall->GetClipPlane2()[i]) << i;
}

TEST_F(SmallBuildingClassesTest, SettingTheHalfLengthRecomputesThePlanesWithoutBending)
{
    CWall* pWall = MakeWall(1000, 1500);
    ASSERT_NE(pWall, nullptr);
    NiGeometryData* pData = StripData(*pWall);
    ASSERT_NE(pData, nullptr);
    // Cleared first, so that bit 1 can only be set again by what the test does next.
    pData->SetDirtyFlags(0);
    pWall->SetVar(K("half_length"), fixp(Fx(50)));
    fixp kLength;
    ASSERT_TRUE(pWall->GetVar(K("half_length"), kLength));
    EXPECT_EQ(kLength.m_xValue, Fx(50));
    ExpectPlane(pWall->GetClipPlane1(), 1, 0, 0, 50 - 1000, "plane 1");
    EXPECT_EQ(StripData(*pWall)->GetDirtyFlags() & 1, 0) << "not bent again";
    pWall->SetPos(Vec3{Fx(1200), Fx(1500), Fx(0)});
    // The planes are recomputed in both cases, but only the move marks the strip's data as
    // changed.
    EXPECT_EQ(StripData(*pWall)->GetDirtyFlags() & 1, 1) << "a move bends it";
    // Another wall of the model reads the length back from the model data.
    CWall* pOther = MakeWall(3000, 1500);
    ASSERT_NE(pOther, nullptr);
    // The new wall starts with the 50 set on the first one, not with the 200 that a wall has in
    // the tests above.
    EXPECT_EQ(pOther->GetHalfLength(), Fx(50));
}

TEST_F(SmallBuildingClassesTest, AWallSavesItsHalfLengthAndLoadsItBack)
{
    CWall* pWall = MakeWall(1000, 1500);
    ASSERT_NE(pWall, nullptr);
    // 120 differs from the starting 200, so the saved number must be the one set here.
    pWall->SetVar(K("half_length"), fixp(Fx(120)));
    CQVarList* pSaved = new CQVarList;
    pSaved->AddRef();
    ASSERT_TRUE(pWall->SaveState(*pSaved));
    TFixp xSaved{};
    ASSERT_TRUE(pSaved->GetFixp(K("half_length"), xSaved));
    EXPECT_EQ(xSaved, Fx(120));
    pSaved->Release();
}

TEST_F(TurretScriptTest, TurretFightIsTheTurretsOwnAndAnswersNothingForOthers)
{
    Actor* pTurret = Make("Turret", 1000, 1000, 1);
    Actor* pOther = Make("walker", 2000, 1000, 1);
    ASSERT_NE(Turret::DynamicCast(pTurret), nullptr);
    ASSERT_NE(pOther, nullptr);
    Global("turret", pTurret);
    Global("other", pOther);
    // Both halves are needed: an entry merely inherited from Actor would not be nil, but it would
    // be equal to Actor's.
    Lua("rec.own = actors.Turret.Fight ~= nil and actors.Turret.Fight ~= actors.Actor.Fight");
    // select('#') counts the returned values, so 0 means nothing at all came back, which a single
    // nil would not give.
    Lua("rec.none = select('#', actors.Turret.Fight(_ACTORS[other]))");
    Lua("rec.nil_arg = select('#', actors.Turret.Fight(nil))");
    EXPECT_EQ(Rec("own"), "true");
    EXPECT_EQ(Rec("none"), "0");
    EXPECT_EQ(Rec("nil_arg"), "0");
    // In a turret's program the fight state starts, with no target.
    Run(pTurret, "rec.result = actors.Turret.Fight(self)");
    // The test moves no time on after Run, so the fight state must end at once when it finds no
    // target.
    EXPECT_EQ(Rec("result"), "NOTARGET");
}
