// The orientation controller: instant and first requests, turns spread
// over the angle at the turn rate, the short way round, requests during a
// turn, the tilt limit, physics-driven and dead owners; and the movement
// controller's cached speed queries.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "Src/Common/Movement/MovementController.h"
#include "Src/Common/Movement/OrientationController.h"
#include "Src/Common/World/NetDebugOptions.h"
#include "Src/Common/World/SyncLog.h"
#include "library/foundation/CQDeterministic.h"
#include "library/foundation/CQLog.h"
#include "library/foundation/CQScalarVariants.h"
#include "library/foundation/CQVarTree.h"
#include "tests/Common/Map/MovementTestSupport.h"

namespace
{
// Answers 1 whenever the play mode is asked for. The log test installs it through SetPlayModeQuery
// and puts the previous query back.
int OrientTestMultiplayer()
{
    return 1;
}

class OrientationControllerTest : public MovementFixture
{
protected:
    void SetUp() override { MakeMap(20, 20); }

    // A negative dMaxTilt leaves max_tilt out of the parameters, so the controller keeps its own
    // default; zero would set a real limit of zero.
    COrientationController* Attach(MoverObject& kOwner, double dRotSpeed, double dMaxTilt = -1)
    {
        CQVarObjectPtr spParams(new CQVarTree);
        spParams->SetFixp(CQSID("rot_speed", true), MoveX(dRotSpeed));
        if (dMaxTilt >= 0)
            spParams->SetFixp(CQSID("max_tilt", true), MoveX(dMaxTilt));
        COrientationController* p = new COrientationController;
        EXPECT_TRUE(p->Attach(&kOwner, spParams.Get()));
        return p;
    }
    // Largest entry difference between two rotations.
    static double Diff(const Mat3& a, const Mat3& b)
    {
        // Two rotations about one axis that differ by a small angle of e radians give at most
        // about e, so a bound of 2e-3 allows little more than a tenth of a degree.
        double d = 0;
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
                d = std::fmax(d, std::fabs(MoveD(a.m[r][c]) - MoveD(b.m[r][c])));
        return d;
    }
    static bool Same(const Mat3& a, const Mat3& b) { return Mat3Equal(a, b); }
};
}  // namespace

TEST_F(OrientationControllerTest, WithoutATurnRateEveryRequestAppliesAtOnce)
{
    MoverObject* pOwner = MakeMover(MoveV(100, 100, 0));
    COrientationController* p = Attach(*pOwner, 0);
    EXPECT_EQ(pOwner->GetOrientationController(), p);
    EXPECT_FALSE(p->IsActive());
    // The first request would snap at any rate. The second and third, 90 degrees and more away
    // from the one before, are what show the effect of the zero rate.
    const Mat3 aTargets[] = {MoveRotation(0, 0, 1, 30), MoveRotation(0, 0, 1, 120), MoveRotation(1, 0, 0, 10)};
    for (const Mat3& m : aTargets) {
        m_pMap->SetLogicTime(1.0);
        p->AddRequest(m);
        EXPECT_TRUE(Same(pOwner->m_kRot, m));
        EXPECT_FALSE(p->IsActive());
    }
    EXPECT_EQ(p->GetRequestCount(), 3);
}

TEST_F(OrientationControllerTest, TheFirstRequestAndTheOneAfterStopSnap)
{
    MoverObject* pOwner = MakeMover(MoveV(100, 100, 0));
    COrientationController* p = Attach(*pOwner, 90);
    m_pMap->SetLogicTime(2.0);
    const Mat3 m = MoveRotation(0, 0, 1, 90);
    p->AddRequest(m);
    EXPECT_TRUE(Same(pOwner->m_kRot, m));
    EXPECT_FALSE(p->IsActive());
    EXPECT_EQ(MoveD(p->GetStartTime()), 2.0);
    // A negative end time marks that no turn is under way; the start time is still set to the
    // moment of the request.
    EXPECT_TRUE(FixpLess(p->GetEndTime(), g_fixpZero));

    // The first request has been used up, so this one, 90 degrees away at a rate of 90, starts a
    // turn instead of snapping.
    p->AddRequest(MoveIdentity());
    EXPECT_TRUE(p->IsActive());
    // Stop also makes the controller treat the next request as a first one. Without it m2 would
    // become a turn, since the rate is not zero.
    p->Stop();
    EXPECT_FALSE(p->IsActive());
    const Mat3 m2 = MoveRotation(0, 1, 0, 20);
    p->AddRequest(m2);
    EXPECT_TRUE(Same(pOwner->m_kRot, m2));
    EXPECT_FALSE(p->IsActive());
}

TEST_F(OrientationControllerTest, ATurnTakesItsAngleOverTheRateAndInterpolatesOnTheWay)
{
    MoverObject* pOwner = MakeMover(MoveV(100, 100, 0));
    COrientationController* p = Attach(*pOwner, 90);
    m_pMap->SetLogicTime(0.0);
    p->AddRequest(MoveIdentity());
    m_pMap->SetLogicTime(1.0);
    p->AddRequest(MoveRotation(0, 0, 1, 90));
    // A 90-degree turn is a quaternion angle of 45 degrees: half a second.
    EXPECT_NEAR(MoveD(p->GetEndTime()), 1.5, 1e-4);
    EXPECT_TRUE(p->IsActive());
    EXPECT_TRUE(Same(pOwner->m_kRot, MoveIdentity()));

    // PostUpdate goes by the time it is given, not by the map's logic time, which is still 1.0:
    // (1.25 - 1.0) / 0.5 is half the turn, so 45 degrees.
    p->PostUpdate(1.25f);
    EXPECT_LT(Diff(pOwner->m_kRot, MoveRotation(0, 0, 1, 45)), 2e-3);
    // The same target again keeps both times.
    const TFixp xStart = p->GetStartTime();
    const TFixp xEnd = p->GetEndTime();
    m_pMap->SetLogicTime(1.25);
    p->AddRequest(MoveRotation(0, 0, 1, 90));
    // The start time is the telling one: a restart from the present 45 degrees would begin at 1.25
    // and take 22.5 / 90 = 0.25 seconds, ending at 1.5 as before.
    EXPECT_EQ(p->GetStartTime().m_uBits, xStart.m_uBits);
    EXPECT_EQ(p->GetEndTime().m_uBits, xEnd.m_uBits);

    // Past the end inside the deterministic section the turn closes.
    CQDeterministic::Enter();
    p->PostUpdate(1.6f);
    CQDeterministic::Leave();
    EXPECT_LT(Diff(pOwner->m_kRot, MoveRotation(0, 0, 1, 90)), 2e-3);
    EXPECT_FALSE(p->IsActive());
}

TEST_F(OrientationControllerTest, RequestingTheCurrentRotationEndsTheTurnWhereItStands)
{
    LogOpen("NET", "movement-net.log", 16);
    LogFindChannel("NET")->m_uFlags |= LOG_FLAG_RING;
    LogSetRingBuffer(true);
    SetNetDebugOption(NETDEBUG_DESTROY_LOGS, true);
    TPlayModeQuery pfnOld = SetPlayModeQuery(&OrientTestMultiplayer);

    MoverObject* pOwner = MakeMover(MoveV(100, 100, 0));
    COrientationController* p = Attach(*pOwner, 90);
    m_pMap->SetLogicTime(0.0);
    p->AddRequest(MoveIdentity());
    m_pMap->SetLogicTime(1.0);
    p->AddRequest(MoveRotation(0, 0, 1, 90));
    p->PostUpdate(1.25f);
    const Mat3 kReached = pOwner->m_kRot;
    p->AddRequest(kReached);
    EXPECT_FALSE(p->IsActive());
    EXPECT_TRUE(FixpLess(p->GetEndTime(), g_fixpZero));
    // 2.0 lies past the old end of 1.5, so a turn still alive would have put the owner at 90
    // degrees.
    p->PostUpdate(2.0f);
    EXPECT_TRUE(Same(pOwner->m_kRot, kReached));

    std::vector<std::string> lines;
    const TLogChannel* pChannel = LogFindChannel("NET");
    // Walks the ring from m_uRingNext, the oldest slot, and wraps: with 16 slots and m_uRingNext
    // at 5 the order is 5 to 15, then 0 to 4. Null or empty slots are skipped, so the messages end
    // up oldest first.
    for (uint32_t i = 0; pChannel && pChannel->m_ppRingLines && i < pChannel->m_uRingLines; ++i) {
        const char* psz = pChannel->m_ppRingLines[(pChannel->m_uRingNext + i) % pChannel->m_uRingLines];
        if (psz && *psz)
            lines.push_back(psz);
    }
    // The query, the option and the channel are global, so they are put back before the first
    // ASSERT: a failed ASSERT leaves the test at once and would hand the changed settings to later
    // tests. The lines are copies and outlive the reopening of the channel.
    SetPlayModeQuery(pfnOld);
    SetNetDebugOption(NETDEBUG_DESTROY_LOGS, false);
    LogOpen("NET", nullptr, 0);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines.back(), "NET:          (same as current)\r\n");
    EXPECT_EQ(lines.front().rfind("NET: [0.00] ORIENT: (7), req 1: 0.000 around", 0), 0u) << lines.front();
}

TEST_F(OrientationControllerTest, ATurnOf350DegreesRunsTenTheOtherWay)
{
    MoverObject* pOwner = MakeMover(MoveV(100, 100, 0));
    COrientationController* p = Attach(*pOwner, 10);
    m_pMap->SetLogicTime(0.0);
    p->AddRequest(MoveIdentity());
    m_pMap->SetLogicTime(3.0);
    p->AddRequest(MoveRotation(0, 0, 1, 350));
    // Quaternion angle 5 degrees at 10 per second.
    EXPECT_NEAR(MoveD(p->GetEndTime()), 3.5, 2e-3);
    // q and -q describe the same rotation. Half of 350 is 175 degrees, with a cosine of about
    // -0.996; the positive product shows that the nearer sign is in use, cos 5 = 0.996.
    EXPECT_GT(MoveD(QuatDot(p->GetStart(), p->GetEnd())), 0.99);
    // Halfway along the short way is -5 degrees; the long way would stand at 175.
    p->PostUpdate(3.25f);
    EXPECT_LT(Diff(pOwner->m_kRot, MoveRotation(0, 0, 1, -5)), 2e-3);
}

TEST_F(OrientationControllerTest, TheTiltLimitRotatesARequestBackTowardUp)
{
    MoverObject* pOwner = MakeMover(MoveV(100, 100, 0));
    COrientationController* p = Attach(*pOwner, 0, 30);
    m_pMap->SetLogicTime(0.0);
    p->AddRequest(MoveRotation(1, 0, 0, 50));
    // Twenty degrees back about up x z: the same as a 30-degree tilt.
    EXPECT_LT(Diff(pOwner->m_kRot, MoveRotation(1, 0, 0, 30)), 1e-3);
    p->AddRequest(MoveRotation(0, 1, 0, 20));
    EXPECT_TRUE(Same(pOwner->m_kRot, MoveRotation(0, 1, 0, 20)));
}

TEST_F(OrientationControllerTest, PhysicsDrivenOwnersTakeRequestsAtOnceAndDeadOnesStopTurning)
{
    MoverObject* pOwner = MakeMover(MoveV(100, 100, 0));
    COrientationController* p = Attach(*pOwner, 90, 30);
    m_pMap->SetLogicTime(0.0);
    p->AddRequest(MoveIdentity());
    // With bit 0x4 set the request skips both the turn rate of 90 and the tilt limit of 30: the
    // full 50 degrees arrive at once.
    pOwner->SetStateWord(pOwner->GetStateWord() | 0x4u);
    const Mat3 m = MoveRotation(1, 0, 0, 50);
    p->AddRequest(m);
    EXPECT_TRUE(Same(pOwner->m_kRot, m));
    EXPECT_FALSE(p->IsActive());

    pOwner->SetStateWord(pOwner->GetStateWord() & ~0x4u);
    pOwner->m_kRot = MoveIdentity();
    m_pMap->SetLogicTime(1.0);
    p->AddRequest(MoveRotation(0, 0, 1, 90));
    ASSERT_TRUE(p->IsActive());
    pOwner->SetStateWord(pOwner->GetStateWord() | 0x8u);
    const int iApplied = pOwner->m_iApplied;
    // 1.25 lies inside the turn from 1.0 to 1.5, so without bit 0x8 the owner would be turned
    // here. The unchanged counter shows that nothing was applied.
    p->PostUpdate(1.25f);
    EXPECT_EQ(pOwner->m_iApplied, iApplied);
}

TEST_F(OrientationControllerTest, SavedStateAndVariablesReachTheFields)
{
    MoverObject* pOwner = MakeMover(MoveV(100, 100, 0));
    COrientationController* p = Attach(*pOwner, 45);
    EXPECT_EQ(MoveD(p->GetRotSpeed()), 45.0);
    // No max_tilt was passed, so the default stands: the bits of the largest finite
    // single-precision float, a limit no tilt can reach.
    EXPECT_EQ(p->GetMaxTilt().m_uBits, 0x7F7FFFFFu);
    p->SetVar(CQSID("max_tilt", true), fixp(MoveX(12)));
    EXPECT_EQ(MoveD(p->GetMaxTilt()), 12.0);
    m_pMap->SetLogicTime(4.0);
    p->AddRequest(MoveIdentity());
    CQVarObjectPtr spSaved(new CQVarTree);
    p->Save(*spSaved, false);
    EXPECT_EQ(spSaved->GetIntDefault(CQSID("num_requests", true), 0), 1);
    FLOAT kValue;
    ASSERT_TRUE(spSaved->GetVar(CQSID("start_time", true), kValue));
    EXPECT_EQ(kValue.m_fValue, 4.0f);
    ASSERT_TRUE(spSaved->GetVar(CQSID("end_w", true), kValue));
    EXPECT_EQ(kValue.m_fValue, 1.0f);
    // The turn rate is not part of the state saved with this flag; it comes in with the Attach
    // parameters.
    EXPECT_FALSE(spSaved->HasVar(CQSID("rot_speed", true)));
}

TEST(MovementQueries, SpeedsAndZeroTest)
{
    CMovementController k;
    k.SetVelocity(MoveV(3, 4, 0));
    EXPECT_EQ(MoveD(k.GetSpeed()), 5.0);
    // The speed has been read once by now, so a cached 5 must be dropped here: sqrt(9 + 16 + 144)
    // = 13, while the 2D speed ignores z and stays 5.
    k.SetVelocity(MoveV(3, 4, 12));
    EXPECT_EQ(MoveD(k.GetSpeed()), 13.0);
    EXPECT_EQ(MoveD(k.GetSpeed2D()), 5.0);
    // 0x80000000 is negative zero and counts as zero. The bit pattern 1, the smallest value above
    // zero, does not, so the check has no tolerance.
    EXPECT_TRUE(Point3IsZero(Vec3{FixpFromBits(0x80000000u), FixpFromBits(0), FixpFromBits(0x80000000u)}));
    EXPECT_FALSE(Point3IsZero(Vec3{FixpFromBits(0), FixpFromBits(1), FixpFromBits(0)}));
}

TEST_F(OrientationControllerTest, TheObjectDumpAndTheSwitchesFollowTheNetworkLogs)
{
    LogOpen("NET", "movement-net.log", 8);
    LogFindChannel("NET")->m_uFlags |= LOG_FLAG_RING;
    LogSetRingBuffer(true);
    MoverObject* pOwner = MakeMover(MoveV(500, 700.5, 20));
    pOwner->SetStateWord(0x8u);
    DumpSyncObject(pOwner);   // network logs off: nothing
    SetNetDebugOption(NETDEBUG_DESTROY_LOGS, true);
    DumpSyncObject(nullptr);
    DumpSyncObject(pOwner);
    std::vector<std::string> lines;
    const TLogChannel* pChannel = LogFindChannel("NET");
    for (uint32_t i = 0; pChannel && pChannel->m_ppRingLines && i < pChannel->m_uRingLines; ++i) {
        const char* psz = pChannel->m_ppRingLines[(pChannel->m_uRingNext + i) % pChannel->m_uRingLines];
        if (psz && *psz)
            lines.push_back(psz);
    }
    SetNetDebugOption(NETDEBUG_DESTROY_LOGS, false);
    LogOpen("NET", nullptr, 0);
    // Exactly two lines: the dump made while the option was off left none, and a null object still
    // writes one.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "NET: OBJ: NULL\r\n");
    const std::string strExpected = std::string("NET: OBJ: CWorldObject (7): Pos: (") + FixpToText(MoveX(500)).GetText() +
                                    ", " + FixpToText(MoveX(700.5)).GetText() + ", " +
                                    FixpToText(MoveX(20)).GetText() + "), Dead: 1, Sync: 1\r\n";
    EXPECT_EQ(lines[1], strExpected);

    EXPECT_FALSE(GetSyncLogSwitch(SYNCLOG_MOVEMENT));
    // With the first argument false the objects switch stays off although its own argument is
    // true. The next call shows the order of the rest: objects, movement, detail.
    ApplySyncLogSwitches(false, true, true, true);
    EXPECT_FALSE(GetSyncLogSwitch(SYNCLOG_OBJECTS));
    ApplySyncLogSwitches(true, false, true, false);
    EXPECT_FALSE(GetSyncLogSwitch(SYNCLOG_OBJECTS));
    EXPECT_TRUE(GetSyncLogSwitch(SYNCLOG_MOVEMENT));
    EXPECT_FALSE(GetSyncLogSwitch(SYNCLOG_DETAIL));
    ResetSyncLogSwitches();
    EXPECT_FALSE(GetSyncLogSwitch(SYNCLOG_MOVEMENT));
}
