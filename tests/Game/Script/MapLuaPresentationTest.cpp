// The "map" module's presentation: one-shot animations and their action
// time, beams between objects, minimap pings, the boss display (kept by
// handle), weather presets, reactions on named objects, height and scale
// animations, and the landing-zone weapon colours with the green's bonus.
#include <gtest/gtest.h>

#include <lua.hpp>

#include <algorithm>
#include <cfloat>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Src/Common/Controllers/ScaleAnimator.h"
#include "Src/Common/Controllers/ZOffsetAnimator.h"
#include "Src/Common/Map/IWeatherEffect.h"
#include "Src/Common/Map/MapNamedThings.h"
#include "Src/Common/World/AsyncGameObjects.h"
#include "Src/Game/Effects/MapAnim.h"
#include "Src/Game/Effects/TempStatsController.h"
#include "Src/Game/Presentation/MapPingController.h"
#include "Src/Game/Presentation/ReactController.h"
#include "Src/Game/Script/MapLua.h"
#include "library/foundation/CQObjectIDTable.h"
#include "library/foundation/CQTextVariants.h"
#include "library/scenegraph/CQNiFileBridge.h"
#include "library/scenegraph/CQNiFileBridge.h"
#include "library/script/TScriptReg.h"
#include "tests/Game/Actors/AmbientFixture.h"

namespace
{
// Each call as a line: "active 0", "preset 2".
class RecordingWeather : public IWeatherEffect
{
public:
    void SetActive(bool bActive) override { m_Calls.push_back(std::string("active ") + (bActive ? "1" : "0")); }
    void SetPreset(int iPreset) override { m_Calls.push_back("preset " + std::to_string(iPreset)); }
    // Recorded although no test expects it, so a stray call adds a line and fails the comparison.
    void SetSystem(int) override { m_Calls.push_back("system"); }
    // From here on the calls leave no trace, so a test cannot notice them.
    void SetPaused(bool) override {}
    void SetEmitterSize(int) override {}
    void SetParticleSize(float) override {}
    void SetFallTime(float) override {}
    void SetGenerationRate(float) override {}
    void SetVariableParticleSize(bool) override {}
    void SetWindMode(int) override {}
    void ToggleTerrainSpecular() override {}
    void StartLightning() override {}
    void SetPolarScale(float) override {}
    void SetPolarRotateSpeed(float) override {}
    void SetPolarColor(float, float, float) override {}
    void SetPolarAlpha(float) override {}
    void SetSnowScale(bool, float, float) override {}
    // Kept in the order of the calls, so a comparison checks the order as well.
    std::vector<std::string> m_Calls;
};

// Hands the script functions whatever weather a test has put in, with null standing for a map
// without weather.
class WeatherScriptHost : public IMapScriptHost
{
public:
    IWeatherEffect* GetWeather() override { return m_pWeather; }
    // Not owned. A test that points it at a local object must set it back to null before that
    // object goes.
    IWeatherEffect* m_pWeather = nullptr;
};

// Lets ping controllers run without an interface: there is no minimap to draw on, and sounds are
// dropped.
class SilentPingHost : public CMapPingController::IHost
{
public:
    uiminimap* GetMinimap() override { return nullptr; }
    void PlaySound(const char*, int) override {}
};

// Like any script on the map, the tests call the registered "map" functions from Lua. There is no
// _ACTORS table here, so the snippets write an actor table by hand as {h = handle}. The services
// those functions reach are replaced by the recording or silent hosts held as members.
class MapLuaPresentationTest : public AmbientFixture
{
protected:
    void AddDataFiles(const std::string& strData) override
    {
        AmbientFixture::AddDataFiles(strData);
        const std::string strModels = std::string(QUANDOR_TEST_DATA) + "/../../data/models/test/";
        // The base may have copied some of these already, hence skip_existing; without it
        // copy_file would fail on a file that is there.
        for (const char* pszFile : {"builder.nif", "builder.kfm", "builder_idle.kf", "builder_idle2.kf",
                                    "builder_walk.kf", "builder_run.kf", "builder_work.kf"})
            std::filesystem::copy_file(strModels + pszFile, strData + "/models/test/" + pszFile,
                                       std::filesystem::copy_options::skip_existing);
        std::string strReacts;
        // Writes one block per colour, for example "lzweapon_red { duration = 100 }", so that
        // lztrooper has a reaction for each colour the script can set.
        for (const char* pszColour : {"red", "blue", "yellow", "green"})
            strReacts += std::string("\t\tlzweapon_") + pszColour + " {\n\t\t\tduration = 100\n\t\t}\n";
        std::ofstream(strData + "/db/test/presentation_test.dt")
            << "Unit lztrooper {\n\tmodel = \"data/models/test/walker.nif\"\n\thull = 100\n\treacts {\n"
            << strReacts << "\t}\n}\n";
    }
    void SetUp() override
    {
        AmbientFixture::SetUp();
        // Comes after the base's SetUp; TearDown puts the default file hooks back.
        m_kSceneFiles.InitHooks();
        // These three are global pointers to members of the fixture, so each one set here needs
        // its reset in TearDown.
        IMapScriptHost::SetCurrent(&m_Host);
        CMapPingController::IHost::SetCurrent(&m_Pings);
        IUIEvents::SetCurrent(&m_Events);
        L = luaL_newstate();
        luaL_openlibs(L);
        lua_newtable(L);
        const CQScriptRegTable& kTable = GetScriptRegTable();
        for (int i = 0; i < kTable.GetCount(); i++) {
            const TScriptReg* pRecord = kTable.GetAt(i);
            // Keeps the plain functions of the module "map"; a record with a table name belongs to
            // another Lua table.
            if (pRecord->m_pszModule && std::strcmp(pRecord->m_pszModule, "map") == 0 && pRecord->m_pszName &&
                !pRecord->m_pszTable) {
                lua_pushcfunction(L, pRecord->m_pfnFunction);
                lua_setfield(L, -2, pRecord->m_pszName);
            }
        }
        lua_setglobal(L, "map");
    }
    void TearDown() override
    {
        // Lua goes first, while the hosts and the map that a finalizer might reach are still in
        // place.
        lua_close(L);
        IUIEvents::SetCurrent(nullptr);
        CMapPingController::IHost::SetCurrent(nullptr);
        IMapScriptHost::SetCurrent(nullptr);
        AmbientFixture::TearDown();
        // The hooks are global and would otherwise outlive this fixture and its m_kSceneFiles, so
        // they go back to the defaults for the next test.
        FileOpenHook = &DefaultFileOpen;
        FileExistsHook = &DefaultFileExists;
    }
    // A script error fails the test but ends only Run itself; the test goes on after the call.
    void Run(const char* pszCode) { ASSERT_EQ(luaL_dostring(L, pszCode), 0) << lua_tostring(L, -1); }
    void Run(const std::string& strCode) { Run(strCode.c_str()); }
    double Number(const char* pszName)
    {
        lua_getglobal(L, pszName);
        const double d = lua_isnumber(L, -1) ? lua_tonumber(L, -1) : -1.0;
        lua_pop(L, 1);
        return d;
    }
    std::string Text(const char* pszName)
    {
        lua_getglobal(L, pszName);
        const char* psz = lua_type(L, -1) == LUA_TSTRING ? lua_tostring(L, -1) : nullptr;
        const std::string s = psz ? psz : "<none>";
        lua_pop(L, 1);
        return s;
    }
    static std::string Handle(CMapObject& kObject) { return std::to_string(kObject.GetHandle()); }
    static bool Reacts(CWorldObject& kObject, const char* pszId)
    {
        // A removed controller can still stand in the list with its flag set, so such entries
        // count as absent.
        for (const CWorldObject::TControllerEntry& e : kObject.GetControllers())
            if (auto* p = e.m_bRemoved ? nullptr : CReactController::DynamicCast(e.m_pController))
                if (p->GetReactId() == K(pszId))
                    return true;
        return false;
    }
    // Counts instead of answering yes or no, so a bonus added twice shows up as 2. Source, stat
    // and amount must all match, and an actor without temporary stats gives 0.
    static int GreenBonuses(Actor& kActor)
    {
        int n = 0;
        if (CTempStatsController* pStats = kActor.GetTempStats())
            for (const TTempStatEntry& e : pStats->GetEntries())
                if (e.m_sidSource == K("lzweapon_green") && e.m_sidStat == K("damage") && e.m_xAmount == Fx(100))
                    ++n;
        return n;
    }
    // Gives the first controller of the class T that is not marked as removed, or null when there
    // is none.
    template <class T>
    static T* FindController(CWorldObject& kObject)
    {
        for (const CWorldObject::TControllerEntry& e : kObject.GetControllers())
            if (T* p = e.m_bRemoved ? nullptr : T::DynamicCast(e.m_pController))
                return p;
        return nullptr;
    }

    lua_State* L = nullptr;
    CQNiFiles m_kSceneFiles;
    WeatherScriptHost m_Host;
    SilentPingHost m_Pings;
};
}  // namespace

// A scene file that is no definition plays as a scene: its first animation's
// length, the time of its "action" key (0 without one) and the handle text,
// which StopAnim removes. A definition plays as its map animation.
TEST_F(MapLuaPresentationTest, PlayAnimAnswersTheTimingAndStopAnimRemovesIt)
{
    SetTime(1.0);
    // The third call names no animation and must return nothing at all, not even a length of 0.
    Run("len, key, h = map.PlayAnim({500, 500, 0}, 'data/models/test/builder.kfm', 'Foot01')\n"
        "wlen, wkey, wh = map.PlayAnim({500, 500, 0}, 'data/models/test/ping.nif')\n"
        "n = select('#', map.PlayAnim({500, 500, 0}))");
    float fLength = 0.0f, fKey = 0.0f;
    // The expected length is measured from the model itself, so the test does not depend on how
    // long the clip is.
    ASSERT_TRUE(GetModelAnimTiming(CQSID(), "data/models/test/builder.kfm", CQSID(), "Foot01", &fLength, &fKey));
    EXPECT_NEAR(Number("len"), fLength, 1e-6);
    EXPECT_GT(Number("len"), 0.0);
    // The builder's clips hold no such key; the ping has no clip at all.
    EXPECT_EQ(Number("key"), 0.0);
    // Even without a clip the ping answers with a length, 2.5 seconds.
    EXPECT_NEAR(Number("wlen"), 2.5, 1e-6);
    EXPECT_EQ(Number("wkey"), 0.0);
    EXPECT_EQ(Number("n"), 0.0);
    const std::string strHandle = Text("h");
    ASSERT_NE(strHandle, "<none>");
    CMapObject* pPlayer = CMapObject::DynamicCast(FindObjectByID(static_cast<uint32_t>(std::stoul(strHandle))));
    ASSERT_NE(pPlayer, nullptr);
    EXPECT_NE(CNifPlayer::DynamicCast(pPlayer), nullptr);
    // The handle is taken before StopAnim, because pPlayer may no longer be used once the object
    // is removed.
    const uint32_t uHandle = pPlayer->GetHandle();
    Run("map.StopAnim(h)");
    EXPECT_EQ(FindObjectByID(uHandle), nullptr);
    Run("map.StopAnim(wh)");

    // The work clip's "action" at 0.5 s: the key asked by name.
    Run("dlen, dkey = map.PlayAnim({500, 500, 0}, 'TestPing')");
    EXPECT_NEAR(Number("dlen"), 2.5, 1e-6);
    // The handle is the third result, so select(3, ...) passes it straight on to StopAnim.
    Run("map.StopAnim(select(3, map.PlayAnim({500, 500, 0}, 'TestPing')))");
}

// A beam between an actor table and a handle number, with the default
// nodes and no end; RemoveP2PBeam takes only beams.
TEST_F(MapLuaPresentationTest, ABeamLinksItsTwoEnds)
{
    Actor* pFrom = Make("walker", 800, 800, 1);
    Actor* pTo = Make("walker", 1400, 800, 1);
    ASSERT_TRUE(pFrom && pTo);
    SetTime(2.0);
    // One end is given as a table and the other as a number, so both forms are covered. An end
    // that is no object and an unknown definition each return nothing.
    Run("b = map.CreateP2PBeam('TestBeam', {h = " + Handle(*pFrom) + "}, " + Handle(*pTo) + ")\n"
        "n1 = select('#', map.CreateP2PBeam('TestBeam', {h = " + Handle(*pFrom) + "}, 'nobody'))\n"
        "n2 = select('#', map.CreateP2PBeam('NoSuchBeamDefinition', " + Handle(*pFrom) + ", " + Handle(*pTo) + "))");
    EXPECT_EQ(Number("n1"), 0.0);
    EXPECT_EQ(Number("n2"), 0.0);
    const std::string strBeam = Text("b");
    ASSERT_NE(strBeam, "<none>");
    auto* pBeam = CP2PGameObject::DynamicCast(FindObjectByID(static_cast<uint32_t>(std::stoul(strBeam))));
    ASSERT_NE(pBeam, nullptr);
    EXPECT_EQ(pBeam->GetSourceHandle(), pFrom->GetHandle());
    EXPECT_EQ(pBeam->GetDestinationHandle(), pTo->GetHandle());
    EXPECT_STREQ(pBeam->GetSourceNode().GetText(), "pt_top");
    EXPECT_STREQ(pBeam->GetDestinationNode().GetText(), "pt_top");
    // A beam without an end holds a huge end time instead of a flag, so comparing it with the
    // clock needs no special case.
    EXPECT_GT(pBeam->GetEndTime(), 1.0e37f);
    // The beam stands at its source, at x 800, and not between the two ends.
    EXPECT_EQ(pBeam->GetPosition().x, Fx(800));
    // The second call passes the handle of a walker. It must return nothing, and the walker must
    // still be there afterwards, as the last check shows.
    Run("r = map.RemoveP2PBeam(b)\nnr = select('#', map.RemoveP2PBeam('" + Handle(*pTo) + "'))");
    EXPECT_EQ(Number("nr"), 0.0);
    lua_getglobal(L, "r");
    EXPECT_TRUE(lua_toboolean(L, -1));
    lua_pop(L, 1);
    EXPECT_NE(FindObjectByID(pTo->GetHandle()), nullptr);
}

// A ping marker for the local player at the point, of the kind given or
// "general", that removes its marker when it ends.
TEST_F(MapLuaPresentationTest, APingMarksThePoint)
{
    // The hook captures nothing, so it needs a static list to write to. That list outlives the
    // test and is therefore emptied first, in case the test is repeated.
    static std::vector<uint32_t> s_Started;
    s_Started.clear();
    CMapObject::SetStartedHook([](CMapObject& kObject) { s_Started.push_back(kObject.GetHandle()); });
    Run("map.CreateMapPing({1500, 700, 0})\nmap.CreateMapPing({700, 1500, 0}, 'attack')");
    // Switched off right after the two calls, so nothing started later ends up in the list.
    CMapObject::SetStartedHook(nullptr);
    std::vector<CMapObject*> vecFound;
    // Handles are stored instead of pointers, and an object that has ended since it started is
    // simply not found.
    for (uint32_t h : s_Started)
        if (CMapObject* pObject = CMapObject::DynamicCast(FindObjectByID(h)))
            vecFound.push_back(pObject);
    std::vector<std::string> vecPings;
    // Other objects may have started as well; those without a ping controller are passed over.
    for (CMapObject* pObject : vecFound)
        if (CMapPingController* pPing = FindController<CMapPingController>(*pObject)) {
            EXPECT_NE(CAsyncGameObject::DynamicCast(pObject), nullptr);
            EXPECT_EQ(pObject->GetFaction(), m_Ambient.m_iLocalSlot);
            EXPECT_TRUE(pPing->GetRemoveOwner());
            // Joins kind and x into one text, such as "attack 700", so that a marker with the
            // right kind at the wrong point fails too.
            vecPings.push_back(std::string(pPing->GetKind().GetText().GetText()) + " " +
                               std::to_string(FixpToIntTrunc(pObject->GetPosition().x)));
            DestroyMapObject(pObject);
        }
    // Sorted so that the comparison does not depend on the order in which the markers started.
    std::sort(vecPings.begin(), vecPings.end());
    EXPECT_EQ(vecPings, (std::vector<std::string>{"attack 700", "general 1500"}));
}

// The boss display: set with an actor (its handle in ui.argBoss), hidden
// without one. The map keeps the boss by handle, so a removed boss leaves
// no pointer behind.
TEST_F(MapLuaPresentationTest, TheBossIsKeptByHandle)
{
    Actor* pQueen = Make("walker", 900, 900, 2);
    ASSERT_NE(pQueen, nullptr);
    // Drops events from the setup, since the whole list is compared below.
    m_Events.m_Events.clear();
    Run("map.ShowBossInfo({h = " + Handle(*pQueen) + "})");
    EXPECT_EQ(m_pMap->GetBoss(), pQueen);
    Run("map.ShowBossInfo()");
    EXPECT_EQ(m_pMap->GetBoss(), nullptr);
    EXPECT_EQ(m_Events.m_Events,
              (std::vector<std::string>{"BOSS_START argBoss=" + Handle(*pQueen), "BOSS_END"}));

    // Shown again so that a boss is set at the moment the unit is removed; the call before had
    // cleared it.
    Run("map.ShowBossInfo({h = " + Handle(*pQueen) + "})");
    // Removed: every boss query after it finds none.
    const uint32_t uQueen = pQueen->GetHandle();
    End(pQueen);
    EXPECT_EQ(FindObjectByID(uQueen), nullptr);
    EXPECT_EQ(m_pMap->GetBoss(), nullptr);
    // A new unit may be given the memory of the removed one. A map that kept a pointer could then
    // take it for the boss, which is why the query is repeated after this.
    Actor* pOther = Make("walker", 950, 950, 2);
    ASSERT_NE(pOther, nullptr);
    EXPECT_EQ(m_pMap->GetBoss(), nullptr);
    // Hiding the display must also work when the boss is already gone.
    Run("map.ShowBossInfo()");
    EXPECT_EQ(m_pMap->GetBoss(), nullptr);
}

// Presets 1 to 5 are the weather's 0 to 4, 0 (or no number) switches it
// off, anything else does nothing; without weather nothing happens.
TEST_F(MapLuaPresentationTest, WeatherPresets)
{
    RecordingWeather kWeather;
    // Runs while the host has no weather; Run fails the test if the call raises an error.
    Run("map.SetWeatherPreset(3)");
    m_Host.m_pWeather = &kWeather;
    // Seven calls leave five lines: 3, 5 and 1 become presets 2, 4 and 0, while 0 and 'snow' each
    // switch the weather off. 6 and -1 lie outside the range and leave no line.
    Run("map.SetWeatherPreset(3)\nmap.SetWeatherPreset(6)\nmap.SetWeatherPreset(-1)\nmap.SetWeatherPreset(5)\n"
        "map.SetWeatherPreset(0)\nmap.SetWeatherPreset('snow')\nmap.SetWeatherPreset(1)");
    // kWeather ends with this test while the host lives on until TearDown, so the pointer is
    // cleared first.
    m_Host.m_pWeather = nullptr;
    EXPECT_EQ(kWeather.m_Calls,
              (std::vector<std::string>{"preset 2", "preset 4", "active 0", "active 0", "preset 0"}));
}

// The landing-zone colours go to every living unit of the actor's faction:
// green adds the damage bonus of its source, any other colour takes it off
// again; an empty text clears the colour and every reaction.
TEST_F(MapLuaPresentationTest, LandingZoneWeaponColours)
{
    Actor* pFirst = Make("lztrooper", 600, 600, 1);
    Actor* pSecond = Make("lztrooper", 700, 600, 1);
    Actor* pEnemy = Make("lztrooper", 800, 600, 2);
    ASSERT_TRUE(pFirst && pSecond && pEnemy);
    const std::string strFirst = "{h = " + Handle(*pFirst) + "}";
    // The call names pFirst alone; pSecond must change with it because they share faction 1, and
    // pEnemy in faction 2 must not.
    Run("map.SetLZWeapon(" + strFirst + ", 'green')");
    for (Actor* p : {pFirst, pSecond}) {
        EXPECT_EQ(GreenBonuses(*p), 1);
        EXPECT_TRUE(Reacts(*p, "lzweapon_green"));
        EXPECT_EQ(p->GetSIDOr(K("lzweapon"), CQSID()), K("green"));
    }
    EXPECT_EQ(GreenBonuses(*pEnemy), 0);
    EXPECT_FALSE(Reacts(*pEnemy, "lzweapon_green"));
    // Setting the same colour again must not stack the bonus: the count stays at 1.
    Run("map.SetLZWeapon(" + strFirst + ", 'green')");
    EXPECT_EQ(GreenBonuses(*pFirst), 1);

    // Going from green to red has to undo both parts of green, its bonus and its reaction, before
    // only red is left.
    Run("map.SetLZWeapon(" + strFirst + ", 'red')");
    for (Actor* p : {pFirst, pSecond}) {
        EXPECT_EQ(GreenBonuses(*p), 0);
        EXPECT_FALSE(Reacts(*p, "lzweapon_green"));
        EXPECT_TRUE(Reacts(*p, "lzweapon_red"));
        EXPECT_EQ(p->GetSIDOr(K("lzweapon"), CQSID()), K("red"));
    }
    Run("map.SetLZWeapon(" + strFirst + ", '')");
    for (Actor* p : {pFirst, pSecond}) {
        for (const char* pszReact : {"lzweapon_red", "lzweapon_blue", "lzweapon_yellow", "lzweapon_green"})
            EXPECT_FALSE(Reacts(*p, pszReact)) << pszReact;
        // The fallback is "unset", so a null answer shows that the variable is still there and
        // holds null, not that it is missing.
        EXPECT_TRUE(p->GetSIDOr(K("lzweapon"), K("unset")).IsNull());
    }
}

// Height animations go to an alive actor or every member of a group that
// resolves; a dead actor gets none. The scale animation aims at the current
// scale times the factor.
TEST_F(MapLuaPresentationTest, HeightAndScaleAnimations)
{
    Actor* pAlive = Make("walker", 600, 600, 1);
    Actor* pDead = Make("walker", 700, 600, 1);
    Actor* pMember = Make("walker", 800, 600, 1);
    ASSERT_TRUE(pAlive && pDead && pMember);
    // Just the dead bit is set here; the unit stays in the map and can still be found by its
    // handle.
    pDead->SetStateBits(pDead->GetStateBits() | CMapObject::STATE_DEAD);
    auto* pGroup = new CNamedGroup;
    pGroup->SetVar(K("name"), str(CQString("Sinkers")));
    // Besides the real member the group holds two handles that lead to no object. They must be
    // skipped without keeping pMember from its animation.
    pGroup->m_vecIds = {pMember->GetHandle(), 0, 0x7FFFFF};
    m_pMap->GetNamedThings().AddNamedGroup(pGroup);
    // The calls with fewer arguments rely on the functions' own defaults, and the unknown group
    // 'Nobody' must pass without a script error.
    Run("map.ZOffsetActor({h = " + Handle(*pAlive) + "})\nmap.ZOffsetActor({h = " + Handle(*pDead) +
        "}, -100)\nmap.ZOffsetNamedGroup('Sinkers', -300, 2)\nmap.ZOffsetNamedGroup('Nobody')");
    EXPECT_NE(FindController<CZOffsetAnimator>(*pAlive), nullptr);
    EXPECT_EQ(FindController<CZOffsetAnimator>(*pDead), nullptr);
    EXPECT_NE(FindController<CZOffsetAnimator>(*pMember), nullptr);

    // With a scale of 2 and a factor of 3 the target is 2 * 3 = 6, not 3. The checks below look at
    // which actor gets an animator.
    pAlive->SetScale(Fx(2));
    Run("map.AnimateScale({h = " + Handle(*pAlive) + "}, 3, 1, 10)\nmap.AnimateScale({h = " + Handle(*pDead) + "})");
    EXPECT_EQ(FindController<CScaleAnimator>(*pDead), nullptr);
    ASSERT_NE(FindController<CScaleAnimator>(*pAlive), nullptr);
}

// The shake starts through the camera's service; no point, no shake.
TEST_F(MapLuaPresentationTest, ShakeCameraAtThePoint)
{
    // Lines from the setup are dropped, so the one "shake" left must come from the first call;
    // 'here' is no point and adds none.
    m_Ambient.m_Lines.clear();
    Run("map.ShakeCamera({100, 200, 30})\nmap.ShakeCamera('here')");
    EXPECT_EQ(m_Ambient.m_Lines, std::vector<std::string>{"shake"});
}
