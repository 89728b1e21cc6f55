// Two gull flocks and a crate pile over 2,000 steps: the birds' decisions
// once a second, the flocks' cycle each step and a crate destroyed on the
// way. Every step's checksum dump and the generator's log go into the
// cross-build records; a second run agrees, another seed does not.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Src/Game/Missions/BoxesPile.h"
#include "Src/Game/Missions/BoxesPileItem.h"
#include "library/foundation/CQDeterministic.h"
#include "library/foundation/CQLog.h"
#include "library/foundation/CQVarList.h"
#include "tests/DeterminismRecord.h"
#include "tests/Game/Races/BirdsFixture.h"
#include "tests/TestLogChannel.h"

namespace
{
// Plays a fixed scene of two flocks and a crate pile step by step and turns each step's state into
// one 64-bit hash. Run seeds the map's generator, builds the scene, drives the update phases by
// hand in a fixed order and hashes the checksum dumps of flocks, birds and boxes. Meanwhile the
// generator's log lines are caught in a file-level vector and hashed at the end. The test then
// compares whole runs: equal seeds must agree in each step, a different seed must not.
const int kBirdRunSteps = 2000;

std::vector<std::string> s_vecBirdRunLines;

void BirdRunCaptureLine(const char* pszLine)
{
    // The logger is handed this plain function, which has no object to write to, so the lines go
    // to a file-level vector. Each is copied into a string and outlives the call.
    s_vecBirdRunLines.push_back(pszLine);
}

// Mixes a text into a running hash byte by byte, xor first and then multiply, so the order of the
// bytes counts. The unsigned product wraps modulo 2^64, which is well defined. Reading bytes as
// unsigned char keeps those from 0x80 up from being sign-extended on some platforms.
uint64_t BirdRunMix(uint64_t uHash, const std::string& s)
{
    for (unsigned char c : s) {
        uHash ^= c;
        uHash *= 1099511628211ull;
    }
    return uHash;
}

// The dump's variables as "name=value" lines, children after them.
std::string BirdRunDumpText(CQVarObject& kDump)
{
    std::string s;
    CQVarIterator* pChain = nullptr;
    kDump.CreateIterator(pChain);
    while (pChain) {
        const CQSID sidName = pChain->GetName();
        s += sidName.GetText().GetText();
        // A sub-object (a controller's record) by its contents, never by its
        // address.
        if (CQVarObjectPtr spChild = kDump.GetChild(sidName, false)) {
            // The braces keep nesting in the text: without them a child's variable would read the
            // same as one of its parent.
            s += "{\n" + BirdRunDumpText(*spChild) + "}\n";
        } else {
            const CQVariant* pValue = pChain->GetConstVarPtr();
            s += "=";
            // A variable without a value still leaves its name and an equals sign, so its presence
            // counts in the hash.
            s += pValue ? pValue->ToValueText().GetText() : "";
            s += "\n";
        }
        // Moves on to the next visible entry and leaves pChain null after the last, which ends the
        // loop.
        CQVarIterator::NextVisible(pChain);
    }
    return s;
}

struct TBirdRun
{
    std::vector<uint64_t> m_vecSteps;
    uint64_t m_uRandomLog = 0;
    size_t m_uRandomLines = 0;
    // Counts birds times steps: three birds on the ground for ten steps add 30.
    int m_iLandedBirdSteps = 0;
    int m_iBirds = 0;
    // The sum of each bird's straight distance from its first to its last position, not the length
    // of the path flown.
    double m_dTravel = 0;
};
}  // namespace

class BirdsRunTest : public BirdsFixture
{
protected:
    TBirdRun Run(uint32_t uSeed)
    {
        TBirdRun kRun;
        // Seeded before the flocks and the pile are made, so draws made while they are set up
        // already belong to the seeded sequence.
        m_pMap->GetRandom()->Seed(uSeed);
        TLogConsolePrint pfnOld = LogSetConsolePrint(BirdRunCaptureLine);
        TestLogChannel kChannel("NET", "birds_run_net.log", true);
        s_vecBirdRunLines.clear();
        BaseMap::SetRandomLog(true, 1);

        CBirdsFlock* apFlocks[2] = {NewFlock(), NewFlock()};
        EXPECT_TRUE(apFlocks[0]->Init(K("Gulls"), Vec3{Fx(1000), Fx(1000), Fx(400)}));
        EXPECT_TRUE(apFlocks[1]->Init(K("Gulls"), Vec3{Fx(2200), Fx(2000), Fx(400)}));
        CBoxesPile* pPile = CBoxesPile::DynamicCast(Make("CratePile", 1600, 1600, 0));
        EXPECT_NE(pPile, nullptr);
        // Start positions are stored flock by flock and bird by bird. The loop after the run walks
        // the same order with one running index, so it relies on the flocks keeping their birds
        // and their order.
        std::vector<Vec3> vecStart;
        for (CBirdsFlock* pFlock : apFlocks)
            for (CBoid* pBoid : pFlock->GetBoids())
                vecStart.push_back(pBoid->GetPosition());
        kRun.m_iBirds = static_cast<int>(vecStart.size());

        for (int iStep = 1; iStep <= kBirdRunSteps; ++iStep) {
            // The time is worked out from the step number, not added up, so rounding cannot build
            // up. Step 1 is 0.05 s, step 20 is 1 s and step 2000 is 100 s.
            const TFixp xNow = FixpFromInt(iStep) / FixpFromInt(20);
            CQDeterministic::Enter();
            // Phase 1 gets the new time while the map still holds the previous one. Only then does
            // the map's clock move, the flocks update, and each bird decide and run phase 2.
            // Changing this order changes the hashes.
            for (CBirdsFlock* pFlock : apFlocks)
                for (CBoid* pBoid : pFlock->GetBoids())
                    static_cast<CWorldObject*>(pBoid)->UpdatePhase1(static_cast<float>(FixpToDouble(xNow)));
            m_pMap->SetLogicTime(xNow);
            for (CBirdsFlock* pFlock : apFlocks)
                pFlock->Update();
            for (CBirdsFlock* pFlock : apFlocks)
                for (CBoid* pBoid : pFlock->GetBoids()) {
                    // The program's decision step, once a second.
                    if (iStep % 20 == 0)
                        static_cast<Bird*>(pBoid)->Process();
                    pBoid->UpdatePhase2(xNow);
                    pBoid->SetLastUpdateTime(xNow);
                }
            // Step 700 is 35 s into the run. The front of a column is its bottom box, so the boxes
            // above it have to drop in the middle of the run.
            if (iStep == 700 && pPile && pPile->GetColumn(0, 0) && !pPile->GetColumn(0, 0)->empty())
                DestroyMapObject(pPile->GetColumn(0, 0)->front());
            CQDeterministic::Leave();

            // Each step starts from the same value instead of the last step's hash, so a
            // difference can be traced to the steps in which the state really differs.
            uint64_t uHash = 1469598103934665603ull;
            for (CBirdsFlock* pFlock : apFlocks) {
                CQVarObjectPtr spFlock(new CQVarList);
                pFlock->DumpChecksum(*spFlock);
                uHash = BirdRunMix(uHash, BirdRunDumpText(*spFlock));
                for (CBoid* pBoid : pFlock->GetBoids()) {
                    CQVarObjectPtr spBird(new CQVarList);
                    pBoid->DumpChecksum(*spBird, false);
                    uHash = BirdRunMix(uHash, BirdRunDumpText(*spBird));
                    if (static_cast<Bird*>(pBoid)->GetState() == Bird::BIRD_LANDED)
                        ++kRun.m_iLandedBirdSteps;
                }
            }
            if (pPile)
                for (BoxesPileItem* pBox : pPile->GetItems()) {
                    CQVarObjectPtr spBox(new CQVarList);
                    pBox->DumpChecksum(*spBox, false);
                    uHash = BirdRunMix(uHash, BirdRunDumpText(*spBox));
                }
            kRun.m_vecSteps.push_back(uHash);
        }
        size_t i = 0;
        for (CBirdsFlock* pFlock : apFlocks)
            for (CBoid* pBoid : pFlock->GetBoids()) {
                const Vec3 kMoved = Vec3Sub(pBoid->GetPosition(), vecStart[i++]);
                kRun.m_dTravel += FixpToDouble(Vec3Length(kMoved));
            }

        BaseMap::SetRandomLog(false, 0);
        kChannel.Close();
        LogSetConsolePrint(pfnOld);
        // Only the generator's lines are hashed. The capture receives other log output as well,
        // which is not part of the comparison.
        kRun.m_uRandomLog = 1469598103934665603ull;
        for (const std::string& s : s_vecBirdRunLines)
            if (s.find("RANDOM: ") != std::string::npos) {
                kRun.m_uRandomLog = BirdRunMix(kRun.m_uRandomLog, s);
                ++kRun.m_uRandomLines;
            }
        for (CBirdsFlock* pFlock : apFlocks)
            EndFlock(pFlock);
        return kRun;
    }
};

TEST_F(BirdsRunTest, TwoFlocksAndAPileRunAlikeFromOneSeed)
{
    const TBirdRun kFirst = Run(117);
    ASSERT_EQ(kFirst.m_vecSteps.size(), static_cast<size_t>(kBirdRunSteps));
    EXPECT_GE(kFirst.m_iBirds, 6);
    EXPECT_LE(kFirst.m_iBirds, 14);
    // On average a bird has to end more than 100 units from where it began; birds that never moved
    // would also give two equal runs.
    EXPECT_GT(kFirst.m_dTravel, 100.0 * kFirst.m_iBirds);
    EXPECT_GT(kFirst.m_uRandomLines, 0u);
    // The flocks land within the run (after 20 to 40 s aloft).
    EXPECT_GT(kFirst.m_iLandedBirdSteps, 0);

    DeterminismRecord kRecord;
    for (uint64_t uStep : kFirst.m_vecSteps)
        kRecord.Add("step", uStep);
    kRecord.Add("random_log", kFirst.m_uRandomLog);
    kRecord.Add("random_lines", static_cast<int>(kFirst.m_uRandomLines));
    kRecord.Add("landed_bird_steps", kFirst.m_iLandedBirdSteps);
    WriteDeterminism(kRecord);

    // Called by hand to give the next run a fresh map. The framework's own TearDown then closes
    // the last one set up.
    TearDown();
    SetUp();
    const TBirdRun kSecond = Run(117);
    EXPECT_EQ(kSecond.m_vecSteps, kFirst.m_vecSteps);
    EXPECT_EQ(kSecond.m_uRandomLog, kFirst.m_uRandomLog);
    EXPECT_EQ(kSecond.m_uRandomLines, kFirst.m_uRandomLines);

    TearDown();
    SetUp();
    // The counter-check: if the hashes did not depend on the random draws, the comparison above
    // would pass without showing anything.
    const TBirdRun kOther = Run(118);
    EXPECT_NE(kOther.m_vecSteps, kFirst.m_vecSteps);
}
