// The game module's selection groups, costs and officers on the command
// tests' map, and the check that a translated format fits its arguments.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Src/Game/Actor.h"
#include "Src/Game/CGameUI.h"
#include "Src/Game/Faction.h"
#include "Src/Game/GameModuleUnits.h"
#include "library/foundation/CQScalarVariants.h"
#include "library/foundation/CQTexts.h"
#include "tests/actor/ActionFixture.h"
#include "tests/gameapp/GameModuleCall.h"

namespace
{
TEST(FormatFitsArguments, EachConversionMustMatchItsArgument)
{
    // The kinds hold one letter per argument, d for a number and s for a string, and the
    // conversions must match them in number and order. "%%%d" fits a single d because "%%" takes
    // no argument, while "%*d" would read a second one for its width. Too few conversions are
    // refused too, as "plain" shows.
    struct
    {
        const char* pszFormat;
        const char* pszKinds;
        bool bFits;
    } const akCases[] = {
        {"%d", "d", true},         {"%5d pts", "d", true},   {"%%%d", "d", true},    {"%-03x", "d", true},
        {"%s%s", "d", false},      {"%s", "d", false},       {"%*d", "d", false},    {"%.*d", "d", false},
        {"%n", "d", false},        {"%I64d", "d", false},    {"%ld", "d", false},    {"plain", "d", false},
        {"%d", "", false},         {"%s, %s", "ss", true},   {"%s %s %s", "sss", true}, {"%s %d", "ss", false},
        {"%S", "s", false},        {"%", "d", false},        {"%hs|%s", "ss", true},
    };
    for (const auto& c : akCases)
        EXPECT_EQ(FormatFitsArguments(c.pszFormat, c.pszKinds), c.bFits) << c.pszFormat << " " << c.pszKinds;
}

class GameModuleUnitsTest : public ActionFixture
{
protected:
    // Together with the expected texts below, the costs read as r for resources, u for points and
    // w for power. The boss is the commander and carries the action that TeleportOfficer needs.
    void AddDataFiles(const std::string& strData) override
    {
        ActionFixture::AddDataFiles(strData);
        std::ofstream(strData + "/db/test/units_costs.dt")
            << "Unit costly {\n\thull = 10\n\tcost = \"100r 2u 30w\"\n}\n"
               "Unit powered {\n\thull = 10\n\tcost = \"30w\"\n}\n"
               "Unit free {\n\thull = 10\n}\n"
               "CTeleportOfficerAction TeleportOfficerAction {\n\tvisible = 0\n}\n"
               "Unit aide {\n\thull = 10\n\tofficer = 1\n\ticon = 4, 2\n}\n"
               "Unit boss {\n\thull = 100\n\tcommander = 1\n\tactions {\n\t\tTeleportOfficerAction;\n\t}\n}\n";
    }
    void SetUp() override
    {
        ActionFixture::SetUp();
        m_pTexts = new CQTexts;
        // The formats make the choice visible in the result: an amount that can be paid prints
        // bare, a short one in angle brackets, and the cost_ format is picked by the number of
        // pieces.
        SetText("res_ok", u"%d");
        SetText("res_bad", u"<%d>");
        SetText("cost_1", u"[%s]");
        SetText("cost_2", u"[%s|%s]");
        SetText("cost_3", u"[%s|%s|%s]");
    }
    void TearDown() override
    {
        delete m_pTexts;
        ActionFixture::TearDown();
    }
    void SetText(const char* pszName, const char16_t* pszText) { m_pTexts->Add(pszName, CQStringW(pszText)); }
    // The vector counts from 0, so its first element is the faction whose actors are made with
    // number 1. The cast can give null, which the tests check before they rely on it.
    CFaction* Local() { return CFaction::DynamicCast(m_pMap->GetFactionVector()[0]); }

    CQTexts* m_pTexts = nullptr;
};

TEST_F(GameModuleUnitsTest, FormattedCostsPickTheirFormatByThePiecesAndShowShortAmountsAsBad)
{
    ASSERT_NE(Local(), nullptr);
    Local()->GetRes().m_iRes = 150;
    Local()->GetRes().m_iPoints = 1;
    // With 150 resources and 1 point, 'costly' can pay its 100 but not its 2 points, nor its 30
    // power against 0, which gives three pieces and cost_3. An amount equal to the stock is
    // enough: 150 passes and 151 does not. 'free' has no pieces, so its text is nil but it can be
    // paid. An unknown name or a plain number returns no values.
    struct
    {
        const char* pszArgs;
        std::vector<std::string> lstExpected;
    } const akCases[] = {
        // No button carries the action, so the power compares with 0; nil
        // prints as "<other>".
        {"'costly'", {"[100|<2>|<30>]", "false", "1", "<other>"}},
        {"'powered'", {"[<30>]", "false", "1", "<other>"}},
        {"'free'", {"<other>", "true", "1", "<other>"}},
        {"{res = 150, points = 1}", {"[150|1]", "true", "1", "<other>"}},
        {"{res = 151}", {"[<151>]", "false", "1", "<other>"}},
        {"'no such thing'", {}},
        {"7", {}},
    };
    for (const auto& c : akCases)
        EXPECT_EQ(CallModule("GetFmtCost", c.pszArgs), c.lstExpected) << c.pszArgs;
    // A translation whose conversions do not fit its arguments shows the
    // value plain, and a cost format that does not fit joins the pieces.
    SetText("res_ok", u"%s%s");
    // "%s%s" wants two strings where one number is given, so the amounts become a bare 100 and 1.
    // This format does not fit two strings either, so they are joined with a space. The verdict
    // that the cost can be paid stays true.
    SetText("cost_2", u"%d %n");
    EXPECT_EQ(CallModule("GetFmtCost", "{res = 100, points = 1}"),
              (std::vector<std::string>{"100 1", "true", "1", "<other>"}));
    // The plain cost compares resources and points only.
    Local()->GetRes().m_iPoints = 2;
    EXPECT_EQ(CallModule("GetCost", "'costly'"), (std::vector<std::string>{"<table>", "true", "1", "<other>"}));
    Local()->GetRes().m_iPoints = 1;
    // With 1 point against a cost of 2 the same call turns false, though 150 resources still cover
    // the 100. The 30 power did not stop the call before it.
    EXPECT_EQ(CallModule("GetCost", "'costly'"), (std::vector<std::string>{"<table>", "false", "1", "<other>"}));
}

TEST_F(GameModuleUnitsTest, GroupsKeepOwnLivingActorsAndAVanishedIdStays)
{
    Actor* a = Make("plain", 500, 500, 1);
    Actor* b = Make("plain", 700, 500, 1);
    Actor* pAlly = Make("plain", 900, 500, 2);
    Actor* c = Make("plain", 1100, 500, 1);
    ASSERT_TRUE(a && b && pAlly && c);
    CGameUI kUI;
    // The ally is dropped because it belongs to faction 2. The others keep the order in which they
    // were passed, b before a, not the order they were made in.
    FillSelectionGroup(kUI, 3, {b, pAlly, a, c}, Local());
    EXPECT_EQ(kUI.GetSelectionGroup(3),
              (CGameUI::TIdList{b->CMapObject::GetHandle(), a->CMapObject::GetHandle(), c->CMapObject::GetHandle()}));
    // Groups outside 0 to 9 keep nothing.
    FillSelectionGroup(kUI, 10, {a}, Local());
    // 10 and -1 are the nearest numbers outside the range on either side.
    FillSelectionGroup(kUI, -1, {a}, Local());
    EXPECT_TRUE(kUI.GetSelectionGroup(10).empty());
    EXPECT_TRUE(ReadSelectionGroup(kUI, 10).empty());
    // A dying member leaves; an id whose object is gone stays unreturned.
    const uint32_t hGone = c->CMapObject::GetHandle();
    a->SetStateBits(a->GetStateBits() | CMapObject::STATE_DEAD);
    End(c);
    // Reading also rewrites the stored group. From b, a and c it returns only b, removes the dead
    // a, and keeps the handle of c although no actor answers to it.
    EXPECT_EQ(ReadSelectionGroup(kUI, 3), (std::vector<Actor*>{b}));
    EXPECT_EQ(kUI.GetSelectionGroup(3), (CGameUI::TIdList{b->CMapObject::GetHandle(), hGone}));
    // The bit is taken back so that the tear-down finds the actor as it was made.
    a->SetStateBits(a->GetStateBits() & ~CMapObject::STATE_DEAD);
}

TEST_F(GameModuleUnitsTest, TeleportOfficerNeedsASlotFromOneToTenAndAFreeOfficerPlace)
{
    Actor* pBoss = Make("boss", 500, 500, 1);
    ASSERT_NE(pBoss, nullptr);
    // Making the boss is what gives the faction a commander, so this has to hold before the calls
    // below can succeed.
    ASSERT_NE(Local()->GetCommander(), nullptr);
    // There is plenty of both, so the refusals that follow cannot come from the price.
    Local()->GetRes().m_iRes = 1000;
    Local()->GetRes().m_iPoints = 10;
    m_Events.m_Events.clear();
    // The slots 0 and 11 lie just outside the range. The other two calls use a valid slot but give
    // a number in place of a name, or a name that no class has.
    for (const char* pszArgs : {"0, 'free'", "11, 'free'", "1, 7", "1, 'never named anywhere'"})
        EXPECT_TRUE(CallModule("TeleportOfficer", pszArgs).empty()) << pszArgs;
    EXPECT_TRUE(m_Queue.m_lstKept.empty());
    EXPECT_EQ(CallModule("TeleportOfficer", "10, 'free'"), (std::vector<std::string>{"true"}));
    ASSERT_EQ(m_Queue.m_lstKept.size(), 1u);
    auto* pEvent = dynamic_cast<CAction::CEvent*>(m_Queue.m_lstKept[0]);
    ASSERT_NE(pEvent, nullptr);
    int iSlot = -1;
    CQString strName;
    EXPECT_TRUE(pEvent->GetParams()->GetInt(K("int"), iSlot));
    EXPECT_TRUE(pEvent->GetParams()->GetStr(strName, K("str")));
    // Lua counts the slots from 1 and the event from 0, so slot 10 travels as 9.
    EXPECT_EQ(iSlot, 9);
    EXPECT_STREQ(strName.GetText(), "free");
    // Too dear: nothing is sent.
    Local()->GetRes().m_iRes = 10;
    // Slot and name are both valid, but 10 resources do not cover the 100. The queue still holds
    // only the event from the accepted call.
    EXPECT_TRUE(CallModule("TeleportOfficer", "2, 'costly'").empty());
    EXPECT_EQ(m_Queue.m_lstKept.size(), 1u);
}
TEST_F(GameModuleUnitsTest, TheActorsKindFollowsItsOwnOfficerAndCommanderValues)
{
    Actor* pAide = Make("aide", 500, 500, 1);
    Actor* pDemoted = Make("aide", 700, 500, 1);
    Actor* pPlain = Make("plain", 900, 500, 1);
    ASSERT_TRUE(pAide && pDemoted && pPlain);
    // The value is set on this one actor and overrides the officer = 1 of its class. The other
    // aide must stay an officer.
    pDemoted->SetVar(K("officer"), int_(0));
    // The handle goes into the Lua call as a decimal number, while the calls with a quoted name
    // further down ask about a class.
    auto Icon = [](Actor* pActor) { return CallModule("GetActorIcon", std::to_string(pActor->CMapObject::GetHandle()).c_str()); };
    EXPECT_EQ(Icon(pAide), (std::vector<std::string>{"<table>", "officer"}));
    EXPECT_EQ(Icon(pDemoted), (std::vector<std::string>{"<table>", "unit"}));
    // The plain unit returns its kind alone, without the table that comes first for an aide, whose
    // class sets an icon.
    EXPECT_EQ(Icon(pPlain), (std::vector<std::string>{"unit"}));
    pDemoted->SetVar(K("commander"), int_(1));
    EXPECT_EQ(Icon(pDemoted), (std::vector<std::string>{"<table>", "commander"}));
    EXPECT_EQ(CallModule("GetActorIcon", "'aide'"), (std::vector<std::string>{"<table>", "officer"}));
    EXPECT_TRUE(CallModule("GetActorIcon", "'nothing of that name'").empty());
    // No actor has the handle 0, so it returns no values, just like the unknown name.
    EXPECT_TRUE(CallModule("GetActorIcon", "0").empty());
}
}  // namespace
