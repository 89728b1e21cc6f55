// A skirmish from the main menu on the real device layer (llvmpipe on the
// offscreen video driver) with the default data: a scripted click on the
// "Skirmish" row generates a random map from the point's seed, places each
// side's commander and main building and posts "MAP_STARTED"; 60 frames
// later the screen shows the generated terrain.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <lua.hpp>

#include "Src/Common/Data/TModelData.h"
#include "Src/Common/Map/BaseMap.h"
#include "Src/Common/Map/IMapHost.h"
#include "Src/Common/World/BaseFaction.h"
#include "Src/Common/World/LogicToScene.h"
#include "Src/Common/World/MapObject.h"
#include "Src/Game/Actions/Action.h"
#include "Src/Game/Actors/Actor.h"
#include "Src/Game/App/CGameApp.h"
#include "Src/Game/App/TMapStartParams.h"
#include "Src/Game/GameMap/CGameMap.h"
#include "Src/Game/Presentation/ActorDraw.h"
#include "Src/Game/Presentation/BarsManager.h"
#include "Src/Game/Presentation/GameSceneLibraries.h"
#include "Src/Game/Script/LuaController.h"
#include "Src/Game/Selection/GameSelection.h"
#include "Src/Game/UI/CBaseMapUI.h"
#include "Src/Game/UI/CGameUI.h"
#include "Src/Game/UI/UIMinimap.h"
#include "engine/renderer/NiDX9Renderer.h"
#include "engine/scene/NiCamera.h"
#include "engine/scene/NiFloatsExtraData.h"
#include "engine/scene/NiPixelData.h"
#include "engine/scene/NiTriShape.h"
#include "library/shell/CQWinApp.h"
#include "library/shell/CQWinAppWnd.h"
#include "library/ui/UIElements.h"
#include "platform/gpu/GpuGLSystem.h"
#include "platform/window/OSEventSource.h"
#include "platform/window/OSSDLEventSource.h"
#include "tests/Game/App/WaitingMessages.h"
#include "tests/Game/UI/RunUILua.h"
#include "tests/foundation/TestTempDir.h"
#include "tests/renderer/GLDriverKeeper.h"

namespace
{
class SkirmishApp : public CGameApp
{
public:
    using CGameApp::CGameApp;

    void DrawUserInterface() override
    {
        CGameApp::DrawUserInterface();
        if (m_bShoot)
        {
            m_spShot = GetRenderer()->TakeScreenShot(nullptr);
            m_uClear = GetRenderer()->GetBackgroundColorRaw() & 0xFFFFFFu;
        }
    }

    bool m_bShoot = false;
    RefPtr<NiPixelData> m_spShot;
    uint32_t m_uClear = 0;
};

bool HasPosted(CGameUI& kUI, const char* pszEvent)
{
    kUI.Lock();
    bool bFound = false;
    for (const CQString& strEvent : kUI.GetPostedEvents())
        bFound = bFound || strEvent.Equals(pszEvent);
    kUI.Unlock();
    return bFound;
}

}  // namespace

TEST(SkirmishSeedTest, TheStartPointGivesTheSeedOfItsFormula)
{
    // (0, 0): a = b = 0; 0 xor 2531011 = 2531011; 2531011 x 3959916901 =
    // 10022593235516911 = 2333566 x 2^32 + 0xD587FDEF; shifted right by 16
    // (arithmetically) and masked: 0x5587 = 21895.
    EXPECT_EQ(RandomSeedForPoint(0.0f, 0.0f), 21895u);
    // (1.5, -2.25): a = 1500, b = -2250; b x 214013 + 2531011 = -478998239 =
    // 0xE3731121; xor 1500 (0x5DC) = 0xE37314FD; times 3959916901, low 32
    // bits 0x218DACD1; >> 16 and masked: 0x218D = 8589.
    EXPECT_EQ(RandomSeedForPoint(1.5f, -2.25f), 8589u);
    // The same point, the same seed; the z component plays no part.
    EXPECT_EQ(RandomSeedForPoint(1.5f, -2.25f), RandomSeedForPoint(1.5f, -2.25f));
    EXPECT_NE(RandomSeedForPoint(1.5f, -2.25f), RandomSeedForPoint(1.5f, -2.0f));
}

class SkirmishGLTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        NiDX9Renderer::UnloadD3D9();
        NiDX9Renderer::SetSystemFactory(&GpuCreateGLSystem);
        CQWinApp::SetEventSourceFactory(&OSCreateSDLEventSource);
        OSEventSource::SetCurrent(nullptr);
        // As the game's own process: the start objects' scene files load.
        StartGameSceneLibraries();
    }
    void TearDown() override
    {
        if (m_pApp) {
            m_pApp->SetGlobalGauge(false);
            m_pApp->Shutdown();
        }
        m_pApp.reset();
        NiDX9Renderer::UnloadD3D9();
        StopGameSceneLibraries();
    }

    // Frames, each after the waiting messages are dispatched as the
    // application's run loop does, until the condition holds; false when it
    // never does.
    template <class TCondition>
    bool StepUntil(TCondition fnDone, int iFrames)
    {
        for (int i = 0; i < iFrames; ++i)
        {
            if (fnDone())
                return true;
            DispatchWaitingMessages();
            m_pApp->Step();
            m_pApp->Sleep(2);
        }
        return fnDone();
    }

    // The application with the developer's window, its menu shown and the
    // "Skirmish" row clicked.
    void ClickSkirmish()
    {
        // The interface's virtual screen is 1280 x 960: the window's pixels are
        // its units.
        m_Dir.Write("Cfg/Settings.ini", "start_fullscreen = 0\nrect_windowed = 0, 0, 1280x960\npostprocess = 0\n");
        const std::string strLine = "-local_dir " + m_Dir.Root() + "/";
        m_pApp = std::make_unique<SkirmishApp>(strLine.c_str());
        ASSERT_TRUE(m_pApp->Create(nullptr, strLine.c_str()));
        ASSERT_TRUE(m_pApp->Init());
        KeepGLDriverLoaded();
        m_pUI = m_pApp->GetGameUI();
        CGameUI* pUI = m_pUI;
        ASSERT_NE(pUI, nullptr);
        uipanel::TRect kRow;
        ASSERT_TRUE(StepUntil([&] { return UIElementRect(pUI, "MainMenu.skirmish", kRow) && kRow.fRight > kRow.fLeft; },
                              200));
        // The row shows once the menu has been drawn, after the start's logo.
        ASSERT_TRUE(StepUntil([&] { return HasPosted(*pUI, "APP_START") && !UIElementHidden(pUI, "MainMenu"); }, 3000));
        StepUntil([] { return false; }, 5);
        ASSERT_TRUE(UIElementRect(pUI, "MainMenu.skirmish", kRow));

        OSEventSource* pSource = OSEventSource::GetCurrent();
        ASSERT_NE(pSource, nullptr);
        ASSERT_NE(m_pApp->GetMainWindow(), nullptr);
        m_hWindow = pSource->GetMainWindow();
        const int64_t iPoint = OSPackPoint(static_cast<int>((kRow.fLeft + kRow.fRight) / 2),
                                           static_cast<int>((kRow.fTop + kRow.fBottom) / 2));
        for (uint32_t uMessage : {OSMSG_MOUSE_MOVE, OSMSG_LBUTTON_DOWN, OSMSG_LBUTTON_UP})
        {
            OSMessage kMessage;
            kMessage.hWindow = m_hWindow;
            kMessage.uMessage = uMessage;
            kMessage.wParam = uMessage == OSMSG_LBUTTON_DOWN ? 1u : 0u;
            kMessage.lParam = iPoint;
            pSource->PostMessage(kMessage);
            StepUntil([] { return false; }, 3);
        }
    }

    // "class: path" of each element the interface drew in the last frame.
    std::set<std::string> DrawnElements() const
    {
        std::set<std::string> setDrawn;
        for (uipanel* pElement : m_pUI->GetDrawList())
            if (pElement && pElement->GetClass() && pElement->GetClass()->m_pszName)
                setDrawn.insert(std::string(pElement->GetClass()->m_pszName) + ": " + pElement->GetPath().GetText());
        return setDrawn;
    }
    // The next frame's picture.
    RefPtr<NiPixelData> Shoot()
    {
        m_pApp->m_spShot = nullptr;
        m_pApp->m_bShoot = true;
        EXPECT_TRUE(StepUntil([&] { return m_pApp->m_spShot != nullptr; }, 200));
        m_pApp->m_bShoot = false;
        return m_pApp->m_spShot;
    }

    TestTempDir m_Dir{"skirmish_gl"};
    std::unique_ptr<SkirmishApp> m_pApp;
    CGameUI* m_pUI = nullptr;
    OSWindowHandle m_hWindow {};
};

TEST_F(SkirmishGLTest, ClickOnSkirmishStartsTheMapAndItFillsTheScreen)
{
    ASSERT_NO_FATAL_FAILURE(ClickSkirmish());
    CGameUI* pUI = m_pUI;
    OSEventSource* pSource = OSEventSource::GetCurrent();
    const OSWindowHandle hWindow = m_hWindow;
    uipanel::TRect kRow;
    ASSERT_TRUE(UIElementRect(pUI, "MainMenu.skirmish", kRow));
    // The logo played again while the map loads goes when it starts.
    ASSERT_TRUE(RunUILua(pUI, "LogoMovie:Show()"));
    bool bLogoUntilTheStart = false;
    // Generation and the start run on the loading thread; the frames go on.
    const bool bStarted = StepUntil(
        [&] {
            const bool bPosted = HasPosted(*pUI, "MAP_STARTED");
            if (!bPosted)
                bLogoUntilTheStart = !UIElementHidden(pUI, "LogoMovie");
            return bPosted;
        },
        3000);
    std::string strPosted;
    for (const CQString& strEvent : pUI->GetPostedEvents())
        strPosted += std::string(strEvent.GetText()) + " ";
    uipanel::TRect kMenu;
    UIElementRect(pUI, "MainMenu", kMenu);
    ASSERT_TRUE(bStarted) << "posted: " << strPosted << "; row " << kRow.fLeft << "," << kRow.fTop << " "
                          << kRow.fRight << "," << kRow.fBottom << "; map " << (m_pApp->GetGameMap() != nullptr)
                          << "; menu hidden " << UIElementHidden(pUI, "MainMenu");
    EXPECT_TRUE(HasPosted(*pUI, "MAP_LOADED"));
    EXPECT_TRUE(m_pApp->IsMapRunning());
    StepUntil([] { return false; }, 2);
    EXPECT_TRUE(UIElementHidden(pUI, "LogoMovie")) << "shown until the start " << bLogoUntilTheStart;
    // The map was generated from the seed of the point (0, 0, 0).
    uint32_t uSeed = 0;
    ASSERT_NE(IMapHost::GetCurrent(), nullptr);
    ASSERT_TRUE(IMapHost::GetCurrent()->GetStartSeed(uSeed));
    EXPECT_EQ(uSeed, 21895u);
    // Each side starts with its race's commander and main building (the
    // units of data/db/units and data/db/buildings).
    struct TRaceStart
    {
        const char* m_pszCommander;
        const char* m_pszBuilding;
    };
    const TRaceStart aRaceStart[3] = {{"Commander", "ControlTower"}, {"HighPriest", "Temple"}, {"Master", "Portal"}};
    BaseMap* pMap = IMapHost::GetCurrent()->GetCurrentMap();
    ASSERT_NE(pMap, nullptr);
    for (uint8_t f = 1; f <= 2; f++) {
        CBaseFaction* pFaction = pMap->GetFaction(f);
        ASSERT_NE(pFaction, nullptr);
        ASSERT_TRUE(pFaction->GetRace() >= 1 && pFaction->GetRace() <= 3) << int(f);
        const TRaceStart& kStart = aRaceStart[pFaction->GetRace() - 1];
        std::string strUnits;
        for (CQObject* pObject : pFaction->GetUnits())
            if (CMapObject* pUnit = CMapObject::DynamicCast(pObject))
                strUnits += std::string(pUnit->GetDefinitionId().GetText().GetText()) + " ";
        EXPECT_NE(strUnits.find(std::string(kStart.m_pszCommander) + " "), std::string::npos) << int(f) << ": " << strUnits;
        EXPECT_NE(strUnits.find(std::string(kStart.m_pszBuilding) + " "), std::string::npos) << int(f) << ": " << strUnits;
    }

    StepUntil([] { return false; }, 60);
    m_pApp->m_bShoot = true;
    ASSERT_TRUE(StepUntil([&] { return m_pApp->m_spShot != nullptr; }, 200));
    NiPixelData* pkShot = m_pApp->m_spShot;
    const uint32_t uWidth = pkShot->GetWidth(), uHeight = pkShot->GetHeight();
    size_t uDiffering = 0;
    for (uint32_t y = 0; y < uHeight; ++y)
    {
        for (uint32_t x = 0; x < uWidth; ++x)
        {
            uint32_t uPixel = 0;
            std::memcpy(&uPixel, pkShot->GetPixels() + (size_t(y) * uWidth + x) * 4, 4);
            bool bDiffers = false;
            for (uint32_t uShift : {0u, 8u, 16u})
            {
                const int iDiff = int((uPixel >> uShift) & 0xFF) - int((m_pApp->m_uClear >> uShift) & 0xFF);
                bDiffers = bDiffers || iDiff > 3 || iDiff < -3;
            }
            uDiffering += bDiffers ? 1 : 0;
        }
    }
    // The stand-in play camera looks down from the local faction's starting
    // location, inside the map: the terrain fills most of the view.
    EXPECT_GT(uDiffering * 2, size_t(uWidth) * uHeight)
        << uDiffering << " of " << uWidth * uHeight << " pixels differ from the clear colour " << std::hex
        << m_pApp->m_uClear;

    // A drag on the map shows the translucent green rectangle where it went.
    auto PostMouse = [&](uint32_t uMessage, int iX, int iY) {
        OSMessage kMessage;
        kMessage.hWindow = hWindow;
        kMessage.uMessage = uMessage;
        kMessage.wParam = uMessage == OSMSG_LBUTTON_DOWN || uMessage == OSMSG_MOUSE_MOVE ? 1u : 0u;
        kMessage.lParam = OSPackPoint(iX, iY);
        pSource->PostMessage(kMessage);
        StepUntil([] { return false; }, 3);
    };
    // Mean green byte of a block of the shot.
    auto MeanGreen = [](NiPixelData* pkPixels, uint32_t uX0, uint32_t uY0, uint32_t uX1, uint32_t uY1) {
        double dSum = 0.0;
        for (uint32_t y = uY0; y < uY1; ++y)
            for (uint32_t x = uX0; x < uX1; ++x)
                dSum += pkPixels->GetPixels()[(size_t(y) * pkPixels->GetWidth() + x) * 4 + 1];
        return dSum / (double(uX1 - uX0) * double(uY1 - uY0));
    };
    ASSERT_NE(GetCurrentMapView(), nullptr);
    RefPtr<NiPixelData> spBefore = Shoot();
    PostMouse(OSMSG_MOUSE_MOVE, 300, 300);
    PostMouse(OSMSG_LBUTTON_DOWN, 300, 300);
    PostMouse(OSMSG_MOUSE_MOVE, 500, 450);
    PostMouse(OSMSG_MOUSE_MOVE, 700, 600);
    EXPECT_TRUE(GetCurrentMapView()->IsDragging());
    RefPtr<NiPixelData> spDuring = Shoot();
    ASSERT_TRUE(spBefore && spDuring);
    // Read-back rows run bottom up: the block 400..600 x 350..550 of the
    // window is rows 960 - 550 .. 960 - 350.
    const double dInside = MeanGreen(spDuring, 400, 410, 600, 610) - MeanGreen(spBefore, 400, 410, 600, 610);
    const double dOutside = MeanGreen(spDuring, 900, 100, 1100, 250) - MeanGreen(spBefore, 900, 100, 1100, 250);
    EXPECT_GT(dInside, 20.0) << "outside " << dOutside;
    EXPECT_LT(std::fabs(dOutside), 8.0);
    PostMouse(OSMSG_LBUTTON_UP, 700, 600);
    EXPECT_FALSE(GetCurrentMapView()->IsDragging());

    // The menu went with MAP_STARTED; the in-game layer's Leave closes the
    // map and the menu returns.
    EXPECT_TRUE(UIElementHidden(pUI, "MainMenu"));
    EXPECT_FALSE(UIElementHidden(pUI, "GameLayer"));
    uipanel::TRect kLeave;
    ASSERT_TRUE(UIElementRect(pUI, "GameLayer.leave", kLeave));
    const int64_t iLeave = OSPackPoint(static_cast<int>((kLeave.fLeft + kLeave.fRight) / 2),
                                       static_cast<int>((kLeave.fTop + kLeave.fBottom) / 2));
    for (uint32_t uMessage : {OSMSG_MOUSE_MOVE, OSMSG_LBUTTON_DOWN, OSMSG_LBUTTON_UP})
    {
        OSMessage kMessage;
        kMessage.hWindow = hWindow;
        kMessage.uMessage = uMessage;
        kMessage.wParam = uMessage == OSMSG_LBUTTON_DOWN ? 1u : 0u;
        kMessage.lParam = iLeave;
        pSource->PostMessage(kMessage);
        StepUntil([] { return false; }, 3);
    }
    ASSERT_TRUE(StepUntil([&] { return HasPosted(*pUI, "MAP_CLOSED"); }, 3000));
    StepUntil([] { return false; }, 3);
    EXPECT_FALSE(m_pApp->IsMapRunning());
    EXPECT_FALSE(UIElementHidden(pUI, "MainMenu"));
    EXPECT_TRUE(UIElementHidden(pUI, "GameLayer"));
}

namespace
{
// Pixels of the shot within the half-size around (x, y) (window pixels, y
// from the top) whose green exceeds red and blue by more than 40.
int SkirmishGreenPixels(NiPixelData* pkShot, int iX, int iY, int iHalf)
{
    const int w = int(pkShot->GetWidth()), h = int(pkShot->GetHeight());
    int n = 0;
    for (int y = std::max(0, iY - iHalf); y < std::min(h, iY + iHalf); ++y)
        for (int x = std::max(0, iX - iHalf); x < std::min(w, iX + iHalf); ++x) {
            const uint8_t* p = pkShot->GetPixels() + (size_t(y) * w + x) * 4;
            n += p[1] > p[0] + 40 && p[1] > p[2] + 40 ? 1 : 0;
        }
    return n;
}
}  // namespace

// The local commander, selected, gets its green ground ring: green pixels
// appear around its picture where there were none. With the global gauge
// on, its health bar reaches the bars manager's mesh and the screen.
TEST_F(SkirmishGLTest, TheSelectedCommanderShowsItsGreenRingAndItsHealthBarReachesTheBarMesh)
{
    ASSERT_NO_FATAL_FAILURE(ClickSkirmish());
    ASSERT_TRUE(StepUntil([&] { return HasPosted(*m_pUI, "MAP_STARTED"); }, 3000));
    StepUntil([] { return false; }, 60);
    BaseMap* pMap = IMapHost::GetCurrent()->GetCurrentMap();
    CBaseFaction* pFaction = pMap->GetFaction(uint8_t(m_pApp->GetLocalPlayerSlot()));
    ASSERT_NE(pFaction, nullptr);
    CMapObject* pCommander = nullptr;
    for (CQObject* pObject : pFaction->GetUnits())
        if (CMapObject* pUnit = CMapObject::DynamicCast(pObject))
            if (std::string(pUnit->GetDefinitionId().GetText().GetText()) == "Commander")
                pCommander = pUnit;
    ASSERT_NE(pCommander, nullptr);
    NiCamera* pCamera = IMapHost::GetCurrent()->GetMainCamera();
    ASSERT_NE(pCamera, nullptr);
    float fX = 0.0f, fY = 0.0f;
    ASSERT_TRUE(pCamera->WorldToScreen(ScenePoint(pCommander->GetPosition()), fX, fY));
    // The read-back's rows run from the top here.
    const int iX = int(fX * 1280.0f), iY = int((1.0f - fY) * 960.0f);

    RefPtr<NiPixelData> spBefore = Shoot();
    ASSERT_TRUE(spBefore);
    EXPECT_EQ(SkirmishGreenPixels(spBefore, iX, iY, 80), 0);
    // Nothing selected: no action icon and no Stop icon.
    EXPECT_EQ(DrawnElements().count("uiimg: GameActions.Action1.Icon"), 0u);
    EXPECT_EQ(DrawnElements().count("uiimg: GameStop.Icon"), 0u);
    CGameSelection* pSelection = CGameSelection::GetCurrent();
    ASSERT_NE(pSelection, nullptr);
    pSelection->BeginUpdate();
    EXPECT_TRUE(pSelection->Add(pCommander, true));
    pSelection->EndUpdate();
    StepUntil([] { return false; }, 10);
    RefPtr<NiPixelData> spAfter = Shoot();
    ASSERT_TRUE(spAfter);
    EXPECT_GE(SkirmishGreenPixels(spAfter, iX, iY, 80), 15) << "commander at " << iX << "," << iY;
    // Far from it nothing turned green.
    EXPECT_EQ(SkirmishGreenPixels(spAfter, iX < 640 ? iX + 400 : iX - 400, iY, 80), 0);

    // What render.ShowLastRendered lists ("class: path" of each element
    // drawn in the last frame) holds the minimap and the selected
    // commander's first two action buttons' icons (Move and Attack) and the
    // Stop button's.
    const std::set<std::string> setDrawn = DrawnElements();
    std::string strDrawn;
    for (const std::string& str : setDrawn)
        strDrawn += str + "\n";
    for (const char* pszLine : {"uiminimap: GameMinimap", "uiimg: GameActions.Action1.Icon",
                                "uiimg: GameActions.Action2.Icon", "uiimg: GameStop.Icon"})
        EXPECT_EQ(setDrawn.count(pszLine), 1u) << pszLine << " in\n" << strDrawn;

    // With the global gauge on, the commander at 40 % health gets its bar.
    Actor* pActor = Actor::DynamicCast(pCommander);
    ASSERT_NE(pActor, nullptr);
    const double dHull = FixpToDouble(pActor->GetHull());
    ASSERT_GT(dHull, 0.0);
    ASSERT_TRUE(pActor->SetVar(CQSID("cur_hull"), fixp(FixpFromDouble(0.4 * dHull))));
    ASSERT_TRUE(RunUILua(m_pUI, "game.ToggleGlobalGauge(true)"));
    StepUntil([] { return false; }, 10);
    // The bar reaches the mesh the "_Bars" effect draws: the hull row's
    // filled part in ui.ProgressColors.health.left (40, 220, 40) and the rest
    // in its right colour (200, 30, 30), 40 % and 60 % of the width, both at
    // the point 1000 units from the camera towards the commander.
    CBarsManager* pBars = static_cast<CGameMap*>(pMap)->GetBarsManager();
    ASSERT_NE(pBars, nullptr);
    CBarsManager& kBars = *pBars;
    ASSERT_GE(kBars.GetMeshCount(), 1u);
    NiTriShape* pMesh = kBars.GetMesh(0);
    ASSERT_FALSE(pMesh->GetAppCulled());
    auto* pPoints = DynamicCast<NiFloatsExtraData>(pMesh->GetExtraData(CQSID("vBarsPoints", true)));
    ASSERT_NE(pPoints, nullptr);
    const uint32_t uBars = pMesh->GetModelData()->GetActiveVertexCount() / 4;
    const Point3 kEye = pCamera->GetWorldTranslate();
    const Point3 kRoot = ScenePoint(pCommander->GetPosition());
    const Point3 kToward = kRoot - kEye;
    const float fLength = std::sqrt(kToward.x * kToward.x + kToward.y * kToward.y + kToward.z * kToward.z);
    const Point3 kAt = kEye + kToward * (1000.0f / fLength);
    const float* pfFilled = nullptr;
    const float* pfRest = nullptr;
    for (uint32_t b = 0; b < uBars; ++b) {
        const float* pf = pPoints->GetArray() + 12 * b;
        if (std::fabs(pf[4] - kAt.x) > 1.0f || std::fabs(pf[5] - kAt.y) > 1.0f || std::fabs(pf[6] - kAt.z) > 1.0f)
            continue;
        if (std::fabs(pf[8] - 40.0f / 255.0f) < 1e-4f && std::fabs(pf[9] - 220.0f / 255.0f) < 1e-4f)
            pfFilled = pf;
        if (std::fabs(pf[8] - 200.0f / 255.0f) < 1e-4f && std::fabs(pf[9] - 30.0f / 255.0f) < 1e-4f)
            pfRest = pf;
    }
    ASSERT_NE(pfFilled, nullptr) << uBars << " bars";
    ASSERT_NE(pfRest, nullptr) << uBars << " bars";
    const float fWidth = pfFilled[3] + pfRest[3];
    EXPECT_NEAR(pfFilled[3] / fWidth, 0.4f, 1e-3f);
    EXPECT_GE(fWidth, 30.0f - 1e-3f);
    EXPECT_LE(fWidth, 60.0f + 1e-3f);
    // The rest starts where the filled part ends, on the same row, 4 high.
    EXPECT_NEAR(pfRest[0], pfFilled[0] + pfFilled[3], 1e-3f);
    EXPECT_EQ(pfRest[1], pfFilled[1]);
    EXPECT_EQ(pfFilled[7], 4.0f);

    // On the screen the bar's middle row shows the filled part in its green
    // and then the rest in its red, where the camera puts the bar's corners:
    // a point at right x a + up x b from the bar's anchor, in double
    // precision through the camera's axes and frustum (viewport the whole
    // window, rows from the top).
    RefPtr<NiPixelData> spBars = Shoot();
    ASSERT_TRUE(spBars);
    const Point3& kRight = pCamera->GetWorldRightVector();
    const Point3& kUp = pCamera->GetWorldUpVector();
    const Point3& kDir = pCamera->GetWorldDirection();
    const ViewFrustum& kFrustum = pCamera->GetViewFrustum();
    const double adEye[3] = {kEye.x, kEye.y, kEye.z};
    const double adToward[3] = {double(kRoot.x) - adEye[0], double(kRoot.y) - adEye[1], double(kRoot.z) - adEye[2]};
    const double dToward =
        std::sqrt(adToward[0] * adToward[0] + adToward[1] * adToward[1] + adToward[2] * adToward[2]);
    auto ProjectBarPoint = [&](double a, double b, double& dX, double& dY) {
        double adRel[3];
        for (int c = 0; c < 3; ++c)
            adRel[c] = adToward[c] * (1000.0 / dToward) + double((&kRight.x)[c]) * a + double((&kUp.x)[c]) * b;
        auto Dot = [&](const Point3& k) { return adRel[0] * k.x + adRel[1] * k.y + adRel[2] * k.z; };
        const double dDepth = Dot(kDir);
        dX = (Dot(kRight) / dDepth - kFrustum.m_fLeft) / (double(kFrustum.m_fRight) - kFrustum.m_fLeft) * 1280.0;
        dY = (1.0 - (Dot(kUp) / dDepth - kFrustum.m_fBottom) / (double(kFrustum.m_fTop) - kFrustum.m_fBottom)) * 960.0;
    };
    const double dMiddle = double(pfFilled[1]) + 0.5 * pfFilled[7];
    double dLeft = 0.0, dSplit = 0.0, dEnd = 0.0, dRow = 0.0, dIgnored = 0.0;
    ProjectBarPoint(pfFilled[0], dMiddle, dLeft, dRow);
    ProjectBarPoint(double(pfFilled[0]) + pfFilled[3], dMiddle, dSplit, dIgnored);
    ProjectBarPoint(double(pfRest[0]) + pfRest[3], dMiddle, dEnd, dIgnored);
    ASSERT_GT(dEnd - dLeft, 20.0) << dLeft << " to " << dEnd;
    ASSERT_TRUE(dLeft >= 0.0 && dEnd < 1280.0 && dRow >= 0.0 && dRow < 960.0) << dLeft << ", " << dRow;
    // The shot's bytes are blue, green, red, alpha.
    auto NearColour = [](const uint8_t* p, int r, int g, int b) {
        return std::abs(p[2] - r) <= 8 && std::abs(p[1] - g) <= 8 && std::abs(p[0] - b) <= 8;
    };
    int nGreen = 0, nRed = 0;
    const int iRow = int(dRow);
    for (int x = int(std::ceil(dLeft + 1.0)); x < int(std::floor(dEnd - 1.0)); ++x) {
        const uint8_t* p = spBars->GetPixels() + (size_t(iRow) * spBars->GetWidth() + x) * 4;
        const bool bGreen = NearColour(p, 40, 220, 40), bRed = NearColour(p, 200, 30, 30);
        nGreen += bGreen ? 1 : 0;
        nRed += bRed ? 1 : 0;
        if (x + 0.5 < dSplit - 1.0) {
            EXPECT_TRUE(bGreen) << x << "," << iRow << ": " << int(p[2]) << " " << int(p[1]) << " " << int(p[0]);
        } else if (x + 0.5 > dSplit + 1.0) {
            EXPECT_TRUE(bRed) << x << "," << iRow << ": " << int(p[2]) << " " << int(p[1]) << " " << int(p[0]);
        }
    }
    ASSERT_GT(nGreen + nRed, 0);
    EXPECT_NEAR(double(nGreen) / double(nGreen + nRed), 0.4, 0.06) << nGreen << " green, " << nRed << " red";
}

namespace
{
std::string ProgramOf(Actor& kActor)
{
    CLuaController* pController = kActor.GetLuaController(false);
    char acName[64] = "";
    if (pController)
        pController->GetProgram().ToString(acName, sizeof(acName));
    return acName;
}

// The local faction's first actor of the definition, or null.
Actor* FindLocalActor(BaseMap& kMap, int iSlot, const char* pszDefinition)
{
    for (CQObject* pObject : kMap.GetFaction(uint8_t(iSlot))->GetUnits())
        if (Actor* pActor = Actor::DynamicCast(pObject))
            if (std::string(pActor->GetDefinitionId().GetText().GetText()) == pszDefinition)
                return pActor;
    return nullptr;
}
// The squares the minimap's object layer collects now (the window rebuilds
// it while the application is active) that are units' in the local
// faction's colour (6 pixels of colour inside the black border, on the
// 256-pixel layer), and whether one of them is centred, to a pixel, where
// the layer shows the world point: a map of cells of 200 units, y from its
// far edge.
std::vector<uiminimap::TSquare> LocalUnitSquares(CGameUI& kUI, BaseMap& kMap, int iSlot)
{
    std::vector<uiminimap::TSquare> all, squares;
    if (uiminimap* pMinimap = uiminimap::DynamicCast(kUI.GetMinimap()))
        pMinimap->CollectObjectSquares(all);
    float afColour[3] = {};
    kMap.GetFaction(uint8_t(iSlot))->GetColor(afColour);
    for (const uiminimap::TSquare& k : all)
        if (k.m_iSize == 6 && std::fabs(k.m_afColor[0] - afColour[0]) < 1e-4f &&
            std::fabs(k.m_afColor[1] - afColour[1]) < 1e-4f && std::fabs(k.m_afColor[2] - afColour[2]) < 1e-4f)
            squares.push_back(k);
    return squares;
}
bool HasSquareAt(const std::vector<uiminimap::TSquare>& squares, BaseMap& kMap, const Vec3& kAt)
{
    const double dX = FixpToDouble(kAt.x) / (kMap.GetCellsX() * 200.0) * 256.0;
    const double dY = 256.0 - FixpToDouble(kAt.y) / (kMap.GetCellsY() * 200.0) * 256.0;
    for (const uiminimap::TSquare& k : squares)
        if (std::fabs(k.m_iLeft + 3 - dX) <= 1.0 && std::fabs(k.m_iTop + 3 - dY) <= 1.0)
            return true;
    return false;
}
}  // namespace

// The main building, selected, makes a Trooper through its production
// button's action; the Trooper walks out through the building and stands
// clear of its body (300 x 300 around its position, the block of
// tools/make_building_models.py), where a drag can find it; then a right
// click on the ground sends it there.
TEST_F(SkirmishGLTest, ATrooperTheMainBuildingMakesStandsClearOfItAndWalksWhereARightClickSendsIt)
{
    ASSERT_NO_FATAL_FAILURE(ClickSkirmish());
    ASSERT_TRUE(StepUntil([&] { return HasPosted(*m_pUI, "MAP_STARTED"); }, 3000));
    StepUntil([] { return false; }, 10);
    BaseMap* pMap = IMapHost::GetCurrent()->GetCurrentMap();
    const int iSlot = m_pApp->GetLocalPlayerSlot();
    Actor* pTower = FindLocalActor(*pMap, iSlot, "ControlTower");
    ASSERT_NE(pTower, nullptr);
    CGameSelection* pSelection = CGameSelection::GetCurrent();
    ASSERT_NE(pSelection, nullptr);
    pSelection->BeginUpdate();
    EXPECT_TRUE(pSelection->Replace(pTower, true));
    pSelection->EndUpdate();
    StepUntil([] { return false; }, 3);
    CAction* pProduce = pTower->FindAction(CQSID("ProduceTrooper"));
    ASSERT_NE(pProduce, nullptr);
    // The minimap's layer shows the commander before.
    ASSERT_TRUE(StepUntil([&] { return !LocalUnitSquares(*m_pUI, *pMap, iSlot).empty(); }, 2000));
    const size_t uSquaresBefore = LocalUnitSquares(*m_pUI, *pMap, iSlot).size();
    pSelection->ActivateAction(pProduce);

    // Made after its 10 s, it walks out and idles: within a minute of the
    // map's time.
    Actor* pTrooper = nullptr;
    ASSERT_TRUE(StepUntil([&] { return (pTrooper = FindLocalActor(*pMap, iSlot, "Trooper")) != nullptr; }, 20000));
    const double dMade = FixpToDouble(pMap->GetLogicTime());
    ASSERT_TRUE(StepUntil(
        [&] {
            return ProgramOf(*pTrooper) == "PrgIdle" || FixpToDouble(pMap->GetLogicTime()) > dMade + 60.0;
        },
        20000));
    ASSERT_EQ(ProgramOf(*pTrooper), "PrgIdle");
    const Vec3 kTower = pTower->GetPosition(), kOut = pTrooper->GetPosition();
    const double dX = FixpToDouble(kOut.x) - FixpToDouble(kTower.x), dY = FixpToDouble(kOut.y) - FixpToDouble(kTower.y);
    EXPECT_TRUE(std::fabs(dX) > 150.0 || std::fabs(dY) > 150.0) << "the trooper stands at " << dX << "," << dY
                                                                 << " from the building's middle";
    // The minimap shows one unit more, at its place.
    EXPECT_EQ(LocalUnitSquares(*m_pUI, *pMap, iSlot).size(), uSquaresBefore + 1);
    EXPECT_TRUE(HasSquareAt(LocalUnitSquares(*m_pUI, *pMap, iSlot), *pMap, kOut));

    // Selected, it goes where a right click on the ground 700 to the east
    // and 300 to the south sends it: the ground point the view shows at
    // that pixel.
    pSelection->BeginUpdate();
    EXPECT_TRUE(pSelection->Replace(pTrooper, true));
    pSelection->EndUpdate();
    StepUntil([] { return false; }, 3);
    NiCamera* pCamera = IMapHost::GetCurrent()->GetMainCamera();
    ASSERT_NE(pCamera, nullptr);
    Vec3 kGoal = kOut;
    kGoal.x = kGoal.x + FixpFromInt(700);
    kGoal.y = kGoal.y - FixpFromInt(300);
    kGoal.z = pMap->GetGroundHeightExact(kGoal.x, kGoal.y);
    float fX = 0.0f, fY = 0.0f;
    ASSERT_TRUE(pCamera->WorldToScreen(ScenePoint(kGoal), fX, fY));
    const int64_t iPoint = OSPackPoint(int(fX * 1280.0f), int((1.0f - fY) * 960.0f));
    OSEventSource* pSource = OSEventSource::GetCurrent();
    for (uint32_t uMessage : {OSMSG_MOUSE_MOVE, OSMSG_RBUTTON_DOWN, OSMSG_RBUTTON_UP}) {
        OSMessage kMessage;
        kMessage.hWindow = m_hWindow;
        kMessage.uMessage = uMessage;
        kMessage.wParam = uMessage == OSMSG_RBUTTON_DOWN ? 2u : 0u;
        kMessage.lParam = iPoint;
        pSource->PostMessage(kMessage);
        StepUntil([] { return false; }, 3);
    }
    ASSERT_TRUE(StepUntil([&] { return ProgramOf(*pTrooper) == "PrgMove"; }, 2000)) << ProgramOf(*pTrooper);
    const double dSent = FixpToDouble(pMap->GetLogicTime());
    // All the way its picture goes with it: after each frame the body of
    // its model (at the model's origin) stands where the moves put the
    // model's root.
    NiNode* pModelRoot = pTrooper->GetModel() ? pTrooper->GetModel()->GetRoot() : nullptr;
    NiAVObject* pBody = pModelRoot ? pModelRoot->GetObjectByName("Body") : nullptr;
    ASSERT_NE(pBody, nullptr);
    double dFarthest = 0.0;
    int iFrames = 0;
    ASSERT_TRUE(StepUntil(
        [&] {
            const Point3 kBody = pBody->GetWorldTranslate(), kRoot = pModelRoot->GetTranslate();
            dFarthest = std::max(dFarthest, double((kBody - kRoot).Length()));
            ++iFrames;
            return ProgramOf(*pTrooper) != "PrgMove" || FixpToDouble(pMap->GetLogicTime()) > dSent + 60.0;
        },
        20000));
    EXPECT_GT(iFrames, 5);
    EXPECT_LT(dFarthest, 1.0) << "the body stayed up to " << dFarthest << " units behind in " << iFrames << " frames";
    const Vec3 kAt = pTrooper->GetPosition();
    EXPECT_LT(std::hypot(FixpToDouble(kAt.x) - FixpToDouble(kGoal.x), FixpToDouble(kAt.y) - FixpToDouble(kGoal.y)),
              100.0)
        << "the trooper stopped at " << FixpToDouble(kAt.x) << "," << FixpToDouble(kAt.y);
    // Its picture stands there too, a few frames on, and so does its
    // square on the minimap.
    StepUntil([] { return false; }, 5);
    EXPECT_TRUE(HasSquareAt(LocalUnitSquares(*m_pUI, *pMap, iSlot), *pMap, kAt));
    NiAVObject* pRoot = pTrooper->GetNode();
    ASSERT_NE(pRoot, nullptr);
    const Point3 kDrawn = pRoot->GetWorldTranslate();
    EXPECT_LT(std::hypot(kDrawn.x - FixpToDouble(kAt.x), kDrawn.y - FixpToDouble(kAt.y)), 5.0)
        << "drawn at " << kDrawn.x << "," << kDrawn.y << ", at " << FixpToDouble(kAt.x) << "," << FixpToDouble(kAt.y);
}
