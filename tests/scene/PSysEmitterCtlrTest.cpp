/*
 * Drives an emitter controller through chosen times and checks how many particles it asks its
 * emitter for, and with which ages. Two interpolators feed the controller, a birth rate and an
 * on/off switch, and the last emission time it keeps between updates marks where the next span
 * starts. Most tests therefore spend a first update just to record a time, then check rate times
 * elapsed time on the later ones. A randomised test compares keyed switches under looping with a
 * separate integer model, and the last tests cover the old key data record and its conversion when
 * loaded.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <string>

#include "engine/scene/animation/NiBlendFloatInterpolator.h"
#include "engine/scene/particle/NiPSysEmitterCtlr.h"
#include "engine/scene/particle/NiPSysEmitterCtlrData.h"
#include "tests/scene/PSysCtlrTestSupport.h"

namespace
{
// Holds a system with a controller and an emitter that records the calls made to it. Counts are
// read from those recorded calls and not from the particle data, which has just four slots while
// the tests expect totals such as 15 or 4464.
class PSysEmitterCtlrTest : public PSysTest
{
protected:
    void SetUp() override
    {
        PSysTest::SetUp();
        m_spSystem = new NiParticleSystem(MakePSysData(4));
        m_pkEmitter = new RecordingEmitter("emitter");
        m_spSystem->AddModifier(m_pkEmitter);
        // The controller is given the emitter's name, not its pointer, so the two strings must
        // stay the same.
        m_pkCtlr = new NiPSysEmitterCtlr("emitter");
        // A range of 0 to 100 contains the times used by the tests that keep it, so they reach the
        // interpolators without being clamped or wrapped.
        m_pkCtlr->SetKeyTimes(0.0f, 100.0f);
        m_pkCtlr->SetTarget(m_spSystem);
    }
    void TearDown() override
    {
        // Members are destroyed only after TearDown has returned, so the system has to be let go
        // by hand to be released before the base class cleans up.
        m_spSystem = nullptr;
        PSysTest::TearDown();
    }
    void Drive(NiInterpolator* pkBirthRate, NiInterpolator* pkActive)
    {
        m_pkCtlr->SetInterpolator(pkBirthRate, NiPSysEmitterCtlr::BIRTH_RATE_INDEX);
        m_pkCtlr->SetInterpolator(pkActive, NiPSysEmitterCtlr::EMITTER_ACTIVE_INDEX);
    }
    // The particles emitted by one update.
    uint32_t EmittedAt(float fTime)
    {
        // Without the clear, the total would include the calls of earlier updates.
        m_pkEmitter->m_kCalls.clear();
        m_pkCtlr->Update(fTime);
        return m_pkEmitter->TotalEmitted();
    }

    NiParticleSystemPtr m_spSystem;
    RecordingEmitter* m_pkEmitter = nullptr;
    NiPSysEmitterCtlr* m_pkCtlr = nullptr;      // held by the system
};
} // namespace

TEST_F(PSysEmitterCtlrTest, AFixedRateEmitsWholeParticlesWithEvenlySpacedAges)
{
    Drive(PosedFloat(30.0f), PosedBool(true));
    // Puts the system's last step at 2.0, so the emission time below can be told from the
    // controller's own time: 2.0 + 0.1 = 2.1.
    m_spSystem->Simulate(2.0f);
    EXPECT_EQ(EmittedAt(0.0f), 0u) << "the first span reaches back to no time at all";
    EXPECT_EQ(EmittedAt(0.1f), 3u);
    ASSERT_EQ(m_pkEmitter->m_kCalls.size(), 1u);
    const EmitCall& k = m_pkEmitter->m_kCalls[0];
    // 30 per second over 0.1 s is three particles, 1/30 s apart. The first is born 1/30 s into the
    // span and so is 0.1 - 0.0333 = 0.0667 s old at its end; the last is born at the end itself.
    EXPECT_NEAR(k.m_kAges[0], 0.0667f, 1e-4f);
    EXPECT_NEAR(k.m_kAges[1], 0.0333f, 1e-4f);
    EXPECT_NEAR(k.m_kAges[2], 0.0f, 1e-6f);
    EXPECT_FLOAT_EQ(k.m_fTime, 2.1f) << "the system's last step plus the span";
}

TEST_F(PSysEmitterCtlrTest, FractionsOfAParticleAreDroppedEachUpdate)
{
    Drive(PosedFloat(10.0f), PosedBool(true));
    uint32_t uiTotal = 0;
    // Each step is worth 10 / 60, about 0.17 of a particle, which truncates to 0. The last
    // emission time moves on all the same, so nothing builds up; over one undivided second the
    // same rate would give 10.
    for (int i = 0; i <= 60; i++)
        uiTotal += EmittedAt((float)i / 60.0f);
    EXPECT_EQ(uiTotal, 0u);
}

TEST_F(PSysEmitterCtlrTest, AnInactiveSwitchKeepsTheLastEmissionTimeSoReactivationCoversTheGap)
{
    NiBoolInterpolator* pkActive = PosedBool(true);
    Drive(PosedFloat(10.0f), pkActive);
    EmittedAt(0.0f);
    EXPECT_EQ(m_pkCtlr->GetLastEmissionTime(), 0.0f);
    pkActive->SetPoseValue(0);
    EXPECT_EQ(EmittedAt(0.5f), 0u);
    EXPECT_EQ(EmittedAt(1.0f), 0u);
    EXPECT_EQ(m_pkCtlr->GetLastEmissionTime(), 0.0f);
    pkActive->SetPoseValue(1);
    // The span starts at the kept time 0.0, not at the last update: 1.5 s at 10 per second is 15.
    // Had the inactive updates moved the time to 1.0, this would be 5.
    EXPECT_EQ(EmittedAt(1.5f), 15u);
}

TEST_F(PSysEmitterCtlrTest, NothingIsEmittedRightAfterAStopOrWhenTimeRunsBack)
{
    Drive(PosedFloat(10.0f), PosedBool(true));
    EmittedAt(0.0f);
    EXPECT_EQ(EmittedAt(1.0f), 10u);
    m_pkCtlr->Stop();
    // -FLT_MAX stands for no emission time yet. The next active update after a restart then has no
    // span to fill and only records its own time.
    EXPECT_EQ(m_pkCtlr->GetLastEmissionTime(), -FLT_MAX);
    EXPECT_FALSE(m_pkCtlr->GetActive());
    EXPECT_EQ(EmittedAt(2.0f), 0u);
    m_pkCtlr->Start(2.0f);
    EXPECT_EQ(EmittedAt(3.0f), 0u);
    EXPECT_EQ(EmittedAt(4.0f), 10u);
    EXPECT_EQ(EmittedAt(3.5f), 0u) << "time ran back";
    // The update that ran back to 3.5 emitted nothing but still became the new start: 4.5 - 3.5 =
    // 1 s gives 10. Counting from 4.0 would give 5.
    EXPECT_EQ(EmittedAt(4.5f), 10u);

    // A keyed switch only records the time.
    Drive(PosedFloat(10.0f), KeyedBool({{0.0f, 1}, {100.0f, 1}}));
    m_pkCtlr->Stop();
    m_pkCtlr->Start(5.0f);
    // The switch is on at 6.0, yet nothing comes out, because the stop cleared the emission time.
    // The next update covers the second from 6.0 to 7.0.
    EXPECT_EQ(EmittedAt(6.0f), 0u);
    EXPECT_EQ(m_pkCtlr->GetLastEmissionTime(), m_pkCtlr->GetLastControllerTime());
    EXPECT_EQ(EmittedAt(7.0f), 10u);
}

TEST_F(PSysEmitterCtlrTest, InterpolatorNamesMatchInAnyLetterCase)
{
    const struct
    {
        const char* m_pcName;
        uint16_t m_usIndex;
    } akCases[] = {{"BirthRate", 0}, {"birthrate", 0}, {"BIRTHRATE", 0}, {"EmitterActive", 1},
                   {"emitteractive", 1}, {"Emitter", 0xFFFF}, {"BirthRates", 0xFFFF}, {"", 0xFFFF}};
    // 0xFFFF is the answer for no match. A shorter name, a longer one, an empty one and a null
    // pointer all get it, so a prefix is not enough.
    for (const auto& k : akCases)
        EXPECT_EQ(m_pkCtlr->GetInterpolatorIndex(k.m_pcName), k.m_usIndex) << k.m_pcName;
    EXPECT_EQ(m_pkCtlr->GetInterpolatorIndex(nullptr), 0xFFFF);
    EXPECT_STREQ(m_pkCtlr->GetInterpolatorID(0), "BirthRate");
    EXPECT_STREQ(m_pkCtlr->GetInterpolatorID(1), "EmitterActive");

    RefPtr<NiInterpolator> spPose = m_pkCtlr->CreatePoseInterpolator(1);
    EXPECT_TRUE(m_pkCtlr->InterpolatorIsCorrectType(spPose, 1));
    EXPECT_FALSE(m_pkCtlr->InterpolatorIsCorrectType(spPose, 0));
    // Starts as true so that the false read below must have been written by the interpolator.
    bool bValue = true;
    EXPECT_TRUE(spPose->UpdateBool(0.0f, nullptr, bValue));
    EXPECT_FALSE(bValue);
}

TEST_F(PSysEmitterCtlrTest, ProductsOutsideTheIntegerRangeAreTakenAsTheMostNegativeCount)
{
    // In these rows the count is the end time times the rate minus the start time times the rate,
    // each product turned into an integer first, and the result is passed on as 16 bits. A product
    // that doesn't fit, or is NAN, becomes -2^31. A rate of -5 gives a count of -5, which emits
    // nothing rather than wrapping to 65531.
    const struct
    {
        float m_fEnd, m_fStart, m_fLower, m_fUpper, m_fRate;
        uint32_t m_uiCount;
    } akCases[] = {
        {1.0f, 0.0f, 0.0f, 1.0f, 3.0f, 3},
        {1.0f, 0.0f, 0.0f, 1.0f, 1e30f, 0},          // -2^31 - 0 is 0 modulo 65536
        {1.0f, 0.0f, 0.0f, 1.0f, 70000.0f, 4464},   // 70000 modulo 65536
        {1.0f, 5e9f, 0.0f, 6e9f, 1.0f, 1},          // 1 - (-2^31), in 64 bits
        {1.0f, 0.0f, 0.0f, 1.0f, NAN, 0},
        {1.0f, 0.0f, 0.0f, 1.0f, -5.0f, 0},
        {1.0f, 2.0f, 0.0f, 2.0f, 1.0f, 0},          // the span starts at the upper bound
    };
    for (const auto& k : akCases)
    {
        m_pkEmitter->m_kCalls.clear();
        m_pkCtlr->EmitForInterval(0.0f, k.m_fEnd, k.m_fStart, k.m_fLower, k.m_fUpper, k.m_fRate);
        EXPECT_EQ(m_pkEmitter->TotalEmitted(), k.m_uiCount) << k.m_fRate << " " << k.m_fStart;
    }
}

TEST_F(PSysEmitterCtlrTest, ASequenceChangeResynchronisesWithoutABurst)
{
    m_pkCtlr->SetManagerControlled(true);
    Drive(PosedFloat(10.0f), PosedBool(true));
    EXPECT_EQ(EmittedAt(0.0f), 0u);
    EXPECT_EQ(EmittedAt(1.0f), 10u);
    m_pkCtlr->SetInterpolator(PosedFloat(20.0f), NiPSysEmitterCtlr::BIRTH_RATE_INDEX);
    // Replacing the interpolator under a manager makes the next update record its time only. The
    // second after it is then counted wholly at the new rate, 20.
    EXPECT_EQ(EmittedAt(2.0f), 0u);
    EXPECT_EQ(EmittedAt(3.0f), 20u);

    // A blend's highest-weighted entry is the source.
    NiBlendFloatInterpolator* pkBlend = new NiBlendFloatInterpolator(true, 0.0f, 2);
    NiFloatInterpolator* pkLow = PosedFloat(5.0f);
    NiFloatInterpolator* pkHigh = PosedFloat(40.0f);
    const uint8_t ucLow = pkBlend->AddInterpolator(pkLow, 0.25f, 0, 1.0f);
    const uint8_t ucHigh = pkBlend->AddInterpolator(pkHigh, 0.75f, 0, 1.0f);
    m_pkCtlr->SetInterpolator(pkBlend, NiPSysEmitterCtlr::BIRTH_RATE_INDEX);
    pkBlend->SetTime(ucLow, 4.0f);
    pkBlend->SetTime(ucHigh, 4.0f);
    // The blend is a new source too, so this update again only sets the start, here the entry time
    // 4.0.
    EXPECT_EQ(EmittedAt(4.0f), 0u);
    pkBlend->SetTime(ucLow, 4.5f);
    pkBlend->SetTime(ucHigh, 4.5f);
    // The controller moved by a full second, but the leading entry by 0.5 s: 0.5 x 40 = 20. The
    // controller's time would give 40, and the entry of weight 0.25 would give 2.
    EXPECT_EQ(EmittedAt(5.0f), 20u) << "half a second of the entry's time at 40 per second";
}

namespace
{
// An independent reading of step keys on a grid of 1/64 s: cell c (the
// interval [c, c + 1) in grid units) is on when the last key at or before it
// is on; cells run from the first key to the last.
struct GridKeys
{
    // Pairs of grid time and on/off value. There must be at least one, in ascending time, because
    // the searches below take the last match and the front and back as the range.
    std::vector<std::pair<int, uint8_t>> m_kKeys;

    bool CellOn(int c) const
    {
        uint8_t ucOn = m_kKeys[0].second;
        for (const auto& k : m_kKeys)
        {
            if (k.first <= c)
                ucOn = k.second;
        }
        return ucOn != 0;
    }
    int OnCells(int iFrom, int iTo) const
    {
        int n = 0;
        // Clamped to the key range, since no cell exists before the first key or from the last one
        // on.
        for (int c = std::max(iFrom, m_kKeys.front().first); c < std::min(iTo, m_kKeys.back().first); c++)
            n += CellOn(c) ? 1 : 0;
        return n;
    }
    // The cells emitted between two sequence times; a later time below the
    // earlier one wrapped around the keys.
    int Expected(int iPrevious, int iNow) const
    {
        if (iNow >= iPrevious)
            return OnCells(iPrevious, iNow);
        // With keys from 0 to 32, going from 28 to 4 counts cells 28 to 31 and then 0 to 3. This
        // holds for a single wrap only.
        return OnCells(iPrevious, m_kKeys.back().first) + OnCells(m_kKeys.front().first, iNow);
    }
};
} // namespace

TEST_F(PSysEmitterCtlrTest, KeyedSwitchesOverLoopingRunsEmitForExactlyTheActiveSpans)
{
    // At 64 particles per second every active grid cell is one particle.
    ClassicRand kRand(97);
    // One fixed seed serves all the runs, so they differ from each other but a failure repeats.
    for (int iRun = 0; iRun < 150; iRun++)
    {
        SCOPED_TRACE(iRun);
        GridKeys kGrid;
        const int iKeys = 2 + (int)(kRand.Next() % 7);
        int iTime = 0;
        for (int i = 0; i < iKeys; i++)
        {
            kGrid.m_kKeys.push_back({iTime, (uint8_t)(kRand.Next() & 1)});
            // Gaps are 4 to 32 cells. The last addition runs past the final key, which is why the
            // length is taken from the key list and not from iTime.
            iTime += 4 * (1 + (int)(kRand.Next() % 8));
        }
        std::vector<std::pair<float, uint8_t>> kKeys;
        for (const auto& k : kGrid.m_kKeys)
            kKeys.push_back({(float)k.first / 64.0f, k.second});
        const int iLength = kGrid.m_kKeys.back().first;

        // The stop sets the last emission time back to -FLT_MAX. The loop that waits for the first
        // recorded time would otherwise end at once on the time left by the previous run.
        m_pkCtlr->Stop();
        m_pkCtlr->Start(0.0f);
        m_pkCtlr->SetCycleType(NiTimeController::LOOP);
        m_pkCtlr->SetKeyTimes(0.0f, (float)iLength / 64.0f);
        Drive(PosedFloat(64.0f), KeyedBool(kKeys));

        // The first update only records its time (an update at an unchanged
        // sequence time is skipped).
        int iApp = (int)(kRand.Next() % 64);
        do
            EmittedAt((float)iApp++ / 64.0f);
        while (m_pkCtlr->GetLastEmissionTime() == -FLT_MAX);
        float fPrevious = m_pkCtlr->GetLastControllerTime();
        for (int iUpdate = 0; iUpdate < 40; iUpdate++)
        {
            // Steps of 1 to iLength - 1 cells wrap at most once, as Expected requires, and cannot
            // land on the same sequence time again, which would be skipped.
            iApp += 1 + (int)(kRand.Next() % (uint32_t)(iLength - 1));
            const uint32_t uiEmitted = EmittedAt((float)iApp / 64.0f);
            const float fNow = m_pkCtlr->GetLastControllerTime();
            // Cells of 1/64 s are exact in binary, so the products are whole numbers. The casts
            // below would silently cut off any fraction.
            ASSERT_EQ(fNow * 64.0f, std::floor(fNow * 64.0f)) << "sequence times stay on the grid";
            EXPECT_EQ((int)uiEmitted, kGrid.Expected((int)(fPrevious * 64.0f), (int)(fNow * 64.0f)))
                << "from " << fPrevious << " to " << fNow;
            for (const EmitCall& k : m_pkEmitter->m_kCalls)
            {
                for (float fAge : k.m_kAges)
                {
                    EXPECT_GE(fAge, 0.0f);
                    // A step is shorter than one loop, so even a particle born before the wrap
                    // cannot be older than the loop's length.
                    EXPECT_LE(fAge, (float)iLength / 64.0f);
                }
            }
            fPrevious = fNow;
        }
    }
}

TEST_F(PSysEmitterCtlrTest, OlderDataBecomesTwoKeyedInterpolatorsAndSavesInTheCurrentForm)
{
    // [0] system, [1] data, [2] emitter, [3] emitter controller, [4] its old data.
    const uint32_t v = V10_1_0_103;
    NiSceneWriter kCtlr(v);
    WriteModifierCtlrPart(kCtlr, -1, 0, -1, "box");
    // Index of the old data record in the list above.
    kCtlr.U32(4);
    NiSceneWriter kData(v);
    // Two linear rate keys follow as time and value: 10 at 0 s and 30 at 4 s.
    kData.U32(2);
    kData.U32(KEYKIND_LINEAR);
    for (float f : {0.0f, 10.0f, 4.0f, 30.0f})
        kData.F32(f);
    kData.U32(3);           // switch keys without a kind: step keys
    for (std::pair<float, uint8_t> k : {std::pair<float, uint8_t>{0.0f, 1}, {2.0f, 0}, {3.0f, 1}})
    {
        kData.F32(k.first);
        kData.U8(k.second);
    }
    const std::vector<uint8_t> kFile =
        SceneBytes(v, {PSysRecord(v, 1, 3, {2}), OneSlotDataRecord(v), BoxEmitterRecord(v, "box", 0),
                       RawRecord("NiPSysEmitterCtlr", kCtlr), RawRecord("NiPSysEmitterCtlrData", kData)});
    WriteSceneSeed("psys_emitter_ctlr", v, kFile);
    NiSceneStream kLoad;
    ASSERT_TRUE(LoadSceneBytes(kLoad, kFile));
    NiParticleSystem* pkSystem = DynamicCast<NiParticleSystem>(kLoad.GetObjectAt(0));
    ASSERT_TRUE(pkSystem);
    NiPSysEmitterCtlr* pkCtlr = DynamicCast<NiPSysEmitterCtlr>(pkSystem->GetControllers());
    ASSERT_TRUE(pkCtlr);
    EXPECT_EQ(pkCtlr->GetModifier(), pkSystem->GetModifierByName("box"));
    NiFloatInterpolator* pkBirth = DynamicCast<NiFloatInterpolator>(pkCtlr->GetBirthRateInterpolator());
    NiBoolInterpolator* pkActive = DynamicCast<NiBoolInterpolator>(pkCtlr->GetEmitterActiveInterpolator());
    ASSERT_TRUE(pkBirth && pkActive);
    EXPECT_EQ(pkBirth->GetKeyCount(0), 2u);
    EXPECT_EQ(pkBirth->GetKeyKind(0), (uint32_t)KEYKIND_LINEAR);
    EXPECT_EQ(pkActive->GetKeyCount(0), 3u);
    EXPECT_EQ(pkActive->GetKeyKind(0), (uint32_t)KEYKIND_STEP);
    float fRate = 0.0f;
    ASSERT_TRUE(pkBirth->UpdateFloat(2.0f, nullptr, fRate));
    // Halfway between the keys: 10 + (30 - 10) x 2 / 4 = 20.
    EXPECT_FLOAT_EQ(fRate, 20.0f);
    pkCtlr->ResetTimeExtrema();
    EXPECT_EQ(pkCtlr->GetBeginKeyTime(), 0.0f);
    // The rate keys end at 4 and the switch keys at 3; the later end counts.
    EXPECT_EQ(pkCtlr->GetEndKeyTime(), 4.0f);

    ExpectCurrentFormRoundTrip(kLoad, "psys_emitter_ctlr", pkCtlr);
}

TEST_F(PSysEmitterCtlrTest, TheOldDataRecordSavesAndComparesItsKeys)
{
    NiSceneWriter kData(V_CURRENT);
    kData.U32(1);
    kData.U32(KEYKIND_LINEAR);
    kData.F32(0.0f);
    kData.F32(8.0f);
    kData.U32(1);
    // In the current version the switch keys carry a kind, unlike in the older layout written by
    // the test above. The byte comparison below depends on this.
    kData.U32(KEYKIND_STEP);
    kData.F32(0.0f);
    kData.U8(1);
    const std::vector<uint8_t> kFile = SceneBytes(V_CURRENT, {RawRecord("NiPSysEmitterCtlrData", kData)});
    NiSceneStream kLoad;
    ASSERT_TRUE(LoadSceneBytes(kLoad, kFile));
    NiPSysEmitterCtlrData* pkData = DynamicCast<NiPSysEmitterCtlrData>(kLoad.GetObjectAt(0));
    ASSERT_TRUE(pkData);
    EXPECT_EQ(SaveSceneBytes(kLoad), kFile);
    DebugLineList kLines;
    pkData->AppendDebugLines(kLines);
    std::vector<std::string> kTexts;
    // The texts are copied into strings here because the lines are freed before the search.
    for (uint32_t i = 0; i < kLines.GetSize(); i++)
        kTexts.push_back(kLines.GetAt(i));
    FreeDebugLines(kLines);
    EXPECT_NE(std::find(kTexts.begin(), kTexts.end(), "Birth Rate Key Type = LINKEY"), kTexts.end());
    EXPECT_NE(std::find(kTexts.begin(), kTexts.end(), "Num Emitter Active Keys = 1"), kTexts.end());
}
