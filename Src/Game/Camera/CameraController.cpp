/*
 * Moves one camera through exchangeable operators, of which at most one is active. Update calls
 * Run once for each new time. An operator that drives the camera writes to it directly; for the
 * others Advance lets the operator fill m_Desired and brings m_Current towards it at limited
 * speeds. Run then derives eye and rotation from m_Current, lets the modifiers alter copies of
 * them and places the camera. Operators must be added before they can be activated, and the
 * controller owns them.
 */
#include "Src/Game/Camera/CameraController.h"

#include <cstring>

#include <algorithm>
#include <cmath>

#include "Src/Common/World/WorldObject.h"
#include "Src/Game/Camera/CameraOperators.h"
#include "engine/scene/NiCamera.h"
#include "library/foundation/CQAppServices.h"
#include "library/foundation/CQSID.h"
#include "library/foundation/CQVarObject.h"
#include "library/shell/CQApp.h"
#include "library/shell/CQEventCategory.h"
#include "library/shell/CQInput.h"

namespace
{
// Ties a kind to its class record and its name. Records are compared by address, so a derived
// class does not match its base's entry.
struct TOperatorKind
{
    ICameraController::TOperator m_eKind;
    const TClassRecord* m_pRecord;
    const char* m_pszName;
};

// The console's kinds with their classes and names, in the order the main
// camera receives them.
const TOperatorKind s_aKinds[] = {
    {ICameraController::OPERATOR_DEFAULT, &CDefaultCameraOperator::s_ClassRecord, "def"},
    {ICameraController::OPERATOR_FREE, &CFreeCameraOperator::s_ClassRecord, "free"},
    {ICameraController::OPERATOR_FOLLOW, &CThirdPersonFollowCameraOperator::s_ClassRecord, "follow"},
    {ICameraController::OPERATOR_LOOKAT, &CLookATFollowCameraOperator::s_ClassRecord, "lookat"},
    {ICameraController::OPERATOR_ORBIT, &COrbitFollowCameraOperator::s_ClassRecord, "orbit"},
    {ICameraController::OPERATOR_META, &CMetaCameraOperator::s_ClassRecord, "meta"},
    {ICameraController::OPERATOR_FPS, &CFPCameraOperator::s_ClassRecord, "fps"},
    {ICameraController::OPERATOR_PLAY, &CPlayCameraOperator::s_ClassRecord, "play"},
};
TEventEntry s_aCameraEvents[] = {
    {"CCameraController::CAMERA_CHANGED", &CCameraController::CAMERA_CHANGED},
};
TEventCategory s_CameraCategory = {0, 1, s_aCameraEvents};

// Null while there is no application; callers have to check.
CQEventManager* ApplicationEvents()
{
    CQApp* pApp = CQApp::GetGlobal();
    return pApp ? pApp->GetEventManager() : nullptr;
}
}  // namespace

// While this is 0, DeliverChanged counts the change but sends no event.
uint32_t CCameraController::CAMERA_CHANGED = 0;

// Exact comparison is enough because Advance copies the desired values outright once the rest of
// the way is negligible. The eye is left out, as it is derived from the other values.
bool TCameraState::SamePlace(const TCameraState& kOther) const
{
    return m_kTarget == kOther.m_kTarget && m_fPitch == kOther.m_fPitch && m_fYaw == kOther.m_fYaw &&
           m_fDistance == kOther.m_fDistance;
}

// Fast limits for the change from one operator to another: a pure half turn of 180 degrees takes
// 0.5 units of time.
void CCameraController::COperator::GetTransitionSpeeds(float& fMove, float& fPitch, float& fYaw)
{
    fMove = 10000.0f;
    fPitch = 360.0f;
    fYaw = 360.0f;
}

void CCameraController::COperator::SetName(const char* pszName)
{
    // Null gives an empty name. A name over the limit is cut, and AddToCycle compares with the cut
    // form, so the full one no longer matches.
    m_strName = pszName ? CQString(pszName) : CQString();
    if (m_strName.GetLength() > int(MAX_NAME_LENGTH))
        m_strName = m_strName.Left(int(MAX_NAME_LENGTH));
}

CCameraController::CModifier::~CModifier()
{
    // Run and the controller's destructor both rely on a deleted modifier leaving the list.
    if (m_pController)
        m_pController->RemoveModifier(this);
}

CCameraController::CCameraController(NiCamera* pkCamera)
{
    // Held by its creator: the camera's chain never drops the last reference.
    IncRefCount();
    // Presentation time is the scene's: the update reads no key range.
    SetScaleTimeOnSkipTest(false);
    SetTarget(pkCamera);
    // target + distance x (cos pitch sin yaw, -cos pitch cos yaw, sin pitch)
    // for the initial target, pitch, yaw and distance.
    const float fPitch = m_Current.m_fPitch * float(M_PI / 180.0);
    // The general formula at yaw 0, where sin yaw removes the x part. A distance of 10 at 30
    // degrees of pitch puts the eye about 8.66 behind the target on y and 5 above it.
    m_Current.m_kEye = m_Current.m_kTarget + Point3(0.0f, -m_Current.m_fDistance * std::cos(fPitch),
                                                    m_Current.m_fDistance * std::sin(fPitch));
    m_Desired = m_Current;
}

CCameraController::~CCameraController()
{
    // A modifier leaves the list when it is deleted.
    while (!m_vecModifiers.empty()) {
        CModifier* pFirst = m_vecModifiers.front();
        delete pFirst;
        // A modifier without a controller pointer does not take itself out. Its entry is erased
        // here, or the loop would delete it again.
        if (!m_vecModifiers.empty() && m_vecModifiers.front() == pFirst)
            m_vecModifiers.erase(m_vecModifiers.begin());
    }
    for (COperator* pOperator : m_vecOperators)
        delete pOperator;
    m_vecOperators.clear();
    // The cycle only points at operators deleted just above, so clearing it is all it needs.
    m_vecCycle.clear();
    m_pActive = nullptr;
    delete m_pInput;
    SetTarget(nullptr);
}

// The controller does not copy itself: a cloned camera gets a clone of the next controller in the
// chain, or none.
NiObject* CCameraController::CreateClone(NiCloneContext& context)
{
    return m_spNext ? m_spNext->CreateClone(context) : nullptr;
}

void CCameraController::SetTarget(NiObjectNET* pTarget)
{
    NiCamera* pkCamera = ::DynamicCast<NiCamera>(pTarget);
    // Any other object is refused and the present camera stays; null passes and detaches it.
    if (pTarget && !pkCamera)
        return;
    NiTimeController::SetTarget(pkCamera);
    m_spCamera = pkCamera;
}

void CCameraController::SetCamera(NiCamera* pkCamera)
{
    SetTarget(pkCamera);
}

bool CCameraController::AcceptsTarget(NiObjectNET* pTarget) const
{
    return ::DynamicCast<NiCamera>(pTarget) != nullptr;
}

// A null manager means the application's. Only the first successful call subscribes, since the
// sink then exists.
void CCameraController::RegisterInputEvents(CQEventManager* pManager)
{
    if (!pManager)
        pManager = ApplicationEvents();
    if (!pManager || m_pInput)
        return;
    m_pInput = new CInputSink(this, pManager);
    // The categories are members because Subscribe is given their addresses. A category of 0 is
    // not subscribed.
    m_uMouseCategory = CQInput::MOUSE_MOVE & EVENT_CATEGORY_MASK;
    m_uKeyCategory = CQInput::KEY_DOWN & EVENT_CATEGORY_MASK;
    if (m_uMouseCategory)
        m_pInput->Subscribe(&m_uMouseCategory, -1);
    if (m_uKeyCategory)
        m_pInput->Subscribe(&m_uKeyCategory, -1);
}

bool CCameraController::HandleInput(CQEvent* pEvent)
{
    return m_pActive ? m_pActive->HandleInput(pEvent) : true;
}

// The order of adding is the order in which Run applies them. The controller's destructor deletes
// those still in the list, while RemoveModifier only unlinks.
void CCameraController::AddModifier(CModifier* pModifier)
{
    if (pModifier)
        m_vecModifiers.push_back(pModifier);
}

void CCameraController::RemoveModifier(CModifier* pModifier)
{
    m_vecModifiers.erase(std::remove(m_vecModifiers.begin(), m_vecModifiers.end(), pModifier), m_vecModifiers.end());
}

void CCameraController::DeliverChanged()
{
    ++m_uChanges;
    // The manager that the input was registered with comes before the application's.
    CQEventManager* pManager = m_pInput ? m_pInput->GetManager() : ApplicationEvents();
    if (pManager && CAMERA_CHANGED) {
        // Under the locks the frame's dispatch holds: a map start places the
        // camera from the loading thread.
        CQAppLock kLock(true);
        CQEvent kEvent(&CAMERA_CHANGED);
        pManager->Deliver(&kEvent);
    }
}

const TClassRecord* CCameraController::GetOperatorClass(TOperator eOperator)
{
    for (const TOperatorKind& kind : s_aKinds)
        if (kind.m_eKind == eOperator)
            return kind.m_pRecord;
    return nullptr;
}

ICameraController::TOperator CCameraController::GetOperatorKind(const TClassRecord* pRecord)
{
    if (!pRecord)
        return OPERATOR_NONE;
    for (const TOperatorKind& kind : s_aKinds)
        if (kind.m_pRecord == pRecord)
            return kind.m_eKind;
    // The game's own follow operator counts as the follow kind.
    if (pRecord == &CFollowCameraOperator::s_ClassRecord)
        return OPERATOR_FOLLOW;
    return OPERATOR_NONE;
}

void CCameraController::AddMainOperators()
{
    for (const TOperatorKind& kind : s_aKinds)
        AddOperator(kind.m_pRecord, kind.m_pszName);
}

void CCameraController::SetMapExtent(float fX, float fY)
{
    m_bHasMap = true;
    m_afMapExtent[0] = fX;
    m_afMapExtent[1] = fY;
}

bool CCameraController::GetMapExtent(float& fX, float& fY) const
{
    // Without a map the outputs are left untouched.
    if (!m_bHasMap)
        return false;
    fX = m_afMapExtent[0];
    fY = m_afMapExtent[1];
    return true;
}

void CCameraController::AddOperator(const TClassRecord* pRecord, const char* pszName)
{
    // One operator per class: adding a class a second time does nothing.
    if (!pRecord || !pRecord->m_pfnFactory || GetOperator(pRecord))
        return;
    COperator* pOperator = COperator::DynamicCast(pRecord->m_pfnFactory());
    if (!pOperator)
        return;
    // Controller and name are set before SetDefaults runs, so both are available to it.
    pOperator->SetController(this);
    pOperator->SetName(pszName);
    pOperator->SetDefaults();
    m_vecOperators.push_back(pOperator);
}

bool CCameraController::SetActiveOperator(const TClassRecord* pRecord)
{
    if (m_pActive && m_pActive->GetClass() == pRecord)
        return true;
    // Only a change from another operator is a transition; the first one uses its normal speeds
    // from the start.
    m_bInTransition = m_pActive != nullptr;
    if (m_pActive)
        m_pActive->Activate(false);
    COperator* pOperator = GetOperator(pRecord);
    if (!pOperator)
        return false;
    m_pActive = pOperator;
    m_pActive->Activate(true);
    return true;
}

// Matches the exact class, not derived ones, which is what makes the static casts in LoadPositions
// and SavePositions valid.
CCameraController::COperator* CCameraController::GetOperator(const TClassRecord* pRecord) const
{
    for (COperator* pOperator : m_vecOperators)
        if (pOperator->GetClass() == pRecord)
            return pOperator;
    return nullptr;
}

// Takes effect at once, without the speed limits of Advance. The target always lands at height 0,
// whatever the point's z.
void CCameraController::Move(const Point3& kPoint)
{
    if (m_pActive)
        m_pActive->Move(kPoint);
    m_Current.m_kTarget = Point3(kPoint.x, kPoint.y, 0.0f);
}

void CCameraController::Rotate(float fYaw)
{
    if (m_pActive)
        m_pActive->Rotate(fYaw);
    m_Current.m_fYaw = fYaw;
    const float fPitch = m_Current.m_fPitch * float(M_PI / 180.0);
    const float fTurn = fYaw * float(M_PI / 180.0);
    const float fHorizontal = m_Current.m_fDistance * std::cos(fPitch);
    // The height depends on pitch and distance only, so z stays. At distance 10, pitch 0 and yaw
    // 90 the eye stands 10 along +x from the target.
    m_Current.m_kEye.x = m_Current.m_kTarget.x + fHorizontal * std::sin(fTurn);
    m_Current.m_kEye.y = m_Current.m_kTarget.y - fHorizontal * std::cos(fTurn);
}

void CCameraController::SetEdgeScroll(float fX, float fY)
{
    m_afEdgeScroll[0] = fX;
    m_afEdgeScroll[1] = fY;
}

void CCameraController::SetActive(bool bActive)
{
    NiTimeController::SetActive(bActive);
    // A scroll left over from before must not continue when the controller is active again.
    if (!bActive)
        SetEdgeScroll(0.0f, 0.0f);
}

ICameraController::TOperator CCameraController::GetActiveOperator()
{
    return m_pActive ? GetOperatorKind(m_pActive->GetClass()) : OPERATOR_NONE;
}

const char* CCameraController::GetActiveOperatorName()
{
    return m_pActive ? m_pActive->GetName() : nullptr;
}

// Puts the view where the active operator wants it without travelling there. The camera object
// itself is not written here; the next Run does that.
void CCameraController::Reset()
{
    for (COperator* pOperator : m_vecOperators)
        pOperator->Reset();
    // A map start resets from the loading thread: the application's time is
    // read under the application lock there.
    CQApp* pApp = CQApp::GetGlobal();
    // Without an application the last update's time is used again, so no time passes in Advance.
    float fTime = m_fLastUpdateTime;
    if (pApp) {
        CQAppLock kLock;
        fTime = pApp->GetTime();
    }
    Advance(fTime);
    // The next frame measures its elapsed time from here, not from before the reset.
    m_fLastUpdateTime = fTime;
    // Advance may have covered only part of the way; this skips the rest.
    m_Current = m_Desired;
    if (m_pActive && !m_pActive->DrivesCamera())
        m_pActive->ComputeEye(m_Current, m_Current.m_kEye);
    m_bInTransition = false;
}

void CCameraController::SetOperator(TOperator eOperator)
{
    if (const TClassRecord* pRecord = GetOperatorClass(eOperator))
        SetActiveOperator(pRecord);
}

void CCameraController::ClearCycle()
{
    m_vecCycle.clear();
}

// Takes the first operator of that name. Unknown names are ignored, so operators have to be added
// before the cycle is built.
void CCameraController::AddToCycle(const char* pszName)
{
    if (!pszName)
        return;
    for (COperator* pOperator : m_vecOperators) {
        if (strcmp(pOperator->GetName(), pszName) == 0) {
            m_vecCycle.push_back(pOperator);
            return;
        }
    }
}

// With the cycle def, free, orbit, an active free leads to orbit, and orbit leads back to def.
// With no active operator, or one outside the cycle, the first entry is chosen.
void CCameraController::CycleOperator()
{
    if (m_vecCycle.empty())
        return;
    if (m_pActive) {
        for (size_t i = 0; i < m_vecCycle.size(); ++i) {
            if (strcmp(m_vecCycle[i]->GetName(), m_pActive->GetName()) == 0) {
                if (i + 1 < m_vecCycle.size()) {
                    SetActiveOperator(m_vecCycle[i + 1]->GetClass());
                    return;
                }
                break;
            }
        }
    }
    SetActiveOperator(m_vecCycle.front()->GetClass());
}

void CCameraController::PlaceFirstPerson(const Point3& kPosition, const Point3& kDirection)
{
    if (CFPCameraOperator* pFirst = CFPCameraOperator::DynamicCast(m_pActive))
        if (m_pActive->GetClass() == &CFPCameraOperator::s_ClassRecord)
            pFirst->SetPositionAndDirection(kPosition, kDirection);
}

void CCameraController::SetFollowTarget(CWorldObject* pTarget)
{
    if (CFollowCameraOperator* pFollow = CFollowCameraOperator::DynamicCast(m_pActive))
        if (GetActiveOperator() != OPERATOR_META)
            pFollow->SetFollowed(pTarget);
}

void CCameraController::LoadPositions(CQVarObject& kPositions)
{
    if (CFPCameraOperator* pFirst = static_cast<CFPCameraOperator*>(GetOperator(&CFPCameraOperator::s_ClassRecord)))
        pFirst->LoadPoints(kPositions);
}

void CCameraController::SavePositions(CQVarObject& kMapTarget)
{
    CFPCameraOperator* pFirst = static_cast<CFPCameraOperator*>(GetOperator(&CFPCameraOperator::s_ClassRecord));
    // With no points stored, the map's data is not touched.
    if (!pFirst || pFirst->GetPointCount() == 0)
        return;
    if (CQVarObjectPtr spPoints = kMapTarget.GetChild(CQSID("camera_poss"), true))
        pFirst->SavePoints(*spPoints);
}

// Brings an angle into the range above -180 up to and including 180: 190 becomes -170 and -180
// becomes 180.
float CCameraController::WrapDegrees(float fDegrees)
{
    // Infinity minus 360 is still infinity, so the loop below would never end; NaN becomes 0 here
    // as well.
    if (!std::isfinite(fDegrees))
        return 0.0f;
    while (fDegrees > 180.0f)
        fDegrees -= 360.0f;
    while (fDegrees <= -180.0f)
        fDegrees += 360.0f;
    return fDegrees;
}

// Turns the short way round by at most fStep, which must not be negative. From 170 to -170 the
// difference is 20: a step of 5 gives 175, a step of 15 gives 185, wrapped to -175.
float CCameraController::ApproachDegrees(float fFrom, float fTo, float fStep)
{
    const float fDelta = WrapDegrees(fTo - fFrom);
    if (fDelta == 0.0f)
        return fTo;
    if (fDelta > fStep)
        return WrapDegrees(fFrom + fStep);
    if (fDelta >= -fStep)
        return WrapDegrees(fFrom + fDelta);
    return WrapDegrees(fFrom - fStep);
}

// Builds the rotation that looks from the eye to the target. On false kRotation is not written,
// and Run leaves the camera's rotation as it was.
bool CCameraController::LookRotation(const Point3& kEye, const Point3& kTarget, float fPitch, Matrix3& kRotation)
{
    Point3 kBack = kEye - kTarget;
    // Eye and target coincide, so there is no direction to look in.
    if (kBack.SqrLength() < 1e-10f)
        return false;
    kBack.Unitize();
    Point3 kRight = Point3(0.0f, 0.0f, 1.0f).Cross(kBack);
    kRight.Unitize();
    // Looking straight up or down, the cross product with the z axis vanishes and gives no right
    // vector. A proper unit vector has length 1 and passes.
    if (kRight.SqrLength() < 0.5f)
        return false;
    Point3 kUp = kBack.Cross(kRight);
    kUp.Unitize();
    if (kUp.SqrLength() < 0.5f)
        return false;
    if (fPitch >= 90.0f || fPitch <= -90.0f)
        kRotation.SetColumns(kBack, -kUp, -kRight);
    else
        kRotation.SetColumns(-kBack, kUp, kRight);
    return true;
}

void CCameraController::Update(float fTime)
{
    // A second call with the same time is dropped, so operators and modifiers run once per time.
    // This stamp is separate from m_fLastUpdateTime, from which Advance measures elapsed time.
    if (!GetActive() || fTime == NiTimeController::m_fLastTime)
        return;
    NiTimeController::m_fLastTime = fTime;
    Run(fTime);
}

void CCameraController::Run(float fTime)
{
    if (!m_pActive || !GetActive())
        return;
    if (m_pActive->DrivesCamera()) {
        // Kept current here too, or the first Advance after a change to another operator would see
        // all the time spent in this one as elapsed.
        m_fLastUpdateTime = fTime;
        if (m_pActive->ApplyToCamera(fTime, m_spCamera))
            DeliverChanged();
        return;
    }
    const bool bChanged = Advance(fTime);
    // Computed from the state after Advance, so the eye follows the limited movement and not the
    // desired end point.
    m_pActive->ComputeEye(m_Current, m_Current.m_kEye);
    // On arrival the operator's own speeds apply from the next Advance on.
    if (m_bInTransition && m_Current.SamePlace(m_Desired))
        m_bInTransition = false;
    Matrix3 kRotation;
    const bool bRotation = LookRotation(m_Current.m_kEye, m_Current.m_kTarget, m_Current.m_fPitch, kRotation);
    // Modifiers work on a copy. Written into m_Current, their offsets would feed into the next
    // frame's movement.
    Point3 kEye = m_Current.m_kEye;
    // A modifier may delete itself inside Apply: the next one is fetched first.
    for (size_t i = 0; i < m_vecModifiers.size();) {
        CModifier* pModifier = m_vecModifiers[i];
        CModifier* pNext = i + 1 < m_vecModifiers.size() ? m_vecModifiers[i + 1] : nullptr;
        pModifier->Apply(fTime, kEye, kRotation);
        // After the last modifier the walk ends, so one that is added during its Apply waits for
        // the next Run.
        if (!pNext)
            break;
        // Found again by pointer because indices may have shifted: if the first of A, B, C deletes
        // itself, B is now at 0. If the next one has gone too, the index becomes the list's size
        // and the loop ends.
        i = size_t(std::find(m_vecModifiers.begin(), m_vecModifiers.end(), pNext) - m_vecModifiers.begin());
    }
    if (m_spCamera) {
        if (bRotation)
            m_spCamera->SetRotate(kRotation);
        m_spCamera->SetTranslate(kEye);
    }
    m_fLastUpdateTime = fTime;
    // Sent after the camera is placed, so handlers see the new view. It follows the operator's own
    // report, not whether the camera is still travelling.
    if (bChanged)
        DeliverChanged();
}

// Lets the active operator state where the view should be and moves m_Current part of the way
// there. The result is the operator's answer, passed on unchanged.
bool CCameraController::Advance(float fTime)
{
    if (!m_pActive)
        return false;
    // The operator starts from the current state, so whatever it leaves alone stays as it is.
    m_Desired = m_Current;
    const bool bChanged = m_pActive->Update(fTime, m_Desired);
    m_Desired.m_fPitch = WrapDegrees(m_Desired.m_fPitch);
    m_Desired.m_fYaw = WrapDegrees(m_Desired.m_fYaw);

    const Point3 kToTarget = m_Desired.m_kTarget - m_Current.m_kTarget;
    const float fTargetDistance = kToTarget.Length();
    const float fPitchDelta = m_Desired.m_fPitch - m_Current.m_fPitch;
    const float fYawDelta = m_Desired.m_fYaw - m_Current.m_fYaw;
    const float fDistanceDelta = m_Desired.m_fDistance - m_Current.m_fDistance;
    const float fElapsed = fTime - m_fLastUpdateTime;

    float fMoveSpeed = 0.0f, fPitchSpeed = 0.0f, fYawSpeed = 0.0f;
    if (m_bInTransition)
        m_pActive->GetTransitionSpeeds(fMoveSpeed, fPitchSpeed, fYawSpeed);
    else
        m_pActive->GetSpeeds(fMoveSpeed, fPitchSpeed, fYawSpeed);

    // The time each part would need by itself at its own speed. A speed of 0 gives a time of 0, so
    // that part does not delay the others.
    const float fMoveTime = fMoveSpeed != 0.0f ? fTargetDistance / fMoveSpeed : 0.0f;
    const float fPitchTime = fPitchSpeed != 0.0f ? std::fabs(fPitchDelta / fPitchSpeed) : 0.0f;
    const float fYawTime = fYawSpeed != 0.0f ? std::fabs(fYawDelta / fYawSpeed) : 0.0f;
    const float fDistanceTime = fMoveSpeed != 0.0f ? std::fabs(fDistanceDelta / fMoveSpeed) : 0.0f;
    // The slowest part sets the total and the others are slowed to arrive with it. A move of 100
    // at speed 50 needs 2, a turn of 90 at speed 90 needs 1, so the total is 2. After 0.5 the move
    // has done 50 x 0.5 x 2 / 2 = 25 and the turn 90 x 0.5 x 1 / 2 = 22.5, a quarter each.
    const float fTotal = std::max(std::max(fMoveTime, fDistanceTime), std::max(fPitchTime, fYawTime));

    // Practically there: take over the whole desired state. This also keeps the divisions by
    // fTotal below away from 0.
    if (fTotal < 0.0001f) {
        m_Current = m_Desired;
    } else if (fMoveSpeed == 0.0f) {
        // A move speed of 0 means no limit: target and distance jump, while the angles still turn
        // step by step below.
        m_Current.m_kTarget = m_Desired.m_kTarget;
        m_Current.m_fDistance = m_Desired.m_fDistance;
    } else {
        const float fStep = fMoveSpeed * fElapsed * fMoveTime / fTotal;
        // An unmoved target has distance 0 and step 0 and is caught here, before the division by
        // the distance.
        if (fTargetDistance <= fStep)
            m_Current.m_kTarget = m_Desired.m_kTarget;
        else
            m_Current.m_kTarget += kToTarget * (fStep / fTargetDistance);
        const float fDistanceStep = fMoveSpeed * fElapsed * fDistanceTime / fTotal;
        if (std::fabs(fDistanceDelta) <= fDistanceStep)
            m_Current.m_fDistance = m_Desired.m_fDistance;
        else
            m_Current.m_fDistance += fDistanceDelta > 0.0f ? fDistanceStep : -fDistanceStep;
    }
    if (fTotal >= 0.0001f) {
        const float fPitchStep = fPitchSpeed * fElapsed * fPitchTime / fTotal;
        // When no time has passed, or the clock went back, the step is not positive and the angle
        // stays.
        if (fPitchStep > 0.0f)
            m_Current.m_fPitch = ApproachDegrees(m_Current.m_fPitch, m_Desired.m_fPitch, fPitchStep);
        const float fYawStep = fYawSpeed * fElapsed * fYawTime / fTotal;
        if (fYawStep > 0.0f)
            m_Current.m_fYaw = ApproachDegrees(m_Current.m_fYaw, m_Desired.m_fYaw, fYawStep);
    }
    return bChanged;
}

QCLASS_REGISTER_ABSTRACT_NAMED(CCameraController::COperator, CQObject, "CCameraController::COperator")
QCLASS_REGISTER_ABSTRACT_NAMED(CCameraController::CModifier, CQObject, "CCameraController::CModifier")
static const CQEventCategoryRegistrar s_CameraEventRegistrar(s_CameraCategory);
NI_IMPLEMENT_CLASS(CCameraController, NiTimeController)
