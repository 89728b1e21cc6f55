#pragma once
// The camera-movie editor: a timeline of points, each a recorded camera view
// with a tension and the seconds of the flight to the next point, between a
// fixed start and end point, with a time cursor; it plays the points as a
// camera movie and reads and writes movie files.
#include <vector>

#include "Src/Game/Camera/CameraMovies.h"
#include "Src/Game/UI/IGameModuleServices.h"
#include "library/shell/draw/CQWndUI.h"

class CTimelineUI;
class CQVarObject;

class CSliderUI : public CQWndUI
{
    QCLASS_DECLARE(CSliderUI)

public:
    CSliderUI();

    virtual void Setup(CTimelineUI* pTimeline, int32_t iY, int32_t iMinX, int32_t iMaxX, const ColorA& kNormal,
                       const ColorA& kSelected, bool bDraggable);
    // With notify the timeline's duration text is refreshed.
    virtual void SetSegmentDuration(float fSeconds, bool bNotify);
    virtual void SetView(const TCameraSnapshot& kView) { m_kView = kView; }
    virtual void SetSelected(bool bSelected);
    virtual float PositionFromX(int32_t iX) const;
    virtual int32_t XFromPosition(float fPosition) const;
    virtual void SetPosition(float fPosition);
    virtual float GetPosition() const { return m_fPosition; }

    bool OnEvent(CQEvent* pEvent) override;

    // The main camera's current view.
    void RecordView();
    float GetSegmentDuration() const { return m_fSegmentDuration; }
    const TCameraSnapshot& GetView() const { return m_kView; }
    TCameraSnapshot& GetView() { return m_kView; }
    bool IsDraggable() const { return m_bDraggable; }
    bool IsDragging() const { return m_bDragging; }
    bool IsSelected() const { return m_bSelected; }
    float GetTension() const { return m_fTension; }
    void SetTension(float fTension) { m_fTension = fTension; }
    const TClassRecord* GetOperatorClass() const { return m_pOperator; }
    int32_t GetPixelX() const { return m_iX; }

private:
    CTimelineUI* m_pTimeline = nullptr;
    float m_fPosition = 0.0f;
    bool m_bDraggable = false;
    bool m_bDragging = false;
    int32_t m_iX = 0;
    int32_t m_iY = 0;
    int32_t m_iMinX = 0;
    int32_t m_iMaxX = 0;
    bool m_bSelected = false;
    ColorA m_kNormal {1.0f, 1.0f, 1.0f, 1.0f};
    ColorA m_kSelected {1.0f, 0.0f, 0.0f, 1.0f};
    float m_fSegmentDuration = 0.0f;
    const TClassRecord* m_pOperator;
    TCameraSnapshot m_kView;
    float m_fTension = 0.0f;
};

class CTimelineUI : public CQWndUI
{
    QCLASS_DECLARE(CTimelineUI)

public:
    enum : int { KEY_PRIORITY = 20101, KEY_SPACE = 267 };

    CTimelineUI() = default;
    // Takes the movie controller off the main camera and stops being the
    // current timeline.
    ~CTimelineUI() override;

    // Sets up the track and its fixed sliders, the movie controller and
    // the keys.
    bool ChildrenReady() override;
    bool OnEvent(CQEvent* pEvent) override;
    // The keyboard, from the event manager.
    bool OnInputEvent(CQEvent* pEvent) override;

    // Null when no point can be made.
    virtual CSliderUI* AddPoint(float fPosition, bool bRelayout);
    virtual void DeletePoint(CSliderUI* pPoint);
    // Also the var list's Clear, which only its destructor calls (on the
    // base part then); the window's values stay.
    void Clear() override;
    virtual void SortPoints();
    virtual void SelectPoint(CSliderUI* pPoint);
    virtual void OnPointReleased(CSliderUI* pPoint);
    virtual void CopySelectedView(CSliderUI* pPoint);
    virtual void ShowPointDuration(CSliderUI* pPoint);
    virtual void SetPointDurationFromEdit(CSliderUI* pPoint);
    virtual void SetDuration(float fSeconds);
    virtual void UpdateDurationText();
    virtual void Play();
    virtual void Stop();

    // The movie file's content, and reading it (after Clear).
    void SaveMovie(CQVarObject& kTarget);
    void LoadMovie(CQVarObject& kSource);

    float GetDuration() const { return m_fDuration; }
    CSliderUI* GetTimeSlider() const { return m_pTime; }
    CSliderUI* GetStartPoint() const { return m_pStart; }
    CSliderUI* GetEndPoint() const { return m_pEnd; }
    const std::vector<CSliderUI*>& GetPoints() const { return m_vecPoints; }
    CSliderUI* GetSelected() const { return m_pSelected; }
    bool IsPlaying() const { return m_bPlaying; }
    CMovieController* GetMovieController() const { return m_pMovie; }

    static CTimelineUI* GetCurrent();

private:
    void SetChildText(const char* pszName, const char* pszText);
    void ShowChild(const char* pszName, bool bShown);
    // The number in the edit of that name; false when it holds none.
    bool ChildNumber(const char* pszName, float& fOut);
    void LayoutPoint(CSliderUI* pPoint, float fPosition);

    CMovieController* m_pMovie = nullptr;  // owned
    int32_t m_iLeft = 0;
    int32_t m_iRight = 0;
    int32_t m_iY = 0;
    float m_fDuration = 0.0f;
    CSliderUI* m_pTime = nullptr;
    CSliderUI* m_pStart = nullptr;
    CSliderUI* m_pEnd = nullptr;
    CSliderUI* m_pTemplate = nullptr;
    std::vector<CSliderUI*> m_vecPoints;
    CSliderUI* m_pSelected = nullptr;
    bool m_bPlaying = false;
    bool m_bSubscribed = false;
};

// The controller whose camera the editor records and flies: the game's main
// one, unless another is set (null restores it).
CCameraController* MovieMainController();
void SetMovieMainController(CCameraController* pController);

// The movie files of the game module: "local/movies/" + a plain name.
class CCameraMovieFiles : public ICameraMovies
{
public:
    void Save(const char* pszPath) override;
    void Load(const char* pszName) override;
};
// A plain file name: no separator or drive, not "." or "..".
bool IsMovieFileName(const char* pszName);
// Only "local/movies/" + a plain name. Written to a temporary name and
// renamed; false when it cannot be written.
bool SaveMovieFile(CTimelineUI& kTimeline, const char* pszPath);
// The timeline is cleared even when the file cannot be read or its path is
// refused.
void LoadMovieFile(CTimelineUI& kTimeline, const char* pszPath);
