// The script type "item": its read-only metatable, its text form and what
// its members answer from a fake item, made anew for every use.
#include <gtest/gtest.h>

#include <lua.hpp>

#include <map>
#include <string>
#include <vector>

#include "Src/Game/Missions/ItemScript.h"
#include "library/foundation/CQSID.h"
#include "library/foundation/CQTexts.h"

namespace
{
// Tests the script type "item" from both sides: as Lua code sees it and as the C++ call ToItem
// sees it. PushTestItem puts a value on the Lua stack, and reading a member of it asks the
// installed maker for an item. FakeMaker logs that request and hands out a FakeItem that answers
// from one of these templates. The fixture installs the maker, runs Lua expressions through Eval,
// and checks at the end that no item is left alive.
struct TFakeTemplate
{
    std::map<std::string, std::string> m_Texts;   // the template's own values
    std::vector<IScriptItem::TStat> m_Stats;
    std::vector<CQString> m_Repositories;
    std::vector<CQString> m_Targets;
    std::vector<IScriptItem::TRequirement> m_Requirements;
    bool m_bAbilities = false;
};

// FakeItem holds a reference to the maker and the maker creates FakeItems, so the item's
// constructor and destructor are defined only after both classes.
class FakeMaker;

// Borrows its maker and its template, so it must not outlive either. The template lives in a
// std::map, whose elements stay in place when others are added.
class FakeItem : public IScriptItem
{
public:
    FakeItem(FakeMaker& kMaker, const TFakeTemplate& kTemplate, uint8_t ucLevel);
    ~FakeItem() override;
    // On a missing key, returns false and leaves out untouched.
    bool GetTemplateText(const char* pszKey, CQString& out) override
    {
        auto it = m_kTemplate.m_Texts.find(pszKey);
        if (it == m_kTemplate.m_Texts.end())
            return false;
        out = it->second.c_str();
        return true;
    }
    // Marks what went through the formatter.
    CQString FormatStatText(const char* pszText) override { return CQString(("<" + std::string(pszText) + ">").c_str()); }
    CQString GetRace() override { return CQString("humans"); }
    int GetQuality() override { return 3; }
    // Depends on the level so a test can tell that the level arrived: level 2 gives 42.
    int GetCost() override { return 40 + m_ucLevel; }
    CQString GetColor() override { return CQString("blue"); }
    CQString GetType() override { return CQString("armour"); }
    int GetPriceAdd() override { return 12; }
    std::vector<CQString> GetRepositories() override { return m_kTemplate.m_Repositories; }
    std::vector<TStat> GetStats() override { return m_kTemplate.m_Stats; }
    std::vector<CQString> GetTargetDefs() override { return m_kTemplate.m_Targets; }
    std::vector<TRequirement> GetRequirements() override { return m_kTemplate.m_Requirements; }
    // Leaves exactly one table on the stack when it returns true and nothing when it returns
    // false.
    bool PushAbilities(lua_State* L) override
    {
        if (!m_kTemplate.m_bAbilities)
            return false;
        lua_newtable(L);
        lua_pushstring(L, "Heal");
        lua_setfield(L, -2, "first");
        return true;
    }

private:
    FakeMaker& m_kMaker;
    const TFakeTemplate& m_kTemplate;
    uint8_t m_ucLevel;
};

class FakeMaker : public IScriptItemMaker
{
public:
    // Logs the request before the lookup, so failed requests count too; template medkit, level 2,
    // seed 7 is logged as "medkit/2/7". The caller owns the returned item.
    IScriptItem* CreateItem(uint8_t ucLevel, int32_t iSeed, const CQSID& sidTemplate) override
    {
        m_Asked.push_back(std::string(sidTemplate.GetTextPointer()) + "/" + std::to_string(ucLevel) + "/" +
                          std::to_string(iSeed));
        // Uses find, since operator[] would create the unknown template and no request could fail.
        auto it = m_Templates.find(sidTemplate.GetTextPointer());
        return it == m_Templates.end() ? nullptr : new FakeItem(*this, it->second, ucLevel);
    }
    std::map<std::string, TFakeTemplate> m_Templates;
    std::vector<std::string> m_Asked;
    // Items alive now: up in FakeItem's constructor, down in its destructor. Anything but 0 at
    // TearDown means an item was not deleted.
    int m_iLive = 0;
};

FakeItem::FakeItem(FakeMaker& kMaker, const TFakeTemplate& kTemplate, uint8_t ucLevel)
    : m_kMaker(kMaker), m_kTemplate(kTemplate), m_ucLevel(ucLevel)
{
    ++m_kMaker.m_iLive;
}

FakeItem::~FakeItem()
{
    --m_kMaker.m_iLive;
}

IScriptItem::TStat Stat(const char* pszTarget, const char* pszName, float fPercent, float fAbsolute)
{
    IScriptItem::TStat k;
    k.m_strTarget = pszTarget;
    k.m_strName = pszName;
    k.m_fPercent = fPercent;
    k.m_fAbsolute = fAbsolute;
    return k;
}

// Lua's Item(template, level, seed). The level is narrowed to eight bits, so 255 is the highest
// that survives; 256 would become 0.
int PushTestItem(lua_State* L)
{
    const char* pszTemplate = luaL_checkstring(L, 1);
    PushItem(L, static_cast<uint8_t>(luaL_checkinteger(L, 2)), static_cast<int32_t>(luaL_checkinteger(L, 3)),
             pszTemplate);
    return 1;
}

class ItemScriptTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        L = luaL_newstate();
        luaL_openlibs(L);
        RegisterItemMetatable(L);
        lua_register(L, "Item", &PushTestItem);
        // The maker is set outside the fixture's own state, so the previous one is kept for
        // TearDown to put back.
        m_pOldMaker = SetScriptItemMaker(&m_Maker);
        TFakeTemplate& kMedkit = m_Maker.m_Templates["medkit"];
        kMedkit.m_Texts = {{"name", "Medkit"}, {"text", "Heals [hp]"}};
        kMedkit.m_Repositories = {CQString("MISSION"), CQString("PVP")};
        kMedkit.m_Targets = {CQString("Trooper"), CQString("Brute")};
        // The two Trooper records stand apart, so the test can see them grouped; "speed" has both
        // a percent and an absolute, to show which one is used.
        kMedkit.m_Stats = {Stat("Trooper", "hp", 0.0f, 25.0f), Stat("", "untargeted", 5.0f, 0.0f),
                           Stat("Brute", "armor", 12.5f, 0.0f), Stat("Trooper", "speed", 10.0f, 3.0f)};
        // "gone" has no template, so the maker returns null for it.
        kMedkit.m_Requirements = {{CQString("bandage"), 1}, {CQString("gone"), 2}, {CQString("bandage"), 3}};
        kMedkit.m_bAbilities = true;
        // operator[] alone creates the entry: a template with every field empty.
        m_Maker.m_Templates["bandage"];
    }
    void TearDown() override
    {
        // The state closes while the fake maker is still installed, and the live count is read
        // last.
        lua_close(L);
        SetScriptItemMaker(m_pOldMaker);
        EXPECT_EQ(m_Maker.m_iLive, 0);
    }
    // The result of a chunk returning one value, as text; "error: ..." when
    // it raises.
    std::string Eval(const std::string& strExpression)
    {
        // A chunk that fails to load is not run; either failure leaves its message on top of the
        // stack. Asking for one result makes a chunk that returns nothing give nil.
        if (luaL_loadstring(L, ("return " + strExpression).c_str()) != 0 || lua_pcall(L, 0, 1, 0) != 0) {
            std::string s = std::string("error: ") + lua_tostring(L, -1);
            lua_pop(L, 1);
            return s;
        }
        // Goes through Lua's own tostring, so a metatable's text form is used and nil becomes
        // "nil". The insert moves the function below its argument, as lua_call needs.
        lua_getglobal(L, "tostring");
        lua_insert(L, -2);
        lua_call(L, 1, 1);
        // Copied before the pop, after which Lua may free the string.
        std::string s = lua_tostring(L, -1);
        lua_pop(L, 1);
        return s;
    }
    bool EndsWith(const std::string& s, const std::string& strEnd)
    {
        // The size test comes first because the unsigned subtraction would wrap for a shorter s.
        return s.size() >= strEnd.size() && s.compare(s.size() - strEnd.size(), strEnd.size(), strEnd) == 0;
    }

    lua_State* L = nullptr;
    FakeMaker m_Maker;
    IScriptItemMaker* m_pOldMaker = nullptr;
};
}  // namespace

TEST_F(ItemScriptTest, TheValueIsReadOnlyAndPrintsItsFields)
{
    EXPECT_EQ(Eval("tostring(Item('medkit', 2, 7))"), "medkit:2:7");
    EXPECT_EQ(Eval("tostring(Item('medkit', 255, -3))"), "medkit:255:-3");
    EXPECT_EQ(Eval("getmetatable(Item('medkit', 2, 7))"), "readonly");
    EXPECT_EQ(Eval("type(Item('medkit', 2, 7))"), "userdata");
    EXPECT_NE(Eval("setmetatable(Item('medkit', 2, 7), {})").find("error:"), std::string::npos);
    // An assignment is a statement and Eval puts "return" in front, so it is wrapped in a function
    // called on the spot.
    const std::string strWrite = Eval("(function() local i = Item('medkit', 2, 7); i.level = 4 end)()");
    EXPECT_TRUE(EndsWith(strWrite, "'item' user data is read only!")) << strWrite;
    const std::string strUnknown = Eval("Item('medkit', 2, 7).weight");
    EXPECT_TRUE(EndsWith(strUnknown, "invalid 'item' member accessed")) << strUnknown;
    EXPECT_TRUE(EndsWith(Eval("Item('medkit', 2, 7)[1]"), "invalid 'item' member accessed"));
    // Every use made the item from the value's three fields.
    EXPECT_EQ(m_Maker.m_Asked.back(), "medkit/2/7");
}

TEST_F(ItemScriptTest, MembersAnswerFromTheItem)
{
    lua_pushnil(L);
    lua_setglobal(L, "i");
    ASSERT_EQ(luaL_dostring(L, "i = Item('medkit', 2, 7)"), 0);
    struct TCase
    {
        const char* pszExpression;
        const char* pszExpected;
    };
    // Targets are keys with the value 1, which is why the length of that table is 0. Angle
    // brackets in a result show that the text went through FormatStatText.
    const TCase aCases[] = {
        {"i.id", "medkit"},
        {"i.level", "2"},
        {"i.race", "humans"},
        {"i.quality", "3"},
        {"i.bpcost", "42"},
        {"i.color", "blue"},
        {"i.type", "armour"},
        {"i.priceAdd", "12"},
        {"i.name", "<Medkit>"},
        {"i.text", "<Heals [hp]>"},
        {"table.concat(i.repo, ',')", "MISSION,PVP"},
        {"i.targets.Trooper .. ',' .. i.targets.Brute .. ',' .. #i.targets", "1,1,0"},
        {"i.abilities.first", "Heal"},
        // Grouped by target in record order; the record without one is left
        // out; a percent wins over the absolute.
        {"#i.stats", "2"},
        {"i.stats[1].name .. ':' .. i.stats[1][1].val .. ' ' .. i.stats[1][1].desc .. ',' .. i.stats[1][2].val .. ' '"
         " .. i.stats[1][2].desc",
         "Trooper:25 hp,10% speed"},
        {"i.stats[2].name .. ':' .. i.stats[2][1].val .. ' ' .. i.stats[2][1].desc .. ' ' .. #i.stats[2]",
         "Brute:12.5% armor 1"},
        // Requirements as items at their levels with seed 0; one that cannot
        // be made is left out.
        {"#i.reqs .. ' ' .. tostring(i.reqs[1]) .. ' ' .. tostring(i.reqs[2])", "2 bandage:1:0 bandage:3:0"},
    };
    for (const TCase& c : aCases)
        EXPECT_EQ(Eval(c.pszExpression), c.pszExpected) << c.pszExpression;
    // An item without repositories, abilities or texts answers nil there.
    ASSERT_EQ(luaL_dostring(L, "b = Item('bandage', 1, 0)"), 0);
    for (const char* psz : {"b.repo", "b.abilities", "b.name", "b.text"})
        EXPECT_EQ(Eval(psz), "nil") << psz;
    // The length operator raises on nil, so "00" also shows that these two are empty tables,
    // unlike the members above.
    EXPECT_EQ(Eval("#b.stats .. #b.reqs"), "00");
}

TEST_F(ItemScriptTest, TheLocalisedTextGoesBeforeTheTemplatesOwn)
{
    CQTexts kTexts;
    // Keys are the template's id, a dot and the member's name.
    kTexts.Add("medkit.name", CQStringW(u"Feldkasten"));
    kTexts.Add("bandage.text", CQStringW(u"Binde"));
    ASSERT_EQ(luaL_dostring(L, "i = Item('medkit', 0, 1); b = Item('bandage', 0, 1)"), 0);
    // Localised text passes through the formatter as well.
    EXPECT_EQ(Eval("i.name"), "<Feldkasten>");
    EXPECT_EQ(Eval("i.text"), "<Heals [hp]>");
    EXPECT_EQ(Eval("b.text"), "<Binde>");
    EXPECT_EQ(Eval("b.name"), "nil");
}

// A value whose item cannot be made (its template is gone) answers nothing,
// for any key; values that are not items make none.
TEST_F(ItemScriptTest, OnlyItemValuesMakeItems)
{
    // Making the value succeeds without a template, since it holds only the three fields; the
    // maker is asked when a member is read.
    ASSERT_EQ(luaL_dostring(L, "g = Item('gone', 1, 1)"), 0);
    EXPECT_EQ(Eval("g.id"), "nil");
    // Gives nil, where the same unknown key on a medkit raises an error.
    EXPECT_EQ(Eval("g.weight"), "nil");
    EXPECT_EQ(Eval("tostring(g)"), "gone:1:1");
    const int iTop = lua_gettop(L);
    lua_newtable(L);
    lua_pushnumber(L, 3);
    lua_pushstring(L, "medkit");
    lua_newuserdata(L, 16);
    // A full userdata with a foreign metatable must be told apart from an item; lua_setmetatable
    // pops the metatable, so five values remain to try.
    luaL_newmetatable(L, "other");
    lua_setmetatable(L, -2);
    lua_pushlightuserdata(L, &m_Maker);
    const size_t uAskedBefore = m_Maker.m_Asked.size();
    for (int i = iTop + 1; i <= lua_gettop(L); ++i)
        EXPECT_EQ(ToItem(L, i), nullptr) << lua_typename(L, lua_type(L, i));
    // The null results came without asking the maker at all.
    EXPECT_EQ(m_Maker.m_Asked.size(), uAskedBefore);
    lua_settop(L, iTop);
    PushItem(L, 4, 9, "medkit");
    IScriptItem* pItem = ToItem(L, -1);
    ASSERT_NE(pItem, nullptr);
    EXPECT_EQ(m_Maker.m_Asked.back(), "medkit/4/9");
    // ToItem passes ownership to its caller; without this the live count would be 1 at TearDown.
    delete pItem;
    // Without a maker nothing is made.
    SetScriptItemMaker(nullptr);
    // The same value that gave an item above, still on the stack.
    EXPECT_EQ(ToItem(L, -1), nullptr);
    EXPECT_EQ(Eval("Item('medkit', 1, 1).id"), "nil");
    SetScriptItemMaker(&m_Maker);
    lua_settop(L, iTop);
}
