// The in-game view in a running skirmish on the real device layer (llvmpipe
// on the offscreen video driver): it starts over the local start position,
// the Right key held for a second moves the picture, the wheel zooms within
// the view's limits and the pointer at the right edge scrolls the view.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include <lua.hpp>

#include "Src/Common/World/IGameMapStart.h"
#include "Src/Game/App/CGameApp.h"
#include "Src/Game/Camera/CameraOperators.h"
#include "Src/Game/UI/CGameUI.h"
#include "engine/renderer/NiDX9Renderer.h"
#include "engine/scene/NiCamera.h"
#include "engine/scene/NiPixelData.h"
#include "library/shell/CQWinApp.h"
#include "library/shell/CQWinAppWnd.h"
#include "library/shell/CQWinUIDesktopWnd.h"
#include "library/ui/UIElements.h"
#include "platform/gpu/GpuGLSystem.h"
#include "platform/window/OSEventSource.h"
#include "platform/window/OSSDLEventSource.h"
#include "platform/window/OSVirtualKey.h"
#include "tests/Game/App/WaitingMessages.h"
#include "tests/foundation/TestTempDir.h"
#include "tests/renderer/GLDriverKeeper.h"

namespace
{
class CameraRunApp : public CGameApp
{
public:
    using CGameApp::CGameApp;

    void DrawUserInterface() override
    {
        CGameApp::DrawUserInterface();
        if (m_bShoot)
            m_spShot = GetRenderer()->TakeScreenShot(nullptr);
    }

    bool m_bShoot = false;
    RefPtr<NiPixelData> m_spShot;
};

class CameraSkirmishGLTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        NiDX9Renderer::UnloadD3D9();
        NiDX9Renderer::SetSystemFactory(&GpuCreateGLSystem);
        CQWinApp::SetEventSourceFactory(&OSCreateSDLEventSource);
        OSEventSource::SetCurrent(nullptr);
    }
    void TearDown() override
    {
        if (m_pApp)
            m_pApp->Shutdown();
        m_pApp.reset();
        NiDX9Renderer::UnloadD3D9();
    }
    // Frames with the waiting messages dispatched first, until the condition
    // holds; false when it never does.
    template <class TCondition>
    bool Frames(TCondition fnDone, int iFrames)
    {
        for (int i = 0; i < iFrames; ++i) {
            if (fnDone())
                return true;
            DispatchWaitingMessages();
            m_pApp->Step();
            m_pApp->Sleep(2);
        }
        return fnDone();
    }
    void Post(uint32_t uMessage, uint64_t wParam, int64_t lParam)
    {
        OSEventSource* pSource = OSEventSource::GetCurrent();
        OSMessage kMessage;
        kMessage.hWindow = pSource->GetMainWindow();
        kMessage.uMessage = uMessage;
        kMessage.wParam = wParam;
        kMessage.lParam = lParam;
        pSource->PostMessage(kMessage);
        Frames([] { return false; }, 3);
    }
    RefPtr<NiPixelData> Shoot()
    {
        m_pApp->m_spShot = nullptr;
        m_pApp->m_bShoot = true;
        EXPECT_TRUE(Frames([&] { return m_pApp->m_spShot != nullptr; }, 200));
        m_pApp->m_bShoot = false;
        return m_pApp->m_spShot;
    }
    // Mean absolute byte difference of two shots of one size.
    static double Difference(NiPixelData* a, NiPixelData* b)
    {
        const size_t uBytes = size_t(a->GetWidth()) * a->GetHeight() * 4;
        double dSum = 0.0;
        for (size_t i = 0; i < uBytes; ++i)
            dSum += std::fabs(double(a->GetPixels()[i]) - double(b->GetPixels()[i]));
        return dSum / double(uBytes);
    }

    TestTempDir m_Dir{"camera_skirmish_gl"};
    std::unique_ptr<CameraRunApp> m_pApp;
};

bool CameraRunPosted(CGameUI& kUI, const char* pszEvent)
{
    kUI.Lock();
    bool bFound = false;
    for (const CQString& strEvent : kUI.GetPostedEvents())
        bFound = bFound || strEvent.Equals(pszEvent);
    kUI.Unlock();
    return bFound;
}
}  // namespace

TEST_F(CameraSkirmishGLTest, PlayViewStartsOverTheLocalStartScrollsWithRightAndTheEdgeAndZoomsWithinItsLimits)
{
    m_Dir.Write("Cfg/Settings.ini", "start_fullscreen = 0\nrect_windowed = 0, 0, 1280x960\npostprocess = 0\n");
    const std::string strLine = "-local_dir " + m_Dir.Root() + "/";
    m_pApp = std::make_unique<CameraRunApp>(strLine.c_str());
    ASSERT_TRUE(m_pApp->Create(nullptr, strLine.c_str()));
    ASSERT_TRUE(m_pApp->Init());
    KeepGLDriverLoaded();
    CGameUI* pUI = m_pApp->GetGameUI();
    ASSERT_NE(pUI, nullptr);
    ASSERT_TRUE(Frames([&] { return CameraRunPosted(*pUI, "APP_START"); }, 200));
    // The menu's "Skirmish" row, as the skirmish test finds it.
    uipanel::TRect kRow;
    lua_State* L = pUI->GetLuaState();
    ASSERT_NE(L, nullptr);
    ASSERT_EQ(luaL_loadstring(L, "return MainMenu.skirmish"), 0);
    lua_getglobal(L, "ui");
    lua_setfenv(L, -2);
    ASSERT_EQ(lua_pcall(L, 0, 1, 0), 0);
    uipanel* pRow = CQUI::ElementFromLua(L, -1);
    lua_pop(L, 1);
    ASSERT_NE(pRow, nullptr);
    // The menu shows after the start's logo.
    uipanel* pMenu = pRow->GetParent();
    ASSERT_NE(pMenu, nullptr);
    ASSERT_TRUE(Frames([&] { return !pMenu->IsHidden(); }, 3000));
    Frames([] { return false; }, 5);
    kRow = pRow->GetRect();
    const int64_t iRow = OSPackPoint(int((kRow.fLeft + kRow.fRight) / 2), int((kRow.fTop + kRow.fBottom) / 2));
    Post(OSMSG_MOUSE_MOVE, 0, iRow);
    Post(OSMSG_LBUTTON_DOWN, 1, iRow);
    Post(OSMSG_LBUTTON_UP, 0, iRow);
    ASSERT_TRUE(Frames([&] { return CameraRunPosted(*pUI, "MAP_STARTED"); }, 3000));
    Frames([] { return false; }, 60);

    auto* pCamera = dynamic_cast<CCameraController*>(m_pApp->GetCameraController());
    ASSERT_NE(pCamera, nullptr);
    auto* pPlay = dynamic_cast<CPlayCameraOperator*>(pCamera->GetActiveOperatorObject());
    ASSERT_NE(pPlay, nullptr);
    IMapFaction* pLocal = m_pApp->GetGameMap()->GetFaction(m_pApp->GetLocalPlayerSlot());
    ASSERT_NE(pLocal, nullptr);
    Point3 kStart(0.0f, 0.0f, 0.0f);
    ASSERT_TRUE(pLocal->GetStartPos(kStart));
    // The screen centre: the camera's view ray passes over the start point.
    NiCamera* pkCamera = pCamera->GetCamera();
    ASSERT_NE(pkCamera, nullptr);
    const Point3 kEye = pkCamera->GetWorldTranslate();
    const Point3 kView = pkCamera->GetWorldRotate().GetColumn(0);
    ASSERT_LT(kView.z, 0.0f);
    const float fToGround = -kEye.z / kView.z;
    const Point3 kCentre = kEye + kView * fToGround;
    EXPECT_NEAR(kCentre.x, kStart.x, 1.0f);
    EXPECT_NEAR(kCentre.y, kStart.y, 1.0f);

    // The pointer at the right edge of what the window shows (the narrower
    // of the main window's client area and the render window) scrolls the view to the right as the
    // Right key does; back in the middle it stops.
    const float fHeading = pPlay->GetYaw() * float(M_PI) / 180.0f;
    Point3 kEdgeBefore;
    pPlay->GetTarget(kEdgeBefore);
    const float fEdgeTime = pCamera->GetLastUpdateTime();
    ASSERT_NE(m_pApp->GetMainWindow(), nullptr);
    ASSERT_NE(m_pApp->GetRenderWindow(), nullptr);
    const CQWnd::TRect kMain = m_pApp->GetMainWindow()->GetClientRect();
    const CQWnd::TRect kRender = m_pApp->GetRenderWindow()->GetClientRect();
    const CQWnd::TRect kClient = kMain.Width() < kRender.Width() ? kMain : kRender;
    Post(OSMSG_MOUSE_MOVE, 0, OSPackPoint(kClient.Width() - 1, kClient.Height() / 2));
    ASSERT_TRUE(Frames([&] { return pCamera->GetLastUpdateTime() - fEdgeTime >= 0.5f; }, 2000));
    EXPECT_EQ(pCamera->GetEdgeScrollX(), 1.0f);
    Post(OSMSG_MOUSE_MOVE, 0, OSPackPoint(kClient.Width() / 2, kClient.Height() / 2));
    EXPECT_EQ(pCamera->GetEdgeScrollX(), 0.0f);
    Point3 kEdgeAfter;
    pPlay->GetTarget(kEdgeAfter);
    const float fEdgeAlong =
        (kEdgeAfter.x - kEdgeBefore.x) * std::cos(fHeading) + (kEdgeAfter.y - kEdgeBefore.y) * std::sin(fHeading);
    EXPECT_GT(fEdgeAlong, 500.0f);
    Frames([] { return false; }, 5);
    Point3 kStill;
    pPlay->GetTarget(kStill);
    EXPECT_EQ(kStill, kEdgeAfter);

    // Right held for a second: the target moves sideways and the picture
    // changes.
    Point3 kBefore;
    pPlay->GetTarget(kBefore);
    RefPtr<NiPixelData> spBefore = Shoot();
    const float fStartTime = pCamera->GetLastUpdateTime();
    Post(OSMSG_KEY_DOWN, VK_RIGHT, 0);
    ASSERT_TRUE(Frames([&] { return pCamera->GetLastUpdateTime() - fStartTime >= 1.0f; }, 2000));
    Post(OSMSG_KEY_UP, VK_RIGHT, 0);
    Point3 kAfter;
    pPlay->GetTarget(kAfter);
    const float fYaw = pPlay->GetYaw() * float(M_PI) / 180.0f;
    // At 5,000 a second along (cos yaw, sin yaw), unless a map edge stops it.
    const float fAlong = (kAfter.x - kBefore.x) * std::cos(fYaw) + (kAfter.y - kBefore.y) * std::sin(fYaw);
    EXPECT_GT(fAlong, 1000.0f);
    Frames([] { return false; }, 30);
    RefPtr<NiPixelData> spAfter = Shoot();
    ASSERT_TRUE(spBefore && spAfter);
    EXPECT_GT(Difference(spBefore, spAfter), 2.0);

    // The wheel (the shell's wheel down is a positive delta): 600 a notch,
    // never outside 2,700..4,500.
    EXPECT_EQ(pPlay->GetDistance(), 4500.0f);
    const int64_t iMiddle = OSPackPoint(640, 480);
    const struct
    {
        int iDelta;
        float fDistance;
    } aNotches[] = {{120, 3900.0f},  {120, 3300.0f},  {120, 2700.0f},  {120, 2700.0f}, {-120, 3300.0f},
                    {-120, 3900.0f}, {-120, 4500.0f}, {-120, 4500.0f}};
    for (const auto& n : aNotches) {
        Post(OSMSG_MOUSE_WHEEL, uint64_t(uint32_t(n.iDelta) << 16), iMiddle);
        EXPECT_EQ(pPlay->GetDistance(), n.fDistance) << n.iDelta;
    }
}
