// A camera movie played over a shipped map on the real device layer (llvmpipe
// on the offscreen video driver) with the default data: while the movie
// flies the main camera from one recorded view to another, the view shows
// the ground as the in-game view does, not the fog colour the frame is
// cleared with.
#include <gtest/gtest.h>

#include "Src/Game/CGameAppGameMap.h"
#include "Src/Game/MovieEditor.h"
#include "Src/Game/GameMap/CGameMap.h"
#include "engine/scene/NiCamera.h"
#include "tests/gameapp/DefaultDataGLRun.h"

namespace CameraMovieGround
{
class CameraMovieGroundGLTest : public DefaultDataGL::Run
{
protected:
    CameraMovieGroundGLTest() : Run("camera_movie_ground_gl") {}

    // The share of the scene's ground points that show ground, as the
    // shipped maps' start views are checked.
    double GroundShare(CGameMap& kMap)
    {
        Shoot();
        int iPoints = 0;
        const int iGround = DefaultDataGL::GroundPoints(*m_pApp, kMap, *m_pApp->m_spScene, iPoints);
        EXPECT_GE(iPoints, 16 * 12 / 8);
        return iPoints > 0 ? double(iGround) / iPoints : 0.0;
    }
};

TEST_F(CameraMovieGroundGLTest, MovieBetweenTwoViewsShowsTheGroundAllTheWay)
{
    ASSERT_NO_FATAL_FAILURE(StartApp("640x480"));
    ASSERT_TRUE(Frames([&] { return Posted("APP_START"); }, 200));
    // The menu's skirmish: a generated map.
    ASSERT_EQ(UIScript("game.StartRandomMap('humans', 2, 'skirmish', {0, 0, 0})"), "");
    ASSERT_TRUE(Frames([&] { return Posted("MAP_STARTED") && !m_pApp->IsLoading(); }, 20000));
    m_pApp->JoinLoaderThread();
    auto* pStart = dynamic_cast<CGameMapStart*>(m_pApp->GetGameMap());
    CGameMap* pMap = pStart ? pStart->GetMap() : nullptr;
    ASSERT_NE(pMap, nullptr);
    auto* pMain = dynamic_cast<CCameraController*>(m_pApp->GetCameraController());
    ASSERT_NE(pMain, nullptr);
    NiCamera* pkCamera = pMain->GetCamera();
    ASSERT_NE(pkCamera, nullptr);

    // Two views of the in-game camera a quarter of the map apart.
    Frames([] { return false; }, 10);
    const Point3 kFrom = pkCamera->GetWorldTranslate();
    EXPECT_GE(GroundShare(*pMap), 0.9);
    const Point3 kFromTarget = pMain->GetDesiredState().m_kTarget;
    Point3 kTarget = kFromTarget;
    const float fStep = pMap->GetWorldWidth() / 4.0f;
    kTarget.x += kTarget.x < pMap->GetWorldWidth() / 2.0f ? fStep : -fStep;
    pMain->Move(kTarget);
    Frames([] { return false; }, 2);
    ASSERT_TRUE(Frames([&] { return !pMain->IsInTransition(); }, 2000));
    Frames([] { return false; }, 10);
    const Point3 kTo = pkCamera->GetWorldTranslate();
    ASSERT_GT((kTo - kFrom).Length(), fStep / 2.0f);
    EXPECT_GE(GroundShare(*pMap), 0.9);

    // The editor's timeline, its start at the first view and its end at
    // the second: 20 s, looked at every 2 s of the flight.
    ASSERT_EQ(UIScript("OpenLayout('movie_timeline')"), "");
    Frames([] { return false; }, 5);
    CTimelineUI* pTimeline = CTimelineUI::GetCurrent();
    ASSERT_NE(pTimeline, nullptr);
    pTimeline->GetEndPoint()->RecordView();
    pMain->Move(kFromTarget);
    ASSERT_TRUE(Frames([&] { return (pkCamera->GetWorldTranslate() - kFrom).Length() < 1.0f; }, 2000));
    pTimeline->GetStartPoint()->RecordView();
    pTimeline->SetDuration(20.0f);
    pTimeline->Play();
    for (int iLook = 1; iLook <= 8; ++iLook) {
        Frames([] { return false; }, 40);
        ASSERT_TRUE(pTimeline->IsPlaying()) << iLook;
        const float fAlong = (pkCamera->GetWorldTranslate() - kFrom).Length() / (kTo - kFrom).Length();
        EXPECT_GT(fAlong, 0.0f) << iLook;
        EXPECT_LT(fAlong, 1.0f) << iLook;
        EXPECT_GE(GroundShare(*pMap), 0.9) << "at " << fAlong << " of the way";
    }
    pTimeline->Stop();
}
}  // namespace CameraMovieGround
