// The game-logic script environment: the interface's error report, and
// the host's environments, map script order, mission coroutine and data
// checksum.
#include "Src/Game/Script/IGameLogicEnvironment.h"

#include <gtest/gtest.h>
#include <lua.hpp>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "Src/Common/Data/CData.h"
#include "Src/Game/Script/CGameLua.h"
#include "library/foundation/CQFiles.h"
#include "library/foundation/CQWinFile.h"
#include "library/script/TScriptState.h"

TEST(GameLogicEnvironment, ErrorReportsReachTheInterfacesHandler)
{
    std::unique_ptr<IGameLogicEnvironment> pEnvironment(CreateGameLogicEnvironment());
    lua_State* pState = pEnvironment->GetState();
    ASSERT_NE(pState, nullptr);
    pEnvironment->InitScripts();
    const int iTop = lua_gettop(pState);

    // No "ui" table, then one without a handler: nothing is called.
    EXPECT_FALSE(pEnvironment->CallErrorHandler("lost", "Caption"));
    ASSERT_EQ(luaL_dostring(pState, "ui = {}"), 0);
    EXPECT_FALSE(pEnvironment->CallErrorHandler("lost", "Caption"));

    ASSERT_EQ(luaL_dostring(pState, "ui._ERROR = function(t, c) seen = t .. '|' .. c end"), 0);
    EXPECT_TRUE(pEnvironment->CallErrorHandler("bad value", "Lua Error"));
    lua_getglobal(pState, "seen");
    ASSERT_TRUE(lua_isstring(pState, -1));
    EXPECT_EQ(std::string(lua_tostring(pState, -1)), "bad value|Lua Error");
    lua_pop(pState, 1);

    // A handler that fails is reported, not propagated.
    ASSERT_EQ(luaL_dostring(pState, "ui._ERROR = function() error('inside') end"), 0);
    EXPECT_FALSE(pEnvironment->CallErrorHandler("x", "y"));
    EXPECT_EQ(lua_gettop(pState), iTop);
}

namespace
{
std::vector<std::string> g_HostErrors;

void RecordHostError(const char* pszText)
{
    g_HostErrors.emplace_back(pszText ? pszText : "");
}

// The mission errors the host shows, recorded instead.
class RecordingGameLua : public CGameLua
{
public:
    std::vector<std::string> m_Shown;

protected:
    void ShowMissionError(const char* pszText) override
    {
        m_Shown.emplace_back(pszText);
        CGameLua::ShowMissionError(pszText);
    }
};

// The byte sum of a text file as the chunk reader counts it: each byte as a
// signed value, each line ended by CR LF.
uint32_t LineByteSum(const std::string& strText)
{
    uint32_t uSum = 0;
    size_t uStart = 0;
    while (uStart < strText.size()) {
        size_t uEnd = strText.find('\n', uStart);
        if (uEnd == std::string::npos)
            uEnd = strText.size();
        std::string strLine = strText.substr(uStart, uEnd - uStart) + "\r\n";
        for (const char c : strLine)
            uSum += static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(c)));
        uStart = uEnd + 1;
    }
    return uSum;
}

class CGameLuaTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::random_device rd;
        m_strFolder = (std::filesystem::temp_directory_path() / ("quandor_gamelua_" + std::to_string(rd()))).string();
        for (const char* pszSub : {"/data/db/scripts/system", "/data/db/scripts/actors", "/data/db/scripts/map",
                                   "/data/db/scripts/ai", "/maps"})
            std::filesystem::create_directories(m_strFolder + pszSub);
        m_pFiles = new CQFiles;
        m_pFiles->AddContainer(new CQWinContainer("DATA/", (m_strFolder + "/data").c_str()));
        m_pFiles->AddContainer(new CQWinContainer("MAPS/", (m_strFolder + "/maps").c_str()));
        m_pOldFiles = g_Files;
        g_Files = m_pFiles;
        m_pfnOldHook = g_pfnScriptErrorHook;
        g_pfnScriptErrorHook = &RecordHostError;
        g_HostErrors.clear();
        Write("data/db/scripts/system/socket.lua", "socket_seen = socket ~= nil\n");
        Write("data/db/scripts/system/userdata.lua", "");
        Write("data/db/scripts/actors/actor.lua", "Actor = {}\nfunction Actor.PrgIdle(self) end\n");
        Write("data/db/scripts/map/map.txt", "order = {'txt'}\n");
    }
    void TearDown() override
    {
        m_pLua.reset();
        g_Files = m_pOldFiles;
        delete m_pFiles;
        g_pfnScriptErrorHook = m_pfnOldHook;
        std::error_code ec;
        std::filesystem::remove_all(m_strFolder, ec);
    }
    void Write(const std::string& strPath, const std::string& strText)
    {
        std::ofstream(m_strFolder + "/" + strPath, std::ios::binary) << strText;
    }
    // The host with a ui module (its error event records into ui.errors).
    void Start()
    {
        m_pLua = std::make_unique<RecordingGameLua>();
        L = m_pLua->GetState();
        ASSERT_NE(L, nullptr);
        Lua("ui = { game = { name = 'g' }, errors = {} }\n"
            "function ui._ERROR(text) table.insert(ui.errors, text) end");
        ASSERT_TRUE(m_pLua->Init());
    }
    void Lua(const std::string& strCode)
    {
        ASSERT_EQ(luaL_dostring(L, strCode.c_str()), 0) << lua_tostring(L, -1);
    }
    // The result of an expression as text ("nil" for nil).
    std::string Eval(const std::string& strExpr)
    {
        const int iTop = lua_gettop(L);
        if (luaL_dostring(L, ("return tostring(" + strExpr + ")").c_str()) != 0) {
            std::string strError = lua_tostring(L, -1);
            lua_settop(L, iTop);
            return "error: " + strError;
        }
        std::string s = lua_tostring(L, -1);
        lua_settop(L, iTop);
        return s;
    }

    std::string m_strFolder;
    CQFiles* m_pFiles = nullptr;
    CQFiles* m_pOldFiles = nullptr;
    TScriptErrorHook m_pfnOldHook = nullptr;
    std::unique_ptr<RecordingGameLua> m_pLua;
    lua_State* L = nullptr;
};
}  // namespace

TEST_F(CGameLuaTest, EnvironmentsHoldWhatEachIsGiven)
{
    Start();
    EXPECT_EQ(Eval("type(_ACTORS)"), "table");
    EXPECT_EQ(Eval("type(_PRGSAVES)"), "table");
    EXPECT_EQ(Eval("actors.math"), "nil");
    EXPECT_EQ(Eval("type(actors.string.format)"), "function");
    EXPECT_EQ(Eval("type(actors.Actor.PrgIdle)"), "function");
    EXPECT_EQ(Eval("type(sys.math)"), "table");
    EXPECT_EQ(Eval("sys.ui == ui"), "true");
    EXPECT_EQ(Eval("sys.game == ui.game"), "true");
    EXPECT_EQ(Eval("rndmap._NAME"), "rndmap");
    EXPECT_EQ(Eval("type(lfs.dir)"), "function");
    EXPECT_EQ(Eval("type(socket)"), "table");
    EXPECT_EQ(Eval("socket_seen"), "true");
    EXPECT_EQ(Eval("map"), "nil");
    // The item type's metatable is the registry's.
    luaL_getmetatable(L, "item");
    ASSERT_TRUE(lua_istable(L, -1));
    lua_getfield(L, -1, "__typename");
    EXPECT_STREQ(lua_tostring(L, -1), "item");
    lua_pop(L, 2);

    m_pLua->LoadMapScripts();
    EXPECT_EQ(Eval("actors.map == map"), "true");
    EXPECT_EQ(Eval("map.actors == actors"), "true");
    EXPECT_EQ(Eval("sys.map == map"), "true");
    EXPECT_EQ(Eval("actors.ui == ui"), "true");
    EXPECT_EQ(Eval("map.game == ui.game"), "true");
    EXPECT_TRUE(g_HostErrors.empty()) << g_HostErrors.front();

    m_pLua->UnloadMapScripts();
    EXPECT_EQ(Eval("map"), "nil");
    EXPECT_EQ(Eval("actors.map ~= nil"), "true");
}

// Without the interface's module yet, sys links the module's table that the
// interface completes later.
TEST_F(CGameLuaTest, SysLinksTheInterfaceModuleMadeBeforeTheInterface)
{
    m_pLua = std::make_unique<RecordingGameLua>();
    L = m_pLua->GetState();
    ASSERT_NE(L, nullptr);
    ASSERT_TRUE(m_pLua->Init());
    EXPECT_EQ(Eval("type(ui)"), "table");
    EXPECT_EQ(Eval("sys.ui == ui"), "true");
    EXPECT_EQ(Eval("ui._NAME"), "ui");
}

// A missing socket.lua or userdata.lua is reported; debug.lua is not.
TEST_F(CGameLuaTest, MissingSystemFilesAreReported)
{
    std::filesystem::remove(m_strFolder + "/data/db/scripts/system/socket.lua");
    Start();
    ASSERT_EQ(g_HostErrors.size(), 1u);
    EXPECT_NE(g_HostErrors[0].find("socket.lua"), std::string::npos) << g_HostErrors[0];
}

// A map's script reaches no file, socket, debugger or loader, and its library
// tables are its own: what it changes there the interface and the unit
// programs do not see.
TEST_F(CGameLuaTest, MapScriptsRunInASandbox)
{
    Write("data/db/scripts/map/probe.lua",
          "function Probe()\n"
          "reached = {}\n"
          "for _, name in ipairs({'lfs', 'socket', 'mime', 'debug', 'package', 'io', 'os', 'load', 'loadstring',\n"
          "                       'loadfile', 'dofile', 'require', 'getfenv', 'setfenv', 'getglobal', '_G'}) do\n"
          "  for _, env in ipairs({_M, actors, cql, actors.cql}) do\n"
          "    if env[name] ~= nil then table.insert(reached, name) end\n"
          "  end\n"
          "end\n"
          "reached = table.concat(reached, ',')\n"
          "string.format = nil\n"
          "table.insert = nil\n"
          "math.floor = nil\n"
          "coroutine.yield = nil\n"
          "actors.string.rep = nil\n"
          "actors.table.concat = nil\n"
          "end\n");
    Start();
    m_pLua->LoadMapScripts();
    Lua("map.Probe()");
    ASSERT_TRUE(g_HostErrors.empty()) << g_HostErrors.front();
    EXPECT_EQ(Eval("map.reached"), "");
    EXPECT_EQ(Eval("type(string.format)"), "function");
    EXPECT_EQ(Eval("type(table.insert)"), "function");
    EXPECT_EQ(Eval("type(coroutine.yield)"), "function");
    EXPECT_EQ(Eval("type(string.rep)"), "function");
    EXPECT_EQ(Eval("type(table.concat)"), "function");
    EXPECT_EQ(Eval("type(sys.math.floor)"), "function");
    EXPECT_EQ(Eval("type(actors.string.format)"), "function");
    EXPECT_EQ(Eval("type(map.string.format)"), "nil");
}

// The map helpers, then the map folder and the computer players' folder, each
// in byte order of the names, then the map's own script beside its file.
TEST_F(CGameLuaTest, MapScriptsRunInOrderAndTheMissionLast)
{
    Write("data/db/scripts/map/b.lua", "table.insert(order, 'map/b')\n");
    Write("data/db/scripts/map/A.lua", "table.insert(order, 'map/A')\n");
    Write("data/db/scripts/map/a_2.lua", "table.insert(order, 'map/a_2')\n");
    Write("data/db/scripts/ai/0.lua", "table.insert(order, 'ai/0')\n");
    Write("maps/m1.lua", "table.insert(order, 'm1')\n");
    Write("maps/m1.map", "");
    Start();
    m_pLua->SetMapFileName("maps/m1.map");
    m_pLua->LoadMapScripts();
    EXPECT_EQ(Eval("table.concat(map.order, ' ')"), "txt map/A map/a_2 map/b ai/0 m1");
    EXPECT_TRUE(g_HostErrors.empty()) << g_HostErrors.front();

    // A map without a script of its own is no error; a broken one is.
    m_pLua->SetMapFileName("maps/m2.map");
    m_pLua->LoadMapScripts();
    EXPECT_EQ(Eval("table.concat(map.order, ' ')"), "txt map/A map/a_2 map/b ai/0");
    EXPECT_TRUE(g_HostErrors.empty()) << g_HostErrors.front();
    Write("maps/m3.lua", "this is not lua\n");
    m_pLua->SetMapFileName("maps/m3.map");
    m_pLua->LoadMapScripts();
    EXPECT_EQ(g_HostErrors.size(), 1u);
}

TEST_F(CGameLuaTest, TheMissionCoroutineResumesOnceAStep)
{
    Write("maps/m1.lua",
          "steps = 0\n"
          "_CRT = coroutine.create(function()\n"
          "  while steps < 3 do steps = steps + 1; coroutine.yield() end\n"
          "end)\n");
    Start();
    m_pLua->ResumeMapScript();   // no map: nothing
    m_pLua->SetMapFileName("maps/m1.map");
    m_pLua->LoadMapScripts();
    EXPECT_EQ(Eval("map.steps"), "0");
    m_pLua->ResumeMapScript();
    EXPECT_EQ(Eval("map.steps"), "1");
    for (int i = 0; i < 5; ++i)
        m_pLua->ResumeMapScript();
    // Finished after the third: further steps resume nothing and report
    // nothing.
    EXPECT_EQ(Eval("map.steps"), "3");
    EXPECT_EQ(Eval("coroutine.status(map._CRT)"), "dead");
    EXPECT_TRUE(m_pLua->m_Shown.empty());
    EXPECT_FALSE(m_pLua->IsMissionStopped());

    // A _CRT that is no coroutine is left alone.
    Lua("map._CRT = 5");
    m_pLua->ResumeMapScript();
    EXPECT_TRUE(m_pLua->m_Shown.empty());
}

// A mission whose body returns values ends as well: the next steps do not
// take its results for a body to call.
TEST_F(CGameLuaTest, AMissionThatReturnsValuesEndsWithoutAnError)
{
    Write("maps/r.lua",
          "steps = 0\n"
          "_CRT = coroutine.create(function() steps = 1; coroutine.yield(); steps = 2; return 7, 'done' end)\n");
    Start();
    m_pLua->SetMapFileName("maps/r.map");
    m_pLua->LoadMapScripts();
    for (int i = 0; i < 4; ++i)
        m_pLua->ResumeMapScript();
    EXPECT_EQ(Eval("map.steps"), "2");
    EXPECT_EQ(Eval("coroutine.status(map._CRT)"), "dead");
    EXPECT_TRUE(m_pLua->m_Shown.empty()) << m_pLua->m_Shown.front();
    EXPECT_FALSE(m_pLua->IsMissionStopped());
}

// A resume error is shown once (the interface's error event, no box) and
// stops this map's mission; the next map runs its own.
TEST_F(CGameLuaTest, AResumeErrorStopsOnlyThisMapsMission)
{
    Write("maps/bad.lua",
          "steps = 0\n"
          "_CRT = coroutine.create(function()\n"
          "  steps = 1; coroutine.yield(); local x; x.y = 1\n"
          "end)\n");
    Write("maps/good.lua",
          "steps = 0\n"
          "_CRT = coroutine.create(function() while true do steps = steps + 1; coroutine.yield() end end)\n");
    Start();
    m_pLua->SetMapFileName("maps/bad.map");
    m_pLua->LoadMapScripts();
    for (int i = 0; i < 4; ++i)
        m_pLua->ResumeMapScript();
    ASSERT_EQ(m_pLua->m_Shown.size(), 1u);
    const std::string strShown = "Lua resume error: [string \"maps/bad.lua\"]:3: attempt to index local 'x' (a nil value)";
    EXPECT_EQ(m_pLua->m_Shown[0], strShown);
    EXPECT_EQ(Eval("#ui.errors"), "1");
    EXPECT_EQ(Eval("ui.errors[1]"), strShown);
    EXPECT_TRUE(m_pLua->IsMissionStopped());

    m_pLua->UnloadMapScripts();
    m_pLua->SetMapFileName("maps/good.map");
    m_pLua->LoadMapScripts();
    EXPECT_FALSE(m_pLua->IsMissionStopped());
    m_pLua->ResumeMapScript();
    m_pLua->ResumeMapScript();
    EXPECT_EQ(Eval("map.steps"), "2");
    EXPECT_EQ(m_pLua->m_Shown.size(), 1u);
}

// An error value that is neither text nor number gives an empty text.
TEST_F(CGameLuaTest, AResumeErrorOfATableHasNoText)
{
    Start();
    m_pLua->LoadMapScripts();
    Lua("map._CRT = coroutine.create(function() error({}) end)");
    m_pLua->ResumeMapScript();
    ASSERT_EQ(m_pLua->m_Shown.size(), 1u);
    EXPECT_EQ(m_pLua->m_Shown[0], "Lua resume error: ");
}

// The data checksum holds the actor scripts and the loaded map's scripts:
// every map load puts its own sum in place of the previous map's.
TEST_F(CGameLuaTest, EveryMapsScriptsCountInTheDataChecksum)
{
    const std::string strActors = "Actor = {}\nfunction Actor.PrgIdle(self) end\n";
    const std::string strHelpers = "order = {'txt'}\n";
    const std::string strOne = "x = 1\n";
    const std::string strTwo = "y = 22\nz = 'two'\n";
    Write("maps/one.lua", strOne);
    Write("maps/two.lua", strTwo);
    const uint32_t uOld = g_uDataChecksum;
    g_uDataChecksum = 1000;
    Start();
    const uint32_t uBase = 1000u + LineByteSum(strActors);
    EXPECT_EQ(g_uDataChecksum, uBase);
    m_pLua->SetMapFileName("maps/one.map");
    m_pLua->LoadMapScripts();
    EXPECT_EQ(g_uDataChecksum, uBase + LineByteSum(strHelpers) + LineByteSum(strOne));
    m_pLua->UnloadMapScripts();
    m_pLua->SetMapFileName("maps/two.map");
    m_pLua->LoadMapScripts();
    EXPECT_EQ(g_uDataChecksum, uBase + LineByteSum(strHelpers) + LineByteSum(strTwo));
    g_uDataChecksum = uOld;
}

// The game's own system, actor and map scripts: units and buildings take
// Actor's programs through their metatables, and no loader function is left
// in actors for the map to reach.
TEST_F(CGameLuaTest, TheGamesScriptsLoadCleanly)
{
    const std::filesystem::path kRepository = std::filesystem::path(QUANDOR_TEST_DATA) / ".." / ".." / "data";
    std::filesystem::remove_all(m_strFolder + "/data/db/scripts");
    std::filesystem::copy(kRepository / "db" / "scripts", m_strFolder + "/data/db/scripts",
                          std::filesystem::copy_options::recursive);
    Start();
    m_pLua->LoadMapScripts();
    EXPECT_TRUE(g_HostErrors.empty()) << g_HostErrors.front();
    EXPECT_EQ(Eval("type(actors.Actor.PrgIdle)"), "function");
    EXPECT_EQ(Eval("actors.Unit.PrgIdle == actors.Actor.PrgIdle"), "true");
    EXPECT_EQ(Eval("actors.Building.PrgAttack == actors.Actor.PrgAttack"), "true");
    EXPECT_EQ(Eval("rawget(actors.Unit, 'PrgIdle')"), "nil");
    EXPECT_EQ(Eval("actors.setmetatable"), "nil");
    EXPECT_EQ(Eval("actors.getmetatable"), "nil");
    EXPECT_EQ(Eval("type(map.CountEntries)"), "function");
    EXPECT_EQ(Eval("map.CountEntries({a = 1, 2, 3})"), "3");
}
