/*
 * Tests particle-system controllers against a small particle system: when a loop wrap requests a
 * reset, how the update controller steps the system, and whether a system carrying five
 * controllers comes back unchanged from a save and load. Controllers are attached with SetTarget.
 * The first two tests then call Update directly and read the effect back from the system, the
 * controller or a log; the third compares controller lists and saved bytes.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <string>
#include <vector>

#include "engine/scene/particle/NiPSysBoxEmitter.h"
#include "engine/scene/particle/NiPSysEmitterCtlr.h"
#include "engine/scene/particle/NiPSysEmitterSpeedCtlr.h"
#include "engine/scene/particle/NiPSysModifierActiveCtlr.h"
#include "engine/scene/particle/NiPSysResetOnLoopCtlr.h"
#include "engine/scene/particle/NiPSysUpdateCtlr.h"
#include "tests/scene/PSysCtlrTestSupport.h"

namespace
{
class PSysUpdateCtlrTest : public PSysTest
{
protected:
    // The base goes first: it starts the libraries and takes the live-object count before the
    // system exists.
    void SetUp() override
    {
        PSysTest::SetUp();
        m_spSystem = new NiParticleSystem(MakePSysData(4));
    }
    void TearDown() override
    {
        // The system has to be released before the base compares live objects, or it would be
        // counted as left behind.
        m_spSystem = nullptr;
        PSysTest::TearDown();
    }
    std::vector<const char*> ControllerClasses() const
    {
        std::vector<const char*> kNames;
        for (NiTimeController* p = m_spSystem->GetControllers(); p; p = p->GetNext())
            kNames.push_back(p->GetClassName());
        return kNames;
    }

    NiParticleSystemPtr m_spSystem;
};
} // namespace

TEST_F(PSysUpdateCtlrTest, AResetOnLoopIsRequestedOnlyWhenTheLoopWraps)
{
    // With key times 0 to 2, looping maps 1.9 to itself and 2.1 to 0.1, and that step backwards is
    // the wrap. The last row maps to 0.5, 1.9, 0.1, 1.0, 0.2, so its third and fifth updates
    // expect a reset.
    const struct
    {
        std::vector<float> m_kTimes;
        std::vector<bool> m_kResets;
    } akCases[] = {
        {{1.9f, 2.1f}, {false, true}},
        {{0.5f, 1.5f}, {false, false}},
        {{2.5f}, {false}},                          // the first update never resets
        {{0.5f, 1.9f, 2.1f, 3.0f, 4.2f}, {false, false, true, false, true}},
    };
    for (const auto& k : akCases)
    {
        NiPSysResetOnLoopCtlr* pkCtlr = new NiPSysResetOnLoopCtlr;
        pkCtlr->SetKeyTimes(0.0f, 2.0f);
        pkCtlr->SetTarget(m_spSystem);
        EXPECT_TRUE(pkCtlr->AcceptsTarget(m_spSystem));
        for (size_t i = 0; i < k.m_kTimes.size(); i++)
        {
            pkCtlr->Update(k.m_kTimes[i]);
            EXPECT_EQ(pkCtlr->GetCycleType(), NiTimeController::LOOP);
            EXPECT_EQ(m_spSystem->GetResetSystem(), k.m_kResets[i]) << "at " << k.m_kTimes[i];
            // Cleared by hand so that the next check sees only what its own update requested.
            m_spSystem->SetResetSystem(false);
        }
        // All cases share one system, so each controller is detached before the next case attaches
        // its own.
        pkCtlr->SetTarget(nullptr);
    }
}

TEST_F(PSysUpdateCtlrTest, TheUpdateControllerStaysLastAndStepsTheSystemAtItsScaledTime)
{
    m_spSystem->AddModifier(new RecordingEmitter("emitter"));
    (new NiPSysResetOnLoopCtlr)->SetTarget(m_spSystem);
    (new NiPSysEmitterSpeedCtlr("emitter"))->SetTarget(m_spSystem);
    NiPSysUpdateCtlr* pkUpdate = new NiPSysUpdateCtlr;
    EXPECT_EQ(pkUpdate->GetBeginKeyTime(), 0.0f);
    EXPECT_EQ(pkUpdate->GetEndKeyTime(), 0.0f);
    pkUpdate->SetTarget(m_spSystem);
    (new NiPSysEmitterCtlr("emitter"))->SetTarget(m_spSystem);
    // Controllers attached later come earlier in the list, except that the update controller keeps
    // the tail even though the emitter controller was attached after it.
    const std::vector<std::string> kExpected = {"NiPSysEmitterCtlr", "NiPSysEmitterSpeedCtlr",
                                                "NiPSysResetOnLoopCtlr", "NiPSysUpdateCtlr"};
    const std::vector<const char*> kClasses = ControllerClasses();
    // Converted to std::string so that the names compare by content, not by pointer.
    EXPECT_EQ(std::vector<std::string>(kClasses.begin(), kClasses.end()), kExpected);

    std::vector<std::string> kLog;
    m_spSystem->AddModifier(new RecordingModifier("rec", 0, &kLog));
    // Time 1.5 at frequency 2 gives 3.0. Looping over the empty range from 0 to 0 could not
    // produce that, so the test asks for LOOP and expects the update to leave CLAMP behind, with
    // both key times still 0.
    pkUpdate->SetCycleType(NiTimeController::LOOP);
    pkUpdate->SetFrequency(2.0f);
    pkUpdate->Update(1.5f);
    EXPECT_EQ(m_spSystem->GetLastTime(), 3.0f) << "clamped into an open range, not looped into [0, 0]";
    EXPECT_EQ(pkUpdate->GetCycleType(), NiTimeController::CLAMP);
    EXPECT_EQ(pkUpdate->GetBeginKeyTime(), 0.0f);
    EXPECT_EQ(pkUpdate->GetEndKeyTime(), 0.0f);
    // The same time again must add no log entry. The single entry also shows that the system's
    // last time is already 3.0 when its modifiers run.
    pkUpdate->Update(1.5f);
    EXPECT_EQ(kLog, (std::vector<std::string>{"U rec t=3.00 last=3.00"})) << "one step per new time";
    NiNodePtr spNode = new NiNode;
    EXPECT_FALSE(pkUpdate->AcceptsTarget(spNode));
}

TEST_F(PSysUpdateCtlrTest, ASystemWithEveryControllerKindSavesLoadsAndSavesTheSameBytes)
{
    NiPSysBoxEmitter* pkEmitter = new NiPSysBoxEmitter;
    pkEmitter->SetName("box");
    m_spSystem->AddModifier(pkEmitter);
    NiPSysEmitterCtlr* pkEmitterCtlr = new NiPSysEmitterCtlr("box");
    pkEmitterCtlr->SetInterpolator(KeyedFloat({{0.0f, 5.0f}, {1.0f, 8.0f}}), NiPSysEmitterCtlr::BIRTH_RATE_INDEX);
    pkEmitterCtlr->SetInterpolator(KeyedBool({{0.0f, 1}, {0.5f, 0}}), NiPSysEmitterCtlr::EMITTER_ACTIVE_INDEX);
    pkEmitterCtlr->SetTarget(m_spSystem);
    NiPSysModifierActiveCtlr* pkActive = new NiPSysModifierActiveCtlr("box");
    pkActive->SetInterpolator(PosedBool(true), 0);
    pkActive->SetTarget(m_spSystem);
    NiPSysEmitterSpeedCtlr* pkSpeed = new NiPSysEmitterSpeedCtlr("box");
    pkSpeed->SetInterpolator(KeyedFloat({{0.0f, 1.0f}, {2.0f, 3.0f}}), 0);
    pkSpeed->SetTarget(m_spSystem);
    (new NiPSysResetOnLoopCtlr)->SetTarget(m_spSystem);
    (new NiPSysUpdateCtlr)->SetTarget(m_spSystem);

    NiSceneStream kSave;
    kSave.InsertTopObject(m_spSystem);
    const std::vector<uint8_t> kBytes = SaveSceneBytes(kSave);
    WriteSceneSeed("psys_controllers", V_CURRENT, kBytes);
    NiSceneStream kLoad;
    ASSERT_TRUE(LoadSceneBytes(kLoad, kBytes));
    NiParticleSystem* pkLoaded = DynamicCast<NiParticleSystem>(kLoad.GetObjectAt(0));
    ASSERT_TRUE(pkLoaded);
    uint32_t uiControllers = 0;
    // The walk ends with the shorter list, so the count of five checked below is what exposes a
    // missing controller.
    for (NiTimeController *p = pkLoaded->GetControllers(), *q = m_spSystem->GetControllers(); p && q;
         p = p->GetNext(), q = q->GetNext(), uiControllers++)
    {
        EXPECT_STREQ(p->GetClassName(), q->GetClassName());
        EXPECT_TRUE(p->IsEqual(q)) << p->GetClassName();
        if (NiPSysModifierCtlr* pkCtlr = DynamicCast<NiPSysModifierCtlr>(p))
        {
            // The link must lead to the loaded system's own emitter, found there by name.
            EXPECT_EQ(pkCtlr->GetModifier(), pkLoaded->GetModifierByName("box"));
        }
    }
    EXPECT_EQ(uiControllers, 5u);
    EXPECT_EQ(SaveSceneBytes(kLoad), kBytes);
}
