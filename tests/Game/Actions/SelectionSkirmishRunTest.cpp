// The selection on the headless skirmish's map: a Trooper of the local
// faction (whose computer player is switched off) is selected; a right
// click on the ground sends one Move event and the Trooper walks to the
// clicked point, as the map's state dump says; the Move action activated
// from its button and then a left click on the ground do the same. The
// action events go through a local queue that runs them in the next step.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "Src/Common/World/BaseFaction.h"
#include "Src/Common/World/MapObject.h"
#include "Src/Game/Actions/Action.h"
#include "Src/Game/Actors/Actor.h"
#include "Src/Game/GameMap/CGameMap.h"
#include "Src/Game/Selection/GameSelection.h"
#include "Src/Game/UI/GameActionServices.h"
#include "library/foundation/CQObjectIDTable.h"
#include "library/foundation/CQScalarVariants.h"
#include "library/foundation/CQVarTree.h"
#include "library/shell/CQInput.h"
#include "tests/Game/Selection/QuietSelectionHost.h"
#include "tools/simrun/SimSkirmish.h"

namespace
{
struct TWalkCheck
{
    double m_dDistance = -1.0;   // from the clicked point at the check
    int m_iDumpX = 0, m_iDumpY = 0;
    double m_dX = 0.0, m_dY = 0.0;
    bool m_bDumped = false;
};

double SkirmishSelDistance(const Vec3& kAt, const Point3& kTo)
{
    return std::hypot(FixpToDouble(kAt.x) - kTo.x, FixpToDouble(kAt.y) - kTo.y);
}
}  // namespace

TEST(SelectionSkirmishRun, ARightClickAndTheMoveButtonEachSendOneMoveAndTheTrooperWalksThere)
{
    TSkirmishOptions kOptions;
    kOptions.m_strData = std::string(QUANDOR_TEST_DATA) + "/../../data";
    kOptions.m_iSteps = 420;
    kOptions.m_bStopAtLimit = true;
    kOptions.m_bCountMade = false;

    QuietSelectionHost kHost;
    CLocalEventQueue kQueue;
    CGameActionServices kServices;
    CGameSelection* pSelection = nullptr;
    uint32_t hTrooper = 0;
    Point3 kStart, kFirst, kSecond;
    std::vector<std::string> vecFirstEvents, vecSecondEvents;
    std::string strPending;
    TWalkCheck kFirstWalk, kSecondWalk;

    kOptions.m_fnAfterStart = [&](CGameMap& kMap) {
        // Faction 1 is the player's: no computer player orders its units.
        kMap.GetFaction(1)->SetVar(CQSID("ai", true), int_(0));
        const Vec3 kBase = kMap.GetFaction(1)->GetStartPos();
        kStart = Point3(static_cast<float>(FixpToDouble(kBase.x)) + 600.0f,
                        static_cast<float>(FixpToDouble(kBase.y)), 0.0f);
        CMapObject* pMade = CMapObject::Create(CQSID("Trooper", true),
                                               Vec3{FixpFromDouble(kStart.x), FixpFromDouble(kStart.y), TFixp{}}, 1,
                                               nullptr, "", nullptr, 0);
        if (Actor* pActor = Actor::DynamicCast(pMade))
            hTrooper = pActor->CMapObject::GetHandle();
        kFirst = Point3(kStart.x, kStart.y + 700.0f, 0.0f);
        kSecond = Point3(kStart.x + 500.0f, kStart.y + 700.0f, 0.0f);
    };
    // Each action event of the queue since the mark: the name of the
    // Trooper's action of its id, then its actors' handles.
    auto EventsSince = [&](size_t uMark) {
        std::vector<std::string> vecNames;
        Actor* pTrooper = Actor::DynamicCast(FindObjectByID(hTrooper));
        for (size_t i = uMark; i < kQueue.m_lstKept.size(); ++i)
            if (auto* pEvent = dynamic_cast<CAction::CEvent*>(kQueue.m_lstKept[i])) {
                CAction* pAction = pTrooper ? pTrooper->FindActionById(pEvent->GetActionId()) : nullptr;
                std::string strLine = pAction ? ActionText(pAction->GetName()) : "?";
                for (uint32_t hActor : pEvent->GetActors())
                    strLine += " " + std::string(hActor == hTrooper ? "trooper" : std::to_string(hActor));
                vecNames.push_back(strLine);
            }
        return vecNames;
    };
    auto EndSelection = [&]() {
        if (!pSelection)
            return;
        CGameSelection::SetCurrent(nullptr);
        delete pSelection;
        pSelection = nullptr;
        IActionServices::SetCurrent(nullptr);
        IEventQueue::SetCurrent(nullptr);
        IGameSelectionHost::SetCurrent(nullptr);
    };
    auto Mouse = [&](uint32_t uId) {
        CQInput::CEvent kEvent(&uId);
        kEvent.m_iX = 400;
        kEvent.m_iY = 300;
        return pSelection->OnInput(&kEvent);
    };
    auto Check = [&](CGameMap& kMap, const Point3& kTo, TWalkCheck& rkCheck) {
        Actor* pTrooper = Actor::DynamicCast(FindObjectByID(hTrooper));
        if (!pTrooper)
            return;
        rkCheck.m_dDistance = SkirmishSelDistance(pTrooper->GetPosition(), kTo);
        rkCheck.m_dX = FixpToDouble(pTrooper->GetPosition().x);
        rkCheck.m_dY = FixpToDouble(pTrooper->GetPosition().y);
        CQVarObjectPtr spDump = new CQVarTree;
        kMap.DumpState(*spDump, false);
        CQVarObjectPtr spEntry = spDump->GetChild(CQSID::FromNumber(hTrooper), false);
        rkCheck.m_bDumped = spEntry && spEntry->GetInt(CQSID("pos_x", true), rkCheck.m_iDumpX) &&
                            spEntry->GetInt(CQSID("pos_y", true), rkCheck.m_iDumpY);
    };
    kOptions.m_fnAfterStep = [&](int iStep, CGameMap& kMap) {
        kQueue.RunDue();
        if (iStep == 5) {
            IGameSelectionHost::SetCurrent(&kHost);
            IEventQueue::SetCurrent(&kQueue);
            IActionServices::SetCurrent(&kServices);
            pSelection = new CGameSelection(&kMap);
            CGameSelection::SetCurrent(pSelection);
            pSelection->Replace(Actor::DynamicCast(FindObjectByID(hTrooper)));
            // The default action waits for the right click, its target the
            // ground under the cursor.
            kHost.m_kGround = kFirst;
            pSelection->UpdateActions();
            const size_t uMark = kQueue.m_lstKept.size();
            Mouse(CQInput::MOUSE_RBD);
            Mouse(CQInput::MOUSE_RBU);
            vecFirstEvents = EventsSince(uMark);
        }
        if (pSelection)
            pSelection->UpdateActions();
        if (iStep == 200) {
            Check(kMap, kFirst, kFirstWalk);
            Actor* pTrooper = Actor::DynamicCast(FindObjectByID(hTrooper));
            CAction* pMove = pTrooper ? pTrooper->FindAction(CQSID("Move", true)) : nullptr;
            if (!pMove)
                return;
            pSelection->ActivateAction(pMove);
            strPending = pSelection->GetPendingAction() ? ActionText(pSelection->GetPendingAction()->GetName()) : "";
            kHost.m_kGround = kSecond;
            pSelection->UpdateActions();
            const size_t uMark = kQueue.m_lstKept.size();
            Mouse(CQInput::MOUSE_LBD);
            Mouse(CQInput::MOUSE_LBU);
            vecSecondEvents = EventsSince(uMark);
        }
        if (iStep == 410)
            Check(kMap, kSecond, kSecondWalk);
        // The selection goes before the map's objects end.
        if (iStep == 415)
            EndSelection();
    };
    const TSkirmishResult kResult = RunSkirmish(kOptions);
    EndSelection();
    ASSERT_TRUE(kResult.m_bOk) << kResult.m_strError;
    ASSERT_NE(hTrooper, 0u);
    EXPECT_EQ(vecFirstEvents, std::vector<std::string>{"Move trooper"});
    EXPECT_EQ(strPending, "Move");
    EXPECT_EQ(vecSecondEvents, std::vector<std::string>{"Move trooper"});
    // At each clicked point, and so is the dump (whole units, truncated).
    struct
    {
        const TWalkCheck* pCheck;
        const Point3* pTo;
    } const aWalks[] = {{&kFirstWalk, &kFirst}, {&kSecondWalk, &kSecond}};
    for (const auto& w : aWalks) {
        EXPECT_GE(w.pCheck->m_dDistance, 0.0);
        EXPECT_LT(w.pCheck->m_dDistance, 20.0) << w.pCheck->m_dX << ", " << w.pCheck->m_dY;
        ASSERT_TRUE(w.pCheck->m_bDumped);
        EXPECT_EQ(w.pCheck->m_iDumpX, static_cast<int>(std::trunc(w.pCheck->m_dX)));
        EXPECT_EQ(w.pCheck->m_iDumpY, static_cast<int>(std::trunc(w.pCheck->m_dY)));
        EXPECT_LT(std::hypot(w.pCheck->m_iDumpX - w.pTo->x, w.pCheck->m_iDumpY - w.pTo->y), 21.0);
    }
}
