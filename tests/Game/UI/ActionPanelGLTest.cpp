// The action panel over the forces' test field, run by the application on
// the real device layer (llvmpipe on the offscreen video driver) with the
// default data: the test panel of 30 buttons replaces the menu, the first
// Trooper is selected (a list of handles stands in for the selection), and
// its actions are dealt to the panel and drawn. The panel shows Move, Attack
// and Stop; a click on Attack and then on a Brute sends one action event,
// which gives the Trooper the Brute as its target. The field has no
// navigation, so its units fight where they stand: the Trooper's movement
// controller is given a walking speed for a while, and the Trooper plays
// "run" while it has one and "idle" when it stands again. No line goes to
// the "ERR" channel.
#include <gtest/gtest.h>

#include <lua.hpp>

#include <cstdlib>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "Src/Common/Animation/CAnimationController.h"
#include "Src/Common/Movement/MoveTarget.h"
#include "Src/Common/Movement/MovementController.h"
#include "Src/Game/Actions/Action.h"
#include "Src/Game/Actions/ActionCandidates.h"
#include "Src/Game/Actors/Actor.h"
#include "Src/Game/App/CGameApp.h"
#include "Src/Game/UI/CGameUI.h"
#include "Src/Game/UI/UIActionButton.h"
#include "engine/renderer/NiDX9Renderer.h"
#include "engine/scene/NiSceneLoaders.h"
#include "library/foundation/CQFiles.h"
#include "library/foundation/CQLog.h"
#include "library/foundation/CQWinFile.h"
#include "library/shell/CQWinApp.h"
#include "platform/gpu/GpuGLSystem.h"
#include "platform/window/OSEventSource.h"
#include "platform/window/OSSDLEventSource.h"
#include "tests/foundation/TestTempDir.h"
#include "tests/renderer/GLDriverKeeper.h"
#include "tools/simrun/SimForces.h"

namespace
{
// The lines that reached the "ERR" channel.
std::vector<std::string> s_PanelRunErrors;
TLogConsolePrint s_pfnPanelRunConsole = nullptr;

void PanelRunConsole(const char* pszLine)
{
    if (pszLine && std::string(pszLine).rfind("ERR", 0) == 0)
        s_PanelRunErrors.push_back(pszLine);
    if (s_pfnPanelRunConsole)
        s_pfnPanelRunConsole(pszLine);
}

// The stand-in selection: a list of handles.
class PanelRunSelection : public IActionServices
{
public:
    std::vector<uint32_t> GetSelection() override { return m_vecHandles; }
    std::vector<uint32_t> m_vecHandles;
};

// The panels of the default host; an activated action waits for its
// target, as the selection's targeting does.
class PanelRunButtons : public IActionButtonHost
{
public:
    void ActivateAction(CAction& kAction) override { m_vecPending.push_back(&kAction); }
    std::vector<CAction*> m_vecPending;
};

std::string PanelRunName(const CQSID& sid)
{
    return sid.GetTextPointer() ? sid.GetTextPointer() : "";
}

// Runs the code in the interface's "ui" environment; false on an error.
bool PanelRunLua(CGameUI& kUI, const std::string& strCode, std::string* pstrResult = nullptr)
{
    lua_State* L = kUI.GetLuaState();
    if (!L || luaL_loadbuffer(L, strCode.data(), strCode.size(), "=panel") != 0)
        return false;
    lua_getglobal(L, "ui");
    lua_setfenv(L, -2);
    if (lua_pcall(L, 0, 1, 0) != 0) {
        if (pstrResult)
            *pstrResult = lua_tostring(L, -1) ? lua_tostring(L, -1) : "";
        lua_pop(L, 1);
        return false;
    }
    if (pstrResult)
        *pstrResult = lua_tostring(L, -1) ? lua_tostring(L, -1) : "";
    lua_pop(L, 1);
    return true;
}
}  // namespace

class ActionPanelGLTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        m_bStartedScene = !NiMainIsStarted();
        NiMainStartup();
        NiDX9Renderer::UnloadD3D9();
        NiDX9Renderer::SetSystemFactory(&GpuCreateGLSystem);
        CQWinApp::SetEventSourceFactory(&OSCreateSDLEventSource);
        OSEventSource::SetCurrent(nullptr);
        m_Dir.Write("Cfg/Settings.ini", "start_fullscreen = 0\nrect_windowed = 0, 0, 640x480\npostprocess = 0\n");
        const std::string strLine = "-local_dir " + m_Dir.Root() + "/";
        m_pApp = std::make_unique<CGameApp>(strLine.c_str());
        ASSERT_TRUE(m_pApp->Create(nullptr, strLine.c_str()));
        ASSERT_TRUE(m_pApp->Init());
        KeepGLDriverLoaded();
        s_PanelRunErrors.clear();
        s_pfnPanelRunConsole = LogSetConsolePrint(&PanelRunConsole);
        IActionButtonHost::SetCurrent(&m_Buttons);
    }
    void TearDown() override
    {
        LogSetConsolePrint(s_pfnPanelRunConsole);
        if (m_pApp)
            m_pApp->Shutdown();
        m_pApp.reset();
        IActionButtonHost::SetCurrent(nullptr);
        IActionServices::SetCurrent(nullptr);
        NiDX9Renderer::UnloadD3D9();
        if (m_bStartedScene)
            NiMainShutdown();
    }

    TestTempDir m_Dir{"action_panel_gl"};
    std::unique_ptr<CGameApp> m_pApp;
    PanelRunButtons m_Buttons;
    PanelRunSelection m_Selection;
    bool m_bStartedScene = false;
};

TEST_F(ActionPanelGLTest, TheTroopersPanelAttacksABruteAndItsRunAndIdlePlay)
{
    CGameUI* pUI = m_pApp->GetGameUI();
    ASSERT_NE(pUI, nullptr);
    ASSERT_NE(g_Files, nullptr);
    g_Files->AddContainer(new CQWinContainer("PANEL/", (std::string(QUANDOR_TEST_DATA) + "/ui/actionpanel").c_str()));
    pUI->Load("PANEL/");
    std::string strCount;
    ASSERT_TRUE(PanelRunLua(*pUI, "return tostring(ActionPanel ~= nil)", &strCount));
    ASSERT_EQ(strCount, "true");
    for (int i = 1; i <= IActionButtonHost::ACTION_SLOTS; ++i)
        ASSERT_NE(m_Buttons.GetActionButton(i, false), nullptr) << i;

    TForcesOptions kOptions;
    kOptions.m_bLoadedData = true;
    kOptions.m_iSteps = 160;
    std::vector<std::string> vecShown;
    std::string strPressError;
    std::vector<std::string> vecWalking, vecStanding;
    int iAttackPressed = -1, iAttackEvents = -1;
    uint32_t hAttacked = 0, hBrute = 0;
    float fUITime = 0.0f;
    // A frame of the interface on the device: its update and drawing.
    auto Frame = [&]() {
        NiDX9Renderer* pkRenderer = m_pApp->GetRenderer();
        fUITime += 0.05f;
        pkRenderer->BeginFrame();
        pkRenderer->ClearBuffer(nullptr, NiDX9Renderer::CLEAR_ALL);
        pUI->DrawFrame(fUITime, int32_t(pkRenderer->GetTargetWidth()), int32_t(pkRenderer->GetTargetHeight()));
        pkRenderer->EndFrame();
        pkRenderer->DisplayFrame();
    };
    // A click on the button of the action, then on a target; the actions
    // the click activated and the events their targets sent.
    auto Press = [&](const char* pszAction, CWorldObject* pTarget, const Vec3* pPoint, int& iActivated) {
        int iSlot = 0;
        for (size_t i = 0; i < vecShown.size(); ++i)
            iSlot = vecShown[i] == pszAction ? static_cast<int>(i) + 1 : iSlot;
        auto* pQueue = dynamic_cast<CLocalEventQueue*>(IEventQueue::Get());
        if (iSlot == 0 || !pQueue ||
            !PanelRunLua(*pUI, "ActionPanel.Action" + std::to_string(iSlot) + ":OnClick() return ''", &strPressError))
            return -1;
        const size_t uBefore = pQueue->m_lstRecorded.size();
        iActivated = static_cast<int>(m_Buttons.m_vecPending.size());
        for (CAction* pAction : m_Buttons.m_vecPending) {
            pAction->SetTarget(pTarget, pPoint);
            IssueActionEvent(*pAction);
        }
        m_Buttons.m_vecPending.clear();
        return static_cast<int>(pQueue->m_lstRecorded.size() - uBefore);
    };
    kOptions.m_fnAfterStep = [&](int iStep, CMap&, const std::vector<Actor*>& vecActors) {
        Actor* pTrooper = vecActors.empty() ? nullptr : vecActors[0];
        Actor* pBrute = vecActors.size() > 3 ? vecActors[3] : nullptr;
        if (!pTrooper || !pBrute)
            return;
        if (iStep == 2) {
            // The selection is the first Trooper; its actions go to the panel.
            m_Selection.m_vecHandles = {pTrooper->CMapObject::GetHandle()};
            IActionServices::SetCurrent(&m_Selection);
            CActionCandidates kCandidates;
            for (CAction* pAction : pTrooper->GetActions())
                if (pAction)
                    kCandidates.Add({pAction->GetName(), 0, false, pAction});
            const CActionCandidates::TPlaces aPlaces = kCandidates.Deal();
            for (int i = 0; i < CActionCandidates::PLACES; ++i)
                if (uiactbtn* pButton = m_Buttons.GetActionButton(i + 1, false))
                    pButton->SetAction(aPlaces[static_cast<size_t>(i)]);
            Frame();
            Frame();
            for (int i = 1; i <= IActionButtonHost::ACTION_SLOTS; ++i) {
                std::string strName;
                PanelRunLua(*pUI, "return names[" + std::to_string(i) + "] or ''", &strName);
                vecShown.push_back(strName);
            }
        }
        if (iStep == 6)
            iAttackEvents = Press("Attack", pBrute, nullptr, iAttackPressed);
        if (iStep == 7) {
            const CTarget* pTarget = pTrooper->GetTarget();
            hAttacked = pTarget ? pTarget->m_uHandle : 0;
            hBrute = pBrute->CMapObject::GetHandle();
        }
        Frame();
        // Steps 12 to 39 the movement controller has the Trooper's speed
        // towards the Brute, as a walk would; then it stands again. Each
        // step the movement's choice plays and a frame is drawn.
        auto* pMovement = static_cast<CMovementController*>(pTrooper->GetMovementController());
        if (!pMovement || iStep < 12 || iStep > 44)
            return;
        const bool bWalking = iStep < 40;
        pMovement->SetVelocity(bWalking ? Vec3{TFixp{}, FixpFromInt(-300), TFixp{}} : Vec3{});
        const Vec3 kZero{};
        const CWorldObject::TMoveArgs kArgs{pMovement, nullptr, &kZero, &kZero, &kZero, &kZero, FixpFromInt(1) / FixpFromInt(20)};
        pTrooper->CalcAnimation(kArgs);
        Frame();
        (bWalking ? vecWalking : vecStanding).push_back(PanelRunName(pTrooper->GetAnim()));
    };
    const TForcesResult kResult = RunForces(kOptions);
    ASSERT_TRUE(kResult.m_bOk) << kResult.m_strError;

    ASSERT_EQ(vecShown.size(), 30u);
    std::set<std::string> setShown(vecShown.begin(), vecShown.end());
    for (const char* pszAction : {"Move", "Attack", "Stop"})
        EXPECT_EQ(setShown.count(pszAction), 1u) << pszAction;
    EXPECT_EQ(iAttackPressed, 1) << strPressError;
    EXPECT_EQ(iAttackEvents, 1);
    // The event ran: the Trooper's target is the Brute.
    EXPECT_NE(hBrute, 0u);
    EXPECT_EQ(hAttacked, hBrute);
    // Walking: the run; standing: idle.
    EXPECT_EQ(vecWalking, std::vector<std::string>(28, "run"));
    EXPECT_EQ(vecStanding, std::vector<std::string>(5, "idle"));
    std::string strErrors;
    for (const std::string& s : s_PanelRunErrors)
        strErrors += s;
    EXPECT_TRUE(s_PanelRunErrors.empty()) << strErrors;
}
