// The composite-animation and spell-cast controllers, created by class name
// as the program creates them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Src/Common/Animation/CAnimation.h"
#include "Src/Common/Controllers/CompAnimController.h"
#include "Src/Common/World/WorldObject.h"
#include "tests/Game/Missions/ItemsFixture.h"

using namespace items_test;

namespace
{
// Runs both controllers against a fake animation and judges them by one shared log, s_Calls, in
// which TestAnimation notes its updates, its stops and starts, and its destruction. CreateByName
// builds a controller from its class record, as the program does, and hands the test one
// reference, which Release gives back. The two tests that play animations clear the log first,
// because it outlives each controller and animation.
std::vector<std::string> s_Calls;

// A record that plays until its end time.
class TestAnimation : public CAnimation
{
public:
    explicit TestAnimation(float fEnd) : m_fEnd(fEnd) {}
    ~TestAnimation() override { s_Calls.push_back("deleted"); }
    void Update(TFixp xTime) override
    {
        s_Calls.push_back("update");
        // The end itself counts as reached: with an end of 2.0 an update at 1.0 keeps the record
        // playing and one at 2.0 stops it.
        if (m_bPlaying && AnimToFloat(xTime) >= m_fEnd)
            m_bPlaying = false;
    }
    TFixp GetLength() override { return AnimFromFloat(m_fEnd); }
    bool Play(TFixp, bool bStart, bool, TFixp) override
    {
        // The state is logged before it changes, so "stop idle" means the animation had already
        // run out and "stop playing" that it was cut short.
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
    bool m_bPlaying = true;
};

template <class T>
T* CreateByName(const char* pszName)
{
    const TClassRecord* pRecord = FindClassByName(pszName);
    if (!pRecord || !pRecord->m_pfnFactory)
        return nullptr;
    CQObject* pObject = pRecord->m_pfnFactory();
    // A failed cast yields null; the object then has no reference holding it and is deleted by
    // hand.
    T* pTyped = T::DynamicCast(pObject);
    if (pTyped)
        pTyped->AddRef();
    else
        delete pObject;
    return pTyped;
}
}  // namespace

TEST(AnimationPlayerControllersTest, TheClassesAreRegisteredUnderTheirNamesWithTheControllerBase)
{
    for (const char* pszName : {"CCompAnimController", "CSpellCastController"})
    {
        const TClassRecord* pRecord = FindClassByName(pszName);
        ASSERT_NE(pRecord, nullptr) << pszName;
        EXPECT_NE(pRecord->m_pfnFactory, nullptr) << pszName;
    }
    EXPECT_EQ(FindClassByName("CCompAnimController")->m_pBaseClass, &CWorldObject::CController::s_ClassRecord);
    EXPECT_EQ(FindClassByName("CSpellCastController")->m_pBaseClass, &CWorldObject::CController::s_ClassRecord);
}

TEST(AnimationPlayerControllersTest, AControllerPlaysItsAnimationToTheEndThenDetaches)
{
    for (const char* pszName : {"CCompAnimController", "CSpellCastController"})
    {
        s_Calls.clear();
        // Both names must yield an object that casts to CCompAnimController, although each class
        // record names CController as its base.
        CCompAnimController* pController = CreateByName<CCompAnimController>(pszName);
        ASSERT_NE(pController, nullptr) << pszName;
        // Active, no update phase asked for, no id.
        EXPECT_EQ(pController->GetFlags(), uint32_t(CWorldObject::CController::CONTROLLER_ACTIVE));
        EXPECT_TRUE(pController->GetId().IsNull());
        // No animation: detach at the first phase-2 update.
        EXPECT_EQ(pController->UpdatePhase2(0.0f), 4) << pszName;

        // The test keeps no pointer to the animation: the controller owns it, as the "deleted"
        // entry after Release shows.
        pController->SetAnimation(new TestAnimation(2.0f));
        EXPECT_EQ(pController->UpdatePhase2(1.0f), 0);
        // The same call that runs the animation to its end already returns 4, without a further
        // update.
        EXPECT_EQ(pController->UpdatePhase2(2.0f), 4);
        EXPECT_EQ(s_Calls, (std::vector<std::string>{"update", "update"}));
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
    // The single "update" comes from the old animation; setting the new one neither starts nor
    // updates it.
    EXPECT_EQ(s_Calls, (std::vector<std::string>{"update", "stop playing", "deleted"}));
    s_Calls.clear();
    pController->Release();
    EXPECT_EQ(s_Calls, (std::vector<std::string>{"stop playing", "deleted"}));
}
