// The composite-animation and spell-cast controllers and the DPS damage
// monitor, created by class name as the program creates them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Src/Common/Animation/CAnimation.h"
#include "Src/Common/CompAnimController.h"
#include "Src/Common/WorldObject.h"
#include "Src/Game/DPSDamageMonitor.h"
#include "tests/services/ItemsFixture.h"

using namespace items_test;

namespace
{
// The log that the animations write to and the tests compare as a whole, so both the calls and
// their order count. It lives at file scope because the last entry comes from an animation's
// destructor, when the object can no longer be asked. A test clears it before each part it checks.
std::vector<std::string> s_Calls;

// A record that plays until its end time.
class TestAnimation : public CAnimation
{
public:
    explicit TestAnimation(float fEnd) : m_fEnd(fEnd) {}
    // The "deleted" entry shows when the controller gives up an animation; the tests keep no
    // pointer of their own to it.
    ~TestAnimation() override { s_Calls.push_back("deleted"); }
    void Update(TFixp xTime) override
    {
        s_Calls.push_back("update");
        // The end time itself counts as the end: with an end of 2.0 an update at 1.0 leaves the
        // record playing and one at 2.0 stops it.
        if (m_bPlaying && AnimToFloat(xTime) >= m_fEnd)
            m_bPlaying = false;
    }
    TFixp GetLength() override { return AnimFromFloat(m_fEnd); }
    bool Play(TFixp, bool bStart, bool, TFixp) override
    {
        // Logged before m_bPlaying is overwritten, so a stop tells the state it found: "stop
        // playing" for an animation cut short, "stop idle" for one that had already run out.
        // Swapping the two lines would make every stop read as idle.
        s_Calls.push_back(bStart ? "start" : std::string("stop") + (m_bPlaying ? " playing" : " idle"));
        m_bPlaying = bStart;
        return true;
    }
    bool IsPlaying() override { return m_bPlaying; }
    bool IsLooping() override { return false; }
    void SetLooping(bool) override {}
    TFixp GetTextKeyTime(const char*, TFixp) override { return AnimTimeUnset(); }
    CGBSequence* GetSequence() override { return nullptr; }

    float m_fEnd;
    // True from the start, so the record plays without a call to Play and the expected logs hold
    // no "start".
    bool m_bPlaying = true;
};

// Makes an object through the factory registered for the name and returns it with one reference,
// which the caller must Release. The result is null when the name is unknown, has no factory, or
// names a class that is not a T.
template <class T>
T* CreateByName(const char* pszName)
{
    const TClassRecord* pRecord = FindClassByName(pszName);
    if (!pRecord || !pRecord->m_pfnFactory)
        return nullptr;
    CQObject* pObject = pRecord->m_pfnFactory();
    T* pTyped = T::DynamicCast(pObject);
    // An object of the wrong class has no reference taken on it yet, so it is deleted directly
    // instead of released.
    if (pTyped)
        pTyped->AddRef();
    else
        delete pObject;
    return pTyped;
}
}  // namespace

TEST(AnimationPlayerControllersTest, TheClassesAreRegisteredUnderTheirNamesWithTheControllerBase)
{
    for (const char* pszName : {"CCompAnimController", "CSpellCastController", "CDPSDamageMonitor"})
    {
        const TClassRecord* pRecord = FindClassByName(pszName);
        ASSERT_NE(pRecord, nullptr) << pszName;
        EXPECT_NE(pRecord->m_pfnFactory, nullptr) << pszName;
    }
    // Both animation controllers name CController as their direct base. The spell-cast record does
    // not name the composite one, although the tests below use its object through a
    // CCompAnimController pointer.
    EXPECT_EQ(FindClassByName("CCompAnimController")->m_pBaseClass, &CWorldObject::CController::s_ClassRecord);
    EXPECT_EQ(FindClassByName("CSpellCastController")->m_pBaseClass, &CWorldObject::CController::s_ClassRecord);
    EXPECT_EQ(FindClassByName("CDPSDamageMonitor")->m_pBaseClass, &CDPSMonitorBase::s_ClassRecord);
}

TEST(AnimationPlayerControllersTest, AControllerPlaysItsAnimationToTheEndThenDetaches)
{
    for (const char* pszName : {"CCompAnimController", "CSpellCastController"})
    {
        s_Calls.clear();
        CCompAnimController* pController = CreateByName<CCompAnimController>(pszName);
        ASSERT_NE(pController, nullptr) << pszName;
        // Active, no update phase asked for, no id.
        EXPECT_EQ(pController->GetFlags(), uint32_t(CWorldObject::CController::CONTROLLER_ACTIVE));
        EXPECT_TRUE(pController->GetId().IsNull());
        // No animation: detach at the first phase-2 update.
        EXPECT_EQ(pController->UpdatePhase2(0.0f), 4) << pszName;

        pController->SetAnimation(new TestAnimation(2.0f));
        // The result 0 keeps the controller attached and 4 asks for its removal. The animation
        // ends at 2.0, so the second update is the one that returns 4.
        EXPECT_EQ(pController->UpdatePhase2(1.0f), 0);
        EXPECT_EQ(pController->UpdatePhase2(2.0f), 4);
        // Reaching the end only changes the returned value: the stop and the deletion wait until
        // the controller is destroyed.
        EXPECT_EQ(s_Calls, (std::vector<std::string>{"update", "update"}));
        // Gives back the one reference from CreateByName, which destroys the controller.
        pController->Release();
        // Destroyed after its end: stopped (not playing) and deleted.
        EXPECT_EQ(s_Calls, (std::vector<std::string>{"update", "update", "stop idle", "deleted"}));
    }
}

TEST(AnimationPlayerControllersTest, DestroyingAControllerWhileItPlaysStopsTheAnimationFirst)
{
    s_Calls.clear();
    CCompAnimController* pController = CreateByName<CCompAnimController>("CSpellCastController");
    ASSERT_NE(pController, nullptr);
    pController->SetAnimation(new TestAnimation(5.0f));
    EXPECT_EQ(pController->UpdatePhase2(1.0f), 0);
    // A new animation replaces the old one, which stops first.
    pController->SetAnimation(new TestAnimation(5.0f));
    // The single "update" belongs to the first animation; setting the second one neither updates
    // nor starts it.
    EXPECT_EQ(s_Calls, (std::vector<std::string>{"update", "stop playing", "deleted"}));
    s_Calls.clear();
    pController->Release();
    EXPECT_EQ(s_Calls, (std::vector<std::string>{"stop playing", "deleted"}));
}

class DPSDamageMonitorTest : public ItemsFixture
{
};

TEST_F(DPSDamageMonitorTest, AMonitorRecordsFirstAndLastHitsTotalsAndCriticals)
{
    ClockMap& map = RunMap(1);
    CDPSDamageMonitor* pMonitor = CreateByName<CDPSDamageMonitor>("CDPSDamageMonitor");
    ASSERT_NE(pMonitor, nullptr);
    EXPECT_EQ(pMonitor->GetId(), CQSID("dpsmon", true));
    EXPECT_EQ(pMonitor->GetFlags(), 3u);
    for (const CDPSDamageMonitor::TDamageRecord* pRecord : {&pMonitor->GetOutgoing(), &pMonitor->GetIncoming()})
    {
        // The lowest finite float stands for "no hit yet". Zero could not, because a hit at logic
        // time 0 is a valid first hit, as the next step shows.
        EXPECT_EQ(pRecord->m_fFirstTime, -3.4028235e38f);
        EXPECT_EQ(pRecord->m_fLastTime, -3.4028235e38f);
        EXPECT_EQ(pRecord->m_fTotal, 0.0f);
        EXPECT_EQ(pRecord->m_iHits, 0);
        EXPECT_EQ(pRecord->m_iCriticalHits, 0);
    }

    map.SetLogicTime(0.0f);
    TDPSDamageInfo critical;
    critical.m_ucCritical = 1;
    pMonitor->OnDamageDone(12.5f, &critical);
    map.SetLogicTime(2.25f);
    // A hit without damage info counts as an ordinary one, so there are two hits but one critical.
    pMonitor->OnDamageDone(7.0f, nullptr);
    const CDPSDamageMonitor::TDamageRecord& out = pMonitor->GetOutgoing();
    EXPECT_EQ(out.m_fFirstTime, 0.0f);
    EXPECT_EQ(out.m_fLastTime, 2.25f);
    // 12.5 + 7.0; both values and their sum are exact in binary, so the comparison needs no
    // tolerance.
    EXPECT_EQ(out.m_fTotal, 19.5f);
    EXPECT_EQ(out.m_iHits, 2);
    EXPECT_EQ(out.m_iCriticalHits, 1);
    EXPECT_EQ(pMonitor->GetIncoming().m_iHits, 0);

    pMonitor->ResetStats();
    EXPECT_EQ(pMonitor->GetOutgoing().m_iHits, 0);
    EXPECT_EQ(pMonitor->GetOutgoing().m_fFirstTime, -3.4028235e38f);
    pMonitor->Release();
}

TEST_F(DPSDamageMonitorTest, AnAttackerWithoutAMonitorGetsOneWithEmptyRecords)
{
    ClockMap& map = RunMap(1);
    CWorldObject* pTarget = new CWorldObject;
    pTarget->AddRef();
    CWorldObject* pSource = new CWorldObject;
    pSource->AddRef();
    // The true argument lets GetController add the missing monitor. The checks on the source use
    // FindController, which must not create what they are looking for.
    auto* pMonitor = static_cast<CDPSDamageMonitor*>(pTarget->GetController(&CDPSDamageMonitor::s_ClassRecord, true));
    ASSERT_NE(pMonitor, nullptr);
    ASSERT_EQ(pSource->FindController(&CDPSDamageMonitor::s_ClassRecord), nullptr);

    map.SetLogicTime(4.0f);
    // The target's monitor records the hit as incoming and gives the source a monitor, but does
    // not enter the hit there as outgoing.
    pMonitor->OnDamageTaken(pSource, 3.0f, nullptr);
    EXPECT_EQ(pMonitor->GetIncoming().m_fFirstTime, 4.0f);
    EXPECT_EQ(pMonitor->GetIncoming().m_iHits, 1);
    auto* pSourceMonitor =
        static_cast<CDPSDamageMonitor*>(pSource->FindController(&CDPSDamageMonitor::s_ClassRecord));
    ASSERT_NE(pSourceMonitor, nullptr);
    EXPECT_EQ(pSourceMonitor->GetOutgoing().m_iHits, 0);
    EXPECT_EQ(pSourceMonitor->GetIncoming().m_iHits, 0);
    // A second hit from it does not add another monitor.
    pMonitor->OnDamageTaken(pSource, 1.0f, nullptr);
    int nMonitors = 0;
    // Counted over the whole controller list, since a lookup by class would not reveal a
    // duplicate.
    for (const auto& entry : pSource->GetControllers())
        nMonitors += CQObject::IsKindOf(entry.m_pController, &CDPSDamageMonitor::s_ClassRecord) ? 1 : 0;
    EXPECT_EQ(nMonitors, 1);
    EXPECT_EQ(pMonitor->GetIncoming().m_fTotal, 4.0f);
    pSource->Release();
    pTarget->Release();
}
