// The molten spot: five phases drawn within their bounds from the map's
// generator, burning in phases 1 and 2 only (never on the first tick), the
// flame and smoke attachments, the decal's glow, fog fading and ramps.
#include "Src/Game/Effects/MoltenSpot.h"

#include <cmath>

#include "Src/Common/Animation/CAttachmentsController.h"
#include "Src/Common/Map/BaseMap.h"
#include "tests/DeterminismRecord.h"
#include "tests/Game/Actors/AmbientFixture.h"

namespace
{
// Drives molten spots by hand on the test map: a test makes a spot, runs its logic pass and its
// visual pass at chosen times, then reads damage probes, attachment counts and the shader values
// the ambient fixture recorded. The phase lengths are drawn per spot, so the tests ask the spot
// for its phase ends and place their times around them. Outside the first test the clock is left
// at its start, so a phase end doubles as a map time. Damage depends on the stamp of the previous
// update, which the tick helper sets after each pass.
class MoltenSpotTest : public AmbientFixture
{
protected:
    CMoltenSpot* Spot(const char* pszId = "TestMoltenSpot", double x = 1000, double y = 1000)
    {
        CMoltenSpot* p = CMoltenSpot::DynamicCast(MakeObject(pszId, x, y));
        EXPECT_NE(p, nullptr);
        return p;
    }
    // One tick's phase-2 pass at the time, stamped afterwards as the map does.
    int32_t Tick(CMoltenSpot& kSpot, double dTime)
    {
        // The update must still see the previous stamp, since the damage scales with the time
        // since then; stamping first would make that span zero.
        const int32_t iResult = kSpot.UpdatePhase2(Fx(dTime));
        kSpot.SetLastUpdateTime(Fx(dTime));
        return iResult;
    }
    int Attachments(CMoltenSpot& kSpot)
    {
        auto* p = static_cast<CAttachmentsController*>(kSpot.FindController(&CAttachmentsController::s_ClassRecord));
        // A spot that has attached nothing yet may have no controller at all, which counts as
        // zero.
        if (!p)
            return 0;
        CAttachmentsController::TAttachmentList list;
        p->Collect("", list);
        return static_cast<int>(list.size());
    }
    // at() throws for a name that was never set, so a missing shader value fails the test instead
    // of reading as 0.
    double Value(const char* pszName) { return m_Ambient.m_Values.at(pszName); }
};
}  // namespace

TEST_F(MoltenSpotTest, TheLifeIsFivePhasesEachDrawnWithinItsBounds)
{
    const double adLow[5] = {0.15, 1.5, 1.5, 5.0, 5.0};
    const double adHigh[5] = {0.2, 3.0, 3.0, 20.0, 8.0};
    DeterminismRecord kRecord;
    for (int n = 0; n < 12; ++n) {
        SetTime(n);
        CMoltenSpot* pSpot = Spot();
        ASSERT_NE(pSpot, nullptr);
        EXPECT_EQ(pSpot->GetStoredPhase(), 1);
        EXPECT_FLOAT_EQ(pSpot->GetStartTime(), float(n));
        double dBefore = 0.0;
        for (int i = 1; i <= 5; ++i) {
            // Phase ends count from the spot's start, so the difference from the previous end is
            // this phase's own length.
            const double dEnd = pSpot->GetPhaseEnd(i);
            // Float bounds: a draw may land on either end.
            EXPECT_GE(dEnd - dBefore, adLow[i - 1] - 1e-5) << "phase " << i;
            EXPECT_LE(dEnd - dBefore, adHigh[i - 1] + 1e-5) << "phase " << i;
            // GetPhase takes map time, hence the added n. Just past an end the next phase holds,
            // and past the fifth the answer is 0.
            EXPECT_EQ(pSpot->GetPhase(float(n + dEnd) - 0.001f), i);
            EXPECT_EQ(pSpot->GetPhase(float(n + dEnd) + 0.001f), i == 5 ? 0 : i + 1);
            kRecord.Add("end", pSpot->GetPhaseEnd(i));
            dBefore = dEnd;
        }
        // The sums of the bounds: 0.15 + 1.5 + 1.5 + 5 + 5 = 13.15 and 0.2 + 3 + 3 + 20 + 8 =
        // 34.2.
        EXPECT_GE(dBefore, 13.15 - 1e-4);
        EXPECT_LE(dBefore, 34.2 + 1e-4);
    }
    WriteDeterminism(kRecord);
}

TEST_F(MoltenSpotTest, ActorsBurnInPhasesOneAndTwoOnlyAndNotOnTheFirstTick)
{
    DamageProbe* pNear = DamageProbe::DynamicCast(Make("probe", 1300, 1000, 2));
    DamageProbe* pFar = DamageProbe::DynamicCast(Make("probe", 1000, 1600, 2));
    ASSERT_NE(pNear, nullptr);
    ASSERT_NE(pFar, nullptr);
    CMoltenSpot* pSpot = Spot();
    ASSERT_NE(pSpot, nullptr);
    const double t1 = pSpot->GetPhaseEnd(1), t2 = pSpot->GetPhaseEnd(2), t3 = pSpot->GetPhaseEnd(3);

    EXPECT_EQ(Tick(*pSpot, 0.05), 0);
    EXPECT_TRUE(pNear->m_Hits.empty()) << "no last-update time on the first tick";
    // Phase 1 lasts at least 0.15 s, so 0.1 is inside it whatever was drawn.
    Tick(*pSpot, 0.1);
    ASSERT_EQ(pNear->m_Hits.size(), 1u);
    // 20 per second over the 0.05 s tick.
    EXPECT_NEAR(pNear->m_Hits[0].m_dAmount, 1.0, 1e-3);
    EXPECT_EQ(pNear->m_Hits[0].m_strKind, "fire");
    EXPECT_TRUE(pNear->m_Hits[0].m_bNoAttacker);
    EXPECT_TRUE(pFar->m_Hits.empty()) << "600 away, outside the radius of 500";
    EXPECT_EQ(Attachments(*pSpot), 0);

    Tick(*pSpot, t1 + 0.1);
    // The tick at t1 + 0.1 made the second hit; this third one spans exactly 0.5 s, so 20 * 0.5 =
    // 10.
    Tick(*pSpot, t1 + 0.6);
    ASSERT_EQ(pNear->m_Hits.size(), 3u);
    EXPECT_NEAR(pNear->m_Hits[2].m_dAmount, 10.0, 1e-3);
    EXPECT_EQ(Attachments(*pSpot), 2) << "flame and smoke";
    EXPECT_FALSE(pSpot->IsSilent());

    Tick(*pSpot, t2 + 0.1);
    Tick(*pSpot, t2 + 0.6);
    EXPECT_EQ(pNear->m_Hits.size(), 3u) << "phase 3 burns nothing";
    EXPECT_EQ(Attachments(*pSpot), 1) << "the smoke stays";
    EXPECT_TRUE(pSpot->IsSilent());
    Tick(*pSpot, t3 + 0.1);
    EXPECT_EQ(Attachments(*pSpot), 0);
    EXPECT_EQ(pSpot->UpdatePhase2(Fx(pSpot->GetPhaseEnd(5) + 0.1)), 4) << "the spot ends after phase 5";
}

TEST_F(MoltenSpotTest, ASpotWithoutDecalIdBurnsWithoutADecal)
{
    DamageProbe* pNear = DamageProbe::DynamicCast(Make("probe", 1000, 1000, 2));
    CMoltenSpot* pSpot = Spot("TestMoltenSpotBare");
    ASSERT_NE(pSpot, nullptr);
    EXPECT_EQ(pSpot->GetDecal(), nullptr);
    // The visual pass has to cope with the null decal and write no shader value.
    pSpot->PostUpdate(0.1f);
    EXPECT_EQ(m_Ambient.m_Values.count("alpha"), 0u);
    Tick(*pSpot, 0.05);
    Tick(*pSpot, 0.1);
    EXPECT_EQ(pNear->m_Hits.size(), 1u);
}

TEST_F(MoltenSpotTest, TheDecalIsLaidTransparentWithItsGlowRange)
{
    CMoltenSpot* pSpot = Spot();
    ASSERT_NE(pSpot, nullptr);
    ASSERT_NE(pSpot->GetDecal(), nullptr);
    EXPECT_EQ(m_Ambient.m_Lines.front(), "decal 1000 1000 256 angle");
    // Read before any visual pass, so this is the value set when the decal was laid.
    EXPECT_EQ(Value("alpha"), 0.0);
    EXPECT_NEAR(Value("fGlowMin"), 0.25, 1e-6);
    EXPECT_NEAR(Value("fGlowMax"), 0.75, 1e-6);
}

TEST_F(MoltenSpotTest, APlainDecalGlowsOnASineBetweenItsEmittances)
{
    CMoltenSpot* pSpot = Spot();
    ASSERT_NE(pSpot, nullptr);
    // emittance1 0.2, emittance2 1, period 2: 0.2 + 0.8 sin(pi e).
    const struct
    {
        float e;
        // The sine is not clamped: at e = 1.5 it is -1, giving 0.2 - 0.8 = -0.6.
        double dPower;
    } aCases[] = {{0.5f, 1.0}, {1.0f, 0.2}, {1.5f, -0.6}, {0.25f, 0.2 + 0.8 * std::sqrt(0.5)}};
    for (const auto& c : aCases) {
        pSpot->PostUpdate(c.e);
        EXPECT_NEAR(Value("fGlowPower"), c.dPower, 1e-5) << "e = " << c.e;
    }
    // An area decal takes the cycle's fraction instead.
    m_Ambient.m_strDecalShader = "_Decal_Molten_Area_Lava";
    // The shader name changed after the spot was made, so it must be looked up during the pass.
    // 1.5 of a period of 2 is 0.75.
    pSpot->PostUpdate(1.5f);
    EXPECT_NEAR(Value("fGlowTime"), 0.75, 1e-6);
}

TEST_F(MoltenSpotTest, TheDecalFadesInAndOutByPhaseAndVanishesInFog)
{
    CMoltenSpot* pSpot = Spot();
    ASSERT_NE(pSpot, nullptr);
    const float t1 = pSpot->GetPhaseEnd(1), t2 = pSpot->GetPhaseEnd(2), t3 = pSpot->GetPhaseEnd(3);
    const float t4 = pSpot->GetPhaseEnd(4), t5 = pSpot->GetPhaseEnd(5);
    auto alphaAt = [&](float e) {
        pSpot->UpdatePhase2(Fx(e));
        pSpot->PostUpdate(e);
        return Value("alpha");
    };
    // Alpha rises linearly over phase 1, so half its length gives 0.5.
    EXPECT_NEAR(alphaAt(0.5f * t1), 0.5, 1e-4) << "fading in";
    EXPECT_NEAR(alphaAt(t1 + 0.5f), 1.0, 1e-6);
    EXPECT_NEAR(alphaAt(0.5f * (t2 + t3)), 1.0, 1e-6);
    // Left by the call just above, halfway through phase 3; another pass in between would
    // overwrite it.
    EXPECT_NEAR(Value("fBlendAlpha"), 0.5, 1e-3);
    EXPECT_NEAR(alphaAt(0.75f * t4 + 0.25f * t5), 0.75, 1e-3) << "a quarter into phase 5";
    EXPECT_NEAR(alphaAt(0.25f * t4 + 0.75f * t5), 0.25, 1e-3) << "fading out";

    // The fog: the display value of the decal's centre cell (5, 5).
    CMoltenSpot* pFogged = Spot();
    ASSERT_NE(pFogged, nullptr);
    m_pMap->SetFogOfWar(true);
    ASSERT_NE(m_pMap->GetFogDisplay(), nullptr);
    uint8_t& ucFog = m_pMap->GetFogDisplay()[5 * m_pMap->GetRowStride() + 5];
    ucFog = 255;
    // This spot drew its own phases, but t1 + 0.5 is at most 0.7 and its phase 2 cannot end before
    // 1.65, so the first spot's t1 serves here too.
    pFogged->UpdatePhase2(Fx(t1 + 0.5));
    pFogged->PostUpdate(t1 + 0.5f);
    EXPECT_EQ(Value("alpha"), 0.0) << "burning, but unseen";
    ucFog = 0;
    // Only the visual pass runs again, so the fog is read there, and the alpha returns at once
    // without a fade.
    pFogged->PostUpdate(t1 + 0.6f);
    EXPECT_EQ(Value("alpha"), 1.0);
}
