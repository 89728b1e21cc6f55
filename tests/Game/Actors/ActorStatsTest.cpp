// The statistics table of an actor as game.GetActorInfo returns it: the
// relation keys, the officer and commander class, truncated numbers, the
// weapon profile's defaults and the shield table.
#include <lua.hpp>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <string>

#include "Src/Game/Actors/ActorStatsHost.h"
#include "Src/Game/Data/StatText.h"
#include "library/foundation/CQScalarVariants.h"
#include "library/foundation/CQScriptBridge.h"
#include "library/foundation/CQTextVariants.h"
#include "library/foundation/CQVarList.h"
#include "library/foundation/CQVectorVariants.h"
#include "library/script/TScriptReg.h"
#include "tests/Game/Actors/ActorFixture.h"

namespace
{
const char* const kStatsDefinitions = R"(
Actor statsgun {
	model = "data/models/units/trooper.nif"
	hull = 200
	CWeaponController weapon {
		damage = 20
		range = 1000
		min_range = 0
	}
}

Actor statsnear {
	model = "data/models/units/trooper.nif"
	hull = 200
	range = 1500
	CWeaponController weapon {
		damage = 20
		range = 1000
		range_near = 300
		range_far = 600
		proximity_bonus = 1.5
	}
}

Actor statsable {
	hull = 200
	CAbilityController abilities {
		Enrage {
			when = fight
			name = "Rage"
			text = "Armour [armor] for [duration] s[missing]"
			armor = 49.5
			duration = "12"
			icon = 2, 1
		}
		Manual {
			action = Stop
			name = "Manual"
		}
		Resting {
			when = fight
			enabled = 0
		}
		Hidden {
			when = fight
			active = 0
		}
		Plain {
			when = fight
		}
	}
}

Actor statsplain {
	hull = 200
	sortnum = 7
	icon = 2, 3
	crit_chance = 15
	stats {
		hull;
	}
}
)";

class NamedHost : public IActorStatsHost
{
public:
    int GetLocalFaction() override { return 1; }
    bool IsMultiplayer() override { return m_bMultiplayer; }
    CQString GetPlayerName(int iSlot) override { return CQString(("slot" + std::to_string(iSlot)).c_str()); }
    CQString GetProfileName() override { return CQString("Profile"); }
    bool m_bMultiplayer = false;
};

// The table's entries as text; a sub-table's as "key.sub".
void Flatten(lua_State* L, const std::string& strPrefix, std::map<std::string, std::string>& out)
{
    lua_pushnil(L);
    while (lua_next(L, -2)) {
        lua_pushvalue(L, -2);
        const std::string strKey = strPrefix + lua_tostring(L, -1);
        lua_pop(L, 1);
        if (lua_istable(L, -1)) {
            out[strKey] = "table";
            Flatten(L, strKey + ".", out);
        } else if (lua_isboolean(L, -1)) {
            out[strKey] = lua_toboolean(L, -1) ? "true" : "false";
        } else if (lua_type(L, -1) == LUA_TNUMBER) {
            char acText[32];
            std::snprintf(acText, sizeof(acText), "%.6g", lua_tonumber(L, -1));
            out[strKey] = acText;
        } else {
            std::unique_ptr<CQVariant> pValue(lua_isuserdata(L, -1) ? CreateVariantFromLua(L, -1) : nullptr);
            if (const lrect* pRect = pValue ? lrect::DynamicCast(pValue.get()) : nullptr) {
                // A rectangle as its four numbers.
                const int* v = pRect->m_aiValues;
                out[strKey] = std::to_string(v[0]) + "," + std::to_string(v[1]) + "," + std::to_string(v[2]) + "," +
                              std::to_string(v[3]);
            } else {
                out[strKey] = lua_tostring(L, -1) ? lua_tostring(L, -1) : lua_typename(L, lua_type(L, -1));
            }
        }
        lua_pop(L, 1);
    }
}
}  // namespace

class ActorStatsTest : public ActorFixture
{
protected:
    void AddDataFiles(const std::string& strData) override
    {
        std::ofstream(strData + "/db/test/stats.dt") << kStatsDefinitions;
    }
    void SetUp() override
    {
        ActorFixture::SetUp();
        IActorStatsHost::SetCurrent(&m_Host);
        L = luaL_newstate();
        // Rectangles come back as their class.
        RegisterVariantScriptType(lrect(), L);
        const CQScriptRegTable& kTable = GetScriptRegTable();
        for (int i = 0; i < kTable.GetCount(); ++i) {
            const TScriptReg* r = kTable.GetAt(i);
            if (r->m_pszName && r->m_pszTable && std::strcmp(r->m_pszTable, "game") == 0 &&
                std::strcmp(r->m_pszName, "GetActorInfo") == 0)
                m_pfnGetActorInfo = r->m_pfnFunction;
        }
        ASSERT_NE(m_pfnGetActorInfo, nullptr);
    }
    void TearDown() override
    {
        lua_close(L);
        IActorStatsHost::SetCurrent(nullptr);
        ActorFixture::TearDown();
    }
    // game.GetActorInfo(handle), flattened; the stack is left as found.
    std::map<std::string, std::string> Info(double dHandle)
    {
        const int iTop = lua_gettop(L);
        lua_pushnumber(L, dHandle);
        EXPECT_EQ(m_pfnGetActorInfo(L), 1);
        std::map<std::string, std::string> out;
        if (lua_istable(L, -1))
            Flatten(L, "", out);
        else
            ADD_FAILURE() << "no table";
        lua_settop(L, iTop);
        return out;
    }
    std::map<std::string, std::string> Info(Actor* p) { return Info(static_cast<double>(p->GetHandle())); }

    NamedHost m_Host;
    lua_State* L = nullptr;
    TScriptFunction m_pfnGetActorInfo = nullptr;
};

// Without a faction there is no colour and no enemy mark; a unit of another
// team is an enemy with its faction's colour; the local player's own unit
// names the profile, and in a multiplayer game the slot's player.
TEST_F(ActorStatsTest, TheRelationKeysFollowTheFactions)
{
    Actor* pNone = Make("statsplain", 1000, 1000, 0);
    Actor* pOwn = Make("statsplain", 1200, 1000, 1);
    Actor* pOther = Make("statsplain", 1400, 1000, 2);
    ASSERT_TRUE(pNone && pOwn && pOther);
    std::map<std::string, std::string> kNone = Info(pNone);
    EXPECT_EQ(kNone.count("color"), 0u);
    EXPECT_EQ(kNone.count("enemy"), 0u);
    EXPECT_EQ(kNone.count("player"), 0u);
    std::map<std::string, std::string> kOwn = Info(pOwn);
    EXPECT_EQ(kOwn.count("enemy"), 0u);
    EXPECT_EQ(kOwn["color"], "table");
    EXPECT_EQ(kOwn["player"], "Profile");
    std::map<std::string, std::string> kOther = Info(pOther);
    EXPECT_EQ(kOther["enemy"], "true");
    EXPECT_EQ(kOther.count("player"), 0u);
    // A channel is its byte over 255.
    for (const char* pszChannel : {"color.1", "color.2", "color.3"}) {
        const double d = std::stod(kOther[pszChannel]);
        EXPECT_NEAR(d * 255.0, std::round(d * 255.0), 1e-3) << pszChannel;
    }
    m_Host.m_bMultiplayer = true;
    EXPECT_EQ(Info(pOther)["player"], "slot1");
    // Not an actor: the table stays empty.
    EXPECT_TRUE(Info(0.0).empty());
}

// Officer and commander both set: "officer" is true and the class is
// "commander"; each alone gives its own key and class.
TEST_F(ActorStatsTest, OfficerAndCommanderTogetherMakeACommandingOfficer)
{
    struct TCase
    {
        int iOfficer, iCommander;
        const char* pszOfficer;
        const char* pszCommander;
        const char* pszClass;
    };
    const TCase aCases[] = {
        {1, 1, "true", "-", "commander"},
        {1, 0, "true", "-", "officer"},
        {0, 1, "-", "true", "commander"},
        {0, 0, "-", "-", "unit"},
    };
    int i = 0;
    for (const TCase& c : aCases) {
        CQVarObjectPtr spVars(new CQVarList);
        spVars->SetVar(CQSID("officer", true), int_(c.iOfficer));
        spVars->SetVar(CQSID("commander", true), int_(c.iCommander));
        Actor* p = Make("statsplain", 1000 + 100 * i++, 1000, 1, spVars.Get());
        ASSERT_NE(p, nullptr);
        std::map<std::string, std::string> k = Info(p);
        EXPECT_EQ(k.count("officer") ? k["officer"] : "-", c.pszOfficer) << c.iOfficer << c.iCommander;
        EXPECT_EQ(k.count("commander") ? k["commander"] : "-", c.pszCommander) << c.iOfficer << c.iCommander;
        EXPECT_EQ(k["class"], c.pszClass) << c.iOfficer << c.iCommander;
    }
}

// Numbers are cut towards zero; the plain keys are always there; without a
// weapon the five profile keys are missing but "crit" is not; an actor
// without a shield has an empty "shield" table.
TEST_F(ActorStatsTest, NumbersAreTruncatedAndAnUnarmedActorHasNoProfile)
{
    Actor* p = Make("statsplain", 1000, 1000, 1);
    ASSERT_NE(p, nullptr);
    p->SetHealth(Fx(123.9));
    std::map<std::string, std::string> k = Info(p);
    EXPECT_EQ(k["health"], "123");
    EXPECT_EQ(k["max_health"], "200");
    EXPECT_EQ(k["sortnum"], "7");
    EXPECT_EQ(k["name"], "statsplain");
    EXPECT_EQ(k["type"], "Actor");
    EXPECT_EQ(k["sel_ui"], "none");
    EXPECT_EQ(k["speed"], "0");
    EXPECT_EQ(k["xp"], "0");
    EXPECT_EQ(k["damage"], "0");
    EXPECT_EQ(k["crit"], "15");
    EXPECT_EQ(k["icon.1"], "2");
    EXPECT_EQ(k["icon.2"], "3");
    EXPECT_EQ(k["stats.hull"], "200");
    EXPECT_EQ(k.count("boss_icon"), 0u);
    for (const char* pszKey : {"nearDamage", "farDamage", "minRange", "midRange", "maxRange"})
        EXPECT_EQ(k.count(pszKey), 0u) << pszKey;
    EXPECT_EQ(k["shield"], "table");
    for (const auto& [strKey, strValue] : k)
        EXPECT_NE(strKey.rfind("shield.", 0), 0u) << strKey;
}

// The profile's defaults: range 1000 and min_range 0 without near and far,
// no "range" on the actor, give 1000, -1000 and 0. With near 300, far 600,
// a bonus of 1.5 and the actor's range 1500: 30, 20, 300, 300, 900.
TEST_F(ActorStatsTest, TheWeaponProfileTakesItsRangeDefaults)
{
    struct TCase
    {
        const char* pszId;
        const char* apszValues[5];
    };
    const TCase aCases[] = {
        {"statsgun", {"20", "20", "1000", "-1000", "0"}},
        {"statsnear", {"30", "20", "300", "300", "900"}},
    };
    const char* const apszKeys[] = {"nearDamage", "farDamage", "minRange", "midRange", "maxRange"};
    int i = 0;
    for (const TCase& c : aCases) {
        Actor* p = Make(c.pszId, 1000 + 200 * i++, 1000, 1);
        ASSERT_NE(p, nullptr) << c.pszId;
        std::map<std::string, std::string> k = Info(p);
        for (int j = 0; j < 5; ++j)
            EXPECT_EQ(k[apszKeys[j]], c.apszValues[j]) << c.pszId << " " << apszKeys[j];
        EXPECT_EQ(k["crit"], "0") << c.pszId;
    }
}

// The guard's shield: its hull, maximum and regeneration.
TEST_F(ActorStatsTest, TheShieldTableHoldsTheShieldsValues)
{
    Actor* p = Make("Guard", 1000, 1000, 1);
    ASSERT_NE(p, nullptr);
    std::map<std::string, std::string> k = Info(p);
    EXPECT_EQ(k["shield.hull"], "100");
    EXPECT_EQ(k["shield.maxHull"], "100");
    EXPECT_EQ(k["shield.regen"], "60");
    EXPECT_EQ(k["shield.fullAbsorbChance"], "0");
}

// "abilities": the definition's automatic, enabled abilities in order, each
// with its id, name, text (numbers of its definition bright and rounded,
// 49.5 to even 50, texts as they stand, unknown names kept) and 16-pixel icon cell; a manual, a disabled
// and an inactive one are left out. Without abilities there is no key.
TEST_F(ActorStatsTest, TheAbilitiesKeyListsTheAutomaticEnabledAbilities)
{
    Actor* p = Make("statsable", 1000, 1000, 1);
    ASSERT_NE(p, nullptr);
    std::map<std::string, std::string> k = Info(p);
    EXPECT_EQ(k["abilities"], "table");
    EXPECT_EQ(k["abilities.1.id"], "Enrage");
    EXPECT_EQ(k["abilities.1.name"], "Rage");
    EXPECT_EQ(k["abilities.1.text"],
              "Armour <color=0,255,0,255>50</color> for <color=0,150,0,255>12</color> s[missing]");
    EXPECT_EQ(k["abilities.1.icon"], "32,16,48,32");
    EXPECT_EQ(k["abilities.2.id"], "Plain");
    EXPECT_EQ(k.count("abilities.2.name"), 0u);
    EXPECT_EQ(k["abilities.2.text"], "");
    EXPECT_EQ(k["abilities.2.icon"], "0,0,16,16");
    EXPECT_EQ(k.count("abilities.3"), 0u);
    Actor* pPlain = Make("statsplain", 1400, 1000, 1);
    ASSERT_NE(pPlain, nullptr);
    EXPECT_EQ(Info(pPlain).count("abilities"), 0u);
}

// The description texts' placeholders, worked by hand. The definition D
// holds a = 2.6 and b = "D"; the first context F b = "F", t = "x[a]",
// self = "[self]", p = "1.5"; the second S n = 7, w = "abc".
TEST(StatText, PlaceholdersTakeTheirValuesInOrder)
{
    CQVarObjectPtr spD(new CQVarList), spF(new CQVarList), spS(new CQVarList);
    spD->SetVar(CQSID("a", true), fixp(Fx(2.6)));
    spD->SetVar(CQSID("b", true), str(CQString("D")));
    spF->SetVar(CQSID("b", true), str(CQString("F")));
    spF->SetVar(CQSID("t", true), str(CQString("x[a]")));
    spF->SetVar(CQSID("self", true), str(CQString("[self]")));
    spF->SetVar(CQSID("p", true), str(CQString("1.5")));
    spS->SetVar(CQSID("n", true), int_(7));
    spS->SetVar(CQSID("w", true), str(CQString("abc")));
    const std::string G = "<color=0,255,0,255>", g = "<color=0,150,0,255>", E = "</color>";
    struct TCase
    {
        const char* pszText;
        std::string strWant;
    };
    const TCase aCases[] = {
        {"[a]", G + "3" + E},
        {"\\[a] [b]", "\\[a] " + g + "D" + E},
        {"[t]", g + "x" + G + "3" + E + E},
        {"[p]% and [b]%", g + "1%.5%" + E + " and " + g + "%D%" + E},
        {"[stat:n] [stat:w] [stat:zz] [stat:b]", G + "7" + E + " " + G + "abc" + E + " [stat:zz] [stat:b]"},
        {"[zz] [a", "[zz] " + G + "3" + E},
        {"[] [", "[] ["},
        {"", ""},
    };
    for (const TCase& c : aCases)
        EXPECT_EQ(FormatStatText(c.pszText, spD.Get(), spF.Get(), spS.Get()), c.strWant) << c.pszText;
    // Only a number of the definition itself is bright; a first context's
    // is its text.
    CQVarObjectPtr spNumber(new CQVarList);
    spNumber->SetVar(CQSID("a", true), fixp(Fx(2.6)));
    EXPECT_EQ(FormatStatText("[a]", nullptr, spNumber.Get()), g + "2.6" + E);
    // A value naming itself ends, still holding its placeholder.
    const std::string strSelf = FormatStatText("[self]", spD.Get(), spF.Get(), spS.Get());
    EXPECT_NE(strSelf.find("[self]"), std::string::npos);
    EXPECT_LT(strSelf.size(), 200u * 1024u);
}
