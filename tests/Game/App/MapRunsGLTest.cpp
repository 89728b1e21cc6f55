// The game application on the real device layer (llvmpipe on the offscreen
// video driver) with the default data, a map started as the player starts
// one, and its clock in the test's hands. What the runs show is read back
// from the running game's objects.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <lua.hpp>

#include "Src/Common/Data/DataTables.h"
#include "Src/Common/Data/TModelData.h"
#include "Src/Common/Map/CMap.h"
#include "Src/Common/Map/CMapObjIterator.h"
#include "Src/Common/Terrain/CDecal.h"
#include "Src/Game/Actors/Actor.h"
#include "Src/Game/App/CGameApp.h"
#include "Src/Game/App/CGameAppGameMap.h"
#include "Src/Game/App/TMapStartParams.h"
#include "Src/Game/GameMap/CGameMap.h"
#include "Src/Game/Presentation/GameSceneLibraries.h"
#include "Src/Game/Presentation/UnderAttackNotifier.h"
#include "Src/Game/Races/Bird.h"
#include "Src/Game/Races/BirdsFlock.h"
#include "Src/Game/Script/IGameLogicEnvironment.h"
#include "Src/Game/Script/MapLua.h"
#include "Src/Game/UI/CGameUI.h"
#include "Src/Game/Weapons/BoomParts.h"
#include "engine/renderer/NiDX9Renderer.h"
#include "engine/scene/NiNode.h"
#include "library/foundation/CQRandom.h"
#include "library/shell/CNiApp.h"
#include "library/shell/CQWinApp.h"
#include "platform/gpu/GpuGLSystem.h"
#include "platform/window/OSEventSource.h"
#include "platform/window/OSSDLEventSource.h"
#include "tests/Game/App/WaitingMessages.h"
#include "tests/OpenALWaveOutput.h"
#include "tests/foundation/TestTempDir.h"
#include "tests/renderer/GLDriverKeeper.h"

namespace MapRunsGL
{
double s_dMapRunSeconds = 0.0;
float MapRunSeconds()
{
    return static_cast<float>(s_dMapRunSeconds);
}

// The left channel of a 16-bit stereo recording, as fractions of full scale,
// and its rate.
std::vector<double> MapRunLeftChannel(const std::string& strPath, uint32_t& ruRate)
{
    std::ifstream in(strPath, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    std::vector<double> left;
    auto u16 = [&](size_t i) { return uint32_t(uint8_t(bytes[i])) | uint32_t(uint8_t(bytes[i + 1])) << 8; };
    auto u32 = [&](size_t i) { return u16(i) | u16(i + 2) << 16; };
    ruRate = 0;
    for (size_t i = 12; i + 8 <= bytes.size();) {
        const uint32_t uSize = u32(i + 4);
        const size_t uBody = i + 8;
        const size_t uHeld = std::min<size_t>(uSize, bytes.size() - uBody);
        if (!bytes.compare(i, 4, "fmt ") && uHeld >= 16)
            ruRate = u32(uBody + 4);
        if (!bytes.compare(i, 4, "data")) {
            for (size_t j = uBody; j + 4 <= uBody + uHeld; j += 4)
                left.push_back(int16_t(u16(j)) / 32768.0);
            break;
        }
        i = uBody + uHeld + (uSize & 1);
    }
    return left;
}

// The loud runs of a recording: 10 ms windows whose peak reaches the
// threshold, runs closer than 50 ms joined; begin and end in seconds.
struct TLoudRun
{
    double m_dBegin = 0.0, m_dEnd = 0.0;
};
std::vector<TLoudRun> MapRunLoudRuns(const std::vector<double>& af, uint32_t uRate, double dThreshold)
{
    std::vector<TLoudRun> runs;
    const size_t uWindow = uRate / 100;
    for (size_t w = 0; uWindow && w + uWindow <= af.size(); w += uWindow) {
        double dPeak = 0.0;
        for (size_t i = w; i < w + uWindow; ++i)
            dPeak = std::max(dPeak, std::fabs(af[i]));
        if (dPeak < dThreshold)
            continue;
        const double dBegin = double(w) / uRate, dEnd = double(w + uWindow) / uRate;
        if (!runs.empty() && dBegin - runs.back().m_dEnd < 0.05)
            runs.back().m_dEnd = dEnd;
        else
            runs.push_back({dBegin, dEnd});
    }
    return runs;
}

// The map's objects of a class.
template <class T>
std::vector<T*> MapRunObjects(CMap& kMap, const TClassRecord* pRecord)
{
    std::vector<T*> vecFound;
    const float afCentre[3] = {0.0f, 0.0f, 0.0f};
    CMap::CObjIterator kIterator(&kMap, afCentre, FLT_MAX, pRecord, false);
    while (CMapObject* pObject = kIterator.Next())
        vecFound.push_back(static_cast<T*>(pObject));
    return vecFound;
}

class MapRunGLTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        NiDX9Renderer::UnloadD3D9();
        NiDX9Renderer::SetSystemFactory(&GpuCreateGLSystem);
        CQWinApp::SetEventSourceFactory(&OSCreateSDLEventSource);
        OSEventSource::SetCurrent(nullptr);
        StartGameSceneLibraries();
        s_dMapRunSeconds = 0.0;
        CNiApp::SetSecondsSource(&MapRunSeconds);
    }
    void TearDown() override
    {
        CloseApp();
        CNiApp::SetSecondsSource(nullptr);
        StopGameSceneLibraries();
    }
    void CloseApp()
    {
        if (m_pApp) {
            m_pApp->JoinLoaderThread();
            if (m_pApp->GetGameMap())
                m_pApp->GetGameMap()->Stop();
            m_pApp->CloseMap();
            m_pApp->Shutdown();
        }
        m_pApp.reset();
        NiDX9Renderer::UnloadD3D9();
    }

    // The application with the developer's settings, up to its menu.
    void StartApp()
    {
        m_Dir.Write("Cfg/Settings.ini", "start_fullscreen = 0\nrect_windowed = 0, 0, 640x480\nlang = en\n"
                                        "postprocess = 0\n");
        const std::string strLine = "-local_dir " + m_Dir.Root() + "/";
        m_pApp = std::make_unique<CGameApp>(strLine.c_str());
        ASSERT_TRUE(m_pApp->Create(nullptr, strLine.c_str()));
        ASSERT_TRUE(m_pApp->Init());
        KeepGLDriverLoaded();
        ASSERT_NE(m_pApp->GetGameUI(), nullptr);
        ASSERT_TRUE(Frames([&] { return Posted("APP_START"); }, 200));
    }
    // Frames of 50 ms of the application's clock, the waiting messages
    // dispatched first, until the condition holds.
    template <class TCondition>
    bool Frames(TCondition fnDone, int iFrames)
    {
        for (int i = 0; i < iFrames; ++i) {
            if (fnDone())
                return true;
            DispatchWaitingMessages();
            s_dMapRunSeconds += 0.05;
            m_pApp->Step();
        }
        return fnDone();
    }
    bool Posted(const char* pszEvent)
    {
        CGameUI& kUI = *m_pApp->GetGameUI();
        kUI.Lock();
        bool bFound = false;
        for (const CQString& strEvent : kUI.GetPostedEvents())
            bFound = bFound || strEvent.Equals(pszEvent);
        kUI.Unlock();
        return bFound;
    }
    // The running map once it has loaded and started.
    CGameMap* WaitForMap()
    {
        if (!Frames([&] { return Posted("MAP_STARTED") && !m_pApp->IsLoading(); }, 20000))
            return nullptr;
        m_pApp->JoinLoaderThread();
        auto* pStart = dynamic_cast<CGameMapStart*>(m_pApp->GetGameMap());
        return pStart ? pStart->GetMap() : nullptr;
    }
    // The menu's skirmish (two players, the Desert tiles) as its row's click
    // starts it.
    CGameMap* StartSkirmish()
    {
        return UIScript("MainMenu.skirmish:OnClick()").empty() ? WaitForMap() : nullptr;
    }
    // A chunk in the map's script state (the module "map"); the error text,
    // empty on success.
    std::string MapScript(const std::string& strCode)
    {
        lua_State* L = m_pApp->GetGameLogic()->GetState();
        if (!L)
            return "no script state";
        const int iTop = lua_gettop(L);
        std::string strError;
        if (luaL_loadstring(L, strCode.c_str()) != 0 || lua_pcall(L, 0, 0, 0) != 0)
            strError = lua_tostring(L, -1) ? lua_tostring(L, -1) : "error";
        lua_settop(L, iTop);
        return strError;
    }
    // The map script's point text of the ground at (x, y): an object made
    // there stands on the terrain (game objects keep the height given).
    std::string GroundPoint(CGameMap& kMap, int x, int y)
    {
        const double dZ = FixpToDouble(kMap.GetGroundHeightExact(FixpFromInt(x), FixpFromInt(y)));
        return "{" + std::to_string(x) + ", " + std::to_string(y) + ", " + std::to_string(dZ) + "}";
    }
    // The local faction's start point.
    Vec3 LocalStart()
    {
        IMapFaction* pLocal = m_pApp->GetGameMap()->GetFaction(m_pApp->GetLocalPlayerSlot());
        Point3 kStart(0.0f, 0.0f, 0.0f);
        EXPECT_TRUE(pLocal && pLocal->GetStartPos(kStart));
        return Vec3{FixpFromInt(int(kStart.x)), FixpFromInt(int(kStart.y)), TFixp{}};
    }
    // A chunk in the interface's script state; the error text, empty on
    // success.
    std::string UIScript(const std::string& strCode)
    {
        lua_State* L = m_pApp->GetGameUI()->GetLuaState();
        if (!L || luaL_loadstring(L, strCode.c_str()) != 0)
            return "no chunk";
        lua_getglobal(L, "ui");
        lua_setfenv(L, -2);
        std::string strError;
        if (lua_pcall(L, 0, 0, 0) != 0) {
            strError = lua_tostring(L, -1) ? lua_tostring(L, -1) : "error";
            lua_pop(L, 1);
        }
        return strError;
    }
    TestTempDir m_Dir{"map_runs_gl"};
    std::unique_ptr<CGameApp> m_pApp;
};
}  // namespace MapRunsGL

using MapRunsGL::MapRunGLTest;

// The menu's skirmish on the Desert tiles at game speed 8 (ten presses of
// the keypad's plus, each 1.25 times faster, held at the top): read from
// the map's flocks, gulls fly round their flock's point (a gull's bearing
// from it sweeps through more than a half turn while it flies) and land
// within the first minute of logic time.
TEST_F(MapRunGLTest, GullsCircleOverTheDesertSkirmishAndLandWithinAMinuteAtSpeedEight)
{
    ASSERT_NO_FATAL_FAILURE(StartApp());
    CGameMap* pMap = StartSkirmish();
    ASSERT_NE(pMap, nullptr);
    // What each key press does in the map view: the map's speed times 1.25,
    // which the map clamps.
    for (int i = 0; i < 10; ++i) {
        pMap->SetGameSpeed(FixpFromDouble(FixpToDouble(pMap->GetGameSpeed()) * 1.25));
        Frames([] { return false; }, 1);
    }
    ASSERT_EQ(pMap->GetGameSpeed(), FixpFromInt(8));

    std::map<const void*, std::pair<double, double>> mapSweep;   // gull: last bearing, sweep
    double dLanded = -1.0, dMostSweep = 0.0;
    for (int i = 0; i < 2000 && FixpToDouble(pMap->GetLogicTime()) < 60.0; ++i) {
        Frames([] { return false; }, 1);
        for (IFlock* pFlock : pMap->GetFlocks()) {
            auto* pBirds = dynamic_cast<CBirdsFlock*>(pFlock);
            if (!pBirds)
                continue;
            const Vec3 kCentre = pBirds->GetFlockPoint();
            for (CBoid* pBoid : pBirds->GetBoids()) {
                Bird* pGull = dynamic_cast<Bird*>(pBoid);
                if (!pGull)
                    continue;
                if (pGull->GetState() == Bird::BIRD_LANDED && dLanded < 0.0)
                    dLanded = FixpToDouble(pMap->GetLogicTime());
                if (pGull->GetState() != Bird::BIRD_FLYING) {
                    mapSweep.erase(pGull);
                    continue;
                }
                const Vec3 kAt = pGull->GetPosition();
                const double dBearing =
                    std::atan2(FixpToDouble(kAt.y - kCentre.y), FixpToDouble(kAt.x - kCentre.x)) * 180.0 / M_PI;
                auto it = mapSweep.find(pGull);
                if (it == mapSweep.end()) {
                    mapSweep[pGull] = {dBearing, 0.0};
                    continue;
                }
                double dStep = dBearing - it->second.first;
                dStep = dStep > 180.0 ? dStep - 360.0 : dStep < -180.0 ? dStep + 360.0 : dStep;
                it->second = {dBearing, it->second.second + dStep};
                dMostSweep = std::max(dMostSweep, std::fabs(it->second.second));
            }
        }
    }
    EXPECT_GE(FixpToDouble(pMap->GetLogicTime()), 60.0);
    EXPECT_GT(dMostSweep, 180.0);
    EXPECT_GT(dLanded, 0.0) << "no gull landed";
    EXPECT_LE(dLanded, 60.0);
}

// A skirmish from the menu with an enemy turret 600 east of the local
// start, placed by the map script's SpawnObject and destroyed by its
// DamageUnit. The default turret's model has three geometries (its base,
// its head and its barrels): it becomes three parts; the head and the
// barrels fly and fall (each part's height, read from its scene node,
// drops from its highest); all settle, then explode or sink. Within ten
// seconds of logic time none is in sight: each is gone or its whole bound
// lies below the terrain drawn under it. All are removed in the end, and a
// scorch mark of the map's decals lies at the turret's centre.
TEST_F(MapRunGLTest, ADestroyedTurretBreaksIntoItsPartWhichVanishesLeavingAScorch)
{
    ASSERT_NO_FATAL_FAILURE(StartApp());
    CGameMap* pMap = StartSkirmish();
    ASSERT_NE(pMap, nullptr);
    const Vec3 kStart = LocalStart();
    const int iEnemy = 3 - m_pApp->GetLocalPlayerSlot();
    const int x = FixpToIntTrunc(kStart.x) + 600, y = FixpToIntTrunc(kStart.y);
    ASSERT_EQ(MapScript("map.SpawnObject('Turret', " + GroundPoint(*pMap, x, y) + ", " + std::to_string(iEnemy) +
                        ", nil, 'run_turret')"),
              "");
    CMapObject* pTurret = MapLua::FindNamedObject(*pMap, "run_turret");
    ASSERT_NE(pTurret, nullptr);
    const uint32_t hTurret = pTurret->GetHandle();
    Frames([] { return false; }, 4);
    Vec3 kCentre{};
    pTurret->GetCenter(kCentre);
    const size_t uDecalsBefore = pMap->GetDecals().size();
    // The parts draw from the application's generator (seeded from the
    // clock at its start): seeded here, every run breaks the turret alike.
    ASSERT_NE(m_pApp->GetRandom(), nullptr);
    m_pApp->GetRandom()->Seed(20261220u);
    ASSERT_EQ(MapScript("map.DamageUnit(map.GetNamedObject('run_turret'), 100000)"), "");
    const double dDeath = FixpToDouble(pMap->GetLogicTime());

    // The whole sphere is under the ground when its top is below the lowest
    // terrain at its centre and at its radius to the four sides.
    auto Buried = [&](const SphereBound& b) {
        const float c[][2] = {{0, 0}, {1, 0}, {-1, 0}, {0, 1}, {0, -1}};
        float fLowest = std::numeric_limits<float>::max();
        for (const auto& d : c)
            fLowest = std::min(fLowest, pMap->GetTerrainHeight(b.m_kCenter.x + d[0] * b.m_fRadius,
                                                               b.m_kCenter.y + d[1] * b.m_fRadius));
        return b.m_kCenter.z + b.m_fRadius < fLowest;
    };
    size_t uMostParts = 0;
    double dHidden = -1.0, dGone = -1.0;
    // Each part's highest and latest height (the parts all come at once).
    std::map<const CBoomObject*, std::pair<float, float>> mapHeights;
    // Frames of one logic step each, for up to 30 s.
    for (int i = 0; i < 600 && dGone < 0.0; ++i) {
        Frames([] { return false; }, 1);
        const std::vector<CBoomObject*> vecParts =
            MapRunsGL::MapRunObjects<CBoomObject>(*pMap, &CBoomObject::s_ClassRecord);
        bool bInSight = false;
        for (CBoomObject* pPart : vecParts) {
            const NiAVObject* pNode = pPart->GetNode();
            if (!pNode)
                continue;
            const float fZ = pNode->GetWorldTranslate().z;
            auto it = mapHeights.try_emplace(pPart, fZ, fZ).first;
            it->second = {std::max(it->second.first, fZ), fZ};
            bInSight = bInSight || !Buried(pNode->GetWorldBound());
        }
        uMostParts = std::max(uMostParts, vecParts.size());
        const double dNow = FixpToDouble(pMap->GetLogicTime());
        if (uMostParts > 0 && !bInSight && dHidden < 0.0)
            dHidden = dNow;
        if (uMostParts > 0 && vecParts.empty())
            dGone = dNow;
    }
    EXPECT_EQ(MapLua::FindObject(hTurret), nullptr) << "the turret is still there";
    EXPECT_EQ(uMostParts, 3u);
    ASSERT_GT(dHidden, 0.0) << "parts stay in sight";
    // The base lands where it stands, waits at most 3 s and sinks at 25 a
    // second: out of sight once its centre (35 over the ground) is its
    // radius (72.63) below it, about 7.5 s after the death. The flying
    // pieces land higher than twice their radius and end there.
    EXPECT_LE(dHidden - dDeath, 10.0);
    ASSERT_GT(dGone, 0.0) << "parts are left";
    int nFell = 0;
    for (const auto& [pPart, kHeights] : mapHeights)
        nFell += kHeights.first - kHeights.second > 5.0f ? 1 : 0;
    EXPECT_GT(nFell, 1) << "of " << mapHeights.size() << " parts";

    ASSERT_EQ(pMap->GetDecals().size(), uDecalsBefore + 1);
    const CDecal* pScorch = pMap->GetDecals().back();
    ASSERT_NE(pScorch->m_pDef, nullptr);
    const std::string strFile = pScorch->m_pDef->m_sFile.GetText();
    EXPECT_EQ(strFile.substr(strFile.size() - std::min<size_t>(strFile.size(), 10)), "scorch.nif") << strFile;
    EXPECT_NEAR(pScorch->m_afPos[0], FixpToDouble(kCentre.x), 1.0);
    EXPECT_NEAR(pScorch->m_afPos[1], FixpToDouble(kCentre.y), 1.0);
}


// The runs that measure the recorded sound, a suite that runs alone.
class MapRunSoundGLTest : public MapRunGLTest
{
};

// A skirmish from the menu with a turret of the player's 400 east of the
// start, placed by the map script's SpawnObject and hurt by its DamageUnit
// twice, 2 s apart. The advisor's under-attack line plays once through the
// interface's sound: the recording of OpenAL Soft's wave-file output, from
// the first hurt on, holds the speech's two calls of 0.35 s (peaking at
// 14,000 / 32,768 of full scale), 0.45 s from start to start, and nothing
// else as loud (the map ping's tone plays with the first call). Then an
// enemy trooper 500 north of it shoots it, and the turret fights back: its
// yaw node, read from the scene, turns from facing south to face the
// trooper, and its shots hurt the trooper.
TEST_F(MapRunSoundGLTest, AHurtTurretOfThePlayersRaisesTheUnderAttackLineOnce)
{
    const std::string strWave = OpenALWavePath();
    ASSERT_NO_FATAL_FAILURE(StartApp());
    CGameMap* pMap = StartSkirmish();
    ASSERT_NE(pMap, nullptr);
    const Vec3 kStart = LocalStart();
    const int x = FixpToIntTrunc(kStart.x) + 400, y = FixpToIntTrunc(kStart.y);
    ASSERT_EQ(MapScript("map.SpawnObject('Turret', " + GroundPoint(*pMap, x, y) + ", " +
                        std::to_string(m_pApp->GetLocalPlayerSlot()) + ", nil, 'run_turret')"),
              "");
    Actor* pTurret = Actor::DynamicCast(MapLua::FindNamedObject(*pMap, "run_turret"));
    ASSERT_NE(pTurret, nullptr);
    NiAVObject* pYaw = pTurret->GetModel()->GetRoot()->GetObjectByName("rot_z");
    ASSERT_NE(pYaw, nullptr);
    // The bearing (degrees counter-clockwise from east) of the yaw node's
    // forward, its local -y, in the scene.
    auto fnYawBearing = [&] {
        const Matrix3 R = pYaw->GetWorldRotate();
        return std::atan2(-R.GetEntry(1, 1), -R.GetEntry(0, 1)) * 180.0 / M_PI;
    };
    Frames([] { return false; }, 2);
    EXPECT_NEAR(fnYawBearing(), -90.0, 0.5);
    // Stereo frames of the recording so far (the wave writer's header is
    // under 100 bytes, four bytes a frame).
    auto fnRecordedFrames = [&]() -> size_t {
        std::error_code kError;
        const uintmax_t uBytes = std::filesystem::file_size(strWave, kError);
        return !kError && uBytes > 100 ? size_t((uBytes - 100) / 4) : 0;
    };
    // The menu and the map's load have sounds of their own: only what was
    // recorded from the first hurt on is the speech's.
    const size_t uHurtSamples = fnRecordedFrames();
    for (int i = 0; i < 120; ++i) {
        if (i == 0 || i == 40) {
            ASSERT_EQ(MapScript("map.DamageUnit(map.GetNamedObject('run_turret'), 20)"), "");
        }
        Frames([] { return false; }, 1);
        // The speech plays in real time.
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    // The speech is checked in what was recorded so far; the fight follows.
    const size_t uSpeechSamples = fnRecordedFrames();
    ASSERT_GT(uSpeechSamples, uHurtSamples) << strWave;

    ASSERT_EQ(MapScript("map.SpawnObject('Trooper', " + GroundPoint(*pMap, x, y + 500) + ", " +
                        std::to_string(3 - m_pApp->GetLocalPlayerSlot()) + ", nil, 'run_trooper')"),
              "");
    Actor* pTrooper = Actor::DynamicCast(MapLua::FindNamedObject(*pMap, "run_trooper"));
    ASSERT_NE(pTrooper, nullptr);
    const TFixp xTrooperFull = pTrooper->GetCurHull();
    auto fnToTrooper = [&] {
        const Point3 kTurretAt = pYaw->GetWorldTranslate();
        const Point3 kTrooperAt = pTrooper->GetNode()->GetWorldTranslate();
        return std::atan2(kTrooperAt.y - kTurretAt.y, kTrooperAt.x - kTurretAt.x) * 180.0 / M_PI;
    };
    Frames([&] { return std::fabs(fnYawBearing() - fnToTrooper()) < 2.0 && pTrooper->GetCurHull() < xTrooperFull; },
           240);
    EXPECT_EQ(CUnderAttackNotifier::OfMap(*pMap).GetEntries().size(), 1u);
    EXPECT_NEAR(fnYawBearing(), fnToTrooper(), 2.0);
    EXPECT_LT(pTrooper->GetCurHull(), xTrooperFull);

    // The device closes with the application: the recording is complete.
    CloseApp();
    uint32_t uRate = 0;
    std::vector<double> af = MapRunsGL::MapRunLeftChannel(strWave, uRate);
    ASSERT_EQ(uRate, 48000u);
    ASSERT_GE(af.size(), uSpeechSamples);
    af.resize(uSpeechSamples);
    af.erase(af.begin(), af.begin() + std::ptrdiff_t(uHurtSamples));
    double dPeak = 0.0;
    for (double d : af)
        dPeak = std::max(dPeak, std::fabs(d));
    EXPECT_NEAR(dPeak, 14000.0 / 32768.0, 0.02);
    const std::vector<MapRunsGL::TLoudRun> runs = MapRunsGL::MapRunLoudRuns(af, uRate, 0.05);
    std::string strRuns;
    for (const MapRunsGL::TLoudRun& r : runs)
        strRuns += " " + std::to_string(r.m_dBegin) + ".." + std::to_string(r.m_dEnd);
    ASSERT_EQ(runs.size(), 2u) << "recorded " << double(af.size()) / uRate << " s from the first hurt, "
                                 << double(uHurtSamples) / uRate << " s after the start, loud:" << strRuns;
    for (const MapRunsGL::TLoudRun& r : runs) {
        EXPECT_GT(r.m_dEnd - r.m_dBegin, 0.2);
        EXPECT_LT(r.m_dEnd - r.m_dBegin, 0.4);
    }
    EXPECT_NEAR(runs[1].m_dBegin - runs[0].m_dBegin, 0.45, 0.03);
}
