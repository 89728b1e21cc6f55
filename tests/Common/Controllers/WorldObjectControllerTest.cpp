// Controllers on world objects: attaching, the order of the list, the
// result codes of the update passes, the phase mask, moving between owners,
// restoring from saved types, removing the running controller, and shared
// parameter records.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Src/Common/Controllers/WorldObjectController.h"
#include "Src/Common/Data/DataTreeParser.h"
#include "Src/Common/World/WorldObject.h"
#include "Src/Common/World/WorldObjectParams.h"
#include "library/foundation/CQLog.h"
#include "library/foundation/CQScalarVariants.h"
#include "library/foundation/CQTextVariants.h"
#include "library/foundation/CQVarTree.h"
#include "tests/Common/Map/MapTestFixture.h"
#include "tests/TestLogChannel.h"

namespace
{
// Drives real update passes with a scripted controller that appends its id and phase number to one
// shared string, so the course of a pass can be checked by comparing text. Add names, prioritises
// and attaches a controller, Ids reads the owner's list back in order, and the tests then compare
// the trace, the result of the pass and what is still attached. The trace and the list of asserts
// are emptied before each test, and a test that needs a fresh trace halfway clears it itself. The
// owner's phase mask is a value of its own, so it has to be refreshed after a controller's bits
// are changed directly.
std::string g_strSteps;

// Steps record "<id><phase>"; each phase returns its configured code. With
// m_bRemoveSelf the step takes the controller off its owner first.
class StepController : public CWorldObject::CController
{
    QCLASS_DECLARE(StepController)

public:
    // The bits are or-ed in so that flags set by the base constructor survive. Post update is left
    // out and has to be asked for through SetPhases.
    StepController() { m_uFlags |= CONTROLLER_PHASE1 | CONTROLLER_PHASE2 | CONTROLLER_PHASE3; }
    // Larger values come first in the owner's list. Add sets the value before attaching, so the
    // controller gets its right place at once.
    int GetPriority() const override { return m_iPriority; }
    int UpdatePhase1(float) override { return Step(1); }
    int UpdatePhase2(float) override { return Step(2); }
    int UpdatePhase3(float) override { return Step(3); }
    // Has no result code to return, so it goes round Step: neither m_aiResult nor m_bRemoveSelf
    // has an effect here.
    void PostUpdate(float) override { g_strSteps += Name() + "p"; }
    // Replaces the bits under CONTROLLER_PHASES and keeps the other flags. The owner is not told,
    // so its mask stays as it was until RecomputePhaseBits runs or the active state changes.
    void SetPhases(uint32_t uPhases) { m_uFlags = (m_uFlags & ~CONTROLLER_PHASES) | uPhases; }
    std::string Name() const { return GetId().GetText().GetText(); }

    int m_iPriority = 0;
    // Indexed by phase number 1 to 3, so element 0 is unused. The default 0 lets a pass go on and
    // keeps the controller attached.
    int m_aiResult[4] = {};
    bool m_bRemoveSelf = false;

private:
    int Step(int iPhase)
    {
        // Written before the removal below, so a controller that takes itself off still leaves its
        // step in the trace.
        g_strSteps += Name() + std::to_string(iPhase);
        if (m_bRemoveSelf && GetOwner())
            SetOwner(nullptr);
        // A member is read here after the owner may have been given up. That relies on the pass
        // keeping the running controller alive until its step has returned.
        return m_aiResult[iPhase];
    }
};

// Parameters of one name, "speed", shared as the base record says.
class SpeedParams : public CWorldObject::TParams
{
    QCLASS_DECLARE(SpeedParams)

public:
    SpeedParams() { m_sidName = CQSID("speed_params", true); }
    bool SetParam(CQVarObject* pHost, const CQSID& sidName, const CQVariant& value) override
    {
        if (sidName != CQSID("speed", true))
            return false;
        // AttachTo returns the record that ends up on the host, which is a clone when this one
        // already sits on another host. The value has to go into the returned record, or it would
        // change for every object sharing this one.
        SpeedParams* pTarget = static_cast<SpeedParams*>(AttachTo(pHost));
        value.GetInt(&pTarget->m_iSpeed);
        return true;
    }
    TParams* Clone() override
    {
        // The copy starts without a host and takes over the speed alone. A field added to this
        // class has to be copied here too, or it is lost when AttachTo clones the record.
        SpeedParams* pCopy = new SpeedParams;
        pCopy->m_iSpeed = m_iSpeed;
        return pCopy;
    }

    int m_iSpeed = 0;
};

std::vector<std::string> g_Asserts;
// Replaces the assert for removing a running controller, so the test can count the calls and the
// process goes on.
void RecordAssert(const char* pszMessage)
{
    g_Asserts.emplace_back(pszMessage);
}
}  // namespace

// Registration lets the class be found by its name, which RestoreController and the definition
// blocks need to make a StepController from text.
QCLASS_REGISTER(StepController, CWorldObject::CController)
QCLASS_REGISTER(SpeedParams, CWorldObject::TParams)

class WorldObjectControllerTest : public WorldObjectFixture
{
protected:
    void SetUp() override
    {
        WorldObjectFixture::SetUp();
        g_strSteps.clear();
        g_Asserts.clear();
        // The earlier handler is kept for TearDown, as the setting is global and would otherwise
        // outlast this test.
        m_pfnOldAssert = SetRunningControllerAssert(&RecordAssert);
    }
    void TearDown() override
    {
        SetRunningControllerAssert(m_pfnOldAssert);
        WorldObjectFixture::TearDown();
    }

    // Returns a plain pointer while the owner holds the reference, so it is good only as long as
    // the controller stays attached. pParams can carry start values such as active = 0.
    StepController* Add(CWorldObject& kOwner, const char* pszId, int iPriority, CQVarObject* pParams = nullptr)
    {
        StepController* pController = new StepController;
        pController->SetId(CQSID(pszId, true));
        pController->m_iPriority = iPriority;
        // EXPECT rather than ASSERT, because the ASSERT macros return without a value and do not
        // compile in a function that returns a pointer.
        EXPECT_TRUE(pController->Attach(&kOwner, pParams));
        return pController;
    }
    // Joins the ids without a separator, which stays readable because the tests that attach
    // several controllers give them one-letter ids.
    static std::string Ids(CWorldObject& kOwner)
    {
        std::string s;
        for (const auto& entry : kOwner.GetControllers())
            s += entry.m_pController->GetId().GetText().GetText();
        return s;
    }

    TRunningControllerAssert m_pfnOldAssert = nullptr;
};

TEST_F(WorldObjectControllerTest, InactiveControllersWantNoPhaseAndEqualPrioritiesRunTheLaterFirst)
{
    CWorldObject* pObject = MakeObject("crate");
    CQVarObjectPtr spParams(new CQVarTree);
    spParams->SetInt(CQSID("active", true), 0);
    StepController* pIdle = Add(*pObject, "i", 5, spParams.Get());
    // Changing the bits of an inactive controller leaves the mask at 0. SetActive(true) then
    // brings phase 1 in without a separate RecomputePhaseBits.
    pIdle->SetPhases(StepController::CONTROLLER_PHASE1);
    EXPECT_FALSE(pIdle->IsActive());
    EXPECT_EQ(pObject->GetPhaseMask(), 0u);
    pIdle->SetActive(true);
    EXPECT_EQ(pObject->GetPhaseMask(), uint32_t(StepController::CONTROLLER_PHASE1));

    Add(*pObject, "a", 1);
    Add(*pObject, "b", 1);
    Add(*pObject, "c", 3);
    // Priority 5 puts i first and 3 puts c next. Of the two with 1, b was added after a and goes
    // before it.
    EXPECT_EQ(Ids(*pObject), "icba");
    EXPECT_EQ(pObject->UpdatePhase2(0.0f), 0);
    // Every active controller is stepped, whatever bits it wants.
    EXPECT_EQ(g_strSteps, "i2c2b2a2");
    // The controller's own variables come before the owner's and stay its own.
    EXPECT_EQ(pIdle->GetIntDefault(CQSID("hp", true), 0), 40);
    pIdle->SetInt(CQSID("hp", true), 1);
    EXPECT_EQ(pIdle->GetIntDefault(CQSID("hp", true), 0), 1);
    EXPECT_EQ(pObject->GetIntDefault(CQSID("hp", true), 0), 40);
}

TEST_F(WorldObjectControllerTest, ResultCodesEndThePassDetachOrAskForTheEnd)
{
    struct TCase
    {
        int m_iResult;          // what "a" returns in phase 2
        const char* m_pszSteps; // phase 2, then phase 3
        int m_iPass;
        const char* m_pszLeft;  // controllers attached afterwards
    };
    // Codes 0 and 1 let the pass go on, 3 and 4 also detach the controller, and 2, 5 and 6 stop it
    // before b and c. With 3, phase 2 still runs a2b2c2, then a is gone and phase 3 runs b3c3. The
    // pass returns 4 for code 5 and 6 for code 6, and 1 for the codes 1 to 4.
    const TCase aCases[] = {
        {0, "a2b2c2a3b3c3", 0, "abc"}, {1, "a2b2c2a3b3c3", 1, "abc"}, {2, "a2a3b3c3", 1, "abc"},
        {3, "a2b2c2b3c3", 1, "bc"},    {4, "a2b2c2b3c3", 1, "bc"},    {5, "a2a3b3c3", 4, "abc"},
        {6, "a2a3b3c3", 6, "abc"},
    };
    for (const TCase& c : aCases) {
        g_strSteps.clear();
        // Each case needs a new object, since codes 3 and 4 leave the old one without a.
        CWorldObject* pObject = MakeObject("crate");
        StepController* pA = Add(*pObject, "a", 3);
        Add(*pObject, "b", 2);
        Add(*pObject, "c", 1);
        // The code is set for phase 2 alone. Phase 3 returns 0 and shows who is still attached and
        // that a stopped pass does not carry over.
        pA->m_aiResult[2] = c.m_iResult;
        EXPECT_EQ(pObject->UpdatePhase2(0.5f), c.m_iPass) << c.m_iResult;
        EXPECT_EQ(pObject->UpdatePhase3(0.5f), 0) << c.m_iResult;
        EXPECT_EQ(g_strSteps, c.m_pszSteps) << c.m_iResult;
        EXPECT_EQ(Ids(*pObject), c.m_pszLeft) << c.m_iResult;
        EXPECT_EQ(CWorldObject::GetRunningController(), nullptr);
    }
    // Detaching through a result code does not count as removing the running controller, so no
    // case raises the assert.
    EXPECT_TRUE(g_Asserts.empty());
}

TEST_F(WorldObjectControllerTest, TheMaskFollowsTheActiveControllersAndPostUpdateRunsOnItsBit)
{
    CWorldObject* pObject = MakeObject("crate");
    StepController* pA = Add(*pObject, "a", 2);
    pA->SetPhases(StepController::CONTROLLER_PHASE1);
    pObject->RecomputePhaseBits(nullptr);
    StepController* pB = Add(*pObject, "b", 1);
    pB->SetPhases(StepController::CONTROLLER_PHASE2 | StepController::CONTROLLER_POST_UPDATE);
    pObject->RecomputePhaseBits(nullptr);
    // The mask is the union of what the active controllers want: 0x10000000 is the phase 1 bit of
    // a, the other two bits come from b.
    EXPECT_EQ(pObject->GetPhaseMask(), 0x10000000u | 0x20000000u | 0x80000000u);
    // A cleared mask bit skips the pass without looking at the list.
    pObject->PostUpdate(0.0f);
    // Only b asked for the post update, but its bit opens the pass for the whole list, so a runs
    // as well.
    EXPECT_EQ(g_strSteps, "apbp");
    ASSERT_TRUE(pObject->RemoveControllerById(CQSID("a", true)));
    EXPECT_EQ(pObject->GetPhaseMask(), 0x20000000u | 0x80000000u);
    g_strSteps.clear();
    // With a gone nobody wants phase 1. The pass does not start, although b is active and would
    // have been stepped.
    EXPECT_EQ(pObject->UpdatePhase1(0.0f), 0);
    EXPECT_EQ(g_strSteps, "");
    pB->SetActive(false);
    EXPECT_EQ(pObject->GetPhaseMask(), 0u);
    pObject->PostUpdate(0.0f);
    EXPECT_EQ(g_strSteps, "");
    EXPECT_FALSE(pObject->RemoveControllerById(CQSID("a", true)));
    EXPECT_FALSE(pObject->RemoveControllerById(CQSID()));
}

TEST_F(WorldObjectControllerTest, MovingToAnotherOwnerKeepsTheOnlyReference)
{
    CWorldObject* pFirst = MakeObject("crate");
    CWorldObject* pSecond = MakeObject("crate");
    StepController* pController = Add(*pFirst, "m", 0);
    ASSERT_EQ(pController->GetRefCount(), 1u);
    // The first owner holds the only reference, so the move has to hold one of its own between the
    // two lists, or the controller would be destroyed on the way.
    pController->SetOwner(pSecond);
    EXPECT_EQ(pController->GetOwner(), pSecond);
    EXPECT_EQ(pController->GetRefCount(), 1u);
    EXPECT_EQ(Ids(*pFirst), "");
    EXPECT_EQ(Ids(*pSecond), "m");
    EXPECT_EQ(pFirst->GetPhaseMask(), 0u);
    EXPECT_NE(pSecond->GetPhaseMask(), 0u);
    EXPECT_EQ(pSecond->FindController(&StepController::s_ClassRecord), pController);
    EXPECT_EQ(pSecond->FindControllerById(CQSID("m", true)), pController);
    EXPECT_EQ(pFirst->FindController(&StepController::s_ClassRecord), nullptr);
}

TEST_F(WorldObjectControllerTest, RestoreMakesOnlyRegisteredControllerClassesBelowIndex1000)
{
    CWorldObject* pObject = MakeObject("crate");
    CQVarObjectPtr spParams(new CQVarTree);
    spParams->SetInt(CQSID("active", true), 0);
    CWorldObject::CController* pMade =
        pObject->RestoreController(CQSID("StepController", true), CQSID("saved", true), spParams.Get());
    ASSERT_NE(pMade, nullptr);
    EXPECT_EQ(pMade->GetId(), CQSID("saved", true));
    EXPECT_FALSE(pMade->IsActive());
    EXPECT_EQ(pMade->GetOwner(), pObject);

    // An id whose interned class index is 1000.
    const CQSID sidFar("RestoreIndexBeyondTheRegistry", true);
    ASSERT_NE(sidFar.GetNode(), nullptr);
    // The index is written to the node behind the id, so the copy of sidFar in the table below
    // sees it too. The name is used nowhere else in this test, which keeps the change away from
    // the other cases.
    sidFar.GetNode()->m_Text.m_uClassIndex = 1000;
    struct TCase
    {
        const char* m_pszName;
        CQSID m_sidType;
    };
    // CWorldObject is a class but no controller, the second name has no class at all, and the null
    // and numeric ids carry no class name. Each must give null and leave the list as it was.
    const TCase aCases[] = {
        {"not a controller", CQSID("CWorldObject", true)},
        {"no class", CQSID("NoSuchControllerClass", true)},
        {"null", CQSID()},
        {"numeric", CQSID::FromNumber(3)},
        {"index 1000", sidFar},
    };
    for (const TCase& c : aCases)
        EXPECT_EQ(pObject->RestoreController(c.m_sidType, CQSID("x", true), nullptr), nullptr) << c.m_pszName;
    EXPECT_EQ(Ids(*pObject), "saved");

    // The saved form carries what restoring needs.
    CQVarObjectPtr spSaved(new CQVarTree);
    pMade->Save(*spSaved, true);
    CQString type;
    ASSERT_TRUE(spSaved->GetStr(type, CQSID("type", true)));
    EXPECT_STREQ(type.GetText(), "StepController");
    // The default of -1 tells a stored 0 from a value that was not saved.
    EXPECT_EQ(spSaved->GetIntDefault(CQSID("active", true), -1), 0);
}

TEST_F(WorldObjectControllerTest, RemovingTheRunningControllerUnlinksItAfterItsStep)
{
    const std::string strLog = m_strFolder + "/data/err.log";
    TestLogChannel kErr("ERR", "DATA/err.log");
    CWorldObject* pObject = MakeObject("crate");
    StepController* pA = Add(*pObject, "a", 2);
    Add(*pObject, "b", 1);
    pA->m_bRemoveSelf = true;
    // Removing itself does not end the pass or change its result: b is still stepped and the pass
    // returns 0.
    EXPECT_EQ(pObject->UpdatePhase1(0.0f), 0);
    EXPECT_EQ(g_strSteps, "a1b1");
    EXPECT_EQ(Ids(*pObject), "b");
    EXPECT_EQ(CWorldObject::GetRunningController(), nullptr);
    // The channel is closed before the file is read back, so that its lines are on disk.
    kErr.Close();

    std::ifstream in(strLog);
    std::stringstream text;
    text << in.rdbuf();
    const std::string strText = text.str();
    size_t uLines = 0;
    for (char c : strText)
        uLines += c == '\n' ? 1 : 0;
    EXPECT_EQ(uLines, 1u) << strText;
    EXPECT_NE(strText.find("Deleting current controller!"), std::string::npos) << strText;
    EXPECT_NE(strText.find("CWorldObject(\"crate\")"), std::string::npos) << strText;
    EXPECT_NE(strText.find("StepController"), std::string::npos) << strText;
#ifndef NDEBUG
    // The log line is expected in every build, the assert only where NDEBUG is not defined.
    EXPECT_EQ(g_Asserts.size(), 1u);
#else
    EXPECT_TRUE(g_Asserts.empty());
#endif
    // Outside a pass the removal is at once.
    g_strSteps.clear();
    EXPECT_TRUE(pObject->RemoveControllerById(CQSID("b", true)));
    EXPECT_EQ(Ids(*pObject), "");
}

TEST_F(WorldObjectControllerTest, ParameterRecordsAreSharedThroughTheDefinitionAndCopiedOnWrite)
{
    CWorldObject* pFirst = MakeObject("crate");
    CWorldObject* pSecond = MakeObject("crate");
    CWorldObject* pOwn = MakeObject("crate");
    pOwn->SetInt(CQSID("speed", true), 9);
    // Before any shared record exists, an own value keeps the record on the object.
    SpeedParams* pOwnRecord = static_cast<SpeedParams*>(pOwn->GetParams(&SpeedParams::s_ClassRecord, true));
    ASSERT_NE(pOwnRecord, nullptr);
    EXPECT_EQ(pOwnRecord->GetHost(), pOwn);
    EXPECT_EQ(pOwnRecord->m_iSpeed, 9);

    SpeedParams* pShared = static_cast<SpeedParams*>(pFirst->GetParams(&SpeedParams::s_ClassRecord, true));
    ASSERT_NE(pShared, nullptr);
    // The first crate has no speed of its own, so the new record goes onto the definition's
    // variables. The second crate shares that definition and gets the same pointer.
    EXPECT_EQ(pShared->GetHost(), pFirst->GetDefinitionVars());
    EXPECT_EQ(pSecond->GetParams(&SpeedParams::s_ClassRecord, true), pShared);
    EXPECT_NE(pShared, pOwnRecord);

    // Asked after the definition holds one, an object with its own value finds the shared record.
    CWorldObject* pLate = MakeObject("crate");
    pLate->SetInt(CQSID("speed", true), 4);
    EXPECT_EQ(pLate->FindParams(&SpeedParams::s_ClassRecord), pShared);

    // A record with a host is copied before it goes onto another.
    CWorldObject::TParams* pCopy = pShared->AttachTo(pLate);
    // The shared record stays with the definition and the clone goes onto the late crate, where
    // FindParams now meets it first.
    ASSERT_NE(pCopy, pShared);
    EXPECT_EQ(pCopy->GetHost(), pLate);
    EXPECT_EQ(pShared->GetHost(), pFirst->GetDefinitionVars());
    EXPECT_EQ(pLate->FindParams(&SpeedParams::s_ClassRecord), pCopy);
    // Without a host to go to there is nothing to copy for, so the record itself comes back.
    EXPECT_EQ(pShared->AttachTo(nullptr), pShared);
}

TEST_F(WorldObjectControllerTest, DefinitionBlocksOfControllerTypesBecomeControllers)
{
    CWorldObject* pObject = MakeObject("crate");
    CQVarTree* pInstance = new CQVarTree;
    CQVarObjectPtr spInstance(pInstance);
    // One block of a controller type, one of a class that is no controller and one plain value;
    // only the first may become a controller.
    const std::string strText = "StepController lid_motor { active = 0 }\nCWorldObject not_one { }\nplain = 1\n";
    ParseDataTreeText(*pInstance, strText.c_str(), strText.size(), "instance");
    pObject->SetInstanceVars(pInstance);
    EXPECT_TRUE(pObject->CreateControllersFromVars());
    EXPECT_EQ(Ids(*pObject), "lid_motor");
    ASSERT_NE(pObject->FindControllerById(CQSID("lid_motor", true)), nullptr);
    EXPECT_FALSE(pObject->FindControllerById(CQSID("lid_motor", true))->IsActive());

    const auto saved = SaveReloadSave(*pObject);
    EXPECT_EQ(saved.first, saved.second);
}
