// The crossing scenario (data/maps/test/crossing.map and .scenario) through
// simrun's scenario mode: walkers through the gap of the wall, hovers and
// flyers across the lake, a follower whose target vanishes and a deadline
// that is too short, soldiers that turn ragdoll. The checks use the
// scenario's own numbers and the map tool's layout; the step sequence must
// not depend on the frames, the process, what ran before or the physics.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <utility>

#include "Src/Common/Physics/PhysicsModel.h"
#include "Src/Common/Physics/PhysicsSyncController.h"
#include "Src/Common/World/GameObject.h"
#include "platform/physics/PhysicsSdk.h"
#include "tests/DeterminismRecord.h"
#include "tests/TestCommand.h"
#include "tools/simrun/SimScenario.h"

namespace
{
const std::string s_strData = std::string(QUANDOR_TEST_DATA) + "/../../data";
const std::string s_strScenarioPath = s_strData + "/maps/test/crossing.scenario";
constexpr int kSteps = 420;
// The wall of tools/make_crossing_map.py: cell column 24, open at rows 30 to 33.
constexpr int kWallX = 24;
constexpr int kGapLow = 30, kGapHigh = 33;

TScenarioResult RunCrossing(TSimOptions::EFrames eFrames)
{
    TSimOptions kOptions;
    kOptions.m_strScenarioPath = s_strScenarioPath;
    kOptions.m_iSteps = kSteps;
    kOptions.m_eFrames = eFrames;
    return RunScenarioFromOptions(kOptions);
}

const TScenarioResult& Reference()
{
    static const TScenarioResult s_kResult = RunCrossing(TSimOptions::FRAMES_50MS);
    return s_kResult;
}

int UnitIndex(const TScenarioResult& r, const char* pszName)
{
    for (size_t i = 0; i < r.m_kScenario.m_vecUnits.size(); i++)
        if (r.m_kScenario.m_vecUnits[i].m_strName == pszName)
            return static_cast<int>(i);
    ADD_FAILURE() << "no unit " << pszName;
    return 0;
}

// The last point order of the unit.
const TScenarioOrder* LastOrder(const TScenarioResult& r, int iUnit)
{
    const TScenarioOrder* p = nullptr;
    for (const TScenarioOrder& o : r.m_kScenario.m_vecOrders)
        if (o.m_iUnit == iUnit && !o.m_bRemove)
            p = &o;
    return p;
}

// The lowest and highest corner of the cell under (x, y): the ground
// between them lies within both.
std::pair<double, double> CornerRange(const TScenarioResult& r, double x, double y)
{
    const int w = r.m_iCellsX + 1;
    const int i = std::clamp(static_cast<int>(x / 200), 0, r.m_iCellsX - 1);
    const int j = std::clamp(static_cast<int>(y / 200), 0, r.m_iCellsY - 1);
    const auto h = [&](int a, int b) { return static_cast<double>(r.m_vecHeights[static_cast<size_t>(b * w + a)]); };
    const auto [lo, hi] = std::minmax({h(i, j), h(i + 1, j), h(i, j + 1), h(i + 1, j + 1)});
    return {lo, hi};
}

double LowestCorner(const TScenarioResult& r, double x, double y)
{
    return CornerRange(r, x, y).first;
}

std::string Results(const TScenarioUnit& u)
{
    std::string s;
    for (const auto& [iStep, strText] : u.m_vecResults)
        s += (s.empty() ? "" : ",") + (strText.empty() ? std::string("ok") : strText);
    return s;
}
}  // namespace

TEST(CrossingScenario, MapHoldsTheWallWithItsGap)
{
    const TScenarioResult& r = Reference();
    ASSERT_TRUE(r.m_bOk) << r.m_strError;
    ASSERT_EQ(r.m_iCellsX, 64);
    ASSERT_EQ(r.m_iCellsY, 64);
    const int w = r.m_iCellsX + 1;
    for (int y = 0; y < 64; y++)
        for (int x = 0; x < 64; x++) {
            const bool bWall = x == kWallX && (y < kGapLow || y > kGapHigh);
            EXPECT_EQ((r.m_vecFlags[static_cast<size_t>(y * w + x)] & 0x10u) != 0, bWall) << x << "," << y;
        }
}

TEST(CrossingScenario, MoversKeepOffBlockedGroundAndEndAsOrdered)
{
    const TScenarioResult& r = Reference();
    ASSERT_TRUE(r.m_bOk) << r.m_strError;
    const auto& units = r.m_kScenario.m_vecUnits;
    ASSERT_EQ(r.m_vecSamples.size(), static_cast<size_t>(kSteps));

    // Every step: no ground mover's centre in a wall cell or a tower's
    // outline, and no mover below the ground.
    int iWallVisits = 0, iTowerVisits = 0, iBelow = 0;
    for (const auto& vecStep : r.m_vecSamples)
        for (size_t i = 0; i < units.size(); i++) {
            const TScenarioSample& s = vecStep[i];
            if (!s.m_bPresent)
                continue;
            const double x = s.m_afPos[0], y = s.m_afPos[1], z = s.m_afPos[2];
            if (z < LowestCorner(r, x, y) - 0.5)
                iBelow++;
            if (units[i].m_iMovementType >= 3)
                continue;
            const int cx = static_cast<int>(x / 200), cy = static_cast<int>(y / 200);
            if (cx == kWallX && (cy < kGapLow || cy > kGapHigh))
                iWallVisits++;
            for (const TScenarioTower& t : r.m_kScenario.m_vecTowers)
                if (std::fabs(x - t.m_fX) < t.m_fHalfX && std::fabs(y - t.m_fY) < t.m_fHalfY)
                    iTowerVisits++;
        }
    EXPECT_EQ(iWallVisits, 0);
    EXPECT_EQ(iTowerVisits, 0);
    EXPECT_EQ(iBelow, 0);

    // Reports: the walkers, hovers and flyers arrive once; the follower's
    // target vanishes at tick 150; the short deadline runs out at 2 s.
    for (const char* pszName : {"w1", "w2", "w3", "w4", "w5", "w6", "w7", "w8", "h1", "h2", "f1", "f2"})
        EXPECT_EQ(Results(units[static_cast<size_t>(UnitIndex(r, pszName))]), "ok") << pszName;
    const TScenarioUnit& kFollower = units[static_cast<size_t>(UnitIndex(r, "follower"))];
    ASSERT_FALSE(kFollower.m_vecResults.empty());
    EXPECT_EQ(kFollower.m_vecResults[0].second, "FAIL");
    EXPECT_GE(kFollower.m_vecResults[0].first, 150);
    EXPECT_LE(kFollower.m_vecResults[0].first, 152);
    const TScenarioUnit& kLate = units[static_cast<size_t>(UnitIndex(r, "late"))];
    ASSERT_FALSE(kLate.m_vecResults.empty());
    EXPECT_EQ(kLate.m_vecResults[0].second, "TIMEOUT");
    // Ordered at step 8 with 2 s, 20 steps a second: due 40 steps later.
    EXPECT_GE(kLate.m_vecResults[0].first, 48);
    EXPECT_LE(kLate.m_vecResults[0].first, 49);

    // At rest: each walker within its band of its point, on a cell of its
    // own, no two footprints overlapping, standing still.
    const auto& vecLast = r.m_vecSamples.back();
    std::vector<int> vecWalkers;
    for (const char* pszName : {"w1", "w2", "w3", "w4", "w5", "w6", "w7", "w8", "h1", "h2"})
        vecWalkers.push_back(UnitIndex(r, pszName));
    for (size_t a = 0; a < vecWalkers.size(); a++) {
        const int i = vecWalkers[a];
        SCOPED_TRACE(units[static_cast<size_t>(i)].m_strName);
        const TScenarioSample& s = vecLast[static_cast<size_t>(i)];
        const TScenarioOrder* o = LastOrder(r, i);
        ASSERT_NE(o, nullptr);
        const double dEdge = std::hypot(s.m_afPos[0] - o->m_fX, s.m_afPos[1] - o->m_fY) - units[static_cast<size_t>(i)].m_fSize;
        // A reserved cell lies at most one cell diagonal beyond the band.
        EXPECT_LE(dEdge, o->m_fMax + 283.0);
        EXPECT_EQ(std::hypot(s.m_afVelocity[0], s.m_afVelocity[1]), 0.0);
        for (size_t b = 0; b < a; b++) {
            const int j = vecWalkers[b];
            const TScenarioSample& q = vecLast[static_cast<size_t>(j)];
            EXPECT_FALSE(static_cast<int>(s.m_afPos[0] / 200) == static_cast<int>(q.m_afPos[0] / 200) &&
                         static_cast<int>(s.m_afPos[1] / 200) == static_cast<int>(q.m_afPos[1] / 200))
                << "shares a cell with " << units[static_cast<size_t>(j)].m_strName;
            EXPECT_GE(std::hypot(s.m_afPos[0] - q.m_afPos[0], s.m_afPos[1] - q.m_afPos[1]),
                      units[static_cast<size_t>(i)].m_fSize + units[static_cast<size_t>(j)].m_fSize)
                << "overlaps " << units[static_cast<size_t>(j)].m_strName;
        }
    }

    // Flyers take off (phase 1), cruise (phase 2) high above the lake and
    // land at their points.
    for (const char* pszName : {"f1", "f2"}) {
        SCOPED_TRACE(pszName);
        const int i = UnitIndex(r, pszName);
        bool bTookOff = false, bCruised = false;
        double dHighest = 0.0;
        for (const auto& vecStep : r.m_vecSamples) {
            const TScenarioSample& s = vecStep[static_cast<size_t>(i)];
            bTookOff = bTookOff || s.m_iFlightPhase == 1;
            bCruised = bCruised || (bTookOff && s.m_iFlightPhase == 2);
            dHighest = std::max(dHighest, s.m_afPos[2] - LowestCorner(r, s.m_afPos[0], s.m_afPos[1]));
        }
        EXPECT_TRUE(bTookOff);
        EXPECT_TRUE(bCruised);
        EXPECT_GT(dHighest, 100.0);
        const TScenarioSample& s = vecLast[static_cast<size_t>(i)];
        const TScenarioOrder* o = LastOrder(r, i);
        EXPECT_EQ(s.m_iFlightPhase, 0);
        EXPECT_LE(std::hypot(s.m_afPos[0] - o->m_fX, s.m_afPos[1] - o->m_fY), 5.0 + units[static_cast<size_t>(i)].m_fSize);
        EXPECT_LE(s.m_afPos[2] - CornerRange(r, s.m_afPos[0], s.m_afPos[1]).second, 10.0);
    }
}

TEST(CrossingScenario, SequenceIsTheSameUnderEveryFrameKind)
{
    const TScenarioResult& r = Reference();
    ASSERT_TRUE(r.m_bOk) << r.m_strError;
    DeterminismRecord record;
    for (const TScenarioStep& s : r.m_vecSteps) {
        record.Add(("sum " + std::to_string(s.m_iStep)).c_str(), static_cast<uint32_t>(s.m_iChecksum));
        record.Add(("movers " + std::to_string(s.m_iStep)).c_str(), s.m_uMoverHash);
    }
    WriteDeterminism(record);
    const std::string strReference = FormatScenarioResult(r);
    for (const auto& [pszName, eFrames] : {std::pair{"16 ms", TSimOptions::FRAMES_16MS},
                                           std::pair{"jitter", TSimOptions::FRAMES_JITTER},
                                           std::pair{"0.5 s", TSimOptions::FRAMES_500MS}}) {
        const TScenarioResult kOther = RunCrossing(eFrames);
        ASSERT_TRUE(kOther.m_bOk) << kOther.m_strError;
        EXPECT_EQ(FormatScenarioResult(kOther), strReference) << pszName;
    }
}

TEST(CrossingScenario, FreshProcessAndAfterAnotherMapAgree)
{
    TSimOptions kOther;
    kOther.m_uSeed = 99;
    kOther.m_iCells = 32;
    kOther.m_iObjects = 200;
    kOther.m_iSteps = 100;
    ASSERT_TRUE(RunSim(kOther).m_bOk);
    const TScenarioResult kHere = RunCrossing(TSimOptions::FRAMES_JITTER);
    ASSERT_TRUE(kHere.m_bOk) << kHere.m_strError;
    EXPECT_EQ(FormatScenarioResult(kHere), FormatScenarioResult(Reference()));

    const std::string strCommand = std::string(QUANDOR_SIMRUN) + " -scenario " + s_strScenarioPath + " -steps " +
                                   std::to_string(kSteps) + " -frames 16";
    int iStatus = 0;
    const std::string strOutput = CommandOutput(strCommand, iStatus);
    ASSERT_EQ(iStatus, 0) << strOutput.substr(0, 200);
    EXPECT_EQ(strOutput, FormatScenarioResult(Reference()));
}

// The soldiers' bodies fall under any gravity and substep limit, while every
// step's checksum and mover hash stays what the run without physics gives.
TEST(CrossingScenario, RagdollsFallWithoutTouchingTheSteps)
{
    const TScenarioResult& r = Reference();
    ASSERT_TRUE(r.m_bOk) << r.m_strError;
    std::string strScenario;
    {
        FILE* pFile = std::fopen(s_strScenarioPath.c_str(), "rb");
        ASSERT_NE(pFile, nullptr);
        char acBuffer[4096];
        size_t n = 0;
        while ((n = std::fread(acBuffer, 1, sizeof(acBuffer), pFile)) > 0)
            strScenario.append(acBuffer, n);
        std::fclose(pFile);
    }
    // s1 falls at tick 40, s2 at 70: 100 steps see both lie.
    constexpr int kPhysicsSteps = 100;
    constexpr int kFallStep = 40;
    const int iSoldier = UnitIndex(r, "s1");
    const struct
    {
        float m_fGravity;
        int m_iSubsteps;
    } aSettings[] = {{-9.8f, 8}, {-4.9f, 8}, {-9.8f, 2}, {-4.9f, 2}};
    double adDrop[std::size(aSettings)] = {};
    DeterminismRecord record;
    for (size_t c = 0; c < std::size(aSettings); c++) {
        SCOPED_TRACE(std::to_string(aSettings[c].m_fGravity) + " / " + std::to_string(aSettings[c].m_iSubsteps));
        TScenarioOptions kOptions;
        kOptions.m_strMap = s_strData + "/maps/test/crossing.map";
        kOptions.m_strScenario = strScenario;
        kOptions.m_strData = s_strData;
        kOptions.m_bPhysics = true;
        kOptions.m_kPhysics.m_fGravity = aSettings[c].m_fGravity;
        kOptions.m_kPhysics.m_iMaxSubsteps = aSettings[c].m_iSubsteps;
        CScenarioWorld kWorld;
        ASSERT_TRUE(kWorld.Open(kOptions)) << kWorld.GetResult().m_strError;
        float fStart = 0.0f;
        for (int i = 1; i <= kPhysicsSteps; i++) {
            ASSERT_TRUE(kWorld.Step()) << i;
            CGameObject* pSoldier = kWorld.GetUnit(iSoldier);
            ASSERT_NE(pSoldier, nullptr);
            auto* pSync = static_cast<CPhysicsSyncController*>(
                pSoldier->FindController(&CPhysicsSyncController::s_ClassRecord));
            if (i < kFallStep)
                continue;
            ASSERT_NE(pSync, nullptr);
            ASSERT_NE(pSync->GetMapper(), nullptr);
            ASSERT_FALSE(pSync->GetMapper()->GetLinks().empty());
            EXPECT_EQ(pSync->GetState(), CPhysicsSyncController::STATE_RAGDOLL);
            const float fHeight = pSync->GetMapper()->GetLinks().front().m_kSample.m_pActor->GetGlobalPose().p.y;
            if (i == kFallStep)
                fStart = fHeight;
            // Four steps (0.2 s) after the fall began.
            if (i == kFallStep + 4)
                adDrop[c] = static_cast<double>(fStart) - fHeight;
        }
        const std::vector<TScenarioStep>& vecSteps = kWorld.GetResult().m_vecSteps;
        ASSERT_EQ(vecSteps.size(), static_cast<size_t>(kPhysicsSteps));
        const std::string strRun = "run " + std::to_string(c) + " ";
        for (int i = 0; i < kPhysicsSteps; i++) {
            const TScenarioStep& s = vecSteps[static_cast<size_t>(i)];
            EXPECT_EQ(s.m_iChecksum, r.m_vecSteps[static_cast<size_t>(i)].m_iChecksum) << "step " << i + 1;
            EXPECT_EQ(s.m_uMoverHash, r.m_vecSteps[static_cast<size_t>(i)].m_uMoverHash) << "step " << i + 1;
            record.Add((strRun + "sum " + std::to_string(s.m_iStep)).c_str(), static_cast<uint32_t>(s.m_iChecksum));
            record.Add((strRun + "movers " + std::to_string(s.m_iStep)).c_str(), s.m_uMoverHash);
        }
        kWorld.Close();
    }
    // The steps only: the bodies are one machine's floats.
    WriteDeterminism(record);
    // The pelvis starts 0.9 m up on its capsule of radius 0.12: it falls,
    // stays above the ground, falls further under the stronger pull, and
    // with 2 substeps of 1/60 s a 0.05 s tick simulates only 1/30 s of it.
    for (size_t c = 0; c < std::size(aSettings); c++) {
        EXPECT_GT(adDrop[c], 0.01) << c;
        EXPECT_LT(adDrop[c], 0.78) << c;
    }
    EXPECT_GT(adDrop[0], adDrop[1]);
    EXPECT_GT(adDrop[2], adDrop[3]);
    EXPECT_GT(adDrop[0], adDrop[2]);
    EXPECT_GT(adDrop[1], adDrop[3]);
}

TEST(CrossingScenario, MalformedLinesAreRefusedWithTheirNumber)
{
    const struct
    {
        const char* m_pszText;
        bool m_bOk;
    } aCases[] = {
        {"unit a TestWalker 100 100 40\n5 a 200 200 0 0 0\n", true},
        {"unit a TestWalker 100 100 40\n5 a @a 0 300 0 lost\n", true},
        {"unit a TestWalker 100 100\n", false},
        {"unit a TestWalker 100 100 40\nunit a TestWalker 0 0 40\n", false},
        {"unit a TestWalker 100 100 40\n5 b 200 200 0 0 0\n", false},
        {"unit a TestWalker 100 100 40\n5 a 200 200 0 0 0 fast\n", false},
        {"unit a TestWalker 100 100 40\n5 a 200 200 0 0 0\n4 a 0 0 0 0 0\n", false},
        {"unit a TestWalker 100 100 40\n5 a 1e30 200 0 0 0\n", false},
        {"tower 100 100 0 50\n", false},
        {"unit a TestWalker 100 100 40\n0 remove a\n", false},
        {"unit a TestWalker 100 100 40\n5 ragdoll a\n", true},
        {"unit a TestWalker 100 100 40\n5 ragdoll b\n", false},
        {"unit ragdoll TestWalker 100 100 40\n", false},
    };
    for (const auto& c : aCases) {
        TScenario kScenario;
        std::string strError;
        EXPECT_EQ(ParseScenario(c.m_pszText, kScenario, strError), c.m_bOk) << c.m_pszText;
        if (!c.m_bOk) {
            EXPECT_NE(strError.find("scenario line"), std::string::npos);
        }
    }
}
