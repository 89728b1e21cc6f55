/*
 * Tests get the application from MakeApp, which creates it, or from InitApp, which also
 * initialises it; both keep it in the fixture. The fakes answer the application's queries from
 * public fields that a test sets, and count or record calls for checks afterwards. The scripted
 * event source is in place before an application exists, and TearDown destroys the application
 * before it removes that source and the renderer.
 */
#pragma once
// A game application on a scripted event source and the recording device
// system, with its local folder in a fresh temporary folder, and fakes of
// the map, its event queue, the lobby and the camera controller.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Src/Common/App/ICameraController.h"
#include "Src/Common/World/IGameEventQueue.h"
#include "Src/Common/World/IGameMap.h"
#include "Src/Common/World/IGameMapStart.h"
#include "Src/Game/App/CGameApp.h"
#include "Src/Game/Net/IGameLobby.h"
#include "library/foundation/CQString.h"
#include "platform/window/OSScriptedEventSource.h"
#include "tests/foundation/TestTempDir.h"
#include "tests/renderer/RendererFixture.h"

class TestGameApp : public CGameApp
{
public:
    using CGameApp::CGameApp;

    // Records the text and returns at once, so no real box can block the test run; 1 is the value
    // of IDOK.
    int MessageBoxW(const char16_t* pszText, const char16_t* pszCaption, uint32_t) override
    {
        m_WideBoxes.push_back(CQString::FromWide(pszText).GetText());
        (void)pszCaption;
        return 1;
    }

    std::vector<std::string> m_WideBoxes;
};

class FakeQueue : public IGameEventQueue
{
public:
    struct TPause
    {
        bool bPause;
        uint8_t ucPlayer;
        bool bPlayerRequest;
    };

    TKind GetKind() override { return m_eKind; }
    bool IsNetworked() override { return m_bNetworked; }
    bool IsPaused() override { return m_bPaused; }
    // The last call decides the state, without counting: two pauses and one resume leave m_bPaused
    // false, while m_Pauses holds all three calls in order.
    void SetPause(bool bPause, uint8_t ucPlayer, bool bPlayerRequest) override
    {
        m_bPaused = bPause;
        m_Pauses.push_back({bPause, ucPlayer, bPlayerRequest});
    }
    void Poll() override { ++m_iPolls; }
    void PostConsoleLine(const CQString& text) override { m_Lines.push_back(text.GetText()); }

    TKind m_eKind = QUEUE_SINGLE_PLAYER;
    bool m_bNetworked = false;
    bool m_bPaused = false;
    int m_iPolls = 0;
    std::vector<TPause> m_Pauses;
    std::vector<std::string> m_Lines;
};

class FakeMap : public IGameMap
{
public:
    void UpdateFrame() override { ++m_iUpdates; }
    IGameEventQueue* GetEventQueue() override { return m_pQueue; }
    bool IsRunning() override { return m_bRunning; }
    uint8_t GetPauseCount() override { return m_ucPauseCount; }
    void SetPauseCount(uint8_t ucCount) override { m_ucPauseCount = ucCount; }
    // Only records the request; IsMinimapReady stays false until the test sets m_bMinimapReady.
    void BuildMinimap(bool bFlag) override { m_Builds.push_back(bFlag); }
    bool IsMinimapReady() override { return m_bMinimapReady; }

    // Not owned, and null until the test links a queue.
    IGameEventQueue* m_pQueue = nullptr;
    bool m_bRunning = true;
    uint8_t m_ucPauseCount = 0;
    int m_iUpdates = 0;
    bool m_bMinimapReady = false;
    std::vector<bool> m_Builds;
};

class FakeLobby : public IGameLobby
{
public:
    bool WantsDelete() override { return m_bWantsDelete; }
    void Think() override { ++m_iThinks; }
    void Close() override {}
    bool IsOnline() override { return false; }

    bool m_bWantsDelete = false;
    int m_iThinks = 0;
};

class FakeCamera : public ICameraController
{
public:
    void SetEdgeScroll(float fX, float fY) override
    {
        m_fX = fX;
        m_fY = fY;
        ++m_iCalls;
    }
    void SetActive(bool bActive) override { m_bActive = bActive; }

    // Starting at 9 lets a test tell a call with 0, 0 from no call at all.
    float m_fX = 9.0f;
    float m_fY = 9.0f;
    int m_iCalls = 0;
    bool m_bActive = true;
};

// The start opens the campaign globe behind the menu (its map loads at
// "APP_START"); a test of the application without a map closes it first, as
// a map's end does.
inline void CloseStartGlobe(CGameApp& rkApp)
{
    if (rkApp.GetGameMap() && rkApp.GetGameMap()->IsGlobe())
        rkApp.CloseMap();
}

class GameAppFixture : public RendererFixture
{
protected:
    void SetUp() override
    {
        RendererFixture::SetUp();
        OSEventSource::SetCurrent(&m_Source);
    }
    void TearDown() override
    {
        DestroyApp();
        // The fixture deletes the global lobby, so a test must put one there that was made with
        // new. Clearing the pointer keeps the next test from deleting it again.
        delete g_pGameLobby;
        g_pGameLobby = nullptr;
        OSEventSource::SetCurrent(nullptr);
        RendererFixture::TearDown();
    }

    // Call this before MakeApp, because Create already reads the settings.
    void WriteSettings(const std::string& strText) { m_Dir.Write("Cfg/Settings.ini", strText); }

    // Constructed and created (main window, settings) but not initialised.
    TestGameApp& MakeApp(const std::string& strExtra = "")
    {
        // With the root "/tmp/a" and the extra "-x", the line is "-local_dir /tmp/a/ -x".
        const std::string strLine = "-local_dir " + m_Dir.Root() + "/" + (strExtra.empty() ? "" : " " + strExtra);
        m_pApp = std::make_unique<TestGameApp>(strLine.c_str());
        EXPECT_TRUE(m_pApp->Create(nullptr, strLine.c_str()));
        return *m_pApp;
    }
    TestGameApp& InitApp(const std::string& strExtra = "")
    {
        TestGameApp& app = MakeApp(strExtra);
        EXPECT_TRUE(app.Init());
        return app;
    }
    void DestroyApp()
    {
        // A test may destroy the application itself; the call in TearDown then does nothing.
        if (!m_pApp)
            return;
        m_pApp->SetMap(nullptr);
        m_pApp->Shutdown();
        m_pApp.reset();
    }

    // Members are destroyed in reverse order, so the application would go before the event source
    // and the folder it uses.
    TestTempDir m_Dir {"gameapp"};
    OSScriptedEventSource m_Source;
    std::unique_ptr<TestGameApp> m_pApp;
};
