#pragma once
// Camera movies: recorded camera views, a movie of keys, the controller that
// flies the main camera along a TCB spline through the keys, and the free
// operator that moves the camera to one point.
#include <vector>

#include "Src/Game/Camera/CameraOperators.h"
#include "engine/scene/NiQuaternion.h"
#include "engine/scene/NiRefPtr.h"

class CQVarObject;
class NiCamera;
class NiPathInterpolator;
class NiQuaternionInterpolator;

// One recorded view of the main camera; the strategy parameters are loaded
// only when the active operator was a strategy-kind operator.
struct TCameraSnapshot
{
    Point3 m_kPosition {0.0f, 0.0f, 0.0f};
    Matrix3 m_kRotation = Matrix3::IDENTITY;
    bool m_bLoaded = false;
    Point3 m_kLookAt {0.0f, 0.0f, 0.0f};
    float m_fDistance = 0.0f;
    float m_fYaw = 0.0f;
    float m_fPitch = 0.0f;

    // From the camera's world transform and the controller's active operator
    // (either may be null).
    void Take(NiCamera* pkCamera, CCameraController* pController);
    // The keys of a movie file's camera view; absent values stay.
    void Load(CQVarObject& kSource);
    void Save(CQVarObject& kTarget) const;
};

class CCameraMovieKey : public CQObject
{
    QCLASS_DECLARE(CCameraMovieKey)

public:
    virtual bool Load(CQVarObject& kSource);
    virtual bool Save(CQVarObject& kTarget);

    // Also sets the speed to 1 / time.
    void SetTime(float fTime);
    float GetTime() const { return m_fTime; }

    CQString m_strName;
    float m_fSpeed = 0.0f;
    float m_fTime = 0.0f;
    const TClassRecord* m_pOperator = nullptr;
    Matrix3 m_kRotation = Matrix3::IDENTITY;
    Point3 m_kPosition {0.0f, 0.0f, 0.0f};
    float m_fTension = 0.0f;
};

class CCameraMovie : public CQObject
{
    QCLASS_DECLARE(CCameraMovie)

public:
    CCameraMovie() = default;
    ~CCameraMovie() override;
    CCameraMovie(const CCameraMovie&) = delete;
    CCameraMovie& operator=(const CCameraMovie&) = delete;

    // Appends a key from each child #0, #1, ... until one is missing.
    virtual bool Load(CQVarObject& kSource);
    virtual bool Save(CQVarObject& kTarget);

    // Takes ownership.
    void AddKey(CCameraMovieKey* pKey) { m_vecKeys.push_back(pKey); }
    size_t GetKeyCount() const { return m_vecKeys.size(); }
    CCameraMovieKey* GetKey(size_t i) const { return m_vecKeys[i]; }

private:
    std::vector<CCameraMovieKey*, CQSTLAllocator<CCameraMovieKey*>> m_vecKeys;
};

class CMovieController : public CCameraController
{
    NI_DECLARE_CLASS()
public:
    using TCallback = void (*)(CMovieController*);

    // Moves the camera straight to a point while turning it (slerp).
    class CMoveToPointOperator : public CFreeCameraOperator
    {
        QCLASS_DECLARE(CMoveToPointOperator)

    public:
        bool DrivesCamera() override { return true; }
        bool Update(float, TCameraState&) override { return true; }
        void GetSpeeds(float& fMove, float& fPitch, float& fYaw) override;
        bool ApplyToCamera(float fTime, NiCamera* pkCamera) override;
        // From the camera's world transform at that time.
        void SetMove(float fStart, float fDuration, const Point3& kEnd, const Matrix3& kEndRotation);

    private:
        float m_fStartTime = 0.0f;
        float m_fEndTime = 0.0f;
        float m_fDuration = 0.0f;
        Quaternion m_kStartRotation {1.0f, 0.0f, 0.0f, 0.0f};
        Quaternion m_kEndRotation {1.0f, 0.0f, 0.0f, 0.0f};
        Point3 m_kStart {0.0f, 0.0f, 0.0f};
        Point3 m_kEnd {0.0f, 0.0f, 0.0f};
    };

    explicit CMovieController(NiCamera* pkCamera);
    ~CMovieController() override;

    // Acts only while playing with a movie and active: flies the camera at
    // the progress of the time, and stops once the duration is reached.
    void Update(float fTime) override;
    virtual void Stop() override;
    // At the application's time.
    virtual void Play();
    // Deletes the held movie and takes this one (may be null).
    virtual void SetMovie(CCameraMovie* pMovie);

    void PlayAt(float fNow);
    void SetCallbacks(TCallback pfnStart, TCallback pfnFrame, TCallback pfnEnd);
    bool IsPlaying() const { return m_bPlaying; }
    float GetProgress() const { return m_fProgress; }
    float GetDuration() const { return m_fDuration; }
    CCameraMovie* GetMovie() const { return m_pMovie; }

private:
    // The camera's other controllers.
    void SetOthersRunning(bool bRunning);

    float m_fProgress = 0.0f;
    TCallback m_pfnStart = nullptr;
    TCallback m_pfnFrame = nullptr;
    TCallback m_pfnEnd = nullptr;
    bool m_bPlaying = false;
    CCameraMovie* m_pMovie = nullptr;  // owned
    float m_fStartTime = 0.0f;
    float m_fDuration = 0.0f;
    RefPtr<NiPathInterpolator> m_spPosition;
    RefPtr<NiQuaternionInterpolator> m_spRotation;
};

// The application's time, 0 without an application.
float MovieAppTime();
