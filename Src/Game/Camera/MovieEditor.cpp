/*
 * Lets a user build a camera flight from points on a timeline, play it, and store it as a file.
 * Each point holds a camera view, a tension and the seconds until the next point; the start and
 * end are fixed and the points between them can be dragged. Positions and durations describe the
 * same thing twice: SetDuration derives durations from positions, SetPointDurationFromEdit derives
 * positions from durations, and a change to one must be followed by the matching call. Play turns
 * the sorted points into movie keys for the timeline's own movie controller, whose callbacks move
 * the time slider. Saving and loading walk the same points as numbered children.
 */
#include "Src/Game/Camera/MovieEditor.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Src/Game/App/CGameApp.h"
#include "Src/Game/UI/CGameUI.h"
#include "engine/scene/NiCamera.h"
#include "library/foundation/CQFiles.h"
#include "library/foundation/CQIni.h"
#include "library/foundation/CQSID.h"
#include "library/foundation/CQScalarVariants.h"
#include "library/shell/CQInput.h"
#include "library/shell/CQUIDesktop.h"
#include "library/ui/CQBtnUI.h"

namespace
{
constexpr const char* MOVIE_FOLDER = "local/movies/";
// Not owned: a timeline enters itself at the end of ChildrenReady and its destructor takes it out
// again.
CTimelineUI* s_pCurrentTimeline = nullptr;
// While set, this controller is used instead of the application's.
CCameraController* s_pMovieControllerOverride = nullptr;

const ColorA s_kSliderWhite(1.0f, 1.0f, 1.0f, 1.0f);
const ColorA s_kSliderRed(1.0f, 0.0f, 0.0f, 1.0f);
const ColorA s_kSliderGreen(0.0f, 1.0f, 0.0f, 1.0f);

bool MovieEditorShiftDown()
{
    CQInput* pInput = CQInput::GetGlobal();
    return pInput && pInput->IsKeyDown(CQInput::KEY_SHIFT);
}

CQWndUI* MovieEditorWindow(CQWndUI* pFrom)
{
    CQUIDesktop* pDesktop = pFrom ? pFrom->GetDesktop() : nullptr;
    return pDesktop ? pDesktop->FindWindowByName(CQSID("movie_timeline"), true) : nullptr;
}

// Hides the editor for the playback when Shift is held at the moment the movie starts.
void MovieStartCallback(CMovieController*)
{
    CTimelineUI* pTimeline = CTimelineUI::GetCurrent();
    CQWndUI* pEditor = MovieEditorWindow(pTimeline);
    if (pEditor && pEditor->FindChild(CQSID("timeline"), true) && MovieEditorShiftDown())
        pEditor->SetShown(false);
}

void MovieFrameCallback(CMovieController* pController)
{
    CTimelineUI* pTimeline = CTimelineUI::GetCurrent();
    if (pTimeline && pTimeline->GetTimeSlider())
        pTimeline->GetTimeSlider()->SetPosition(pController->GetProgress());
}

// pbFound tells a stored value from the default; LoadMovie needs this to recognise the end point.
float MovieEditorFloat(CQVarObject& kSource, const char* pszName, float fDefault, bool* pbFound = nullptr)
{
    FLOAT value;
    const bool bFound = kSource.GetVar(CQSID(pszName), value);
    if (pbFound)
        *pbFound = bFound;
    return bFound ? value.m_fValue : fDefault;
}

// fTime is the time since the previous key, not since the start of the movie. The caller takes
// over the new key.
CCameraMovieKey* MovieKeyFromPoint(const CSliderUI& kPoint, float fTime)
{
    CCameraMovieKey* pKey = new CCameraMovieKey;
    pKey->SetTime(fTime);
    pKey->m_pOperator = kPoint.GetOperatorClass();
    pKey->m_kPosition = kPoint.GetView().m_kPosition;
    pKey->m_kRotation = kPoint.GetView().m_kRotation;
    pKey->m_fTension = kPoint.GetTension();
    return pKey;
}
}  // namespace

CCameraController* MovieMainController()
{
    if (s_pMovieControllerOverride)
        return s_pMovieControllerOverride;
    CGameApp* pApp = CGameApp::GetGameApp();
    return pApp ? dynamic_cast<CCameraController*>(pApp->GetCameraController()) : nullptr;
}

void SetMovieMainController(CCameraController* pController)
{
    s_pMovieControllerOverride = pController;
}

//----------------------------------------------------------------------------
// Sliders

CSliderUI::CSliderUI() : m_pOperator(&CMovieController::CMoveToPointOperator::s_ClassRecord) {}

// Selection and segment duration survive a new setup, but the x coordinate falls back to the left
// end, so callers follow up with SetPosition. The two setters at the end apply the new colours and
// store the duration without notifying the timeline.
void CSliderUI::Setup(CTimelineUI* pTimeline, int32_t iY, int32_t iMinX, int32_t iMaxX, const ColorA& kNormal,
                      const ColorA& kSelected, bool bDraggable)
{
    m_pTimeline = pTimeline;
    m_iY = iY;
    m_iMinX = iMinX;
    m_iMaxX = iMaxX;
    m_kNormal = kNormal;
    m_kSelected = kSelected;
    m_bDraggable = bDraggable;
    m_iX = iMinX;
    SetSelected(m_bSelected);
    SetSegmentDuration(m_fSegmentDuration, false);
}

// With bNotify the timeline sums all segments again. Callers that change several points pass false
// and let the last change, or a direct UpdateDurationText, do the sum once.
void CSliderUI::SetSegmentDuration(float fSeconds, bool bNotify)
{
    m_fSegmentDuration = fSeconds;
    if (bNotify && m_pTimeline)
        m_pTimeline->UpdateDurationText();
}

void CSliderUI::SetSelected(bool bSelected)
{
    m_bSelected = bSelected;
    const ColorA& kColor = bSelected ? m_kSelected : m_kNormal;
    SetImageColor(kColor);
    SetBackColor(kColor);
}

float CSliderUI::PositionFromX(int32_t iX) const
{
    // A track without width would divide by zero below.
    if (m_iMaxX <= m_iMinX)
        return 0.0f;
    const int32_t iClamped = std::clamp(iX, m_iMinX, m_iMaxX);
    return float(iClamped - m_iMinX) / float(m_iMaxX - m_iMinX);
}

namespace
{
// Into 0..1; a value that is no number (a file's "nan") counts as 0.
float ClampSliderPosition(float fPosition)
{
    return fPosition >= 0.0f ? std::min(fPosition, 1.0f) : 0.0f;
}
}  // namespace

// Rounds down to a whole pixel: on a track from 100 to 300, 0.25 gives 150.
int32_t CSliderUI::XFromPosition(float fPosition) const
{
    return m_iMinX + int32_t(float(m_iMaxX - m_iMinX) * ClampSliderPosition(fPosition));
}

void CSliderUI::SetPosition(float fPosition)
{
    m_fPosition = ClampSliderPosition(fPosition);
    m_iX = XFromPosition(m_fPosition);
    const TRect rc = GetRect();
    const int32_t iWidth = rc.Width();
    // The slider is centred on its x but never starts left of the track: 16 wide on a track from
    // 100 to 300, it starts at 142 for position 0.25 and at 100, not 92, for position 0. The inner
    // maximum keeps the bounds in order for clamp when the track is reversed.
    const int32_t iLeft = std::clamp(m_iX - iWidth / 2, m_iMinX, std::max(m_iMinX, m_iMaxX));
    SetRect(iLeft, m_iY, iLeft + iWidth, m_iY + rc.Height(), false);
}

void CSliderUI::RecordView()
{
    CCameraController* pController = MovieMainController();
    m_kView.Take(pController ? pController->GetCamera() : nullptr, pController);
}

bool CSliderUI::OnEvent(CQEvent* pEvent)
{
    const CQInput::CEvent* pInput = CQInput::CEvent::DynamicCast(pEvent);
    const uint32_t uId = pEvent ? pEvent->GetId() : 0;
    // An id of 0 goes to the base class before the comparisons, so it cannot match an event
    // constant that is itself 0.
    if (!pInput || uId == 0)
        return CQWndUI::OnEvent(pEvent);
    // Right-button release: Shift toggles the tension between 0 and 1, Control records the current
    // camera here, and without either the selected point's view is copied here. Shift is tested
    // first and wins when both are held.
    if (uId == CQInput::MOUSE_RBU) {
        if (pInput->m_uFlags & CQInput::FLAG_SHIFT) {
            m_fTension = m_fTension > 0.0f ? 0.0f : 1.0f;
            // Selecting the point again refreshes the tension label.
            if (m_pTimeline && m_pTimeline->GetSelected() == this)
                m_pTimeline->SelectPoint(this);
        } else if (pInput->m_uFlags & CQInput::FLAG_CONTROL) {
            RecordView();
        } else if (m_pTimeline) {
            m_pTimeline->CopySelectedView(this);
        }
        return false;
    }
    if (uId == CQInput::MOUSE_LBD) {
        SetMouseCapture(this);
        // A point must already be selected before it can be dragged, so the first click on it only
        // selects, on release. The time slider can be dragged at once.
        if (m_bDraggable && m_pTimeline &&
            (m_pTimeline->GetTimeSlider() == this || m_pTimeline->GetSelected() == this))
            m_bDragging = true;
        return false;
    }
    if (uId == CQInput::MOUSE_LBU) {
        // The capture may have passed to another window by now, and that one must keep it.
        if (g_pCaptureWnd == this)
            SetMouseCapture(nullptr);
        m_bDragging = false;
        if (m_pTimeline)
            m_pTimeline->OnPointReleased(this);
        return false;
    }
    if (uId == CQInput::MOUSE_MOVE && m_bDragging) {
        // A drag changes just the position; the durations follow on release, through
        // OnPointReleased.
        SetPosition(PositionFromX(pInput->m_iX));
        return false;
    }
    return CQWndUI::OnEvent(pEvent);
}

//----------------------------------------------------------------------------
// The timeline

CTimelineUI* CTimelineUI::GetCurrent()
{
    return s_pCurrentTimeline;
}

CTimelineUI::~CTimelineUI()
{
    if (m_bSubscribed)
        m_Events.UnsubscribeCategory(&CQInput::KEY_DOWN);
    if (m_pMovie) {
        // A movie cut short hands the camera back to its other controllers.
        if (m_pMovie->IsPlaying())
            m_pMovie->Stop();
        delete m_pMovie;
    }
    // A newer timeline may have taken the place, and its entry must stay.
    if (s_pCurrentTimeline == this)
        s_pCurrentTimeline = nullptr;
}

bool CTimelineUI::ChildrenReady()
{
    if (!CQWndUI::ChildrenReady())
        return false;
    m_pTime = CSliderUI::DynamicCast(FindChild(CQSID("movie_time_slider"), true));
    m_pStart = CSliderUI::DynamicCast(FindChild(CQSID("movie_start_slider"), true));
    m_pEnd = CSliderUI::DynamicCast(FindChild(CQSID("movie_end_slider"), true));
    m_pTemplate = CSliderUI::DynamicCast(FindChild(CQSID("slider"), true));
    // The three sliders are kept or dropped together, so a test of one elsewhere covers the
    // others. Without them the window still counts as ready, but it neither becomes the current
    // timeline nor gets a movie controller here.
    if (!m_pTime || !m_pStart || !m_pEnd) {
        m_pTime = m_pStart = m_pEnd = nullptr;
        return true;
    }
    const TRect rc = GetRect();
    m_iLeft = rc.iLeft - 2;
    m_iRight = rc.iRight - 4;
    m_iY = (rc.iTop + rc.iBottom) / 2 - 9;

    m_pTime->Setup(this, rc.iTop - 23, m_iLeft, m_iRight, s_kSliderGreen, s_kSliderGreen, true);
    m_pTime->SetPosition(0.0f);
    // The start's track begins 8 pixels further left and the end's runs 8 pixels further right, so
    // both stand clear of points at the edges. Their positions remain exactly 0 and 1, which
    // SetDuration relies on.
    m_pStart->Setup(this, m_iY - 4, m_iLeft - 8, m_iRight, s_kSliderWhite, s_kSliderRed, false);
    m_pStart->SetPosition(0.0f);
    m_pStart->SetSegmentDuration(1.0f, false);
    m_pStart->RecordView();
    m_pEnd->Setup(this, m_iY - 4, m_iLeft, m_iRight + 8, s_kSliderWhite, s_kSliderRed, false);
    m_pEnd->SetPosition(1.0f);
    // No segment follows the end point, so its duration is 0 and the new movie lasts the start's
    // one second.
    m_pEnd->SetSegmentDuration(0.0f, false);
    // A hidden template is what AddPoint takes as free for use.
    if (m_pTemplate)
        m_pTemplate->SetShown(false);
    SelectPoint(m_pStart);

    CCameraController* pMain = MovieMainController();
    // Created once and owned by the timeline, even if this method runs again. Without a main
    // controller there is no movie, and Play does nothing.
    if (pMain && !m_pMovie) {
        m_pMovie = new CMovieController(pMain->GetCamera());
        m_pMovie->Stop();
        m_pMovie->AddOperator(&CMovieController::CMoveToPointOperator::s_ClassRecord, "move2point");
        m_pMovie->SetActiveOperator(&CMovieController::CMoveToPointOperator::s_ClassRecord);
        m_pMovie->SetCallbacks(&MovieStartCallback, &MovieFrameCallback, nullptr);
    }
    UpdateDurationText();
    if (!m_bSubscribed)
        m_bSubscribed = m_Events.SubscribeCategory(&CQInput::KEY_DOWN, KEY_PRIORITY);
    s_pCurrentTimeline = this;
    return true;
}

void CTimelineUI::SetChildText(const char* pszName, const char* pszText)
{
    if (CQWndUI* pChild = FindChild(CQSID(pszName), true))
        pChild->SetText(CQStringW::FromUtf8(pszText));
}

void CTimelineUI::ShowChild(const char* pszName, bool bShown)
{
    if (CQWndUI* pChild = FindChild(CQSID(pszName), true))
        pChild->SetShown(bShown);
}

// Reads the number at the front of the child's text, so "2.5 s" gives 2.5. Without one it returns
// false and leaves fOut as it was.
bool CTimelineUI::ChildNumber(const char* pszName, float& fOut)
{
    CQWndUI* pChild = FindChild(CQSID(pszName), true);
    if (!pChild)
        return false;
    const CQString strText = CQString::FromUtf16(pChild->GetText());
    char* pEnd = nullptr;
    const float fValue = std::strtof(strText.GetText(), &pEnd);
    if (pEnd == strText.GetText())
        return false;
    fOut = fValue;
    return true;
}

void CTimelineUI::LayoutPoint(CSliderUI* pPoint, float fPosition)
{
    pPoint->Setup(this, m_iY, m_iLeft, m_iRight, s_kSliderWhite, s_kSliderRed, true);
    pPoint->SetPosition(fPosition);
}

// Returns null when the sliders or the template are missing. With bRelayout the total stays the
// same and is spread again over all points; LoadMovie passes false and does this once at the end.
CSliderUI* CTimelineUI::AddPoint(float fPosition, bool bRelayout)
{
    if (!m_pStart || !m_pTemplate)
        return nullptr;
    CSliderUI* pPoint = nullptr;
    // The template window itself serves as the first point. The list is checked as well as the
    // visibility, so a template already in use is not handed out twice; further points are new
    // windows with its rectangle and texture.
    if (!m_pTemplate->IsShown() &&
        std::find(m_vecPoints.begin(), m_vecPoints.end(), m_pTemplate) == m_vecPoints.end()) {
        pPoint = m_pTemplate;
    } else {
        pPoint = new CSliderUI;
        const TRect rc = m_pTemplate->GetRect();
        CQWndUI* pParent = m_pTemplate->GetParent() ? m_pTemplate->GetParent() : this;
        pPoint->Create(pParent, rc.iLeft, rc.iTop, rc.iRight, rc.iBottom, 0);
        const TRect rcCoords = m_pTemplate->GetTextureCoords();
        if (!m_pTemplate->GetTextureName().IsEmpty())
            pPoint->SetTexture(m_pTemplate->GetTextureName(), rcCoords.iLeft, rcCoords.iTop, rcCoords.iRight,
                               rcCoords.iBottom);
    }
    LayoutPoint(pPoint, fPosition);
    // A new point starts with the view the camera has now; LoadMovie then loads the stored one
    // over it.
    pPoint->RecordView();
    pPoint->SetShown(true);
    m_vecPoints.push_back(pPoint);
    if (bRelayout)
        SetDuration(m_fDuration);
    return pPoint;
}

// Start, end and time slider are refused, as they are not in the list. The total stays, so the
// point before takes over the span: in 10 s with points at 0.3 and 0.6, deleting the first
// stretches the start's segment from 3 s to 6 s.
void CTimelineUI::DeletePoint(CSliderUI* pPoint)
{
    auto it = std::find(m_vecPoints.begin(), m_vecPoints.end(), pPoint);
    if (!pPoint || !pPoint->IsDraggable() || it == m_vecPoints.end())
        return;
    m_vecPoints.erase(it);
    // Must be dropped before the delete, because SelectPoint below still calls the previously
    // selected point.
    if (m_pSelected == pPoint)
        m_pSelected = nullptr;
    // The template is hidden rather than deleted, since AddPoint needs it again.
    if (pPoint == m_pTemplate) {
        pPoint->SetSelected(false);
        pPoint->SetShown(false);
    } else {
        delete pPoint;
    }
    SelectPoint(m_pStart);
    SetDuration(m_fDuration);
}

// Returns to a movie of one second with no points between start and end. Nothing is selected
// afterwards, so callers that want a selection must make one.
void CTimelineUI::Clear()
{
    // Done before the loop, as the selected point may be among those deleted.
    if (m_pSelected)
        m_pSelected->SetSelected(false);
    m_pSelected = nullptr;
    while (!m_vecPoints.empty()) {
        CSliderUI* pPoint = m_vecPoints.back();
        m_vecPoints.pop_back();
        if (pPoint == m_pTemplate)
            pPoint->SetShown(false);
        else
            delete pPoint;
    }
    m_fDuration = 0.0f;
    if (!m_pStart || !m_pEnd)
        return;
    // Without a loaded view, selecting the end leaves the camera where it is.
    m_pEnd->GetView().m_bLoaded = false;
    m_pEnd->SetSegmentDuration(0.0f, false);
    m_pStart->RecordView();
    m_pStart->SetSegmentDuration(1.0f, false);
    m_pStart->SetTension(0.0f);
    m_pEnd->SetTension(0.0f);
    UpdateDurationText();
}

// The stable sort keeps points at the same position in their present order.
void CTimelineUI::SortPoints()
{
    std::stable_sort(m_vecPoints.begin(), m_vecPoints.end(),
                     [](const CSliderUI* a, const CSliderUI* b) { return a->GetPosition() < b->GetPosition(); });
}

// Selecting also moves the main camera to the point's view, provided the view is loaded and the
// active operator is a CDefaultCameraOperator. It may be called for the point already selected, to
// refresh the texts and buttons.
void CTimelineUI::SelectPoint(CSliderUI* pPoint)
{
    if (!pPoint)
        return;
    if (m_pSelected && m_pSelected != pPoint)
        m_pSelected->SetSelected(false);
    m_pSelected = pPoint;
    pPoint->SetSelected(true);
    pPoint->BringToFront();
    ShowPointDuration(pPoint);
    const TCameraSnapshot& kView = pPoint->GetView();
    CCameraController* pMain = MovieMainController();
    CDefaultCameraOperator* pDefault =
        pMain ? CDefaultCameraOperator::DynamicCast(pMain->GetActiveOperatorObject()) : nullptr;
    if (kView.m_bLoaded && pDefault) {
        pDefault->SetTarget(kView.m_kLookAt.x, kView.m_kLookAt.y, kView.m_kLookAt.z);
        pDefault->SetDistance(kView.m_fDistance);
        pDefault->Rotate(kView.m_fYaw);
        pDefault->SetPitch(kView.m_fPitch);
    }
    // The end has no segment to edit, and just the points between start and end can be deleted.
    const bool bEnd = pPoint == m_pEnd;
    ShowChild("dur_text", !bEnd);
    ShowChild("edit", !bEnd);
    ShowChild("del_point", pPoint != m_pStart && !bEnd && pPoint != m_pTime);
    ShowChild("txt_hard", pPoint->GetTension() > 0.0f);
}

// The time slider never becomes the selection. SetDuration then puts the points in their new order
// and derives the durations from where they were dropped.
void CTimelineUI::OnPointReleased(CSliderUI* pPoint)
{
    if (pPoint && pPoint != m_pTime)
        SelectPoint(pPoint);
    SetDuration(m_fDuration);
}

// Copies the duration and the view from the selected point, but not the tension.
void CTimelineUI::CopySelectedView(CSliderUI* pPoint)
{
    if (!pPoint || !m_pSelected)
        return;
    pPoint->SetSegmentDuration(m_pSelected->GetSegmentDuration(), true);
    pPoint->SetView(m_pSelected->GetView());
}

void CTimelineUI::ShowPointDuration(CSliderUI* pPoint)
{
    if (!pPoint)
        return;
    char szText[64];
    std::snprintf(szText, sizeof(szText), "%.2f", double(pPoint->GetSegmentDuration()));
    SetChildText("edit", szText);
}

// Keeps the durations and moves the points to fit. With segments of 2, 3 and 5 s the points lie at
// 0.2 and 0.5; setting the second segment to 8 s makes the total 15 s and moves them to 2/15 and
// 10/15.
void CTimelineUI::SetPointDurationFromEdit(CSliderUI* pPoint)
{
    float fSeconds = 0.0f;
    if (!pPoint || !m_pStart || !ChildNumber("edit", fSeconds))
        return;
    pPoint->SetSegmentDuration(fSeconds, false);
    // Must come before the loop, which divides by the new total this call stores.
    UpdateDurationText();
    float fSum = m_pStart->GetSegmentDuration();
    for (CSliderUI* p : m_vecPoints) {
        // A point lies where the segments before it end; with no total, all go to 0.
        p->SetPosition(m_fDuration > 0.0f ? fSum / m_fDuration : 0.0f);
        fSum += p->GetSegmentDuration();
    }
}

void CTimelineUI::SetDuration(float fSeconds)
{
    m_fDuration = fSeconds;
    if (!m_pStart || !m_pEnd)
        return;
    // Out of order, neighbouring points would give negative durations.
    SortPoints();
    CSliderUI* pPrevious = m_pStart;
    for (CSliderUI* p : m_vecPoints) {
        pPrevious->SetSegmentDuration(fSeconds * (p->GetPosition() - pPrevious->GetPosition()), false);
        pPrevious = p;
    }
    // The last segment runs to the end point and notifies, so the total is summed once, after all
    // segments are set.
    pPrevious->SetSegmentDuration(fSeconds * (m_pEnd->GetPosition() - pPrevious->GetPosition()), true);
    // Refreshes the duration box, and through SelectPoint also moves the camera to the selected
    // view again.
    if (m_pSelected)
        SelectPoint(m_pSelected);
}

// The total is the sum of the segments, which replaces whatever m_fDuration held.
void CTimelineUI::UpdateDurationText()
{
    if (!m_pStart)
        return;
    float fDuration = m_pStart->GetSegmentDuration();
    for (const CSliderUI* p : m_vecPoints)
        fDuration += p->GetSegmentDuration();
    m_fDuration = fDuration;
    char szText[64];
    std::snprintf(szText, sizeof(szText), "%.2f", double(fDuration));
    SetChildText("duration", szText);
}

// Builds a fresh movie from the points each time, so later edits show at the next Play. It takes
// the list in its present order, which SetDuration has sorted.
void CTimelineUI::Play()
{
    if (!m_pMovie || !m_pStart || !m_pEnd || !MovieMainController())
        return;
    SelectPoint(m_pEnd);
    CCameraMovie* pMovie = new CCameraMovie;
    pMovie->AddKey(MovieKeyFromPoint(*m_pStart, 0.0f));
    CSliderUI* pPrevious = m_pStart;
    for (CSliderUI* p : m_vecPoints) {
        // A key carries the seconds since the key before it, which is the previous point's
        // segment: segments of 2, 3 and 5 s give key times 0, 2, 3 and 5.
        pMovie->AddKey(MovieKeyFromPoint(*p, pPrevious->GetSegmentDuration()));
        pPrevious = p;
    }
    pMovie->AddKey(MovieKeyFromPoint(*m_pEnd, pPrevious->GetSegmentDuration()));
    m_pMovie->SetMovie(pMovie);
    m_pMovie->Play();
    m_bPlaying = true;
}

void CTimelineUI::Stop()
{
    if (m_pMovie)
        m_pMovie->Stop();
    m_bPlaying = false;
}

// Acts on key releases. False means the key was used here, true lets it pass.
bool CTimelineUI::OnInputEvent(CQEvent* pEvent)
{
    const CQInput::CEvent* pInput = CQInput::CEvent::DynamicCast(pEvent);
    if (!pInput || pInput->GetId() != CQInput::KEY_UP)
        return true;
    if (pInput->m_iKeyCode == KEY_SPACE) {
        CQWndUI* pEditor = MovieEditorWindow(this);
        // With a focused window the space belongs to that window, such as an edit box.
        if (g_pFocusWnd || !pEditor)
            return true;
        // Control shows or hides the editor, which also brings it back after Shift hid it at the
        // start. m_bPlaying stays set until Stop, so IsPlaying is asked too; after a movie has run
        // out, space plays it again.
        if (pInput->m_uFlags & CQInput::FLAG_CONTROL)
            pEditor->SetShown(!pEditor->IsShown());
        else if (m_bPlaying && m_pMovie && m_pMovie->IsPlaying())
            Stop();
        else
            Play();
        return false;
    }
    if (pInput->m_iKeyCode == CQInput::KEY_RETURN && g_pFocusWnd) {
        // Return in the total's box rescales the whole movie; in the point's box it changes that
        // one segment and moves the points.
        if (g_pFocusWnd == FindChild(CQSID("duration"), true)) {
            float fSeconds = 0.0f;
            if (ChildNumber("duration", fSeconds))
                SetDuration(fSeconds);
            return false;
        }
        if (g_pFocusWnd == FindChild(CQSID("edit"), true) && m_pSelected) {
            SetPointDurationFromEdit(m_pSelected);
            return false;
        }
    }
    return true;
}

bool CTimelineUI::OnEvent(CQEvent* pEvent)
{
    const uint32_t uId = pEvent ? pEvent->GetId() : 0;
    if (uId != 0 && uId == CQBtnUI::BUTTON_CLICKED) {
        const CQBtnUI::CClickEvent* pClick = CQBtnUI::CClickEvent::DynamicCast(pEvent);
        const CQSID sidName = pClick ? pClick->m_sidButtonName : CQSID();
        CGameApp* pApp = CGameApp::GetGameApp();
        CGameUI* pUI = pApp ? pApp->GetGameUI() : nullptr;
        // Load and save just post a request to the game UI; the other buttons act here at once.
        if (sidName == CQSID("load")) {
            if (pUI)
                pUI->PostEvent("MOVIE_LOAD");
        } else if (sidName == CQSID("save")) {
            if (pUI)
                pUI->PostEvent("MOVIE_SAVE");
        } else if (sidName == CQSID("play")) {
            Play();
        } else if (sidName == CQSID("stop")) {
            Stop();
        } else if (sidName == CQSID("add_point")) {
            // The new point goes where the time slider stands, and selecting it lets it be dragged
            // straight away.
            if (CSliderUI* pPoint = AddPoint(m_pTime ? m_pTime->GetPosition() : 0.0f, true))
                SelectPoint(pPoint);
        } else if (sidName == CQSID("del_point")) {
            if (m_pSelected && m_pSelected->IsDraggable())
                DeletePoint(m_pSelected);
        } else if (sidName == CQSID("reset")) {
            Clear();
            SelectPoint(m_pStart);
        } else if (sidName == CQSID("set_point")) {
            if (m_pSelected)
                m_pSelected->RecordView();
        }
        // A click is used up here even when its name matches no button.
        return false;
    }
    if (uId != 0 && uId == CQInput::MOUSE_LBD) {
        const CQInput::CEvent* pInput = CQInput::CEvent::DynamicCast(pEvent);
        // A press on the timeline itself moves the time slider without playing or selecting
        // anything.
        if (pInput && m_pTime)
            m_pTime->SetPosition(m_pTime->PositionFromX(pInput->m_iX));
        return false;
    }
    return CQWndUI::OnEvent(pEvent);
}

//----------------------------------------------------------------------------
// Movie files

void CTimelineUI::SaveMovie(CQVarObject& kTarget)
{
    if (!m_pStart || !m_pEnd)
        return;
    kTarget.SetVar(CQSID("movie_dur"), FLOAT(m_fDuration));
    int32_t iChild = 0;
    // The start is child 0, the points follow in order and the end comes last; two points make
    // children 0 to 3. Segment durations are not written, since loading derives them from the
    // total and the positions.
    auto fnChild = [&](CSliderUI* pPoint, bool bPlace) {
        CQVarObjectPtr spChild = kTarget.GetChild(CQSID::FromNumber(iChild++), true);
        if (!spChild)
            return;
        // Start and end get no position, and LoadMovie knows the end by that.
        if (bPlace)
            spChild->SetVar(CQSID("sld_pos"), FLOAT(pPoint->GetPosition()));
        spChild->SetVar(CQSID("tension"), FLOAT(pPoint->GetTension()));
        pPoint->GetView().Save(*spChild);
    };
    fnChild(m_pStart, false);
    for (CSliderUI* p : m_vecPoints)
        fnChild(p, true);
    fnChild(m_pEnd, false);
}

void CTimelineUI::LoadMovie(CQVarObject& kSource)
{
    if (!m_pStart || !m_pEnd)
        return;
    // A source without a total keeps the present one, which is 1 s after Clear. Points already on
    // the timeline are not removed here, so LoadMovieFile clears first.
    float fDuration = MovieEditorFloat(kSource, "movie_dur", m_fDuration);
    m_fDuration = fDuration;
    // Every point is a child the source holds, so the count is bounded by it.
    for (int32_t i = 0; i < INT32_MAX; ++i) {
        CQVarObjectPtr spChild = kSource.GetChild(CQSID::FromNumber(i), false);
        // The first missing number ends the movie; children after a gap are not read.
        if (!spChild)
            break;
        CSliderUI* pPoint = nullptr;
        if (i == 0) {
            pPoint = m_pStart;
        } else {
            bool bPlaced = false;
            const float fPosition = MovieEditorFloat(*spChild, "sld_pos", 0.0f, &bPlaced);
            // Past the first child, one without a position is the end point. AddPoint returns null
            // without a template, and loading then stops at that child.
            pPoint = bPlaced ? AddPoint(fPosition, false) : m_pEnd;
            if (!pPoint)
                break;
        }
        pPoint->SetTension(MovieEditorFloat(*spChild, "tension", pPoint->GetTension()));
        pPoint->GetView().Load(*spChild);
    }
    // The points were added without a relayout, so this sorts them and derives all the segments.
    SetDuration(fDuration);
    UpdateDurationText();
    SelectPoint(m_pStart);
}

// Accepts a plain name such as "take1.ini" and refuses an empty one, "." and "..", or one with a
// slash, backslash or colon, so the file lies directly in the movie folder.
bool IsMovieFileName(const char* pszName)
{
    if (!pszName || !*pszName || std::strcmp(pszName, ".") == 0 || std::strcmp(pszName, "..") == 0)
        return false;
    return !std::strpbrk(pszName, "/\\:");
}

// Writes a temporary file beside the target and renames it when complete, so a failed write leaves
// an existing movie as it was. The path must be the movie folder followed by a plain file name.
bool SaveMovieFile(CTimelineUI& kTimeline, const char* pszPath)
{
    const size_t uFolder = std::strlen(MOVIE_FOLDER);
    if (!g_Files || !pszPath || std::strncmp(pszPath, MOVIE_FOLDER, uFolder) != 0 ||
        !IsMovieFileName(pszPath + uFolder))
        return false;
    g_Files->MakeDir("local");
    g_Files->MakeDir("local/movies");
    CQString strTemporary;
    strTemporary.Format("%s.tmp", pszPath);
    CQIni* pIni = CQIni::Create(strTemporary.GetText());
    if (!pIni)
        return false;
    bool bSaved = false;
    {
        CQVarObjectPtr spIni(pIni);
        // Without auto-save, the explicit Save below is the one write whose result counts.
        pIni->SetAutoSave(false);
        kTimeline.SaveMovie(*pIni);
        bSaved = pIni->Save();
    }
    // The block above has let go of the ini object before the file is renamed. The new name is
    // passed without its folder: "local/movies/take1.ini.tmp" is renamed to "take1.ini".
    if (!bSaved || !g_Files->Rename(strTemporary.GetText(), pszPath + std::strlen(MOVIE_FOLDER))) {
        g_Files->Delete(strTemporary.GetText());
        return false;
    }
    return true;
}

void LoadMovieFile(CTimelineUI& kTimeline, const char* pszPath)
{
    // Cleared before any check, so a refused path or a file that cannot be opened leaves an empty
    // timeline.
    kTimeline.Clear();
    const size_t uFolder = std::strlen(MOVIE_FOLDER);
    if (!pszPath || std::strncmp(pszPath, MOVIE_FOLDER, uFolder) != 0 || !IsMovieFileName(pszPath + uFolder))
        return;
    CQIni* pIni = CQIni::CreateFromFile(pszPath, false);
    if (!pIni)
        return;
    CQVarObjectPtr spIni(pIni);
    pIni->SetAutoSave(false);
    kTimeline.LoadMovie(*pIni);
}

void CCameraMovieFiles::Save(const char* pszPath)
{
    // Save expects the path with the movie folder in front, while Load takes the bare file name
    // and adds the folder itself. Without a current timeline both do nothing.
    if (CTimelineUI* pTimeline = CTimelineUI::GetCurrent())
        SaveMovieFile(*pTimeline, pszPath);
}

void CCameraMovieFiles::Load(const char* pszName)
{
    CTimelineUI* pTimeline = CTimelineUI::GetCurrent();
    if (!pTimeline || !IsMovieFileName(pszName))
        return;
    CQString strPath;
    strPath.Format("%s%s", MOVIE_FOLDER, pszName);
    LoadMovieFile(*pTimeline, strPath.GetText());
}

QCLASS_REGISTER(CSliderUI, CQWndUI)
QCLASS_REGISTER(CTimelineUI, CQWndUI)
