// The script type "item" over the database's items, their stat texts and
// ability tables, and items.EnumTemplates.
#include <lua.hpp>

#include <cstring>

#include "Src/Game/Data/StatText.h"
#include "Src/Game/Missions/ItemScript.h"
#include "library/foundation/CQTextVariants.h"
#include "library/foundation/CQVarList.h"
#include "library/script/TScriptState.h"
#include "tests/Game/Missions/ItemsFixture.h"

using namespace items_test;

namespace
{
const std::string kItemBright = "<color=0,255,0,255>";
const std::string kItemDim = "<color=0,150,0,255>";
const std::string kItemEnd = "</color>";

// The interface's two contexts, as a test sets them.
class FakeTextContexts : public IStatTextContexts
{
public:
    CQVarObject* GetFirstContext() override { return m_spFirst.Get(); }
    CQVarObject* GetSecondContext() override { return m_spSecond.Get(); }
    CQVarObjectPtr m_spFirst;
    CQVarObjectPtr m_spSecond;
};

int PushScriptTestItem(lua_State* L)
{
    const char* pszTemplate = luaL_checkstring(L, 1);
    PushItem(L, static_cast<uint8_t>(luaL_checkinteger(L, 2)), static_cast<int32_t>(luaL_checkinteger(L, 3)),
             pszTemplate);
    return 1;
}

const char* const kScriptItems =
    "item medkit { target = global\n color = red\n type = kit\n race = humans\n repo = MISSION\n"
    " text = \"Heals [heal] at [stats.hull]% of [hull_base] \\[heal] [stat:kills] [stats.none] [rank]\"\n"
    " heal = maplevel: 10,50\n hull_base = 12.5\n"
    " stats { Trooper hull = \"10,20\"\n Brute armor = \"5%\"\n nobody = 3 }\n"
    " abilities { Heal { name = \"First aid\"; text = \"[power] for [heal]\"; icon = 2,1; power = 4; "
    "heal = maplevel: 0,40 }\n Off { active = 0 }\n Blink { icon = 0,3 } } }\n"
    "item bandage { target = Trooper\n text = \"Plain [hull_base]\"\n hull_base = 3.5 }\n";
}  // namespace

class ItemScriptObjectsTest : public ItemsFixture
{
protected:
    void SetUp() override
    {
        ItemsFixture::SetUp();
        Write("db/items/s.dt", kScriptItems);
        Load();
        L = luaL_newstate();
        luaL_openlibs(L);
        RegisterItemMetatable(L);
        CreateScriptEnvironment(L, "items");
        lua_register(L, "Item", &PushScriptTestItem);
        m_pOldContexts = SetStatTextContexts(&m_Contexts);
    }
    void TearDown() override
    {
        SetStatTextContexts(m_pOldContexts);
        lua_close(L);
        ClearItemCache();
        ItemsFixture::TearDown();
    }
    std::string Eval(const std::string& strExpression)
    {
        if (luaL_loadstring(L, ("return " + strExpression).c_str()) != 0 || lua_pcall(L, 0, 1, 0) != 0) {
            std::string s = std::string("error: ") + lua_tostring(L, -1);
            lua_pop(L, 1);
            return s;
        }
        lua_getglobal(L, "tostring");
        lua_insert(L, -2);
        lua_call(L, 1, 1);
        std::string s = lua_tostring(L, -1);
        lua_pop(L, 1);
        return s;
    }

    lua_State* L = nullptr;
    FakeTextContexts m_Contexts;
    IStatTextContexts* m_pOldContexts = nullptr;
};

TEST_F(ItemScriptObjectsTest, MembersOfADatabaseItem)
{
    ASSERT_EQ(luaL_dostring(L, "i = Item('medkit', 2, 7); n = Item('medkit', 255, 7)"), 0);
    struct TCase
    {
        const char* m_pszExpression;
        std::string m_strWant;
    };
    const TCase aCases[] = {
        {"tostring(i)", "medkit:2:7"},
        {"i.id .. i.level .. i.race .. i.color .. i.type .. i.quality .. i.bpcost .. i.priceAdd",
         "medkit2humansredkit120"},
        {"i.repo[1]", "MISSION"},
        // A set of the targets; the stat without a target is not grouped.
        {"i.targets.Trooper .. i.targets.Brute .. tostring(i.targets[1])", "11nil"},
        {"#i.stats .. i.stats[1].name .. i.stats[1][1].val .. i.stats[2].name .. i.stats[2][1].val",
         "2Trooper15Brute5%"},
        // The ability whose definition is inactive is left out; the indices
        // stay consecutive.
        // Entries without a weight come first, the last one met first.
        {"#i.abilities .. i.abilities[1].id .. i.abilities[2].id .. i.abilities[2].name", "2BlinkHealFirst aid"},
        {"i.abilities[2].text", kItemDim + "4" + kItemEnd + " for 20 (0..40)"},
        {"n.text",
         "Heals 10..50 at " + kItemDim + "10%,20%" + kItemEnd + " of " + kItemDim + "12.5" + kItemEnd +
             " \\[heal] [stat:kills] [stats.none] [rank]"},
    };
    for (const TCase& c : aCases)
        EXPECT_EQ(Eval(c.m_pszExpression), c.m_strWant) << c.m_pszExpression;
}

// The placeholders of an item's text; the contexts are the fake's.
TEST_F(ItemScriptObjectsTest, StatTextsOfItems)
{
    m_Contexts.m_spFirst = CQVarObjectPtr(new CQVarList);
    m_Contexts.m_spFirst->SetVar(CQSID("rank", true), str(CQString("major")));
    ASSERT_EQ(luaL_dostring(L, "i = Item('medkit', 2, 7)"), 0);
    // At level 2 the maplevel shows its value and range; the item's stat
    // stands before the template's range; a second context is missing, and
    // the item has no stat "none": both stay.
    EXPECT_EQ(Eval("i.text"), "Heals 30 (10..50) at " + kItemBright + "15%" + kItemEnd + kItemDim + " (10%,20%)" + kItemEnd +
                                  " of " + kItemDim + "12.5" + kItemEnd + " \\[heal] [stat:kills] [stats.none] " + kItemDim +
                                  "major" + kItemEnd);
    m_Contexts.m_spSecond = CQVarObjectPtr(new CQVarList);
    m_Contexts.m_spSecond->SetVar(CQSID("kills", true), str(CQString("12")));
    const std::string strText = Eval("i.text");
    EXPECT_NE(strText.find(kItemBright + "12" + kItemEnd), std::string::npos) << strText;

    // Without an item: "?" for a maplevel, a number of the definition bright.
    CQVarTree* pTree = CItemTemplate::DynamicCast(m_pData->FindItem(CQSID("medkit", true)))->GetTree();
    EXPECT_EQ(FormatItemStatText("[heal] [hull_base]", nullptr, pTree), "? " + kItemBright + "12" + kItemEnd);
    // A value holding its own placeholder stops after the bounded passes.
    m_Contexts.m_spFirst->SetVar(CQSID("loop", true), str(CQString("[loop]")));
    EXPECT_NE(FormatItemStatText("[loop]", nullptr, pTree).find("[loop]"), std::string::npos);
}

TEST_F(ItemScriptObjectsTest, EnumTemplatesListsEveryTemplate)
{
    ASSERT_EQ(luaL_dostring(L, "t = items.EnumTemplates()"), 0);
    struct TCase
    {
        const char* m_pszExpression;
        std::string m_strWant;
    };
    const TCase aCases[] = {
        {"t.medkit.race .. t.medkit.quality .. t.medkit.color .. t.medkit.type .. t.medkit.repo[1]",
         "humans1redkitMISSION"},
        // An array of names here, not a set.
        {"#t.medkit.targets .. t.medkit.targets[1] .. t.medkit.targets[2]", "2TrooperBrute"},
        {"table.concat(t.medkit.stats, ',')", "hull,armor,nobody"},
        {"tostring(t.bandage.repo) .. tostring(t.bandage.color) .. tostring(t.bandage.type) .. "
         "tostring(t.bandage.stats) .. t.bandage.targets[1]",
         "nilnilnilnilTrooper"},
        {"t.bandage.text", "Plain " + kItemBright + "4" + kItemEnd},
    };
    for (const TCase& c : aCases)
        EXPECT_EQ(Eval(c.m_pszExpression), c.m_strWant) << c.m_pszExpression;
}

// Only a full userdata of the registry's "item" whose name ends inside its
// block is an item; a light userdata never is, even with that metatable.
TEST_F(ItemScriptObjectsTest, ToItemTakesOnlyWholeItemBlocks)
{
    const int iTop = lua_gettop(L);
    PushItem(L, 2, 7, "medkit");
    std::unique_ptr<IScriptItem> pGood(ToItem(L, -1));
    ASSERT_NE(pGood, nullptr);
    EXPECT_EQ(pGood->GetQuality(), 1);
    void* pBlock = lua_touserdata(L, -1);

    lua_pushlightuserdata(L, pBlock);
    luaL_getmetatable(L, "item");
    lua_setmetatable(L, -2);
    EXPECT_EQ(ToItem(L, -1), nullptr);
    lua_pushnil(L);
    lua_setmetatable(L, -2);
    lua_pop(L, 1);

    // A block without the zero, and one too short for the header.
    for (size_t uSize : {size_t(12), size_t(5), size_t(2)}) {
        char* pData = static_cast<char*>(lua_newuserdata(L, uSize));
        std::memset(pData, 'm', uSize);
        pData[0] = 2;
        luaL_getmetatable(L, "item");
        lua_setmetatable(L, -2);
        EXPECT_EQ(ToItem(L, -1), nullptr) << uSize;
        EXPECT_EQ(Eval("tostring(1)"), "1");
        lua_pop(L, 1);
    }
    lua_settop(L, iTop);
}
