// Camera movies played on a camera, the movie editor's timeline and its files.
#include "Src/Game/Camera/MovieEditor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "Src/Common/App/CBaseDesktop.h"
#include "engine/scene/NiCamera.h"
#include "library/foundation/CQIni.h"
#include "library/foundation/CQScalarVariants.h"
#include "library/foundation/CQWinFile.h"
#include "library/shell/CQInput.h"
#include "library/shell/CQUIDesktop.h"
#include "library/ui/CQBtnUI.h"
#include "library/ui/CQEditUI.h"
#include "tests/foundation/TestFilesScope.h"
#include "tests/foundation/TestTempDir.h"

namespace
{
// The movie callbacks are plain functions without a context argument, so what they count has to
// live at file scope. MovieRig's constructor sets both back to zero.
int s_iMovieEnds = 0;
int s_iMovieFrames = 0;
void CountMovieEnd(CMovieController*) { ++s_iMovieEnds; }
void CountMovieFrame(CMovieController*) { ++s_iMovieFrames; }

// MakeRotation takes radians, then the axis. The degrees are converted here: 90 becomes about
// 1.5708, turned about +z.
Matrix3 TurnAboutZ(float fDegrees)
{
    Matrix3 k;
    k.MakeRotation(fDegrees * float(M_PI / 180.0), 0.0f, 0.0f, 1.0f);
    return k;
}

// The time is the length of the flight from the previous key to this one, not a moment on the
// movie's clock: keys with 0, 1 and 1 make a movie of 2 seconds. The tests hand the key to AddKey
// and do not delete it afterwards.
CCameraMovieKey* MovieKey(float fTime, const Point3& kPosition, const Matrix3& kRotation)
{
    CCameraMovieKey* pKey = new CCameraMovieKey;
    pKey->SetTime(fTime);
    pKey->m_kPosition = kPosition;
    pKey->m_kRotation = kRotation;
    return pKey;
}

// The scene's slerp normalises with a fast reciprocal square root.
void ExpectRotationNear(const Matrix3& a, const Matrix3& b, float fTolerance = 1e-5f)
{
    // Compares entry by entry, and a failure names the row and column. The default tolerance fits
    // rotations that were only stored and read back; tests that look at a playing camera pass a
    // wider one.
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(a.GetEntry(r, c), b.GetEntry(r, c), fTolerance) << r << "," << c;
}

// A camera with the game's main controller (strategy view active) and a
// movie controller on it.
struct MovieRig
{
    // The main controller is active with the strategy view before a movie starts, so a test can
    // see playback switch it off and the end of the movie switch it on again.
    MovieRig()
    {
        main.AddMainOperators();
        main.SetActive(true);
        main.SetOperator(ICameraController::OPERATOR_DEFAULT);
        movie.SetCallbacks(nullptr, &CountMovieFrame, &CountMovieEnd);
        // The counters are static and outlive each rig, so without this a test would start with
        // the counts of the one before.
        s_iMovieEnds = s_iMovieFrames = 0;
    }
    // Declared before the controllers because their initialisers read it. Members go in reverse
    // order, so the rig's reference to the camera is also dropped after both controllers are gone.
    RefPtr<NiCamera> spCamera = new NiCamera;
    CCameraController main {spCamera};
    CMovieController movie {spCamera};
};
}  // namespace

// Drives one movie by hand-picked clock times, so that the frame and end callbacks can be counted
// exactly: one frame call for each update before the end, one end call, and nothing afterwards.
TEST(CameraMoviesTest, PlaybackPassesThroughTheKeysAndEndsOnceAtTheDuration)
{
    MovieRig rig;
    CCameraMovie* pMovie = new CCameraMovie;
    pMovie->AddKey(MovieKey(0.0f, Point3(0, 0, 0), Matrix3::IDENTITY));
    pMovie->AddKey(MovieKey(1.0f, Point3(100, 0, 0), TurnAboutZ(90.0f)));
    pMovie->AddKey(MovieKey(1.0f, Point3(200, 0, 0), TurnAboutZ(90.0f)));
    rig.movie.SetMovie(pMovie);
    // Update takes points on the same clock as PlayAt, not steps. With a start at 10 and a length
    // of 0 + 1 + 1 = 2 seconds, the progress at time t is (t - 10) / 2.
    rig.movie.PlayAt(10.0f);
    EXPECT_FLOAT_EQ(rig.movie.GetDuration(), 2.0f);
    // The main controller stops steering while the movie plays.
    EXPECT_FALSE(rig.main.GetActive());

    // One second in: half way, exactly at the middle key.
    rig.movie.Update(11.0f);
    // (11 - 10) / 2 = 0.5. The second key lies 0 + 1 seconds into the movie, so the camera must
    // stand on its position, x 100, with its full turn of 90 degrees.
    EXPECT_FLOAT_EQ(rig.movie.GetProgress(), 0.5f);
    EXPECT_NEAR(rig.spCamera->GetTranslate().x, 100.0f, 1e-3f);
    EXPECT_NEAR(rig.spCamera->GetTranslate().y, 0.0f, 1e-3f);
    ExpectRotationNear(rig.spCamera->GetRotate(), TurnAboutZ(90.0f), 2e-3f);
    // One millisecond before the end the movie still counts as playing, and this update makes the
    // second frame call.
    rig.movie.Update(11.999f);
    EXPECT_TRUE(rig.movie.IsPlaying());
    EXPECT_EQ(s_iMovieFrames, 2);
    EXPECT_EQ(s_iMovieEnds, 0);

    // Reaching the duration exactly is already the end. This update reports the end and not a
    // frame, which is why the frame count stays at 2 below.
    rig.movie.Update(12.0f);
    EXPECT_FALSE(rig.movie.IsPlaying());
    EXPECT_FLOAT_EQ(rig.movie.GetProgress(), 1.0f);
    // An update after the end must change nothing: a second end call would bring the count to 2.
    rig.movie.Update(12.5f);
    EXPECT_EQ(s_iMovieEnds, 1);
    EXPECT_EQ(s_iMovieFrames, 2);
    EXPECT_TRUE(rig.main.GetActive());
}

// The in-game camera keeps its turn while it moves between views: a movie
// whose three views share one tilted rotation holds it all along, and its
// path runs from the first view's position through the middle one's to the
// last one's.
TEST(CameraMoviesTest, ViewsOfOneRotationKeepItAllAlongThePath)
{
    // The view is a 60 degree tilt about y followed by a 90 degree turn about z. With the same
    // rotation in all three keys, interpolation between neighbours has nothing to turn, so a
    // deviation at any sample comes from the playback itself.
    MovieRig rig;
    Matrix3 kTilt, kTurn;
    kTilt.MakeRotation(float(M_PI / 3.0), 0.0f, 1.0f, 0.0f);
    kTurn.MakeRotation(float(M_PI / 2.0), 0.0f, 0.0f, 1.0f);
    const Matrix3 kView = kTurn * kTilt;
    CCameraMovie* pMovie = new CCameraMovie;
    pMovie->AddKey(MovieKey(0.0f, Point3(3000, 2000, 5000), kView));
    pMovie->AddKey(MovieKey(10.0f, Point3(400, 300, 5000), kView));
    pMovie->AddKey(MovieKey(10.0f, Point3(12000, 11000, 5000), kView));
    rig.movie.SetMovie(pMovie);
    rig.movie.PlayAt(0.0f);
    // Starts far above any distance on the path, so the first sample replaces it.
    float fNearestMiddle = 1e9f;
    // Samples at 0.25, 0.75 and so on up to 19.75, which is 40 updates. None falls on the middle
    // key at 10 seconds, and the last stays short of the end at 20, so the movie is playing
    // throughout.
    for (float fTime = 0.25f; fTime < 20.0f; fTime += 0.5f) {
        rig.movie.Update(fTime);
        const Point3 kAt = rig.spCamera->GetTranslate();
        ExpectRotationNear(rig.spCamera->GetRotate(), kView, 2e-3f);
        // All three keys have the same height, so the path may not swing up or down between them.
        EXPECT_NEAR(kAt.z, 5000.0f, 1.0f) << fTime;
        // Only the nearest sample matters. The samples around the key are at 9.75 and 10.25; at an
        // even pace the longer flight covers about 1,580 units a second, or some 395 in a quarter
        // of a second, well inside the limit of 800.
        fNearestMiddle = std::min(fNearestMiddle, std::hypot(kAt.x - 400.0f, kAt.y - 300.0f));
    }
    // 0.5 s steps along 10 s flights of some 3,000 and 15,000 units.
    EXPECT_LT(fNearestMiddle, 800.0f);
}

// A total duration of 0 leaves nothing to divide the elapsed time by. The movie still starts, and
// its first update, with 0 seconds elapsed, ends it with one end call and no frame call.
TEST(CameraMoviesTest, MovieWhoseKeysAllHaveTimeZeroStopsAtItsFirstUpdate)
{
    MovieRig rig;
    CCameraMovie* pMovie = new CCameraMovie;
    pMovie->AddKey(MovieKey(0.0f, Point3(5, 5, 5), Matrix3::IDENTITY));
    pMovie->AddKey(MovieKey(0.0f, Point3(9, 9, 9), Matrix3::IDENTITY));
    rig.movie.SetMovie(pMovie);
    rig.movie.PlayAt(3.0f);
    EXPECT_TRUE(rig.movie.IsPlaying());
    // The same time as in PlayAt: not even a moment has to pass for the movie to end.
    rig.movie.Update(3.0f);
    EXPECT_FALSE(rig.movie.IsPlaying());
    EXPECT_EQ(s_iMovieEnds, 1);
    EXPECT_EQ(s_iMovieFrames, 0);
}

// Saves two keys into an ini object and loads them into a second, empty movie, so the values
// checked can only have come through the var object.
TEST(CameraMoviesTest, KeysAndMoviesKeepTheirValuesThroughAVarObject)
{
    CCameraMovie kMovie;
    CCameraMovieKey* pKey = MovieKey(2.0f, Point3(1, 2, 3), TurnAboutZ(30.0f));
    pKey->m_strName = "flyby";
    // The operator is held as the address of a class record. Loading has to arrive at the same
    // record again, which the comparison of pointers below checks.
    pKey->m_pOperator = &CFreeCameraOperator::s_ClassRecord;
    kMovie.AddKey(pKey);
    kMovie.AddKey(MovieKey(4.0f, Point3(-1, 0, 7), Matrix3::IDENTITY));
    CQVarObjectPtr spIni(CQIni::Create("unused.ini"));
    // The ini object serves as a tree in memory here; with auto save off the test needs no file of
    // that name.
    static_cast<CQIni*>(spIni.Get())->SetAutoSave(false);
    kMovie.Save(*spIni);

    CCameraMovie kRead;
    kRead.Load(*spIni);
    // An assertion and not an expectation, because the lines below use the keys by index.
    ASSERT_EQ(kRead.GetKeyCount(), 2u);
    const CCameraMovieKey& k = *kRead.GetKey(0);
    EXPECT_STREQ(k.m_strName.GetText(), "flyby");
    EXPECT_FLOAT_EQ(k.GetTime(), 2.0f);
    // The test never sets a speed. It comes out as one over the key's time: 1 / 2 = 0.5 here and 1
    // / 4 = 0.25 for the second key.
    EXPECT_FLOAT_EQ(k.m_fSpeed, 0.5f);
    EXPECT_EQ(k.m_pOperator, &CFreeCameraOperator::s_ClassRecord);
    EXPECT_EQ(k.m_kPosition, Point3(1, 2, 3));
    ExpectRotationNear(k.m_kRotation, TurnAboutZ(30.0f));
    EXPECT_FLOAT_EQ(kRead.GetKey(1)->m_fSpeed, 0.25f);
}

//----------------------------------------------------------------------------
// The editor

namespace
{
// Makes a slider 8 wide and 16 high. The name matters more than the place, because the timeline's
// children are found by it. The parent is given to Create; nothing here deletes the slider.
CSliderUI* MakeSlider(CQWndUI* pParent, const char* pszName, int32_t iLeft)
{
    CSliderUI* p = new CSliderUI;
    p->Create(pParent, iLeft, 300, iLeft + 8, 316, 0);
    p->SetName(CQSID(pszName));
    return p;
}

// The event keeps the address of uId, not a copy of its value. Pass the static CQInput ids; a
// temporary would bind to the reference as well, but be gone when the event is used. The y of 300
// is the top of the sliders.
CQInput::CEvent MouseAt(const uint32_t& uId, int32_t iX, uint32_t uFlags = 0)
{
    CQInput::CEvent kEvent(&uId, 0);
    kEvent.m_iX = iX;
    kEvent.m_iY = 300;
    kEvent.m_uFlags = uFlags;
    return kEvent;
}

// The editor window "movie_timeline" with its timeline from x 100 to 504:
// the track runs from 98 to 500.
struct EditorRig : MovieRig
{
    // Builds by hand what the editor's layout provides. The order counts: the main controller and
    // the camera's place come first, then the windows and named children, and ChildrenReady last,
    // as it sets the timeline up from all of these.
    EditorRig()
    {
        SetMovieMainController(&main);
        // This becomes the start point's view when the timeline sets itself up, so it has to be in
        // place before ChildrenReady below.
        spCamera->SetTranslate(Point3(10, 20, 30));
        spCamera->Update(0.0f, false);
        pEditor->Create(nullptr, 0, 0, 800, 600, 1);
        pEditor->SetName(CQSID("movie_timeline"));
        pEditor->SetDesktop(&desktop);
        desktop.AddTopWindow(pEditor);
        pTimeline->Create(pEditor, 100, 300, 504, 340, 0);
        pTimeline->SetName(CQSID("timeline"));
        MakeSlider(pTimeline, "movie_time_slider", 100);
        MakeSlider(pTimeline, "movie_start_slider", 100);
        MakeSlider(pTimeline, "movie_end_slider", 500);
        // The template for the points between start and end. The first point added uses this
        // slider itself, later ones are copies of it.
        MakeSlider(pTimeline, "slider", 200);
        for (const char* pszEdit : {"edit", "duration"}) {
            CQEditUI* pEdit = new CQEditUI;
            pEdit->Create(pTimeline, 0, 0, 50, 20, 0);
            pEdit->SetName(CQSID(pszEdit));
        }
        pTimeline->SetDesktop(&desktop);
        // Expected and not asserted, since the fatal assertions return from the function and
        // cannot be used in a constructor.
        EXPECT_TRUE(pTimeline->ChildrenReady());
    }
    // Focus and capture are static and may still name one of the rig's windows, so they are
    // cleared before the windows go. The main controller stays registered until the windows are
    // destroyed, because a timeline destroyed while playing hands the steering back to it.
    ~EditorRig()
    {
        CQWndUI::SetKeyboardFocus(nullptr);
        CQWndUI::SetMouseCapture(nullptr);
        desktop.DestroyAll();
        SetMovieMainController(nullptr);
    }
    CTimelineUI& T() { return *pTimeline; }
    // Positions and segment seconds of the points between start and end.
    std::vector<float> Positions() const
    {
        // Gathers the positions only, in the order the timeline keeps its points. Start and end
        // are not among them, so a fresh timeline gives an empty vector.
        std::vector<float> v;
        for (CSliderUI* p : pTimeline->GetPoints())
            v.push_back(p->GetPosition());
        return v;
    }
    // Calls the target's OnEvent directly, past the desktop. The x therefore need not lie on the
    // target: the tests press a slider at 200 wherever it stands.
    void Send(CQWndUI* pTarget, const uint32_t& uId, int32_t iX, uint32_t uFlags = 0)
    {
        CQInput::CEvent kEvent = MouseAt(uId, iX, uFlags);
        pTarget->OnEvent(&kEvent);
    }

    CQUIDesktop desktop;
    // Plain pointers, made with the rig but not deleted by it. The desktop's DestroyAll in the
    // destructor disposes of the windows.
    CQWndUI* pEditor = new CQWndUI;
    CTimelineUI* pTimeline = new CTimelineUI;
};
}  // namespace

TEST(MovieEditorTest, SetUpTheTimelineHoldsStartAndEndOneSecondApartAndIsCurrent)
{
    EditorRig rig;
    EXPECT_EQ(CTimelineUI::GetCurrent(), &rig.T());
    EXPECT_FLOAT_EQ(rig.T().GetDuration(), 1.0f);
    EXPECT_EQ(rig.T().GetSelected(), rig.T().GetStartPoint());
    EXPECT_EQ(rig.T().GetStartPoint()->GetView().m_kPosition, Point3(10, 20, 30));
    EXPECT_TRUE(rig.T().GetStartPoint()->GetView().m_bLoaded);
    // There is no point between start and end yet, so the template slider stays hidden.
    EXPECT_FALSE(rig.T().FindChild(CQSID("slider"), true)->IsShown());
    // The track: 98 to 500; the end point's reaches 8 further.
    EXPECT_EQ(rig.T().GetTimeSlider()->XFromPosition(0.5f), 299);
    // Left of the track the position is held at 0 and does not go negative. Half way, above, is 98
    // + 0.5 * 402 = 299.
    EXPECT_FLOAT_EQ(rig.T().GetTimeSlider()->PositionFromX(10), 0.0f);
    EXPECT_FLOAT_EQ(rig.T().GetEndPoint()->PositionFromX(508), 1.0f);
}

// Tries each way of moving or removing the two fixed points: a drag, a direct call of DeletePoint,
// and the button, which acts on the selected point. The same button must still remove an ordinary
// point.
TEST(MovieEditorTest, StartAndEndCannotBeDraggedOrDeleted)
{
    EditorRig rig;
    for (CSliderUI* pFixed : {rig.T().GetStartPoint(), rig.T().GetEndPoint()}) {
        const float fBefore = pFixed->GetPosition();
        rig.T().SelectPoint(pFixed);
        // A press that starts no drag makes the move and release that follow harmless, so the
        // position stays as it was.
        rig.Send(pFixed, CQInput::MOUSE_LBD, 200);
        EXPECT_FALSE(pFixed->IsDragging());
        rig.Send(pFixed, CQInput::MOUSE_MOVE, 300);
        rig.Send(pFixed, CQInput::MOUSE_LBU, 300);
        EXPECT_FLOAT_EQ(pFixed->GetPosition(), fBefore);
        rig.T().DeletePoint(pFixed);
        CQBtnUI::CClickEvent kClick(0, CQSID("del_point"));
        rig.T().OnEvent(&kClick);
        // Looked up by name again, so the check is against the timeline's children and not only
        // against the pointer held here.
        EXPECT_EQ(rig.T().FindChild(CQSID(pFixed == rig.T().GetStartPoint() ? "movie_start_slider"
                                                                              : "movie_end_slider"),
                                    true),
                  pFixed);
    }
    // A point between them is deleted by the button.
    CSliderUI* pPoint = rig.T().AddPoint(0.5f, true);
    ASSERT_NE(pPoint, nullptr);
    rig.T().SelectPoint(pPoint);
    CQBtnUI::CClickEvent kClick(0, CQSID("del_point"));
    rig.T().OnEvent(&kClick);
    EXPECT_TRUE(rig.T().GetPoints().empty());
    // The deleted point was the selected one. The selection falls back to the start point and is
    // not left on a slider that is gone.
    EXPECT_EQ(rig.T().GetSelected(), rig.T().GetStartPoint());
}

TEST(MovieEditorTest, PointDraggedPastItsNeighbourIsReorderedOnRelease)
{
    EditorRig rig;
    // Set before the points are added. Positions are fractions of the track, so 0.25 and 0.5 of 4
    // seconds put the points at 1 and 2 seconds.
    rig.T().SetDuration(4.0f);
    CSliderUI* pA = rig.T().AddPoint(0.25f, true);
    CSliderUI* pB = rig.T().AddPoint(0.5f, true);
    ASSERT_TRUE(pA && pB);
    // The first point is the template itself, the second a copy.
    EXPECT_EQ(pA, rig.T().FindChild(CQSID("slider"), true));
    // The template can be used only once; a second point on the same slider would move the first.
    EXPECT_NE(pA, pB);
    // Segments: start 1 s, A 1 s, B 2 s.
    EXPECT_FLOAT_EQ(rig.T().GetStartPoint()->GetSegmentDuration(), 1.0f);
    // A segment runs from a point to the next one: (0.5 - 0.25) * 4 = 1 second for A, and (1 -
    // 0.5) * 4 = 2 seconds for B, up to the end point.
    EXPECT_FLOAT_EQ(pA->GetSegmentDuration(), 1.0f);
    EXPECT_FLOAT_EQ(pB->GetSegmentDuration(), 2.0f);

    rig.T().SelectPoint(pA);
    rig.Send(pA, CQInput::MOUSE_LBD, 200);
    EXPECT_TRUE(pA->IsDragging());
    // x 400 on the track 98..500: (400 - 98) / 402.
    rig.Send(pA, CQInput::MOUSE_MOVE, 400);
    EXPECT_EQ(rig.T().GetPoints()[0], pA);
    // Until here the list keeps its order although A already stands to the right of B. The release
    // sorts the points and reckons the segments anew.
    rig.Send(pA, CQInput::MOUSE_LBU, 400);
    ASSERT_EQ(rig.T().GetPoints().size(), 2u);
    EXPECT_EQ(rig.T().GetPoints()[0], pB);
    EXPECT_EQ(rig.T().GetPoints()[1], pA);
    EXPECT_NEAR(pA->GetPosition(), 302.0f / 402.0f, 1e-6f);
    // B now runs up to A and not to the end: A stands at 302 / 402, about 0.751, so B lasts 4 *
    // 0.251, about 1.005 seconds. Moving a point shares the time out differently but leaves the
    // total at 4.
    EXPECT_NEAR(pB->GetSegmentDuration(), 4.0f * (302.0f / 402.0f - 0.5f), 1e-5f);
    EXPECT_FLOAT_EQ(rig.T().GetDuration(), 4.0f);
}

// Everything a reset has to undo is first set to something else: the length, a point between, the
// end view's loaded flag, the start's tension and the camera's place.
TEST(MovieEditorTest, ResetLeavesStartAndEndOneSecondWithTheCurrentView)
{
    EditorRig rig;
    rig.T().SetDuration(6.0f);
    ASSERT_NE(rig.T().AddPoint(0.5f, true), nullptr);
    rig.T().GetEndPoint()->GetView().m_bLoaded = true;
    rig.T().GetStartPoint()->SetTension(1.0f);
    // The camera leaves the place recorded at set-up, so the check below can tell a start view
    // recorded anew from the old one kept.
    rig.spCamera->SetTranslate(Point3(-4, 5, 6));
    rig.spCamera->Update(0.0f, false);
    CQBtnUI::CClickEvent kClick(0, CQSID("reset"));
    rig.T().OnEvent(&kClick);
    EXPECT_TRUE(rig.T().GetPoints().empty());
    EXPECT_FLOAT_EQ(rig.T().GetDuration(), 1.0f);
    EXPECT_EQ(rig.T().GetSelected(), rig.T().GetStartPoint());
    EXPECT_EQ(rig.T().GetStartPoint()->GetView().m_kPosition, Point3(-4, 5, 6));
    EXPECT_FLOAT_EQ(rig.T().GetStartPoint()->GetTension(), 0.0f);
    EXPECT_FALSE(rig.T().GetEndPoint()->GetView().m_bLoaded);
    // The duration field has to follow the reset too. Its text is UTF-16 and is converted for the
    // comparison; the seconds are shown with two decimals.
    EXPECT_STREQ(CQString::FromUtf16(rig.T().FindChild(CQSID("duration"), true)->GetText()).GetText(), "1.00");
}

TEST(MovieEditorTest, SpacePlaysOnlyWithoutAFocusedEdit)
{
    EditorRig rig;
    // The event takes the id by address, so this refers to the static KEY_UP itself. Space acts
    // when the key is released.
    const uint32_t& uKeyUp = CQInput::KEY_UP;
    CQInput::CEvent kSpace(&uKeyUp, CTimelineUI::KEY_SPACE);
    CQWndUI::SetKeyboardFocus(rig.T().FindChild(CQSID("edit"), true));
    // With the focus in an edit the timeline leaves the event alone and returns true. When it uses
    // the space to start or stop the movie, it returns false.
    EXPECT_TRUE(rig.T().OnInputEvent(&kSpace));
    EXPECT_FALSE(rig.T().IsPlaying());
    CQWndUI::SetKeyboardFocus(nullptr);
    EXPECT_FALSE(rig.T().OnInputEvent(&kSpace));
    EXPECT_TRUE(rig.T().IsPlaying());
    EXPECT_EQ(rig.T().GetSelected(), rig.T().GetEndPoint());
    EXPECT_FALSE(rig.T().OnInputEvent(&kSpace));
    EXPECT_FALSE(rig.T().IsPlaying());
    EXPECT_TRUE(rig.main.GetActive());
}

TEST(MovieEditorTest, SelectingAPointRestoresTheStrategyViewOnlyFromALoadedView)
{
    struct TCase
    {
        bool bLoaded;
        Point3 kExpected;
    };
    // Each case gets a rig of its own, so no target or selection carries over. The target is put
    // at (7, 7) first: the unloaded view must leave it there, the loaded one must replace it with
    // its own look-at point.
    for (const TCase& c : {TCase {false, Point3(7, 7, 0)}, TCase {true, Point3(300, 400, 0)}}) {
        EditorRig rig;
        CDefaultCameraOperator& kView = *CDefaultCameraOperator::DynamicCast(rig.main.GetActiveOperatorObject());
        CSliderUI* pPoint = rig.T().AddPoint(0.5f, true);
        ASSERT_NE(pPoint, nullptr);
        kView.SetTarget(7, 7, 0);
        TCameraSnapshot kView2;
        kView2.m_kPosition = Point3(1, 1, 1);
        kView2.m_bLoaded = c.bLoaded;
        kView2.m_kLookAt = Point3(300, 400, 0);
        kView2.m_fDistance = 2500.0f;
        // Stored before the point is selected, because selecting is what applies the view.
        pPoint->SetView(kView2);
        rig.T().SelectPoint(pPoint);
        Point3 kTarget;
        kView.GetTarget(kTarget);
        EXPECT_EQ(kTarget, c.kExpected) << c.bLoaded;
    }
}

// The start view recorded as the editor sets up, at (10, 20, 30) looking
// along +x, and the end view through "set_point", at (410, 20, 330) turned
// 60 degrees, one second apart: "play" flies the camera on the line between
// them as the frame's camera update runs its controllers, the time cursor
// following; at one second the movie ends and the strategy camera steers
// again.
TEST(MovieEditorTest, ARecordedTwoViewMovieFliesTheCameraFromTheFirstViewToTheSecond)
{
    EditorRig rig;
    const Point3 kFrom(10, 20, 30), kTo(410, 20, 330);
    rig.spCamera->SetTranslate(kTo);
    rig.spCamera->SetRotate(TurnAboutZ(60.0f));
    rig.spCamera->Update(0.0f, false);
    // The set_point button records the camera into the selected point, so the end point has to be
    // selected before the click.
    rig.T().SelectPoint(rig.T().GetEndPoint());
    CQBtnUI::CClickEvent kSet(0, CQSID("set_point"));
    rig.T().OnEvent(&kSet);
    EXPECT_EQ(rig.T().GetEndPoint()->GetView().m_kPosition, kTo);
    EXPECT_FLOAT_EQ(rig.T().GetDuration(), 1.0f);

    // Far from both views, so the distances measured below can only be right if the flight starts
    // from the recorded view and not from where the camera stands.
    rig.spCamera->SetTranslate(Point3(-999, -999, -999));
    CQBtnUI::CClickEvent kPlay(0, CQSID("play"));
    rig.T().OnEvent(&kPlay);
    ASSERT_TRUE(rig.T().GetMovieController()->IsPlaying());
    EXPECT_FALSE(rig.main.GetActive());
    // Below any real distance, so the first frame passes the test for moving on.
    float fLastDistance = -1.0f;
    for (float fTime : {0.1f, 0.3f, 0.5f, 0.7f, 0.9f}) {
        rig.spCamera->Update(fTime);
        const Point3 d = rig.spCamera->GetTranslate() - kFrom;
        // Along (400, 0, 300) from the first view, further at each frame.
        EXPECT_NEAR(d.y, 0.0f, 1e-2f) << fTime;
        // The cross product of the way flown with (400, 300), which is 500 times the distance from
        // the line. A tolerance of 300 therefore allows 0.6 units off the line.
        EXPECT_NEAR(d.x * 300.0f - d.z * 400.0f, 0.0f, 300.0f) << fTime;
        const float fDistance = d.Length();
        EXPECT_GT(fDistance, fLastDistance) << fTime;
        // 500 is the whole flight: the root of 400 squared plus 300 squared.
        EXPECT_LT(fDistance, 500.0f) << fTime;
        fLastDistance = fDistance;
        // The movie lasts one second, so the cursor's fraction of the track equals the time.
        EXPECT_NEAR(rig.T().GetTimeSlider()->GetPosition(), fTime, 1e-5f);
    }
    rig.spCamera->Update(0.999f);
    EXPECT_LT((rig.spCamera->GetTranslate() - kTo).Length(), 2.0f);
    ExpectRotationNear(rig.spCamera->GetRotate(), TurnAboutZ(60.0f), 2e-2f);
    rig.spCamera->Update(1.0f);
    EXPECT_FALSE(rig.T().GetMovieController()->IsPlaying());
    EXPECT_TRUE(rig.main.GetActive());
}

//----------------------------------------------------------------------------
// Movie files

namespace
{
// Maps local/ to a temporary folder, so that local/movies/flight is the file movies/flight in it.
// The folder is declared before the file scope and therefore outlives it.
struct MovieFilesRig : EditorRig
{
    MovieFilesRig() { scope.m_Files.AddContainer(new CQWinContainer("local/", dir.Root().c_str())); }
    TestTempDir dir {"movies"};
    TestFilesScope scope;
};
}  // namespace

TEST(MovieEditorTest, MovieFileWrittenThenReadGivesTheSameTimeline)
{
    MovieFilesRig rig;
    rig.T().SetDuration(5.0f);
    CSliderUI* pA = rig.T().AddPoint(0.2f, true);
    CSliderUI* pB = rig.T().AddPoint(0.6f, true);
    ASSERT_TRUE(pA && pB);
    TCameraSnapshot kView;
    kView.m_kPosition = Point3(1.5f, -2.0f, 300.0f);
    kView.m_kRotation = TurnAboutZ(45.0f);
    // Unlike the start view's flag, which is true, so a reader that ignores the stored flag shows
    // up.
    kView.m_bLoaded = false;
    pB->SetView(kView);
    pB->SetTension(1.0f);
    ASSERT_TRUE(SaveMovieFile(rig.T(), "local/movies/flight"));
    EXPECT_TRUE(std::filesystem::exists(rig.dir.Path("movies/flight")));
    // No file with the temporary ending may stay behind after a successful save.
    EXPECT_FALSE(std::filesystem::exists(rig.dir.Path("movies/flight.tmp")));
    // A second save replaces the file.
    ASSERT_TRUE(SaveMovieFile(rig.T(), "local/movies/flight"));

    // Emptied first, so the points checked below can only come from the file. Load gets just a
    // name and fills the current timeline, which is the rig's.
    rig.T().Clear();
    EXPECT_TRUE(rig.T().GetPoints().empty());
    CCameraMovieFiles files;
    files.Load("flight");
    ASSERT_EQ(rig.T().GetPoints().size(), 2u);
    EXPECT_FLOAT_EQ(rig.T().GetDuration(), 5.0f);
    EXPECT_FLOAT_EQ(rig.T().GetPoints()[0]->GetPosition(), 0.2f);
    const CSliderUI& kB = *rig.T().GetPoints()[1];
    EXPECT_FLOAT_EQ(kB.GetPosition(), 0.6f);
    EXPECT_FLOAT_EQ(kB.GetTension(), 1.0f);
    // From B to the end: (1 - 0.6) * 5 = 2 seconds.
    EXPECT_FLOAT_EQ(kB.GetSegmentDuration(), 2.0f);
    EXPECT_EQ(kB.GetView().m_kPosition, Point3(1.5f, -2.0f, 300.0f));
    EXPECT_FALSE(kB.GetView().m_bLoaded);
    ExpectRotationNear(kB.GetView().m_kRotation, TurnAboutZ(45.0f));
    EXPECT_EQ(rig.T().GetStartPoint()->GetView().m_kPosition, Point3(10, 20, 30));
    EXPECT_EQ(rig.T().GetSelected(), rig.T().GetStartPoint());
}

// Children are numbered from 0, the start. Number 3 is left out, so reading ends after 2, and
// children 4 and 5 are not used although they are there.
TEST(MovieEditorTest, ReadingStopsAtTheFirstMissingChild)
{
    EditorRig rig;
    CQVarObjectPtr spIni(CQIni::Create("unused.ini"));
    static_cast<CQIni*>(spIni.Get())->SetAutoSave(false);
    spIni->SetVar(CQSID("movie_dur"), FLOAT(8.0f));
    for (int i : {0, 1, 2, 4, 5}) {
        CQVarObjectPtr spChild = spIni->GetChild(CQSID::FromNumber(i), true);
        if (i != 0 && i != 5)
            spChild->SetVar(CQSID("sld_pos"), FLOAT(0.1f * float(i)));
        // The x carries the child's number, so a view read from the wrong child shows at once:
        // taking child 5 for the end would give it x 5.
        const float afPos[3] = {float(i), 0.0f, 0.0f};
        spChild->SetFloat3(CQSID("cam_pos"), afPos);
    }
    rig.T().Clear();
    rig.T().LoadMovie(*spIni);
    // Exact comparison works here, because doubling 0.1f gives exactly 0.2f.
    EXPECT_EQ(rig.Positions(), (std::vector<float> {0.1f, 0.2f}));
    EXPECT_EQ(rig.T().GetEndPoint()->GetView().m_kPosition, Point3(0, 0, 0));
    EXPECT_EQ(rig.T().GetStartPoint()->GetView().m_kPosition, Point3(0, 0, 0));
    EXPECT_FLOAT_EQ(rig.T().GetDuration(), 8.0f);
}

// "nan" typed as a point's seconds makes the movie's duration no number.
TEST(MovieEditorTest, APointPlacedAtNoNumberSitsAtTheStartOfTheTrack)
{
    EditorRig rig;
    CSliderUI* pPoint = rig.T().AddPoint(0.5f, true);
    ASSERT_NE(pPoint, nullptr);
    rig.T().SelectPoint(pPoint);
    // The text is only put into the field; the call below reads it and works out the durations.
    rig.T().FindChild(CQSID("edit"), true)->SetText(CQStringW::FromUtf8("nan"));
    rig.T().SetPointDurationFromEdit(pPoint);
    EXPECT_TRUE(std::isnan(rig.T().GetDuration()));
    // Compared for equality on purpose: a position that is itself not a number equals nothing and
    // would fail.
    EXPECT_EQ(pPoint->GetPosition(), 0.0f);
    EXPECT_EQ(pPoint->GetPixelX(), 98);
    // Beyond the end it sits at the end.
    pPoint->SetPosition(1e30f);
    // A value of 1e30 does not fit an int, so the position has to be limited to the track before
    // it becomes a pixel.
    EXPECT_EQ(pPoint->GetPixelX(), 500);
}

TEST(MovieEditorTest, MovieNamesOutsideTheMoviesFolderAreRefused)
{
    MovieFilesRig rig;
    // Both files lie where a refused name would lead: ../x leaves the movies folder, and a/b goes
    // below it. Neither file holds points, so loading one would empty the timeline and the point
    // count of 1 would change.
    rig.dir.Write("x", "movie_dur = FLOAT: 9\n");
    rig.dir.Write("movies/a/b", "movie_dur = FLOAT: 9\n");
    ASSERT_NE(rig.T().AddPoint(0.5f, true), nullptr);
    CCameraMovieFiles files;
    for (const char* pszName : {"../x", "a/b", "/x", "a\\b", "c:x", "..", ""}) {
        EXPECT_FALSE(IsMovieFileName(pszName)) << pszName;
        files.Load(pszName);
        EXPECT_EQ(rig.T().GetPoints().size(), 1u) << pszName;
        files.Save((std::string("local/movies/") + pszName).c_str());
    }
    // A full path is checked for its folder as well, not just for the name at its end.
    EXPECT_FALSE(SaveMovieFile(rig.T(), "local/other"));
    EXPECT_FALSE(std::filesystem::exists(rig.dir.Path("other")));
    EXPECT_FALSE(std::filesystem::exists(rig.dir.Path("x.tmp")));
    EXPECT_EQ(rig.dir.Read("x"), "movie_dur = FLOAT: 9\n");
    // A dot inside a name is allowed; it is the name .. that is refused.
    EXPECT_TRUE(IsMovieFileName("flight.mov"));
}

// Runs the layout from the game's data through the same set-up that EditorRig imitates, so a child
// renamed or dropped in the data is noticed here.
TEST(MovieEditorTest, TheEditorLayoutOfTheDataSetsUpItsTimeline)
{
    TestFilesScope kScope;
    kScope.m_Files.AddContainer(
        new CQWinContainer("DATA/", (std::string(QUANDOR_TEST_DATA) + "/../../data").c_str()));
    MovieRig rig;
    // Registered before the layout is loaded, because the timeline sets itself up, movie
    // controller included, during the load.
    SetMovieMainController(&rig.main);
    CBaseDesktop kDesktop;
    kDesktop.SetSize(1024, 768);
    kDesktop.SetVirtualSize(1024, 768);
    CQWndUI* pEditor = kDesktop.LoadLayout("movie_timeline", true);
    ASSERT_NE(pEditor, nullptr);
    EXPECT_FALSE(pEditor->IsShown());
    CTimelineUI* pTimeline = CTimelineUI::DynamicCast(pEditor->FindChild(CQSID("timeline"), true));
    ASSERT_NE(pTimeline, nullptr);
    EXPECT_EQ(CTimelineUI::GetCurrent(), pTimeline);
    ASSERT_NE(pTimeline->GetStartPoint(), nullptr);
    ASSERT_NE(pTimeline->GetMovieController(), nullptr);
    for (const char* pszName : {"edit", "duration", "dur_text", "txt_hard", "load", "save", "play", "stop",
                                "add_point", "del_point", "reset", "set_point"})
        EXPECT_NE(pTimeline->FindChild(CQSID(pszName), true), nullptr) << pszName;
    // Three points recorded and played run through the points on the camera.
    for (float fPosition : {0.25f, 0.5f})
        ASSERT_NE(pTimeline->AddPoint(fPosition, true), nullptr);
    EXPECT_FLOAT_EQ(pTimeline->GetDuration(), 1.0f);
    pTimeline->Play();
    EXPECT_TRUE(pTimeline->GetMovieController()->IsPlaying());
    // Start, the two points between and end make four keys.
    EXPECT_EQ(pTimeline->GetMovieController()->GetMovie()->GetKeyCount(), 4u);
    EXPECT_FLOAT_EQ(pTimeline->GetMovieController()->GetDuration(), 1.0f);
    kDesktop.DestroyAll();
    EXPECT_EQ(CTimelineUI::GetCurrent(), nullptr);
    // Destroyed while playing: the camera's own controller steers again.
    EXPECT_TRUE(rig.main.GetActive());
    // The registered controller belongs to the rig and dies with this test, so the global pointer
    // must not keep it.
    SetMovieMainController(nullptr);
}
