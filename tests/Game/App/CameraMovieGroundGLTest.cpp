// A camera movie played over a shipped map on the real device layer (llvmpipe
// on the offscreen video driver) with the default data: while the movie
// flies the main camera from one recorded view to another, the view shows
// the ground as the in-game view does, not the fog colour the frame is
// cleared with; a movie of three recorded views passes each at its key's
// time.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "Src/Game/App/CGameAppGameMap.h"
#include "Src/Game/Camera/MovieEditor.h"
#include "Src/Game/GameMap/CGameMap.h"
#include "engine/scene/NiCamera.h"
#include "library/ui/CQBtnUI.h"
#include "tests/Game/App/DefaultDataGLRun.h"

namespace CameraMovieGround
{
class CameraMovieGroundGLTest : public DefaultDataGL::Run
{
protected:
    CameraMovieGroundGLTest() : Run("camera_movie_ground_gl") {}

    // The app with the menu's skirmish, a generated map, started: its map
    // and the in-game camera's controller, which has its camera.
    void StartSkirmish(CGameMap*& rpMap, CCameraController*& rpMain)
    {
        ASSERT_NO_FATAL_FAILURE(StartApp("640x480"));
        ASSERT_TRUE(Frames([&] { return Posted("APP_START"); }, 200));
        ASSERT_EQ(UIScript("game.StartRandomMap('humans', 2, 'skirmish', {0, 0, 0})"), "");
        ASSERT_TRUE(Frames([&] { return Posted("MAP_STARTED") && !m_pApp->IsLoading(); }, 20000));
        m_pApp->JoinLoaderThread();
        auto* pStart = dynamic_cast<CGameMapStart*>(m_pApp->GetGameMap());
        rpMap = pStart ? pStart->GetMap() : nullptr;
        ASSERT_NE(rpMap, nullptr);
        rpMain = dynamic_cast<CCameraController*>(m_pApp->GetCameraController());
        ASSERT_NE(rpMain, nullptr);
        ASSERT_NE(rpMain->GetCamera(), nullptr);
    }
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
    CGameMap* pMap = nullptr;
    CCameraController* pMain = nullptr;
    ASSERT_NO_FATAL_FAILURE(StartSkirmish(pMap, pMain));
    NiCamera* pkCamera = pMain->GetCamera();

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

// The editor's three views as the window run records them: the start at
// the opening view, a point placed where a click at the middle of the
// track puts the time cursor (578 of the track's 1150 pixels) holding the
// view of one corner of the map turned by 35 degrees, the end holding the
// opposite corner's; then the movie's seconds become 20. Played in the game's frames, the
// camera is at each view's position and turn exactly when its key's time
// comes (no clamping or smoothing on the way), and its path between them
// passes no other view.
TEST_F(CameraMovieGroundGLTest, ThreeRecordedViewsArePassedAtTheirKeysTimes)
{
    CGameMap* pMap = nullptr;
    CCameraController* pMain = nullptr;
    ASSERT_NO_FATAL_FAILURE(StartSkirmish(pMap, pMain));
    NiCamera* pkCamera = pMain->GetCamera();
    const float fWidth = pMap->GetWorldWidth(), fHeight = pMap->GetWorldHeight();
    auto fnFlyTo = [&](float fX, float fY) {
        Point3 kTarget = pMain->GetDesiredState().m_kTarget;
        kTarget.x = fX;
        kTarget.y = fY;
        pMain->Move(kTarget);
        Frames([] { return false; }, 2);
        EXPECT_TRUE(Frames([&] { return !pMain->IsInTransition(); }, 2000));
        Frames([] { return false; }, 10);
    };

    Frames([] { return false; }, 10);
    ASSERT_EQ(UIScript("OpenLayout('movie_timeline')"), "");
    Frames([] { return false; }, 5);
    CTimelineUI* pTimeline = CTimelineUI::GetCurrent();
    ASSERT_NE(pTimeline, nullptr);
    pTimeline->GetStartPoint()->RecordView();
    fnFlyTo(fWidth * 0.05f, fHeight * 0.05f);
    // The point's view turned, so that the rotation track has a turn to
    // make through it.
    pMain->Rotate(35.0f);
    Frames([] { return false; }, 2);
    EXPECT_TRUE(Frames([&] { return !pMain->IsInTransition(); }, 2000));
    Frames([] { return false; }, 10);
    pTimeline->GetTimeSlider()->SetPosition(578.0f / 1150.0f);
    CQBtnUI::CClickEvent kAdd(0, CQSID("add_point"));
    pTimeline->OnEvent(&kAdd);
    ASSERT_EQ(pTimeline->GetPoints().size(), 1u);
    CSliderUI* pPoint = pTimeline->GetSelected();
    ASSERT_NE(pPoint, nullptr);
    fnFlyTo(fWidth * 0.95f, fHeight * 0.95f);
    pTimeline->SelectPoint(pTimeline->GetEndPoint());
    CQBtnUI::CClickEvent kSet(0, CQSID("set_point"));
    pTimeline->OnEvent(&kSet);
    fnFlyTo(fWidth * 0.95f, fHeight * 0.05f);
    pTimeline->SetDuration(20.0f);
    const TCameraSnapshot akViews[3] = {pTimeline->GetStartPoint()->GetView(), pPoint->GetView(),
                                        pTimeline->GetEndPoint()->GetView()};
    // The point's key comes at 578 / 1150 of the 20 s.
    const float fPointTime = pTimeline->GetStartPoint()->GetSegmentDuration();
    EXPECT_NEAR(fPointTime, 20.0f * 578.0f / 1150.0f, 1e-3f);
    EXPECT_NEAR(fPointTime + pPoint->GetSegmentDuration(), 20.0f, 1e-3f);
    for (int i = 0; i < 3; ++i)
        ASSERT_GT((akViews[i].m_kPosition - akViews[(i + 1) % 3].m_kPosition).Length(), fWidth / 4.0f) << i;
    float fTurned = 0.0f;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            fTurned = std::max(fTurned, std::abs(akViews[1].m_kRotation.GetEntry(r, c) -
                                                 akViews[0].m_kRotation.GetEntry(r, c)));
    ASSERT_GT(fTurned, 0.3f);

    // Frames of 50 ms up to the time, the last one shorter.
    const float fPlayed = m_pApp->GetTime();
    CQBtnUI::CClickEvent kPlay(0, CQSID("play"));
    pTimeline->OnEvent(&kPlay);
    auto fnFrameAt = [&](float fSeconds) {
        while (m_pApp->GetTime() < fPlayed + fSeconds - 1e-5f) {
            DefaultDataGL::RunSeconds() += std::min(0.05, double(fPlayed + fSeconds - m_pApp->GetTime()));
            m_pApp->Step();
        }
    };
    auto fnExpectAt = [&](const TCameraSnapshot& kView, const char* pszName, float fNear) {
        const float fOff = (pkCamera->GetWorldTranslate() - kView.m_kPosition).Length();
        EXPECT_LT(fOff, fNear) << pszName << " at " << m_pApp->GetTime() - fPlayed << " s";
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
                EXPECT_NEAR(pkCamera->GetWorldRotate().GetEntry(r, c), kView.m_kRotation.GetEntry(r, c), 2e-3f)
                    << pszName << " " << r << "," << c;
    };
    // The camera flies some 2,000 units a second at the start and the end
    // (600 at the point, on a map 25,600 wide): 2 ms from them is a few
    // units (a shorter step draws no frame).
    fnFrameAt(0.002f);
    fnExpectAt(akViews[0], "start", 10.0f);
    float fNearestStart = 1e9f, fNearestEnd = 1e9f;
    for (float fAt = 0.5f; fAt < fPointTime - 0.25f; fAt += 0.5f) {
        fnFrameAt(fAt);
        fNearestEnd = std::min(fNearestEnd, (pkCamera->GetWorldTranslate() - akViews[2].m_kPosition).Length());
    }
    fnFrameAt(fPointTime);
    ASSERT_TRUE(pTimeline->GetMovieController()->IsPlaying());
    fnExpectAt(akViews[1], "point", 2.0f);
    for (float fAt = fPointTime + 0.5f; fAt < 19.75f; fAt += 0.5f) {
        fnFrameAt(fAt);
        fNearestStart = std::min(fNearestStart, (pkCamera->GetWorldTranslate() - akViews[0].m_kPosition).Length());
    }
    fnFrameAt(20.0f - 0.002f);
    ASSERT_TRUE(pTimeline->GetMovieController()->IsPlaying());
    fnExpectAt(akViews[2], "end", 10.0f);
    // Before the point the camera is never at the end's view, after it never
    // back at the start's.
    EXPECT_GT(fNearestEnd, fWidth / 4.0f);
    EXPECT_GT(fNearestStart, fWidth / 8.0f);
    fnFrameAt(20.1f);
    EXPECT_FALSE(pTimeline->GetMovieController()->IsPlaying());
}
}  // namespace CameraMovieGround
