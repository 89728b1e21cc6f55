// The item slot widget over a profile's slot table: the drag by a click or
// by more than 10 pixels of movement, no drag while a map runs, drops that
// swap, recycle, reject or end on the origin, the acceptance rules, and the
// widget's stars and colour functions.
#include "Src/Game/UI/UISlot.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <lua.hpp>

#include "Src/Game/Profiles/PlayerAccount.h"
#include "Src/Game/Profiles/PlayerForce.h"
#include "Src/Game/UI/CGameUI.h"
#include "Src/Game/UI/MenuModuleHost.h"
#include "library/foundation/CQTextVariants.h"
#include "library/shell/CQInput.h"
#include "tests/Game/Missions/ItemsFixture.h"

using namespace items_test;

namespace
{
// Gives the widgets their account, their running flag and their item updates from plain fields the
// tests set. The account pointer is not counted here: the fixture holds the reference, so it must
// clear the current host before releasing the account.
class SlotHost : public IMenuModuleHost
{
public:
    CPlayerAccount* GetAccount() override { return m_pAccount; }
    void NotifyItemUpdate() override
    {
        // The host may be current without an interface; an update is then dropped.
        if (m_pUI)
            m_pUI->NotifyItemUpdate();
    }
    bool IsGameRunning() override { return m_bRunning; }

    CPlayerAccount* m_pAccount = nullptr;
    CGameUI* m_pUI = nullptr;
    bool m_bRunning = false;
};

// The element under the mouse is the test's to say.
class TestSlot : public uislot
{
public:
    uiwnd* m_pUnder = nullptr;

protected:
    // The coordinates are ignored, so the position of a release does not choose the drop target. A
    // test sets m_pUnder first; null means that nothing is under the mouse.
    uiwnd* ElementAt(float, float) override { return m_pUnder; }
};

// The acceptance cases lean on these differences: VAULT, MISSION, PVP and INSPECT_STASH lack
// accept_all, and HUMAN_GEAR has two slots so that one can hold an item of the same kind as the
// one offered to the other.
const char* const WIDGET_SLOTS =
    "item_slots {\n"
    "\tCOMMANDER {\n\t\tcount = 3\n\t\taccept_all = 1\n\t}\n"
    "\tSTASH {\n\t\tcount = 3\n\t\taccept_all = 1\n\t}\n"
    "\tVAULT {\n\t\tcount = 2\n\t}\n"
    "\tRECYCLE {\n\t\tcount = 1\n\t\taccept_all = 1\n\t}\n"
    "\tMISSION {\n\t\tcount = 1\n\t}\n"
    "\tPVP {\n\t\tcount = 1\n\t}\n"
    "\tINSPECT_STASH {\n\t\tcount = 1\n\t}\n"
    "\tHUMAN_GEAR {\n\t\tcount = 2\n\t\taccept_all = 1\n\t\trace = 'humans'\n\t}\n"
    "\tALIEN_COLORED {\n\t\tcount = 1\n\t\taccept_all = 1\n\t\trace = 'aliens'\n\t}\n"
    "}\n"
    "item_consts {\n\tdestroy_item_chance_for_gem = \"0,0,0,0,0\"\n}\n";

class ItemSlotWidgetTest : public ItemsFixture
{
protected:
    void SetUp() override
    {
        // The base goes first, since Write and Load below need its temporary folder and file
        // system.
        ItemsFixture::SetUp();
        CQInput::RegisterKeyEvents();
        CQInput::RegisterMouseEvents();
        // The slot table is static and outlives a test, so it is emptied here and again in
        // TearDown to keep one test's slots out of the next.
        CPlayerAccount::GetSlotTable().clear();
        // Each row stops after the stats cell. That cell must stay, because the import skips a row
        // without one; the text and vars cells may be missing.
        std::string strItems = ITEM_COLUMNS;
        strItems += "21\t1\tHumans\tSTASH\tShard\tglobal\thull = 5\n";
        strItems += "22\t1\tHumans\tSTASH\tPlate\tglobal\thull = 1\n";
        strItems += "23\t1\tHumans\tSTASH\tPlate2\tglobal\thull = 2\n";
        strItems += "31\t1\tAliens\tSTASH\tRed eye\tglobal\thull = 1\n";
        strItems += "32\t1\tAliens\tSTASH\tBlue eye\tglobal\thull = 1\n";
        strItems += "33\t1\tAliens\tSTASH\tRed fang\tglobal\thull = 1\n";
        Write("db/items/items.tsv", strItems);
        Write("db/pvp/items.dt", WIDGET_SLOTS);
        // Both files must be written before this. The looks below are set on the templates it
        // creates, so they cannot come earlier.
        Load();
        // Types (items of one type are of the same kind) and colours.
        const struct
        {
            // The type set here, not the item's name, is what the kind rule is tested with: 22 and
            // 23 are both "plate", while 31 "Red eye" and 33 "Red fang" share a colour but not a
            // type.
            int m_iId;
            const char* m_pszType;
            const char* m_pszColor;
        } aLooks[] = {{21, "shard", nullptr}, {22, "plate", nullptr}, {23, "plate", nullptr},
                      {31, "eye", "red"},     {32, "fang", "blue"},  {33, "claw", "red"}};
        for (const auto& kLook : aLooks) {
            CItemTemplate* pTemplate = CItemTemplate::DynamicCast(g_Data->FindItem(CQSID::FromNumber(kLook.m_iId)));
            ASSERT_NE(pTemplate, nullptr);
            pTemplate->GetTree()->SetVar(CQSID("type", true), sid(CQSID(kLook.m_pszType, true)));
            // The human items have no colour, and for them the variable stays unset rather than
            // empty.
            if (kLook.m_pszColor)
                pTemplate->GetTree()->SetVar(CQSID("color", true), sid(CQSID(kLook.m_pszColor, true)));
        }
        m_pAccount = new CPlayerAccount;
        m_pAccount->AddRef();
        m_pAccount->Init("Tess", "", true);
        m_Host.m_pAccount = m_pAccount;
        m_Host.m_pUI = &m_UI;
        IMenuModuleHost::SetCurrent(&m_Host);
    }
    void TearDown() override
    {
        // The widgets go first, while the interface, host, account and slots they were set up with
        // still exist.
        for (TestSlot* pSlot : m_Widgets)
            delete pSlot;
        IMenuModuleHost::SetCurrent(nullptr);
        m_pAccount->Release();
        CPlayerAccount::GetSlotTable().clear();
        // The item cache is emptied before the base TearDown deletes the database.
        ClearItemCache();
        ItemsFixture::TearDown();
    }
    static CQSID Kind(const char* pszKind) { return CQSID(pszKind, true); }
    // The empty third key is the same one Widget binds with, so a test and its widget reach the
    // same slot. The pointer leads into the static table and must not be kept across a clear.
    static TItemSlot* Slot(int iIndex, const char* pszKind) { return CPlayerAccount::FindSlot(iIndex, Kind(pszKind), CQSID()); }
    // Writes straight into the slot and tells no widget. Call it before Widget, or follow it with
    // Refresh or NotifyItemUpdate. A failed ASSERT here leaves this helper but not the calling
    // test.
    void Put(const char* pszKind, int iIndex, int iTemplate)
    {
        TItemSlot* pSlot = Slot(iIndex, pszKind);
        ASSERT_NE(pSlot, nullptr) << pszKind << iIndex;
        pSlot->m_sidTemplate = CQSID::FromNumber(iTemplate);
        pSlot->m_ucLevel = CItem::NO_LEVEL;
        // The item is rebuilt last, from the template and level just written.
        pSlot->RebuildItem();
    }
    static int TemplateOf(const TItemSlot* pSlot) { return pSlot->m_sidTemplate.IsNull() ? 0 : pSlot->m_sidTemplate.GetNumber(); }
    // The fixture owns the widget and deletes it in TearDown, so the reference is good for the
    // whole test. Binding to a slot that does not exist yet is allowed; the widget then has a null
    // slot.
    TestSlot& Widget(const char* pszKind, int iIndex)
    {
        TestSlot* pWidget = new TestSlot;
        pWidget->SetInterface(&m_UI);
        pWidget->Register(m_UI);
        pWidget->Bind(iIndex, Kind(pszKind), CQSID());
        m_Widgets.push_back(pWidget);
        return *pWidget;
    }
    void Mouse(uislot& kWidget, uint32_t uId, int iX, int iY, uint32_t uFlags = 0)
    {
        CQInput::CEvent kEvent(&uId);
        kEvent.m_iX = iX;
        kEvent.m_iY = iY;
        kEvent.m_uFlags = uFlags;
        // The widget must report the event as handled even when it starts nothing, as with a
        // refused press.
        EXPECT_TRUE(kWidget.HandleInput(kEvent));
    }
    // Returns everything posted since the test began. The list is not emptied between steps, so
    // later expectations repeat the earlier events.
    std::vector<std::string> Events() const
    {
        std::vector<std::string> out;
        for (const CQString& strEvent : m_UI.GetPostedEvents())
            out.push_back(strEvent.GetText());
        return out;
    }

    CPlayerAccount* m_pAccount = nullptr;
    CGameUI m_UI;
    SlotHost m_Host;
    std::vector<TestSlot*> m_Widgets;
};

using TTexts = std::vector<std::string>;

TEST_F(ItemSlotWidgetTest, AClickPicksTheItemUpAndTheNextReleaseOverASlotDropsIt)
{
    Put("STASH", 1, 21);
    TestSlot& kStash = Widget("STASH", 1);
    TestSlot& kCommander = Widget("COMMANDER", 2);
    // The press just arms the widget; the release at the same spot begins the drag.
    Mouse(kStash, CQInput::MOUSE_LBD, 50, 50);
    EXPECT_TRUE(kStash.IsArmed());
    Mouse(kStash, CQInput::MOUSE_LBU, 50, 50);
    ASSERT_TRUE(m_UI.IsItemDragging());
    EXPECT_EQ(m_UI.GetDragRecord().m_sidKind, Kind("STASH"));
    EXPECT_EQ(Events(), TTexts{"ITEM_DRAGBEGIN"});
    // The release over the commander slot (the widget under the mouse).
    kStash.m_pUnder = &kCommander;
    // The event still goes to the stash widget, where the drag began. The target comes from
    // m_pUnder, not from 300, 80.
    Mouse(kStash, CQInput::MOUSE_LBU, 300, 80);
    EXPECT_FALSE(m_UI.IsItemDragging());
    EXPECT_EQ(TemplateOf(Slot(2, "COMMANDER")), 21);
    EXPECT_EQ(TemplateOf(Slot(1, "STASH")), 0);
    EXPECT_EQ(Events(), (TTexts{"ITEM_DRAGBEGIN", "ITEM_UPDATE", "ITEM_DRAGEND"}));
    EXPECT_TRUE(kStash.GetIconTexture().IsEmpty());
    EXPECT_FALSE(kCommander.GetIconTexture().IsEmpty());
}

// The interface's widgets are made before any profile fills the slot table.
TEST_F(ItemSlotWidgetTest, AWidgetMadeBeforeTheSlotTableFindsItsSlotOnTheNextUpdate)
{
    // SetUp has already filled the table, so it is emptied to get a widget with no slot to find.
    CPlayerAccount::GetSlotTable().clear();
    TestSlot& kStash = Widget("STASH", 2);
    EXPECT_EQ(kStash.GetSlot(), nullptr);
    m_pAccount->InitItemSlots();
    Put("STASH", 2, 22);
    m_UI.NotifyItemUpdate();
    ASSERT_NE(Slot(2, "STASH"), nullptr);
    EXPECT_EQ(kStash.GetSlot(), Slot(2, "STASH"));
    EXPECT_FALSE(kStash.GetIconTexture().IsEmpty());
}

// Distances are from the press at 100, 100. The move to 110, 100 is 10 pixels, and 106, 108 is
// also 10, since 36 + 64 = 100; adding the axes would give 14 and wrongly start a drag. The move
// to 111, 100 is 11 and starts it.
TEST_F(ItemSlotWidgetTest, TenPixelsOfMovementDoNotStartADragElevenDo)
{
    Put("STASH", 1, 21);
    TestSlot& kStash = Widget("STASH", 1);
    Mouse(kStash, CQInput::MOUSE_LBD, 100, 100);
    Mouse(kStash, CQInput::MOUSE_MOVE, 110, 100);
    Mouse(kStash, CQInput::MOUSE_MOVE, 106, 108);
    EXPECT_FALSE(m_UI.IsItemDragging());
    EXPECT_TRUE(kStash.IsArmed());
    Mouse(kStash, CQInput::MOUSE_MOVE, 111, 100);
    EXPECT_TRUE(m_UI.IsItemDragging());
    EXPECT_FALSE(kStash.IsArmed());
}

TEST_F(ItemSlotWidgetTest, NoDragWhileAMapRunsUntilThePlayerQuitsNorFromFixedSlotsOrWithModifiers)
{
    Put("STASH", 1, 21);
    Put("MISSION", 1, 22);
    TestSlot& kStash = Widget("STASH", 1);
    TestSlot& kMission = Widget("MISSION", 1);
    m_Host.m_bRunning = true;
    Mouse(kStash, CQInput::MOUSE_LBD, 10, 10);
    EXPECT_FALSE(kStash.IsArmed());
    // With the quit flag set the running map no longer blocks the press, so the next refusals come
    // from the modifier keys and the MISSION slot alone.
    m_UI.SetPlayerQuit(true);
    Mouse(kStash, CQInput::MOUSE_LBD, 10, 10, CQInput::FLAG_CONTROL);
    EXPECT_FALSE(kStash.IsArmed());
    Mouse(kStash, CQInput::MOUSE_LBD, 10, 10, CQInput::FLAG_SHIFT);
    EXPECT_FALSE(kStash.IsArmed());
    Mouse(kMission, CQInput::MOUSE_LBD, 10, 10);
    EXPECT_FALSE(kMission.IsArmed());
    Mouse(kStash, CQInput::MOUSE_LBD, 10, 10);
    EXPECT_TRUE(kStash.IsArmed());
    // While the map runs a move starts nothing; the release does.
    Mouse(kStash, CQInput::MOUSE_MOVE, 60, 60);
    // The move covers about 70 pixels, far over the limit, so it is the running map that holds the
    // drag back.
    EXPECT_FALSE(m_UI.IsItemDragging());
    Mouse(kStash, CQInput::MOUSE_LBU, 60, 60);
    EXPECT_TRUE(m_UI.IsItemDragging());
}

TEST_F(ItemSlotWidgetTest, ARecyclerDestroysWithoutATestAndTheOriginEndsTheDrag)
{
    Put("MISSION", 1, 21);
    Put("STASH", 2, 22);
    TestSlot& kMission = Widget("MISSION", 1);
    TestSlot& kStash = Widget("STASH", 2);
    TestSlot& kRecycle = Widget("RECYCLE", 1);
    // A mission reward is refused everywhere else while no map runs.
    m_UI.BeginItemDrag(kMission);
    m_UI.DropItem(&kRecycle);
    EXPECT_EQ(TemplateOf(Slot(1, "MISSION")), 0);
    EXPECT_FALSE(m_UI.IsItemDragging());

    m_UI.BeginItemDrag(kStash);
    m_UI.DropItem(&kStash);
    EXPECT_FALSE(m_UI.IsItemDragging());
    EXPECT_EQ(TemplateOf(Slot(2, "STASH")), 22);
    // Only the last event is checked, since the list still holds those of the recycling drag.
    EXPECT_EQ(Events().back(), "ITEM_DRAGEND");
}

TEST_F(ItemSlotWidgetTest, ARefusedDropPostsARejectAndKeepsTheDrag)
{
    Put("STASH", 1, 31);
    Put("HUMAN_GEAR", 2, 21);
    TestSlot& kStash = Widget("STASH", 1);
    TestSlot& kGear = Widget("HUMAN_GEAR", 1);
    TestSlot& kFullGear = Widget("HUMAN_GEAR", 2);
    m_UI.BeginItemDrag(kStash);
    // Item 31 is alien and the gear slot takes humans. The slot is empty, so the refusal is about
    // the dragged item and not about a swap.
    m_UI.DropItem(&kGear);
    EXPECT_TRUE(m_UI.IsItemDragging());
    EXPECT_EQ(Events(), (TTexts{"ITEM_DRAGBEGIN", "ITEM_REJECT"}));
    EXPECT_EQ(TemplateOf(Slot(1, "STASH")), 31);
    // A refused drop leaves the drag open, so it has to be cancelled before another can begin.
    m_UI.CancelItemDrag();
    // The target's own item must go where the dragged one came from: a human
    // item into the stash is fine both ways.
    Put("STASH", 1, 22);
    // Put changed the slot behind the widget's back; this brings the widget up to date before it
    // becomes a target.
    kStash.Refresh();
    // A swap: 21 leaves gear slot 2 for the stash and 22 takes its place. Gear slot 1 is empty, so
    // no other plate stands in the way of 22.
    m_UI.BeginItemDrag(kFullGear);
    m_UI.DropItem(&kStash);
    EXPECT_EQ(TemplateOf(Slot(1, "STASH")), 21);
    EXPECT_EQ(TemplateOf(Slot(2, "HUMAN_GEAR")), 22);
}

TEST_F(ItemSlotWidgetTest, TheAcceptanceRules)
{
    Put("STASH", 1, 21);
    Put("STASH", 2, 31);
    Put("STASH", 3, 23);
    Put("MISSION", 1, 22);
    Put("INSPECT_STASH", 1, 21);
    Put("HUMAN_GEAR", 1, 22);
    TestSlot& kColored = Widget("ALIEN_COLORED", 1);
    // COMMANDER accepts all and this slot is empty, so a refusal in the cases using it comes from
    // the source.
    TItemSlot* pEmptyCommander = Slot(1, "COMMANDER");
    // The kind cases offer plate 23 while gear slot 1 holds plate 22. Slot 2 refuses it, as the
    // gear would then hold two plates; slot 1 takes it, as it replaces the one there. Shard 21 is
    // a new kind and fits slot 2.
    const struct
    {
        const char* m_pszCase;
        const TItemSlot* m_pTarget;
        const TItemSlot* m_pSource;
        bool m_bRunning;
        bool m_bExpected;
    } aCases[] = {
        {"missing target", nullptr, Slot(1, "STASH"), false, true},
        {"missing source", pEmptyCommander, nullptr, false, true},
        {"same slot", Slot(1, "STASH"), Slot(1, "STASH"), false, true},
        {"empty source", pEmptyCommander, Slot(2, "COMMANDER"), false, false},
        {"into MISSION", Slot(1, "MISSION"), Slot(1, "STASH"), false, false},
        {"into PVP", Slot(1, "PVP"), Slot(1, "STASH"), false, false},
        {"from MISSION, no map", pEmptyCommander, Slot(1, "MISSION"), false, false},
        {"from MISSION, map", pEmptyCommander, Slot(1, "MISSION"), true, true},
        {"from INSPECT_", pEmptyCommander, Slot(1, "INSPECT_STASH"), false, false},
        {"repository not listed", Slot(1, "VAULT"), Slot(1, "STASH"), false, false},
        {"other race", Slot(2, "HUMAN_GEAR"), Slot(2, "STASH"), false, false},
        {"same kind elsewhere", Slot(2, "HUMAN_GEAR"), Slot(3, "STASH"), false, false},
        {"race and a new kind", Slot(2, "HUMAN_GEAR"), Slot(1, "STASH"), false, true},
        {"same kind in place", Slot(1, "HUMAN_GEAR"), Slot(3, "STASH"), false, true},
        {"colour text empty", Slot(1, "ALIEN_COLORED"), Slot(2, "STASH"), false, false},
    };
    for (const auto& kCase : aCases) {
        m_Host.m_bRunning = kCase.m_bRunning;
        // No widget is passed here, so there is no colour text and the coloured slot refuses even
        // a matching race. The checks after the loop pass the widget, and red item 31 then fits
        // "red" but not "blue".
        EXPECT_EQ(uislot::CanAccept(kCase.m_pTarget, nullptr, kCase.m_pSource), kCase.m_bExpected) << kCase.m_pszCase;
    }
    m_Host.m_bRunning = false;
    kColored.SetColorText("red");
    EXPECT_TRUE(uislot::CanAccept(Slot(1, "ALIEN_COLORED"), &kColored, Slot(2, "STASH")));
    kColored.SetColorText("blue");
    EXPECT_FALSE(uislot::CanAccept(Slot(1, "ALIEN_COLORED"), &kColored, Slot(2, "STASH")));
}

// The widget's script functions of the library ui, given the widget's
// table ({[0] = the element}) and one argument as a Lua expression.
std::vector<std::string> CallSlotFunction(const char* pszName, uislot& kWidget, const char* pszArg)
{
    TScriptFunction pfn = nullptr;
    const CQScriptRegTable& table = GetScriptRegTable();
    for (int i = 0; i < table.GetCount(); ++i) {
        const TScriptReg* pReg = table.GetAt(i);
        // The function must be registered in the module "ui" itself, not in a table of it; a
        // function of the same name elsewhere is passed over.
        if (pReg->m_pszName && std::string(pReg->m_pszName) == pszName && !pReg->m_pszTable && pReg->m_pszModule &&
            std::string(pReg->m_pszModule) == "ui")
            pfn = pReg->m_pfnFunction;
    }
    if (!pfn)
        return {"<missing>"};
    // A fresh state per call, without the standard libraries, so the argument must be a plain Lua
    // expression such as a literal.
    lua_State* L = luaL_newstate();
    lua_pushcfunction(L, pfn);
    lua_newtable(L);
    lua_pushlightuserdata(L, &kWidget);
    // The element is on top of the stack and the table just below it, hence -2.
    lua_rawseti(L, -2, 0);
    EXPECT_EQ(luaL_loadstring(L, (std::string("return ") + pszArg).c_str()), 0);
    // Runs the chunk "return <argument>" and leaves its value as the second argument, above the
    // widget's table.
    lua_call(L, 0, 1);
    std::vector<std::string> out;
    // The call removes the function and both arguments, so what remains from index 1 up are the
    // results. After an error that is the message, which follows "<error>" in the output. An empty
    // list means the function returned nothing.
    if (lua_pcall(L, 2, LUA_MULTRET, 0) != 0)
        out.push_back("<error>");
    for (int i = 1; i <= lua_gettop(L); ++i)
        out.push_back(lua_isboolean(L, i) ? (lua_toboolean(L, i) ? "true" : "false")
                                          : (lua_isstring(L, i) ? lua_tostring(L, i) : "<other>"));
    lua_close(L);
    return out;
}

TEST_F(ItemSlotWidgetTest, StarsOfMinusOneAndAColourOnlyTwoAlienItemsCarryChangeNothing)
{
    Put("COMMANDER", 1, 21);
    Put("STASH", 1, 31);
    Put("STASH", 2, 33);
    TestSlot& kCommander = Widget("COMMANDER", 1);
    TestSlot& kStash = Widget("STASH", 1);
    TestSlot& kColored = Widget("ALIEN_COLORED", 1);
    // -1 as a byte is 255, above 4.
    EXPECT_EQ(CallSlotFunction("SetStars", kCommander, "-1"), TTexts{});
    EXPECT_EQ(CallSlotFunction("SetStars", kCommander, "5"), TTexts{});
    // One star is within the range, yet on a STASH slot the call also returns nothing.
    EXPECT_EQ(CallSlotFunction("SetStars", kStash, "1"), TTexts{});
    EXPECT_EQ(Slot(1, "COMMANDER")->m_ucLevel, CItem::NO_LEVEL);

    kColored.SetColorText("blue");
    // Two red alien items are in the stash, 31 and 33, which is one too few.
    EXPECT_EQ(CallSlotFunction("SetItemColor", kColored, "'red'"), TTexts{});
    EXPECT_STREQ(kColored.GetColorText().GetText(), "blue");
    Put("STASH", 3, 31);
    // The third red item is a second 31, so copies of one template count separately.
    EXPECT_EQ(CallSlotFunction("SetItemColor", kColored, "'red'"), TTexts{"true"});
    EXPECT_STREQ(kColored.GetColorText().GetText(), "red");
    // Nil clears the colour text and counts as a success.
    EXPECT_EQ(CallSlotFunction("SetItemColor", kColored, "nil"), TTexts{"true"});
    EXPECT_TRUE(kColored.GetColorText().IsEmpty());

    EXPECT_EQ(CallSlotFunction("GetInfo", kStash, "nil"), (TTexts{"STASH", "", "1"}));
    EXPECT_EQ(CallSlotFunction("GetRepo", kStash, "nil"), TTexts{"STASH"});
    // Back to white: an unreadable colour reads white, alpha always 1.
    CallSlotFunction("SetColor", kStash, "{r = 255, g = 0, b = 0, a = 0}");
    EXPECT_FLOAT_EQ(kStash.GetColor()[1], 0.0f);
    EXPECT_FLOAT_EQ(kStash.GetColor()[3], 1.0f);
    // The call before set green to 0, so reading 1 afterwards shows that the colour was reset and
    // not just left alone.
    CallSlotFunction("SetColor", kStash, "'nonsense'");
    EXPECT_FLOAT_EQ(kStash.GetColor()[1], 1.0f);
}
}  // namespace
