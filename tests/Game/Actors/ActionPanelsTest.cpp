// The interface's button panels filled from the selection: one button an
// action, dealt by the owner's rank, submenu actions from button 21, nothing
// for a team of 0, the special panel's area and faction-wide actions, the
// executor chosen per button and the count of units that could act.
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "Src/Game/Actors/Faction.h"
#include "Src/Game/UI/ActionPanels.h"
#include "tests/Game/Actions/ActionFixture.h"

namespace
{
std::string PanelDefinitions()
{
    std::string strText = R"(
action PanelA {
	visible = 1
}
action PanelB {
	visible = 1
}
action PanelNow {
	visible = 1
	instant = 1
}
action PanelArea {
	visible = 1
}
action PanelGlobalH {
	id = 1001
	race = "humans"
	visible = 1
}
action PanelGlobalM {
	id = 1002
	race = "mutants"
	visible = 1
}
action PanelGlobalH2 {
	id = 1003
	race = "humans"
	visible = 1
}
action CancelConstruction {
	visible = 1
}
action PanelChief {
	visible = 1
}
Unit panelchief {
	hull = 10
	commander = 1
	actions {
		PanelChief;
		PanelA;
		Stop;
	}
}
Unit panelnowonly {
	hull = 10
	actions {
		PanelNow;
		Stop;
	}
}
Unit panelofficer {
	hull = 10
	officer = 1
	actions {
		PanelA;
		PanelB;
	}
}
Unit panelunit {
	hull = 10
	actions {
		PanelB;
		PanelA;
		CancelConstruction;
		PanelNow;
		Stop;
	}
}
Unit panelbonly {
	hull = 10
	actions {
		PanelB;
	}
}
Unit panelarea {
	hull = 10
	actions {
		PanelArea;
		PanelA;
	}
}
)";
    // Eleven submenu actions on one unit.
    std::string strSubs = "Unit panelsubs {\n\thull = 10\n\tactions {\n";
    for (int i = 1; i <= 11; ++i) {
        strText += "action PanelSub" + std::to_string(i) + " {\n\tvisible = 1\n\tsubmenu = 1\n}\n";
        strSubs += "\t\tPanelSub" + std::to_string(i) + ";\n";
    }
    return strText + strSubs + "\t\tPanelA;\n\t}\n}\n";
}

class TargetPanels : public CGameActionPanels
{
public:
    bool GetViewTarget(Vec3& out) override
    {
        out = m_kTarget;
        return m_bTarget;
    }
    Vec3 m_kTarget{};
    bool m_bTarget = false;
};

class ActionPanelsTest : public ActionFixture
{
protected:
    void AddDataFiles(const std::string& strData) override
    {
        ActionFixture::AddDataFiles(strData);
        std::ofstream(strData + "/db/test/panels.dt") << PanelDefinitions();
    }
    void SetUp() override
    {
        ActionFixture::SetUp();
        IActionButtonHost::SetCurrent(&m_Panels);
        for (int i = 1; i <= IActionButtonHost::ACTION_SLOTS; ++i) {
            m_Buttons.push_back(std::make_unique<uiactbtn>());
            ASSERT_EQ(m_Panels.RegisterActionButton(m_Buttons.back().get(), i, false), i);
        }
        for (int i = 1; i <= IActionButtonHost::AREA_SLOTS; ++i) {
            m_Buttons.push_back(std::make_unique<uiactbtn>());
            ASSERT_EQ(m_Panels.RegisterActionButton(m_Buttons.back().get(), i, true), i);
        }
        for (int i = 1; i <= 3; ++i)
            Faction(i)->SetTeam(static_cast<uint8_t>(i == 3 ? 2 : 1));
        Faction(1)->SetRace(1);
        if (CFaction* pFaction = CFaction::DynamicCast(Faction(1)))
            pFaction->SetOfficerAssignment(true);
    }
    void TearDown() override
    {
        m_Buttons.clear();
        IActionButtonHost::SetCurrent(nullptr);
        ActionFixture::TearDown();
    }
    CBaseFaction* Faction(int i) { return m_pMap->GetFaction(static_cast<uint8_t>(i)); }
    void Select(const std::vector<Actor*>& actors)
    {
        m_Actions.m_Selection.clear();
        for (Actor* pActor : actors)
            m_Actions.m_Selection.push_back(pActor->CMapObject::GetHandle());
    }
    // "Name@owner" of a button's action, "" when it has none.
    std::string Shown(int iSlot, bool bArea = false)
    {
        uiactbtn* pButton = m_Panels.GetActionButton(iSlot, bArea);
        CAction* pAction = pButton ? pButton->GetAction() : nullptr;
        if (!pAction)
            return "";
        std::string strOwner = "-";
        for (const auto& [strName, pActor] : m_Named)
            if (pAction->GetActorOwner() == pActor)
                strOwner = strName;
        return std::string(ActionText(pAction->GetName())) + "@" + strOwner;
    }
    Actor* Named(const char* pszName, const char* pszDefinition, int iFaction, double x = 1000.0)
    {
        Actor* pActor = Make(pszDefinition, x, 1000.0, iFaction);
        EXPECT_NE(pActor, nullptr) << pszDefinition;
        m_Named.emplace_back(pszName, pActor);
        return pActor;
    }

    TargetPanels m_Panels;
    std::vector<std::unique_ptr<uiactbtn>> m_Buttons;
    std::vector<std::pair<std::string, Actor*>> m_Named;
};

TEST_F(ActionPanelsTest, OneButtonAnActionWithTheCommandersFirstAndTheOfficersNext)
{
    Actor* pNowOnly = Named("nowonly", "panelnowonly", 1);
    Actor* pOfficer = Named("officer", "panelofficer", 1);
    Actor* pChief = Named("chief", "panelchief", 1);
    Actor* pUnit = Named("unit", "panelunit", 1);
    ASSERT_TRUE(pNowOnly && pOfficer && pChief && pUnit);
    CFaction* pFaction = CFaction::DynamicCast(Faction(1));
    ASSERT_NE(pFaction, nullptr);
    ASSERT_EQ(static_cast<Actor*>(pFaction->GetCommander()), pChief);
    ASSERT_TRUE(pFaction->IsCommanderOrOfficer(pOfficer));
    Select({pNowOnly, pOfficer, pChief, pUnit});
    m_Panels.UpdateActionButtons();
    // Ranks 100, 10, 0, stable within a rank; an id already taken (the
    // chief's A, all of the unit's) is not taken again; Stop and
    // CancelConstruction never show.
    EXPECT_EQ(Shown(1), "PanelChief@chief");
    EXPECT_EQ(Shown(2), "PanelA@officer");
    EXPECT_EQ(Shown(3), "PanelB@officer");
    EXPECT_EQ(Shown(4), "PanelNow@nowonly");
    EXPECT_EQ(Shown(5), "");
    EXPECT_EQ(m_Panels.FindButtonAction(CQSID("PanelB", true))->GetActorOwner(), pOfficer);
    EXPECT_EQ(m_Panels.FindButtonActionOwner(CQSID("PanelChief", true)), pChief);
    EXPECT_EQ(m_Panels.FindButtonAction(CQSID("Stop", true)), nullptr);

    // The unit alone: its own order; a rebuild clears the rest.
    Select({pUnit});
    m_Panels.UpdateActionButtons();
    EXPECT_EQ(Shown(1), "PanelB@unit");
    EXPECT_EQ(Shown(2), "PanelA@unit");
    EXPECT_EQ(Shown(3), "PanelNow@unit");
    EXPECT_EQ(Shown(4), "");
}

TEST_F(ActionPanelsTest, ATeamOfZeroOrAnEnemyTeamShowsNothing)
{
    Actor* pUnit = Named("unit", "panelunit", 1);
    Actor* pEnemy = Named("enemy", "panelofficer", 3);
    Select({pEnemy});
    m_Panels.UpdateActionButtons();
    EXPECT_EQ(Shown(1), "");
    Faction(1)->SetTeam(0);
    Select({pUnit});
    m_Panels.UpdateActionButtons();
    for (int i = 1; i <= IActionButtonHost::ACTION_SLOTS; ++i)
        EXPECT_EQ(Shown(i), "") << i;
}

TEST_F(ActionPanelsTest, SubmenuActionsStartAtButton21AndTheLastOfElevenStaysOn30)
{
    Select({Named("subs", "panelsubs", 1)});
    m_Panels.UpdateActionButtons();
    EXPECT_EQ(Shown(1), "PanelA@subs");
    for (int i = 1; i <= 9; ++i)
        EXPECT_EQ(Shown(20 + i), "PanelSub" + std::to_string(i) + "@subs");
    EXPECT_EQ(Shown(30), "PanelSub11@subs");
}

TEST_F(ActionPanelsTest, TheSpecialPanelOffersAreaActionsElseTheLocalRacesGlobalOnesOutsideMissions)
{
    CAction::CreateGlobalActions();
    Actor* pUnit = Named("unit", "panelunit", 1);
    Select({pUnit});
    m_Panels.UpdateActionButtons();
    // Humans: the two of that race in the database's order.
    EXPECT_EQ(Shown(1, true), "PanelGlobalH@-");
    EXPECT_EQ(Shown(2, true), "PanelGlobalH2@-");
    EXPECT_EQ(Shown(3, true), "");

    m_pMap->SetKind(CQSID("mission", true));
    m_Panels.UpdateSpecialButtons();
    EXPECT_EQ(Shown(1, true), "");
    m_pMap->SetKind(CQSID("skirmish", true));

    // An action an area object offers shows instead, on the special panel
    // only.
    Actor* pArea = Named("area", "panelarea", 1);
    pArea->FindAction(CQSID("PanelArea", true))->SetAreaObject(pUnit->CMapObject::GetHandle());
    Select({pArea});
    m_Panels.UpdateActionButtons();
    EXPECT_EQ(Shown(1, true), "PanelArea@area");
    EXPECT_EQ(Shown(2, true), "");
    EXPECT_EQ(Shown(1), "PanelA@area");
    EXPECT_EQ(Shown(2), "");
}

TEST_F(ActionPanelsTest, ChoosingExecutorsStopsAtTheFirstButtonNoUnitCanServe)
{
    Actor* pOfficer = Named("officer", "panelofficer", 1);
    Actor* pOnlyB = Named("onlyb", "panelbonly", 1);
    Actor* pUnit = Named("unit", "panelunit", 1, 3000.0);
    Select({pOfficer});
    m_Panels.UpdateActionButtons();
    ASSERT_EQ(Shown(1), "PanelA@officer");
    ASSERT_EQ(Shown(2), "PanelB@officer");

    // Nobody selected offers A: nothing is rebound, B's button included.
    Select({pOnlyB});
    EXPECT_EQ(m_Panels.ChooseButtonActions(CQSID()), nullptr);
    EXPECT_EQ(Shown(2), "PanelB@officer");
    // Asked for B alone, A's button is passed over and B's rebound.
    CAction* pChosen = m_Panels.ChooseButtonActions(CQSID("PanelB", true));
    EXPECT_EQ(Shown(2), "PanelB@onlyb");
    EXPECT_EQ(Shown(1), "PanelA@officer");
    ASSERT_NE(pChosen, nullptr);
    EXPECT_EQ(pChosen->GetActorOwner(), pOnlyB);
    // Nothing to rebind: null.
    EXPECT_EQ(m_Panels.ChooseButtonActions(CQSID("PanelB", true)), nullptr);

    // Equal priorities: the smaller distance from the action's target point
    // (the ground point, at the origin before any targeting) wins.
    Select({pUnit, pOfficer});
    m_Panels.ChooseButtonActions(CQSID());
    EXPECT_EQ(Shown(1), "PanelA@officer");
    EXPECT_EQ(Shown(2), "PanelB@officer");
}

TEST_F(ActionPanelsTest, TheCountTakesUnitsThatCouldActNowAndTheNearestEdge)
{
    Actor* pNear = Named("near", "panelunit", 1, 1000.0);
    Actor* pFar = Named("far", "panelunit", 1, 4000.0);
    Actor* pOfficer = Named("officer", "panelofficer", 1, 2000.0);
    Select({pNear, pFar, pOfficer});
    int iCount = -1;
    float fDistance = -1.0f;
    m_Panels.CountSelectedWithAction(CQSID("PanelB", true), iCount, fDistance);
    EXPECT_EQ(iCount, 3);
    EXPECT_EQ(fDistance, std::numeric_limits<float>::max());
    m_Panels.m_bTarget = true;
    m_Panels.m_kTarget = Vec3{FixpFromInt(1000), FixpFromInt(1500), TFixp{}};
    m_Panels.CountSelectedWithAction(CQSID("PanelB", true), iCount, fDistance);
    EXPECT_EQ(iCount, 3);
    // The near unit at (1000, 1000) without a radius: 500 away; the others
    // are over 1,000 away.
    EXPECT_EQ(fDistance, 500.0f);
    // An instant action counts as at hand.
    m_Panels.CountSelectedWithAction(CQSID("PanelNow", true), iCount, fDistance);
    EXPECT_EQ(iCount, 2);
    EXPECT_EQ(fDistance, 0.0f);
    m_Panels.CountSelectedWithAction(CQSID("Missing", true), iCount, fDistance);
    EXPECT_EQ(iCount, 0);
}
}  // namespace
