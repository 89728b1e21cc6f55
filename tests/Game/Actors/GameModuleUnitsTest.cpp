// The game module's selection groups, costs and officers on the command
// tests' map, and the check that a translated format fits its arguments.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <lua.hpp>

#include "Src/Common/Data/CData.h"
#include "Src/Common/Data/CObjectDef.h"
#include "Src/Game/Actors/Actor.h"
#include "Src/Game/Actors/Faction.h"
#include "Src/Game/UI/CGameUI.h"
#include "Src/Game/UI/GameModuleUnits.h"
#include "Src/Game/UI/UIActionButton.h"
#include "library/foundation/CQScalarVariants.h"
#include "library/foundation/CQTextVariants.h"
#include "library/foundation/CQTexts.h"
#include "tests/Game/Actions/ActionFixture.h"
#include "tests/Game/App/GameModuleCall.h"

namespace
{
// The function's results as one text: tables with their keys in text
// order, values separated by blanks.
std::string UnitsCallShown(const char* pszName, const char* pszArgs)
{
    TScriptFunction pfn = FindModuleFunction(pszName);
    // An unknown name becomes a text of its own, so a case fails on the comparison instead of
    // pushing a null function into Lua.
    if (!pfn)
        return "<missing>";
    // Each call runs in a fresh state, so no global or table is left over from the case before.
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    lua_pushcfunction(L, pfn);
    lua_setglobal(L, "f");
    // The arguments are pasted in as Lua source: "'costly'" passes a string, "7" a number and ""
    // nothing. Keys are sorted because pairs() has no fixed order, so a table with res 40 and
    // points 0 reads "{points=0,res=40}". select('#') also counts nil results, which print as
    // "nil", while a call without results gives "".
    const std::string strCode =
        "local function ser(v)\n"
        "  if type(v) ~= 'table' then return tostring(v) end\n"
        "  local keys = {}\n"
        "  for k in pairs(v) do keys[#keys + 1] = k end\n"
        "  table.sort(keys, function(a, b) return tostring(a) < tostring(b) end)\n"
        "  local out = {}\n"
        "  for _, k in ipairs(keys) do out[#out + 1] = tostring(k) .. '=' .. ser(v[k]) end\n"
        "  return '{' .. table.concat(out, ',') .. '}'\n"
        "end\n"
        "local function show(...)\n"
        "  local out = {}\n"
        "  for i = 1, select('#', ...) do out[i] = ser((select(i, ...))) end\n"
        "  return table.concat(out, ' ')\n"
        "end\n"
        "return show(f(" + std::string(pszArgs) + "))";
    // On success the top of the stack is show's one string, on failure the error message. Either
    // belongs to the state, so it is copied into strOut before lua_close.
    std::string strOut;
    if (luaL_dostring(L, strCode.c_str()) != 0)
        strOut = std::string("<error> ") + lua_tostring(L, -1);
    else
        strOut = lua_tostring(L, -1);
    lua_close(L);
    return strOut;
}

TEST(FormatFitsArguments, EachConversionMustMatchItsArgument)
{
    // pszKinds has one letter per argument, "d" for a number and "s" for a string. "%%%d" fits one
    // number because "%%" takes no argument, while the star in "%*d" would take a second one. The
    // count must match exactly: "plain" leaves its argument unused and is refused. Conversions
    // with another size, such as "%ld", are refused too.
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
    void AddDataFiles(const std::string& strData) override
    {
        // The base class's data stays in use: the tests also make "plain" units, which the text
        // below does not define.
        ActionFixture::AddDataFiles(strData);
        // Each definition isolates one case: "costly" has three cost pieces, "powered" one and
        // "free" none; the slots of "slotted" have both values, only a position or only an index.
        // "damage;" under "stats" has no number and takes the unit's own 12. The stream is a
        // temporary, so the file is closed and complete when the statement ends.
        std::ofstream(strData + "/db/test/units_costs.dt")
            << "Unit costly {\n\thull = 10\n\tcost = \"100r 2u 30w\"\n}\n"
               "Unit powered {\n\thull = 10\n\tcost = \"30w\"\n}\n"
               "Unit free {\n\thull = 10\n}\n"
               "CTeleportOfficerAction TeleportOfficerAction {\n\tvisible = 0\n}\n"
               "Unit aide {\n\thull = 10\n\tofficer = 1\n\ticon = 4, 2\n}\n"
               "Unit boss {\n\thull = 100\n\tcommander = 1\n\tactions {\n\t\tTeleportOfficerAction;\n\t}\n}\n"
               "Unit named {\n\thull = 10\n}\n"
               "Unit variant {\n\thull = 10\n\tname_var = \"heavy\"\n}\n"
               "Unit crated {\n\thull = 10\n\tname_var = \"crate\"\n}\n"
               "Unit lonely {\n\thull = 10\n\tname_var = \"Lonely\"\n}\n"
               "Unit brief {\n\thull = 50\n\tbattery = 20\n}\n"
               "Unit slotted {\n\thull = 10\n\tslots {\n\t\tgun {\n\t\t\tpos = 1, 2\n\t\t\tidx = 3\n\t\t}\n"
               "\t\tshield {\n\t\t\tpos = 0, 4\n\t\t}\n\t\tloose {\n\t\t\tidx = 2\n\t\t}\n\t}\n}\n"
               "Unit statgunner {\n\thull = 10\n\tfaction_specific = 1\n\tdamage = 12\n"
               "\tstats {\n\t\tdamage;\n\t\trange = 300\n\t\tspeed = 0.5\n\t\tarmor = 4\n\t}\n}\n"
               "Unit unitschief {\n\thull = 100\n\tcommander = 1\n\txp = 1\n}\n"
               "Unit MissionPost {\n\thull = 10\n}\n"
               "action Zap {\n\tcost = \"40r\"\n\tpower = 15\n\tcooldown = 7.5\n}\n"
               "Unit zapper {\n\thull = 10\n\tbattery = 20\n\tactions {\n\t\tZap;\n\t}\n}\n";
    }
    void SetUp() override
    {
        // The base class sets up first and is torn down last, so the texts exist only while the
        // map does.
        ActionFixture::SetUp();
        m_pTexts = new CQTexts;
        // The texts make the module's choices visible: angle brackets mark an amount that is
        // short, and the number after "cost_" is the number of pieces to be joined. 100 that can
        // be paid and 2 and 30 that cannot become "[100|<2>|<30>]" through "cost_3".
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
    // Actors made with 1 as the last argument belong to this faction, those made with 2 to
    // another. The map must already have a faction; the result is null if the first entry is no
    // CFaction.
    CFaction* Local() { return CFaction::DynamicCast(m_pMap->GetFactionVector()[0]); }

    // The handle as decimal text, ready to be pasted into a script argument as a number or, within
    // quotes, as a string.
    static std::string Handle(Actor* pActor) { return std::to_string(pActor->CMapObject::GetHandle()); }

    CQTexts* m_pTexts = nullptr;
};

// Two buttons of the panel: slot 1 holds the test's action.
class UnitsButtonHost : public IActionButtonHost
{
public:
    uiactbtn* GetActionButton(int iSlot, bool bArea) override
    {
        // Without an action the slot counts as empty, so a search through the buttons finds either
        // the test's action or nothing.
        return iSlot == 1 && !bArea && m_kButton.GetAction() ? &m_kButton : nullptr;
    }
    uiactbtn m_kButton;
};

TEST_F(GameModuleUnitsTest, FormattedCostsPickTheirFormatByThePiecesAndShowShortAmountsAsBad)
{
    ASSERT_NE(Local(), nullptr);
    // The amounts sit on the limits of the cases: 150 of 150 can be paid and 151 cannot, and 1
    // point is one short of the 2 that "costly" asks for.
    Local()->GetRes().m_iRes = 150;
    Local()->GetRes().m_iPoints = 1;
    // The results are the formatted text, whether everything can be paid, a 1 and the cooldown. A
    // free unit has no text but still returns all four, while an unknown name or a plain number
    // returns nothing at all, hence the empty lists.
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
    // "%s%s" asks for two strings where one number is given, so 100 and 1 stay plain. "%d %n" does
    // not fit two strings, so the pieces are joined with a blank to "100 1".
    SetText("cost_2", u"%d %n");
    EXPECT_EQ(CallModule("GetFmtCost", "{res = 100, points = 1}"),
              (std::vector<std::string>{"100 1", "true", "1", "<other>"}));
    // The plain cost compares resources and points only.
    Local()->GetRes().m_iPoints = 2;
    // With 2 points the answer is true although the 30 power, which made GetFmtCost answer false,
    // is still part of the cost. Back at 1 point the 2 that are needed decide it.
    EXPECT_EQ(CallModule("GetCost", "'costly'"), (std::vector<std::string>{"<table>", "true", "1", "<other>"}));
    Local()->GetRes().m_iPoints = 1;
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
    // The ids keep the order of the list passed in, not that of creation, and the other faction's
    // actor drops out: b, ally, a, c is stored as b, a, c.
    FillSelectionGroup(kUI, 3, {b, pAlly, a, c}, Local());
    EXPECT_EQ(kUI.GetSelectionGroup(3),
              (CGameUI::TIdList{b->CMapObject::GetHandle(), a->CMapObject::GetHandle(), c->CMapObject::GetHandle()}));
    // Groups outside 0 to 9 keep nothing.
    FillSelectionGroup(kUI, 10, {a}, Local());
    FillSelectionGroup(kUI, -1, {a}, Local());
    EXPECT_TRUE(kUI.GetSelectionGroup(10).empty());
    EXPECT_TRUE(ReadSelectionGroup(kUI, 10).empty());
    // A dying member leaves; an id whose object is gone stays unreturned.
    const uint32_t hGone = c->CMapObject::GetHandle();
    a->SetStateBits(a->GetStateBits() | CMapObject::STATE_DEAD);
    End(c);
    // Reading also tidies the stored group: a, which still exists but is marked dead, loses its
    // place, while the id of c remains although no actor is returned for it. The check of the
    // stored ids therefore has to follow this call.
    EXPECT_EQ(ReadSelectionGroup(kUI, 3), (std::vector<Actor*>{b}));
    EXPECT_EQ(kUI.GetSelectionGroup(3), (CGameUI::TIdList{b->CMapObject::GetHandle(), hGone}));
    // Only the bit was set, without a real death, so it is taken back before the fixture clears
    // the map.
    a->SetStateBits(a->GetStateBits() & ~CMapObject::STATE_DEAD);
}

TEST_F(GameModuleUnitsTest, TeleportOfficerNeedsASlotFromOneToTenAndAFreeOfficerPlace)
{
    // The definition "boss" is both a commander and the owner of TeleportOfficerAction, the action
    // behind the calls below.
    Actor* pBoss = Make("boss", 500, 500, 1);
    ASSERT_NE(pBoss, nullptr);
    ASSERT_NE(Local()->GetCommander(), nullptr);
    Local()->GetRes().m_iRes = 1000;
    Local()->GetRes().m_iPoints = 10;
    // Making the boss may already have raised events; the list is emptied so that the checks below
    // see only what the calls cause.
    m_Events.m_Events.clear();
    // Slots 0 and 11 are refused before the cost is looked at, even for a
    // unit the faction cannot pay.
    for (const char* pszArgs :
         {"0, 'free'", "11, 'free'", "0, 'costly'", "11, 'costly'", "1, 7", "1, 'never named anywhere'"})
        EXPECT_TRUE(CallModule("TeleportOfficer", pszArgs).empty()) << pszArgs;
    // The refused calls neither queue an event nor report an error, not even those naming
    // "costly".
    EXPECT_TRUE(m_Queue.m_lstKept.empty());
    EXPECT_TRUE(m_Events.m_Events.empty());
    // 10 is the last slot allowed. The event is checked for its type and count before its
    // parameters are read.
    EXPECT_EQ(CallModule("TeleportOfficer", "10, 'free'"), (std::vector<std::string>{"true"}));
    ASSERT_EQ(m_Queue.m_lstKept.size(), 1u);
    auto* pEvent = dynamic_cast<CAction::CEvent*>(m_Queue.m_lstKept[0]);
    ASSERT_NE(pEvent, nullptr);
    // Scripts count the slots from 1 and the event from 0, so slot 10 is sent as 9. The start
    // value of -1 makes a missing parameter fail the check.
    int iSlot = -1;
    CQString strName;
    EXPECT_TRUE(pEvent->GetParams()->GetInt(K("int"), iSlot));
    EXPECT_TRUE(pEvent->GetParams()->GetStr(strName, K("str")));
    EXPECT_EQ(iSlot, 9);
    EXPECT_STREQ(strName.GetText(), "free");
    // Too dear: nothing is sent.
    Local()->GetRes().m_iRes = 10;
    // Slot 2 is valid, so this call gets as far as the cost: 10 resources against 100. The one
    // event in the queue is still that of the call before.
    EXPECT_TRUE(CallModule("TeleportOfficer", "2, 'costly'").empty());
    EXPECT_EQ(m_Queue.m_lstKept.size(), 1u);
    EXPECT_EQ(m_Events.m_Events, (std::vector<std::string>{"ERR_NOTENOUGHRES"}));
}
TEST_F(GameModuleUnitsTest, TheActorsKindFollowsItsOwnOfficerAndCommanderValues)
{
    Actor* pAide = Make("aide", 500, 500, 1);
    Actor* pDemoted = Make("aide", 700, 500, 1);
    Actor* pPlain = Make("plain", 900, 500, 1);
    ASSERT_TRUE(pAide && pDemoted && pPlain);
    // The variable is set on this one actor; the definition and the other aide keep officer = 1.
    pDemoted->SetVar(K("officer"), int_(0));
    auto Icon = [](Actor* pActor) { return CallModule("GetActorIcon", std::to_string(pActor->CMapObject::GetHandle()).c_str()); };
    EXPECT_EQ(Icon(pAide), (std::vector<std::string>{"<table>", "officer"}));
    EXPECT_EQ(Icon(pDemoted), (std::vector<std::string>{"<table>", "unit"}));
    // "plain" yields no icon, and the kind then moves up to be the only result; a nil in the
    // icon's place would show as "<other>".
    EXPECT_EQ(Icon(pPlain), (std::vector<std::string>{"unit"}));
    // The commander value is enough by itself, as officer is still 0 on this actor.
    pDemoted->SetVar(K("commander"), int_(1));
    EXPECT_EQ(Icon(pDemoted), (std::vector<std::string>{"<table>", "commander"}));
    // A name has no actor behind it, so the definition's own officer = 1 decides.
    EXPECT_EQ(CallModule("GetActorIcon", "'aide'"), (std::vector<std::string>{"<table>", "officer"}));
    EXPECT_TRUE(CallModule("GetActorIcon", "'nothing of that name'").empty());
    EXPECT_TRUE(CallModule("GetActorIcon", "0").empty());
}

TEST_F(GameModuleUnitsTest, AnActionsCostCarriesItsCooldownAndItsOwnersPower)
{
    Actor* pZapper = Make("zapper", 500, 500, 1);
    ASSERT_NE(pZapper, nullptr);
    CAction* pZap = pZapper->FindAction(K("Zap"));
    ASSERT_NE(pZap, nullptr);
    Local()->GetRes().m_iRes = 150;
    // Not on a button: no cost is found.
    EXPECT_TRUE(CallModule("GetCost", "'Zap'").empty());
    UnitsButtonHost kHost;
    // The current host is a global pointer to a local object, so it has to be reset before the
    // test returns. Between here and the reset there are only EXPECT checks, which do not leave
    // the function when they fail.
    IActionButtonHost::SetCurrent(&kHost);
    kHost.m_kButton.SetAction(pZap);
    EXPECT_EQ(CallModule("GetCost", "'Zap'"), (std::vector<std::string>{"<table>", "true", "1", "7.5"}));
    // The table holds resources and points only; the 15 power of "Zap" shows up in the formatted
    // cost alone.
    EXPECT_EQ(UnitsCallShown("GetCost", "'Zap'"), "{points=0,res=40} true 1 7.5");
    // The power piece compares with the owner's power: 15 of 20, then of 10.
    EXPECT_EQ(CallModule("GetFmtCost", "'Zap'"), (std::vector<std::string>{"[40|15]", "true", "1", "7.5"}));
    // With 10 power left the 15 are short: the piece gets its angle brackets and the second result
    // turns false, though the 40 resources can still be paid.
    pZapper->SetPower(FixpFromInt(10));
    EXPECT_EQ(CallModule("GetFmtCost", "'Zap'"), (std::vector<std::string>{"[40|<15>]", "false", "1", "7.5"}));
    kHost.m_kButton.SetAction(nullptr);
    IActionButtonHost::SetCurrent(nullptr);
}

TEST_F(GameModuleUnitsTest, TeleportOfficerSendsNothingOnceTheOfficerPlacesAreFull)
{
    Actor* pBoss = Make("boss", 500, 500, 1);
    ASSERT_NE(pBoss, nullptr);
    Local()->GetRes().m_iRes = 1000;
    Local()->GetRes().m_iPoints = 10;
    // This is switched on before the aides are made; the counts below confirm that each of them
    // then holds an officer place.
    Local()->SetOfficerAssignment(true);
    // Without mission data a faction has four officer places.
    ASSERT_EQ(Local()->GetMaxOfficerSlots(), 4);
    for (int i = 0; i < 3; ++i)
        ASSERT_NE(Make("aide", 700 + 200 * i, 500, 1), nullptr);
    ASSERT_EQ(Local()->GetOfficerCount(), 3);
    // Three of four places are taken, so the call goes through. It only queues an event: the count
    // reaches 4 with the next aide made, not with this call.
    EXPECT_EQ(CallModule("TeleportOfficer", "4, 'free'"), (std::vector<std::string>{"true"}));
    EXPECT_EQ(m_Queue.m_lstKept.size(), 1u);
    ASSERT_NE(Make("aide", 1500, 500, 1), nullptr);
    ASSERT_EQ(Local()->GetOfficerCount(), 4);
    m_Events.m_Events.clear();
    EXPECT_TRUE(CallModule("TeleportOfficer", "4, 'free'").empty());
    // The one event is still the earlier call's.
    EXPECT_EQ(m_Queue.m_lstKept.size(), 1u);
    // The full limit is no lack of resources.
    EXPECT_TRUE(m_Events.m_Events.empty());
}

TEST_F(GameModuleUnitsTest, ActorNamesComeFromTheNameVariableThenTheDefinition)
{
    SetText("named.name", u"Named One");
    SetText("variant.heavy", u"Heavy Gun");
    SetText("crate.name", u"Crate");
    Actor* pNamed = Make("named", 500, 500, 1);
    Actor* pRenamed = Make("variant", 700, 500, 1);
    ASSERT_TRUE(pNamed && pRenamed);
    // This actor's own "crate" hides the definition's "heavy". There is no text "variant.crate",
    // so the name comes from "crate.name".
    pRenamed->SetVar(K("name_var"), str(CQString("crate")));
    // With a name variable the definition's text for that value is tried first, then the value's
    // own ".name" text, and last the value is shown as it is. "variant" with "heavy" finds
    // "variant.heavy". Without the variable, as for "named", the text is "named.name".
    struct
    {
        std::string strArgs;
        std::vector<std::string> lstExpected;
    } const akCases[] = {
        {"'named'", {"Named One"}},
        {"'variant'", {"Heavy Gun"}},
        // No "crated.crate": the value's own name.
        {"'crated'", {"Crate"}},
        // Neither text: the value itself.
        {"'lonely'", {"Lonely"}},
        {Handle(pNamed), {"Named One"}},
        // The actor's variable comes before the definition's.
        {Handle(pRenamed), {"Crate"}},
        {"'" + Handle(pRenamed) + "'", {"Crate"}},
        {"'never named anywhere'", {}},
        {"0", {}},
        {"{}", {}},
    };
    for (const auto& c : akCases)
        EXPECT_EQ(CallModule("GetActorName", c.strArgs.c_str()), c.lstExpected) << c.strArgs;
}

TEST_F(GameModuleUnitsTest, DescriptionsOfActorsAndDefinitions)
{
    Actor* pBrief = Make("brief", 500, 500, 1);
    ASSERT_NE(pBrief, nullptr);
    // 25.75 health and 7.9 power must show as 25 and 7; rounding would give 26 and 8.
    pBrief->SetHealth(FixpFromInt(25) + FixpFromInt(3) / FixpFromInt(4));
    pBrief->SetPower(FixpFromInt(7) + FixpFromInt(9) / FixpFromInt(10));
    // The statistics of the faction's own definition beside the generic one.
    g_Data->BuildFactionDefs();
    // Index 0 gives the generic definition, the faction's index its own copy. They must be two
    // objects, or the changes below would alter the original values as well.
    CObjectDef* pOwn = g_Data->GetObjectDef(K("statgunner"), Local()->GetIndex());
    CObjectDef* pGeneric = g_Data->GetObjectDef(K("statgunner"), 0);
    ASSERT_TRUE(pOwn && pGeneric && pOwn != pGeneric);
    // 31 / 2 makes the faction's damage 15.5, while "origvalue" still shows the generic 12.
    pOwn->FindStat(K("damage"))->m_kValue = fixp(FixpFromInt(31) / FixpFromInt(2));
    pOwn->FindStat(K("armor"))->m_kValue = fixp(TFixp{});
    // The brief info needs an actor, so a definition's name gives nothing. A slot's key is its
    // position, and a slot without an index gets 1. Statistics that are left out leave no gap:
    // "damage" and "range" are numbered 1 and 2.
    struct
    {
        const char* pszFunction;
        std::string strArgs;
        std::string strExpected;
    } const akCases[] = {
        {"GetActorBriefInfo", Handle(pBrief), "25 50 7 20"},
        {"GetActorBriefInfo", "'" + Handle(pBrief) + "'", "25 50 7 20"},
        {"GetActorBriefInfo", "'brief'", ""},
        {"GetActorBriefInfo", "0", ""},
        // "loose" has no position; "shield" no index.
        {"GetUnitSlots", "'slotted'", "{0_4={idx=1,type=shield},1_2={idx=3,type=gun}}"},
        {"GetUnitSlots", "'brief'", ""},
        {"GetUnitSlots", "'never named anywhere'", ""},
        {"GetUnitSlots", "5", ""},
        // "speed" truncates to 0, the faction's "armor" is 0.
        {"GetUnitStats", "'statgunner'", "{1={id=damage,origvalue=12,value=15.5},2={id=range,origvalue=300,value=300}}"},
        {"GetUnitStats", "'brief'", ""},
        {"GetUnitStats", "'never named anywhere'", ""},
    };
    for (const auto& c : akCases)
        EXPECT_EQ(UnitsCallShown(c.pszFunction, c.strArgs.c_str()), c.strExpected)
            << c.pszFunction << " " << c.strArgs;
}

TEST_F(GameModuleUnitsTest, TheLocalFactionsCommanderOfficersPostsAndResources)
{
    // Before any actor is made there is no commander to return, but the posts are still counted,
    // as 0.
    EXPECT_EQ(UnitsCallShown("GetCommander", ""), "");
    EXPECT_EQ(UnitsCallShown("GetCommanderXP", ""), "");
    EXPECT_EQ(UnitsCallShown("GetMissionPosts", ""), "0");
    Actor* pChief = Make("unitschief", 500, 500, 1);
    Local()->SetOfficerAssignment(true);
    Actor* pFirst = Make("aide", 700, 500, 1);
    Actor* pSecond = Make("aide", 900, 500, 1);
    // This officer belongs to the other faction and must not appear: GetOfficer finds nothing for
    // 3.
    Actor* pTheirs = Make("aide", 1100, 500, 2);
    // Two posts are the local faction's and one is not, so the count is 2.
    Actor* apPosts[] = {Make("MissionPost", 500, 900, 1), Make("MissionPost", 700, 900, 1),
                        Make("MissionPost", 900, 900, 2)};
    ASSERT_TRUE(pChief && pFirst && pSecond && pTheirs && apPosts[0] && apPosts[1] && apPosts[2]);
    pChief->GainKillXP("plain deed", FixpFromInt(40), true);
    Local()->GetRes().m_iRes = 150;
    Local()->GetRes().m_iPoints = 3;
    // The table is filled after all actors and amounts are in place, because the handles and the
    // maximum of points are read while it is built.
    struct
    {
        const char* pszFunction;
        std::string strArgs;
        std::string strExpected;
    } const akCases[] = {
        {"GetCommander", "", Handle(pChief)},
        {"GetCommanderXP", "", "40"},
        {"GetOfficer", "1", Handle(pFirst)},
        {"GetOfficer", "2", Handle(pSecond)},
        {"GetOfficer", "3", ""},
        {"GetOfficer", "0", ""},
        {"GetOfficer", "11", ""},
        {"GetOfficer", "'first'", ""},
        {"GetMissionPosts", "", "2"},
        {"GetResources", "",
         "{points=3,pointsMax=" + std::to_string(Local()->GetMaxPoints()) + ",res=150}"},
    };
    for (const auto& c : akCases)
        EXPECT_EQ(UnitsCallShown(c.pszFunction, c.strArgs.c_str()), c.strExpected)
            << c.pszFunction << " " << c.strArgs;
}

TEST_F(GameModuleUnitsTest, UnitsByTypeAreTheLocalFactionsLivingUnitsOfTheDefinition)
{
    Actor* a = Make("named", 500, 500, 1);
    Actor* pOther = Make("brief", 700, 500, 1);
    Actor* pTheirs = Make("named", 900, 500, 2);
    Actor* b = Make("named", 1100, 500, 1);
    Actor* pDying = Make("named", 1300, 500, 1);
    ASSERT_TRUE(a && pOther && pTheirs && b && pDying);
    pDying->SetStateBits(pDying->GetStateBits() | CMapObject::STATE_DEAD);
    // The result maps each handle to the definition's name and adds "active" and "count". Keys are
    // compared as text, so the digits come before the words, and a's handle has to sort before
    // b's. "active" is a even when b is the one asked about.
    const std::string strOwn = "{" + Handle(a) + "=named," + Handle(b) + "=named,active=" + Handle(a) + ",count=2}";
    // Any object of the definition names it, the other player's too.
    EXPECT_EQ(UnitsCallShown("GetUnitsByType", Handle(pTheirs).c_str()), strOwn);
    EXPECT_EQ(UnitsCallShown("GetUnitsByType", Handle(b).c_str()), strOwn);
    EXPECT_EQ(UnitsCallShown("GetUnitsByType", "0"), "");
    // Only a handle is accepted here; a definition's name gives no result.
    EXPECT_EQ(UnitsCallShown("GetUnitsByType", "'named'"), "");
    pDying->SetStateBits(pDying->GetStateBits() & ~CMapObject::STATE_DEAD);
}

TEST_F(GameModuleUnitsTest, MapColorMixesTheSortedKeys)
{
    // The first argument is a position, the table maps positions to red, green and blue. The two
    // keys around the position are mixed by distance: 1.5 lies midway between blue at 1 and green
    // at 2, giving 127.5 each, rounded to 128. Keys written as text count as numbers. Had 'junk'
    // at 0.5 been kept, it would sit exactly on the position asked for.
    struct
    {
        const char* pszArgs;
        const char* pszExpected;
    } const akCases[] = {
        // Red at 0 and blue at 1: the even mix, 0.5 * 255 rounding to 128.
        {"0.5, {[0] = {255, 0, 0}, [1] = {0, 0, 255}}", "{1=128,2=0,3=128}"},
        {"0.5, {['1'] = {0, 0, 255}, ['0'] = {255, 0, 0}}", "{1=128,2=0,3=128}"},
        // A quarter of the way: 191.25 and 63.75.
        {"0.25, {[1] = {0, 0, 255}, [0] = {255, 0, 0}}", "{1=191,2=0,3=64}"},
        // Between the second and third key whatever order they came in.
        {"1.5, {[2] = {0, 255, 0}, [0] = {255, 0, 0}, [1] = {0, 0, 255}}", "{1=0,2=128,3=128}"},
        // Values that are no colour and keys that are no number are left out.
        {"0.5, {[0] = {255, 0, 0}, [0.5] = 'junk', x = {0, 255, 0}, [1] = {0, 0, 255}}", "{1=128,2=0,3=128}"},
        {"'half', {}", ""},
        {"0.5, 7", ""},
    };
    for (const auto& c : akCases)
        EXPECT_EQ(UnitsCallShown("MapColor", c.pszArgs), c.pszExpected) << c.pszArgs;
}

TEST_F(GameModuleUnitsTest, TheCameraTargetIsAnActorOrAPoint)
{
    Actor* pActor = Make("named", 1200, 3400, 1);
    ASSERT_NE(pActor, nullptr);
    // An actor may be given by its handle, by the handle as text or by a table with the field "h";
    // a point needs at least two numbers, and a third is ignored.
    struct
    {
        std::string strArgs;
        bool bFound;
        float fX;
        float fY;
    } const akCases[] = {
        {Handle(pActor), true, 1200.0f, 3400.0f},
        {"'" + Handle(pActor) + "'", true, 1200.0f, 3400.0f},
        {"{h = " + Handle(pActor) + "}", true, 1200.0f, 3400.0f},
        {"{250, 750}", true, 250.0f, 750.0f},
        {"{250, 750, 9}", true, 250.0f, 750.0f},
        {"{250}", false, 0.0f, 0.0f},
        {"'somewhere'", false, 0.0f, 0.0f},
        {"nil", false, 0.0f, 0.0f},
        {"0", false, 0.0f, 0.0f},
    };
    for (const auto& c : akCases) {
        lua_State* L = luaL_newstate();
        // Running "return ..." leaves the value on the stack, where ReadCameraTarget finds it.
        const std::string strCode = "return " + c.strArgs;
        ASSERT_EQ(luaL_dostring(L, strCode.c_str()), 0) << c.strArgs;
        // Both start at 0, which is also what the cases without a target expect afterwards.
        float fX = 0.0f;
        float fY = 0.0f;
        EXPECT_EQ(ReadCameraTarget(L, fX, fY), c.bFound) << c.strArgs;
        EXPECT_FLOAT_EQ(fX, c.fX) << c.strArgs;
        EXPECT_FLOAT_EQ(fY, c.fY) << c.strArgs;
        lua_close(L);
    }
}
}  // namespace
