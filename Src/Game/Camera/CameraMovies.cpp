/*
 * Plays a list of timed camera poses as one continuous movement and stores such lists, and
 * captured views, in variable objects. PlayAt turns the keys into position and rotation curves
 * over a progress from 0 to 1, starts this controller and stops the others on the camera; Update
 * then samples the curves and writes the camera until the duration is used up, when Stop restarts
 * the others. The curves are built only in PlayAt, so later changes to the keys show after the
 * next play. A separate operator moves the camera in one blend from its present pose to a given
 * end pose.
 */
#include "Src/Game/Camera/CameraMovies.h"

#include <cfloat>
#include <cmath>
#include <limits>

#include "engine/scene/NiCamera.h"
#include "engine/scene/animation/NiAnimationKey.h"
#include "engine/scene/animation/NiHermiteKeys.h"
#include "engine/scene/animation/NiPathInterpolator.h"
#include "engine/scene/animation/NiQuatTransform.h"
#include "engine/scene/animation/NiQuaternionInterpolator.h"
#include "engine/scene/animation/NiRotKey.h"
#include "library/foundation/CQSID.h"
#include "library/foundation/CQScalarVariants.h"
#include "library/foundation/CQTextVariants.h"
#include "library/foundation/CQVarObject.h"
#include "library/shell/CQApp.h"

namespace
{
// Two sets of names, one for keys and one for snapshots. The index is the matrix row, so the order
// matters to the stored data.
const char* const s_apszMovieKeyRows[3] = {"rot_0", "rot_1", "rot_2"};
const char* const s_apszMovieViewRows[3] = {"cam_rot_0", "cam_rot_1", "cam_rot_2"};

// False leaves fOut as it was, which lets the Load methods keep a field's present value when the
// entry is absent.
bool MovieGetFloat(CQVarObject& kSource, const char* pszName, float& fOut)
{
    FLOAT value;
    if (!kSource.GetVar(CQSID(pszName), value))
        return false;
    fOut = value.m_fValue;
    return true;
}

void MovieSetFloat(CQVarObject& kTarget, const char* pszName, float fValue)
{
    kTarget.SetVar(CQSID(pszName), FLOAT(fValue));
}

bool MovieGetPoint(CQVarObject& kSource, const char* pszName, Point3& kOut)
{
    float af[3];
    if (!kSource.GetFloat3(CQSID(pszName), af))
        return false;
    kOut = Point3(af[0], af[1], af[2]);
    return true;
}

void MovieSetPoint(CQVarObject& kTarget, const char* pszName, const Point3& kPoint)
{
    const float af[3] = {kPoint.x, kPoint.y, kPoint.z};
    kTarget.SetFloat3(CQSID(pszName), af);
}

// All three rows, or nothing.
void MovieGetRows(CQVarObject& kSource, const char* const* ppszRows, Matrix3& kOut)
{
    // The rows are gathered here first so that a missing second or third row cannot leave kOut
    // half old and half new.
    Point3 akRows[3];
    for (int i = 0; i < 3; ++i)
        if (!MovieGetPoint(kSource, ppszRows[i], akRows[i]))
            return;
    kOut = Matrix3(akRows[0], akRows[1], akRows[2]);
}

void MovieSetRows(CQVarObject& kTarget, const char* const* ppszRows, const Matrix3& kMatrix)
{
    for (int i = 0; i < 3; ++i)
        MovieSetPoint(kTarget, ppszRows[i], kMatrix.GetRow(i));
}

// A zeroed TCB key array of the content, times set, continuity and bias 0.
AnimKey* MovieTCBKeys(uint32_t uiContent, uint32_t uiCount)
{
    const uint32_t uiIndex = KeyTypeTable::Index(uiContent, KEYKIND_TCB);
    return g_kKeyTypeTable.m_apfnCreateKeyArray[uiIndex](uiCount);
}

// Derived values depend on neighbouring keys, so this runs only after every key of the array has
// its time, value and tension.
void MovieFillDerived(uint32_t uiContent, AnimKey* pkKeys, uint32_t uiCount)
{
    const uint32_t uiIndex = KeyTypeTable::Index(uiContent, KEYKIND_TCB);
    g_kKeyTypeTable.m_apfnFillDerived[uiIndex](pkKeys, uiCount, g_kKeyTypeTable.m_aucKeySize[uiIndex]);
}

// R must be the TCB key type of the array's content: its size is the stride, and another type
// would land between keys.
template <class R> R& MovieKeyAt(AnimKey* pkKeys, uint32_t i)
{
    return *static_cast<R*>(GetKeyAt(pkKeys, i, sizeof(R)));
}

// The lowest finite float: controllers started at it run from any time.
constexpr float MOVIE_START_TIME = -FLT_MAX;
}  // namespace

float MovieAppTime()
{
    CQApp* pApp = CQApp::GetGlobal();
    return pApp ? pApp->GetTime() : 0.0f;
}

//----------------------------------------------------------------------------
// Snapshots

void TCameraSnapshot::Take(NiCamera* pkCamera, CCameraController* pController)
{
    // Without a camera the position and rotation keep their earlier values.
    if (pkCamera) {
        m_kPosition = pkCamera->GetWorldTranslate();
        m_kRotation = pkCamera->GetWorldRotate();
    }
    // Look-at point, distance and angles exist only while the default operator, or a class derived
    // from it, is active. m_bLoaded records whether they were taken; otherwise they are zeroed so
    // that values of an earlier capture do not linger.
    CDefaultCameraOperator* pDefault =
        pController ? CDefaultCameraOperator::DynamicCast(pController->GetActiveOperatorObject()) : nullptr;
    m_bLoaded = pDefault != nullptr;
    if (pDefault) {
        pDefault->GetTarget(m_kLookAt);
        m_fDistance = pDefault->GetDistance();
        m_fYaw = pDefault->GetYaw();
        m_fPitch = pDefault->GetPitch();
    } else {
        m_kLookAt = Point3(0.0f, 0.0f, 0.0f);
        m_fDistance = m_fYaw = m_fPitch = 0.0f;
    }
}

// Each entry is optional and leaves its field alone when absent, so an older or partial source can
// be loaded over defaults.
void TCameraSnapshot::Load(CQVarObject& kSource)
{
    int iLoaded = 0;
    if (kSource.GetInt(CQSID("loaded"), iLoaded))
        m_bLoaded = iLoaded != 0;
    MovieGetPoint(kSource, "cam_pos", m_kPosition);
    MovieGetRows(kSource, s_apszMovieViewRows, m_kRotation);
    MovieGetPoint(kSource, "cam_lookat", m_kLookAt);
    MovieGetFloat(kSource, "cam_distance", m_fDistance);
    // The heading is stored as cam_rangle and the elevation as cam_langle. Save uses the same
    // pairing, and both must change together.
    MovieGetFloat(kSource, "cam_rangle", m_fYaw);
    MovieGetFloat(kSource, "cam_langle", m_fPitch);
}

void TCameraSnapshot::Save(CQVarObject& kTarget) const
{
    kTarget.SetInt(CQSID("loaded"), m_bLoaded ? 1 : 0);
    MovieSetPoint(kTarget, "cam_pos", m_kPosition);
    MovieSetRows(kTarget, s_apszMovieViewRows, m_kRotation);
    MovieSetPoint(kTarget, "cam_lookat", m_kLookAt);
    MovieSetFloat(kTarget, "cam_distance", m_fDistance);
    MovieSetFloat(kTarget, "cam_rangle", m_fYaw);
    MovieSetFloat(kTarget, "cam_langle", m_fPitch);
}

//----------------------------------------------------------------------------
// Keys and movies

void CCameraMovieKey::SetTime(float fTime)
{
    m_fTime = fTime;
    // The speed is the reciprocal of the time: 4 gives 0.25. A time of 0 gives infinity, set
    // explicitly instead of dividing by zero.
    m_fSpeed = fTime != 0.0f ? 1.0f / fTime : std::numeric_limits<float>::infinity();
}

bool CCameraMovieKey::Load(CQVarObject& kSource)
{
    kSource.GetStr(m_strName, CQSID("name"));
    // Speed and time are read independently and not derived from each other here, so a source
    // holding just one of them leaves the other unchanged.
    MovieGetFloat(kSource, "speed", m_fSpeed);
    MovieGetFloat(kSource, "time", m_fTime);
    CQString strOperator;
    if (kSource.GetStr(strOperator, CQSID("operator")))
        m_pOperator = FindClassByName(strOperator.GetText());
    MovieGetPoint(kSource, "pos", m_kPosition);
    MovieGetRows(kSource, s_apszMovieKeyRows, m_kRotation);
    return true;
}

bool CCameraMovieKey::Save(CQVarObject& kTarget)
{
    kTarget.SetVar(CQSID("name"), str(m_strName));
    MovieSetFloat(kTarget, "speed", m_fSpeed);
    MovieSetFloat(kTarget, "time", m_fTime);
    // The operator class is stored by name, since a pointer means nothing in another run; Load
    // looks the record up again.
    kTarget.SetVar(CQSID("operator"), str(CQString(m_pOperator && m_pOperator->m_pszName ? m_pOperator->m_pszName : "")));
    MovieSetPoint(kTarget, "pos", m_kPosition);
    MovieSetRows(kTarget, s_apszMovieKeyRows, m_kRotation);
    return true;
}

CCameraMovie::~CCameraMovie()
{
    for (CCameraMovieKey* pKey : m_vecKeys)
        delete pKey;
}

// Children are numbered from 0 and reading ends at the first missing number: with 0, 1 and 3
// present, only two keys load. Loaded keys are appended to those already held.
bool CCameraMovie::Load(CQVarObject& kSource)
{
    // Every key is a child the source holds, so the count is bounded by it.
    for (int32_t i = 0; i < INT32_MAX; ++i) {
        CQVarObjectPtr spChild = kSource.GetChild(CQSID::FromNumber(i), false);
        if (!spChild)
            break;
        CCameraMovieKey* pKey = new CCameraMovieKey;
        pKey->Load(*spChild);
        m_vecKeys.push_back(pKey);
    }
    return true;
}

// Writes the numbering that Load expects. A failure stops at once, and the children written before
// it remain in the target.
bool CCameraMovie::Save(CQVarObject& kTarget)
{
    for (size_t i = 0; i < m_vecKeys.size(); ++i) {
        CQVarObjectPtr spChild = kTarget.GetChild(CQSID::FromNumber(int32_t(i)), true);
        if (!spChild || !m_vecKeys[i]->Save(*spChild))
            return false;
    }
    return true;
}

//----------------------------------------------------------------------------
// The movie controller

CMovieController::CMovieController(NiCamera* pkCamera) : CCameraController(pkCamera) {}

CMovieController::~CMovieController()
{
    delete m_pMovie;
}

void CMovieController::SetCallbacks(TCallback pfnStart, TCallback pfnFrame, TCallback pfnEnd)
{
    m_pfnStart = pfnStart;
    m_pfnFrame = pfnFrame;
    m_pfnEnd = pfnEnd;
}

// Takes ownership of the movie and deletes the previous one. Setting the same movie again must
// return early, or the object being kept would be deleted.
void CMovieController::SetMovie(CCameraMovie* pMovie)
{
    if (pMovie == m_pMovie)
        return;
    delete m_pMovie;
    m_pMovie = pMovie;
}

// Walks the camera's whole controller chain and skips this one, which Play and Stop switch
// themselves. Without a camera there is nothing to do.
void CMovieController::SetOthersRunning(bool bRunning)
{
    NiCamera* pkCamera = GetCamera();
    if (!pkCamera)
        return;
    for (NiTimeController* p = pkCamera->GetControllers(); p; p = p->GetNext()) {
        if (p == this)
            continue;
        if (bRunning)
            p->Start(MOVIE_START_TIME);
        else
            p->Stop();
    }
}

void CMovieController::Play()
{
    PlayAt(MovieAppTime());
}

void CMovieController::PlayAt(float fNow)
{
    m_fProgress = 0.0f;
    m_bPlaying = true;
    m_fStartTime = fNow;
    m_fDuration = 0.0f;
    const uint32_t uiCount = m_pMovie ? uint32_t(m_pMovie->GetKeyCount()) : 0;
    // The duration has to be complete before the key loop below, which divides by it.
    for (uint32_t i = 0; i < uiCount; ++i)
        m_fDuration += m_pMovie->GetKey(i)->GetTime();

    m_spPosition = nullptr;
    m_spRotation = nullptr;
    if (uiCount > 0) {
        // Three arrays with the same key times: one maps progress to a place on the path, the
        // others hold positions and rotations. Equal times keep movement and turning in step.
        AnimKey* pkPercent = MovieTCBKeys(KEYCONTENT_FLOAT, uiCount);
        AnimKey* pkPath = MovieTCBKeys(KEYCONTENT_POS, uiCount);
        AnimKey* pkRot = MovieTCBKeys(KEYCONTENT_ROT, uiCount);
        float fSum = 0.0f;
        for (uint32_t i = 0; i < uiCount; ++i) {
            const CCameraMovieKey* pKey = m_pMovie->GetKey(i);
            fSum += pKey->GetTime();
            // A key's place is the sum of times up to and including its own, as a share of the
            // total. Times 0, 2 and 6 give a duration of 8 and places 0, 0.25 and 1.
            float fU = m_fDuration > 0.0f ? fSum / m_fDuration : 0.0f;
            // The last key is pinned to exactly 1, so neither rounding nor a zero duration leaves
            // the curves ending short of full progress.
            if (i + 1 == uiCount)
                fU = 1.0f;
            FloatTCBKey& kPercent = MovieKeyAt<FloatTCBKey>(pkPercent, i);
            kPercent.m_fTime = fU;
            // Value equals time, so the path runs in proportion to progress at the keys and
            // reaches each position at that key's own moment.
            kPercent.m_fValue = fU;
            kPercent.m_fTension = pKey->m_fTension;
            PosTCBKey& kPos = MovieKeyAt<PosTCBKey>(pkPath, i);
            kPos.m_fTime = fU;
            kPos.m_kValue = pKey->m_kPosition;
            kPos.m_fTension = pKey->m_fTension;
            RotTCBKey& kRot = MovieKeyAt<RotTCBKey>(pkRot, i);
            kRot.m_fTime = fU;
            kRot.m_kValue.FromRotation(pKey->m_kRotation);
            kRot.m_fTension = pKey->m_fTension;
        }
        MovieFillDerived(KEYCONTENT_FLOAT, pkPercent, uiCount);
        MovieFillDerived(KEYCONTENT_POS, pkPath, uiCount);
        MovieFillDerived(KEYCONTENT_ROT, pkRot, uiCount);
        NiFloatData* pkPercentData = new NiFloatData;
        pkPercentData->ReplaceKeys(pkPercent, uiCount, KEYKIND_TCB);
        NiPosData* pkPathData = new NiPosData;
        pkPathData->ReplaceKeys(pkPath, uiCount, KEYKIND_TCB);
        NiRotData* pkRotData = new NiRotData;
        pkRotData->ReplaceKeys(pkRot, uiCount, KEYKIND_TCB);
        m_spPosition = new NiPathInterpolator(pkPathData, pkPercentData);
        m_spRotation = new NiQuaternionInterpolator(pkRotData);
    }

    // Starting from the lowest time keeps the base from holding the movie back; the real start is
    // m_fStartTime. The callback comes last and finds the curves ready and the other controllers
    // stopped.
    NiTimeController::Start(MOVIE_START_TIME);
    SetOthersRunning(false);
    if (m_pfnStart)
        m_pfnStart(this);
}

// Serves both the natural end and an early stop by a caller, and the end callback runs in either
// case. It is called last, so a callback that plays another movie is not undone by the steps above
// it.
void CMovieController::Stop()
{
    m_bPlaying = false;
    NiTimeController::Stop();
    SetOthersRunning(true);
    if (m_pfnEnd)
        m_pfnEnd(this);
}

void CMovieController::Update(float fTime)
{
    if (!m_bPlaying || !m_pMovie || !GetActive())
        return;
    // With a start of 10 and a duration of 8, time 12 gives 2 elapsed and a progress of 0.25. The
    // clamp holds progress at 1 after a late frame, and a zero duration counts as finished.
    float fElapsed = fTime - m_fStartTime;
    if (fElapsed > m_fDuration)
        fElapsed = m_fDuration;
    m_fProgress = m_fDuration > 0.0f ? fElapsed / m_fDuration : 1.0f;
    if (fElapsed >= m_fDuration) {
        Stop();
        // Leaves before sampling, because Stop has handed the camera back to the other controllers
        // and its callback may already have begun a new movie.
        return;
    }
    // The callback sees the new progress, but the camera still has the pose of the previous
    // update.
    if (m_pfnFrame)
        m_pfnFrame(this);
    NiCamera* pkCamera = GetCamera();
    if (!pkCamera)
        return;
    NiQuatTransform kTransform;
    // Position and rotation are applied separately: if one curve gives no value, that part of the
    // camera stays as it is.
    if (m_spPosition && m_spPosition->UpdateTransform(m_fProgress, pkCamera, kTransform))
        pkCamera->SetTranslate(kTransform.m_kTranslate);
    Quaternion kRotation;
    if (m_spRotation && m_spRotation->UpdateQuaternion(m_fProgress, pkCamera, kRotation)) {
        Matrix3 kMatrix;
        kRotation.ToRotation(kMatrix);
        pkCamera->SetRotate(kMatrix);
    }
}

//----------------------------------------------------------------------------
// Moving to a point

void CMovieController::CMoveToPointOperator::GetSpeeds(float& fMove, float& fPitch, float& fYaw)
{
    // The pose follows from time alone in ApplyToCamera, so there are no speeds to report.
    fMove = fPitch = fYaw = 0.0f;
}

// Captures the camera's present world pose as the start, so call it when the move is to begin.
// Without a controller or camera the earlier start pose is kept.
void CMovieController::CMoveToPointOperator::SetMove(float fStart, float fDuration, const Point3& kEnd,
                                                     const Matrix3& kEndRotation)
{
    m_fStartTime = fStart;
    m_fDuration = fDuration;
    m_fEndTime = fStart + fDuration;
    NiCamera* pkCamera = m_pController ? m_pController->GetCamera() : nullptr;
    if (pkCamera) {
        m_kStart = pkCamera->GetWorldTranslate();
        m_kStartRotation.FromRotation(pkCamera->GetWorldRotate());
    }
    m_kEnd = kEnd;
    m_kEndRotation.FromRotation(kEndRotation);
    // A quaternion and its negative are the same rotation. Flipping the end when the dot product
    // is negative makes the blend turn the shorter way round.
    if (Quaternion::Dot(m_kStartRotation, m_kEndRotation) < 0.0f)
        m_kEndRotation = -m_kEndRotation;
}

bool CMovieController::CMoveToPointOperator::ApplyToCamera(float fTime, NiCamera* pkCamera)
{
    if (!pkCamera)
        return false;
    Point3 kPosition = m_kEnd;
    Quaternion kRotation = m_kEndRotation;
    // From the end time on, the exact end pose is used, free of rounding. The duration test also
    // keeps a zero-length move from dividing by zero when called with a time before its start.
    if (fTime < m_fEndTime && m_fDuration != 0.0f) {
        // With a start of 10 and a duration of 4, time 11 gives 0.25, a quarter of the way in both
        // position and rotation.
        const float f = (fTime - m_fStartTime) / (m_fEndTime - m_fStartTime);
        kPosition = m_kStart + (m_kEnd - m_kStart) * f;
        // Equal rotations skip the interpolation, as there is no angle between them to divide up.
        kRotation = m_kStartRotation == m_kEndRotation ? m_kStartRotation
                                                       : Quaternion::Slerp(m_kStartRotation, m_kEndRotation, f);
    }
    Matrix3 kMatrix;
    kRotation.ToRotation(kMatrix);
    pkCamera->SetTranslate(kPosition);
    pkCamera->SetRotate(kMatrix);
    return true;
}

QCLASS_REGISTER(CCameraMovieKey, CQObject)
QCLASS_REGISTER(CCameraMovie, CQObject)
QCLASS_REGISTER_NAMED(CMovieController::CMoveToPointOperator, CFreeCameraOperator,
                      "CMovieController::CMoveToPointOperator")
NI_IMPLEMENT_CLASS(CMovieController, CCameraController)
