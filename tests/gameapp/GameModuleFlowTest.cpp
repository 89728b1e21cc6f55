// The script module game's map flow: which map names game.LoadMap takes,
// game.CloseMap, game.IsInMap, and the functions that give no value.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <lua.hpp>

#include "Src/Game/CGameApp.h"
#include "Src/Game/CGameUI.h"
#include "library/script/TScriptReg.h"
#include "tests/foundation/TestFilesScope.h"
#include "tests/gameapp/MapStartFakes.h"

namespace
{
// Matches both the function's name and the table name "game", so a function of the same name in
// another script table is not taken. Entries with a null name or table are passed over, and no
// match gives null.
TScriptFunction FindFlowFunction(const char* pszName)
{
    const CQScriptRegTable& table = GetScriptRegTable();
    for (int i = 0; i < table.GetCount(); ++i) {
        const TScriptReg* pReg = table.GetAt(i);
        if (pReg->m_pszName && std::string(pReg->m_pszName) == pszName && pReg->m_pszTable &&
            std::string(pReg->m_pszTable) == "game")
            return pReg->m_pfnFunction;
    }
    return nullptr;
}

// The values the function gives for the arguments pushed by the code
// ("nil", "1", "'text'", "{}"), as texts.
std::vector<std::string> CallFlow(const char* pszName, const char* pszArgs)
{
    TScriptFunction pfn = FindFlowFunction(pszName);
    if (!pfn)
        return {"<missing>"};
    lua_State* L = luaL_newstate();
    // The arguments become the results of a chunk: "return {}, 'x', 2" leaves three values, which
    // the function then finds at stack slots 1 to 3.
    const std::string strCode = std::string("return ") + pszArgs;
    EXPECT_EQ(luaL_dostring(L, strCode.c_str()), 0) << pszArgs;
    const int iBase = lua_gettop(L);
    // Called directly and not through Lua, so the arguments stay on the stack below the results,
    // and only the returned count tells which of the top slots are results.
    const int n = pfn(L);
    std::vector<std::string> out;
    for (int i = lua_gettop(L) - n + 1; i <= lua_gettop(L); ++i)
        out.push_back(lua_isboolean(L, i) ? (lua_toboolean(L, i) ? "true" : "false")
                                          : (lua_isstring(L, i) ? lua_tostring(L, i) : "<other>"));
    EXPECT_GE(lua_gettop(L), iBase);
    lua_close(L);
    return out;
}

class GameModuleFlowTest : public MapStartFixture
{
};

TEST_F(GameModuleFlowTest, FunctionsWithoutAValueGiveNoneWhateverTheArguments)
{
    MakeStartApp();
    for (const char* pszArgs : {"nil", "1", "'text'", "{}", "{}, 'x', 2"}) {
        for (const char* pszName : {"GetZoneInfo", "DeleteProfile", "SetSpeed", "CloseMap", "LoadMap"})
            EXPECT_TRUE(CallFlow(pszName, pszArgs).empty()) << pszName << "(" << pszArgs << ")";
        EXPECT_EQ(CallFlow("IsInMap", pszArgs), std::vector<std::string>{"false"}) << pszArgs;
    }
}

TEST_F(GameModuleFlowTest, LoadMapTakesOnlyPlainNamesBelowTheMapsFolder)
{
    MapStartApp& app = MakeStartApp();
    TestDiskFiles files("flowmaps", "DATA/");
    files.Write("maps/temp/a/b.map", "x");
    files.Write("maps/temp/solo.map", "x");
    files.Write("maps/up.map", "x");

    // A name with a folder is looked for under data/maps/ only.
    EXPECT_TRUE(CallFlow("LoadMap", "'a/b', 'humans'").empty());
    const struct
    {
        const char* pszArgs;
    } refused[] = {{"'../up'"}, {"'/up'"}, {"'c:\\\\up'"}, {"'temp/../../up'"}, {"''"}, {"'missing'"}, {"'a//b'"}};
    for (const auto& c : refused)
        EXPECT_TRUE(CallFlow("LoadMap", c.pszArgs).empty()) << c.pszArgs;
    // LoadMap gives no value either way, so the empty results above do not show a refusal; the
    // loading state and the log do.
    EXPECT_FALSE(app.IsLoading());
    EXPECT_FALSE(m_Factory.m_Log.Has("load data/maps/temp/a/b.map"));

    CallFlow("LoadMap", "'solo', 'aliens'");
    ASSERT_TRUE(RunFramesUntilLoaded(app));
    EXPECT_TRUE(m_Factory.m_Log.Has("load data/maps/temp/solo.map"));
}
}  // namespace
