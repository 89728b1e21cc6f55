#pragma once
// The game application on the real device layer (llvmpipe on the offscreen
// video driver) with the default data and its clock in the test's hands:
// frames of 50 ms, the interface's and the map's script states, and the
// frame read back before the interface is drawn over the scene (the scene)
// and after (the screen).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>

#include <lua.hpp>

#include "Src/Game/App/CGameApp.h"
#include "Src/Game/App/CGameAppGameMap.h"
#include "Src/Game/GameMap/CGameMap.h"
#include "Src/Game/Presentation/GameSceneLibraries.h"
#include "Src/Game/Script/IGameLogicEnvironment.h"
#include "Src/Game/UI/CGameUI.h"
#include "engine/renderer/NiDX9Renderer.h"
#include "engine/scene/NiPixelData.h"
#include "library/shell/CNiApp.h"
#include "library/shell/CQWinApp.h"
#include "platform/gpu/GpuGLSystem.h"
#include "platform/window/OSEventSource.h"
#include "platform/window/OSSDLEventSource.h"
#include "tests/Game/App/WaitingMessages.h"
#include "tests/foundation/TestTempDir.h"
#include "tests/renderer/GLDriverKeeper.h"

namespace DefaultDataGL
{
inline double& RunSeconds()
{
    static double s_dSeconds = 0.0;
    return s_dSeconds;
}
inline float RunSecondsSource()
{
    return static_cast<float>(RunSeconds());
}

class ShotApp : public CGameApp
{
public:
    using CGameApp::CGameApp;

    void DrawUserInterface() override
    {
        if (m_bShoot)
            m_spScene = GetRenderer()->TakeScreenShot(nullptr);
        CGameApp::DrawUserInterface();
        if (m_bShoot)
            m_spScreen = GetRenderer()->TakeScreenShot(nullptr);
    }

    bool m_bShoot = false;
    RefPtr<NiPixelData> m_spScene, m_spScreen;
};

struct TRGB
{
    int r = 0, g = 0, b = 0;
};

// Rows top first, four bytes a pixel in the order blue, green, red.
inline TRGB PixelAt(const NiPixelData& kShot, uint32_t x, uint32_t y)
{
    const uint8_t* puc = kShot.GetPixels() + (size_t(y) * kShot.GetWidth() + x) * 4;
    return {puc[2], puc[1], puc[0]};
}

// A grid of 16 x 12 points over a 640 x 480 scene: where the camera's ray
// meets the map's grid (its heights, not what is drawn) well inside the map,
// a point counts in rnPoints, and as ground (the result) when its colour is
// far from the map's fog, which the frame is cleared with; pstrFog, when
// given, gets the others.
inline int GroundPoints(CGameApp& kApp, CGameMap& kMap, const NiPixelData& kScene, int& rnPoints,
                        std::string* pstrFog = nullptr)
{
    const color& kFogColour = kMap.GetColorFog();
    int aiFog[3];
    for (int i = 0; i < 3; ++i)
        aiFog[i] = int(std::lround(std::clamp(kFogColour.m_afValues[i], 0.0f, 1.0f) * 255.0f));
    const float fMargin = 400.0f;
    int iGround = 0;
    rnPoints = 0;
    for (int y = 20; y < 480; y += 40)
        for (int x = 20; x < 640; x += 40) {
            Point3 kAt;
            if (!kApp.PickTerrain(x, y, kAt) || kAt.x < fMargin || kAt.y < fMargin ||
                kAt.x > kMap.GetWorldWidth() - fMargin || kAt.y > kMap.GetWorldHeight() - fMargin)
                continue;
            const TRGB c = PixelAt(kScene, uint32_t(x), uint32_t(y));
            ++rnPoints;
            if (std::abs(c.r - aiFog[0]) + std::abs(c.g - aiFog[1]) + std::abs(c.b - aiFog[2]) > 30)
                ++iGround;
            else if (pstrFog)
                *pstrFog += " (" + std::to_string(x) + "," + std::to_string(y) + ")";
        }
    return iGround;
}

class Run : public ::testing::Test
{
protected:
    explicit Run(const char* pszTag) : m_Dir(pszTag) {}

    void SetUp() override
    {
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        NiDX9Renderer::UnloadD3D9();
        NiDX9Renderer::SetSystemFactory(&GpuCreateGLSystem);
        CQWinApp::SetEventSourceFactory(&OSCreateSDLEventSource);
        OSEventSource::SetCurrent(nullptr);
        StartGameSceneLibraries();
        RunSeconds() = 0.0;
        CNiApp::SetSecondsSource(&RunSecondsSource);
    }
    void TearDown() override
    {
        if (m_pApp) {
            m_pApp->JoinLoaderThread();
            if (m_pApp->GetGameMap())
                m_pApp->GetGameMap()->Stop();
            m_pApp->CloseMap();
            // The music the close stopped is collected by the next frames'
            // sound update, as in the game; a shutdown right after would
            // leave it (the audio system keeps stopped sources until then).
            Frames([] { return false; }, 3);
            m_pApp->Shutdown();
        }
        m_pApp.reset();
        CNiApp::SetSecondsSource(nullptr);
        NiDX9Renderer::UnloadD3D9();
        StopGameSceneLibraries();
    }

    void StartApp(const char* pszSize)
    {
        m_Dir.Write("Cfg/Settings.ini", std::string("start_fullscreen = 0\nrect_windowed = 0, 0, ") + pszSize +
                                            "\nlang = en\npostprocess = 0\n");
        const std::string strLine = "-local_dir " + m_Dir.Root() + "/";
        m_pApp = std::make_unique<ShotApp>(strLine.c_str());
        ASSERT_TRUE(m_pApp->Create(nullptr, strLine.c_str()));
        ASSERT_TRUE(m_pApp->Init());
        KeepGLDriverLoaded();
        ASSERT_NE(m_pApp->GetGameUI(), nullptr);
    }
    // Frames of 50 ms of the application's clock until the condition holds.
    template <class TCondition>
    bool Frames(TCondition fnDone, int iFrames)
    {
        for (int i = 0; i < iFrames; ++i) {
            if (fnDone())
                return true;
            DispatchWaitingMessages();
            RunSeconds() += 0.05;
            m_pApp->Step();
        }
        return fnDone();
    }
    // game.LoadMap of a shipped map with the humans' side, up to 20,000
    // frames (a slow build loads for a long time); its map, or null.
    CGameMap* StartMap(const char* pszName)
    {
        if (!UIScript(std::string("game.LoadMap('") + pszName + "', 'humans')").empty())
            return nullptr;
        if (!Frames([&] { return Posted("MAP_STARTED") && !m_pApp->IsLoading(); }, 20000))
            return nullptr;
        m_pApp->JoinLoaderThread();
        auto* pStart = dynamic_cast<CGameMapStart*>(m_pApp->GetGameMap());
        return pStart ? pStart->GetMap() : nullptr;
    }
    // The next frame read back.
    void Shoot()
    {
        m_pApp->m_spScene = m_pApp->m_spScreen = nullptr;
        m_pApp->m_bShoot = true;
        Frames([&] { return m_pApp->m_spScreen != nullptr; }, 10);
        m_pApp->m_bShoot = false;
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
    // A chunk in a script state (the interface's with its module "ui"); the
    // error text, empty on success.
    static std::string RunChunk(lua_State* L, const std::string& strCode, bool bUI)
    {
        if (!L || luaL_loadstring(L, strCode.c_str()) != 0)
            return "no chunk";
        if (bUI) {
            lua_getglobal(L, "ui");
            lua_setfenv(L, -2);
        }
        std::string strError;
        if (lua_pcall(L, 0, 0, 0) != 0) {
            strError = lua_tostring(L, -1) ? lua_tostring(L, -1) : "error";
            lua_pop(L, 1);
        }
        return strError;
    }
    std::string UIScript(const std::string& strCode) { return RunChunk(m_pApp->GetGameUI()->GetLuaState(), strCode, true); }
    std::string MapScript(const std::string& strCode) { return RunChunk(m_pApp->GetGameLogic()->GetState(), strCode, false); }

    TestTempDir m_Dir;
    std::unique_ptr<ShotApp> m_pApp;
};
}  // namespace DefaultDataGL
