/*
 * Turns keyboard, mouse and wheel events into camera views, with one operator class for each way
 * of steering. HandleInput stores keys, drags and wheel notches in members; Update later scales
 * them by the time since the controller's last update and fills a TCameraState with target, yaw,
 * pitch and distance. ComputeEye then derives the eye point from such a state. The first-person
 * operator instead keeps its own position and matrix and writes them straight to the camera in
 * ApplyToCamera. The follow operators take their target from a scene node and report false from
 * Update once that node has left the scene.
 */
#include "Src/Game/Camera/CameraOperators.h"
#include "Src/Game/UI/CBaseMapUI.h"

#include <algorithm>
#include <cmath>

#include "Src/Common/World/WorldObject.h"
#include "Src/Game/Actions/DirectControlEvent.h"
#include "engine/scene/NiAVObject.h"
#include "engine/scene/NiCamera.h"
#include "engine/scene/NiNode.h"
#include "library/foundation/CQSID.h"
#include "library/foundation/CQVarObject.h"
#include "library/shell/CQInput.h"

namespace
{
constexpr float DEGREES = float(M_PI / 180.0);

// The upper limit is applied last, so it wins if the limits are ever crossed.
float Clamp(float fValue, float fMin, float fMax)
{
    return std::min(std::max(fValue, fMin), fMax);
}

// eye = target + distance x (cos pitch sin yaw, -cos pitch cos yaw, sin pitch).
Point3 SphericalEye(const TCameraState& kState)
{
    // At yaw 0 the eye lies on the -y side of the target. Distance 6000 and pitch 55 give about
    // 3441 units along the ground and 4915 units of height, so the straight line from eye to
    // target stays 6000 long at every pitch.
    const float fPitch = kState.m_fPitch * DEGREES;
    const float fYaw = kState.m_fYaw * DEGREES;
    const float fHorizontal = kState.m_fDistance * std::cos(fPitch);
    return kState.m_kTarget + Point3(fHorizontal * std::sin(fYaw), -fHorizontal * std::cos(fYaw),
                                     kState.m_fDistance * std::sin(fPitch));
}
// The input event of an operator, or null for events outside the mouse
// and keyboard categories.
const CQInput::CEvent* OperatorInput(const CQEvent* pEvent)
{
    if (!CQInput::IsKeyOrMouseEvent(pEvent))
        return nullptr;
    return CQInput::CEvent::DynamicCast(pEvent);
}

bool IsWheel(uint32_t uId)
{
    return uId == CQInput::MOUSE_WHEEL_UP || uId == CQInput::MOUSE_WHEEL_DOWN;
}

// +1 for a notch down, -1 up.
float WheelStep(uint32_t uId)
{
    // Any id other than a notch down yields -1, so callers test IsWheel first.
    return uId == CQInput::MOUSE_WHEEL_DOWN ? 1.0f : -1.0f;
}
}  // namespace

//----------------------------------------------------------------------------
// The strategy view

CDefaultCameraOperator::CDefaultCameraOperator() = default;

bool CDefaultCameraOperator::HandleInput(CQEvent* pEvent)
{
    using namespace CameraKeys;
    const CQInput::CEvent* pInput = OperatorInput(pEvent);
    if (!pInput)
        return true;
    const uint32_t uId = pInput->GetId();
    const int iKey = pInput->m_iKeyCode;
    const bool bShift = (pInput->m_uFlags & CQInput::FLAG_SHIFT) != 0;
    // Notches with Alt are left alone here, which lets CPlayCameraOperator use them for tilting
    // without zooming as well.
    if (IsWheel(uId) && !(pInput->m_uFlags & CQInput::FLAG_ALT)) {
        if (m_bInputLocked)
            return true;
        const float fStep = WheelStep(uId);
        // A spherical view zooms, so a notch down takes 6000 to 5500 with the 500 step. Otherwise
        // the wheel tilts in steps of 8 degrees: a notch up takes pitch 55 to 47, and a notch down
        // at 55 is held there by the maximum.
        if (m_bSpherical)
            m_fDistance = Clamp(m_fDistance - fStep * (bShift ? m_fZoomStepShift : m_fZoomStep), m_fMinDistance,
                                m_fMaxDistance);
        else if (pInput->m_uFlags & CQInput::FLAG_CONTROL)
            m_fYaw = CCameraController::WrapDegrees(m_fYaw + 5.0f * fStep);
        else
            m_fPitch = Clamp(m_fPitch + 8.0f * fStep, m_fMinPitch, m_fMaxPitch);
        return true;
    }
    // A release sets its slot to zero instead of subtracting, so it does not matter whether Shift
    // changed while the key was held. A letter and its arrow share one slot, and letting go of
    // either stops the motion. The event id CQInput::KEY_UP is a different constant from the arrow
    // key KEY_UP compared below.
    if (uId == CQInput::KEY_UP) {
        if (iKey == KEY_W || iKey == KEY_UP)
            m_fForward = 0.0f;
        else if (iKey == KEY_S || iKey == KEY_DOWN)
            m_fBack = 0.0f;
        else if (iKey == KEY_A || iKey == KEY_LEFT)
            m_fLeft = 0.0f;
        else if (iKey == KEY_D || iKey == KEY_RIGHT)
            m_fRight = 0.0f;
        else if (iKey == KEY_Q)
            m_fTurnQ = 0.0f;
        else if (iKey == KEY_E)
            m_fTurnE = 0.0f;
    }
    // Locking drops held movement with the next key or mouse event that gets this far, so the view
    // does not keep gliding on a key pressed before the lock.
    if (m_bInputLocked) {
        m_fForward = m_fBack = m_fLeft = m_fRight = m_fTurnQ = m_fTurnE = 0.0f;
        return true;
    }
    if (uId == CQInput::KEY_DOWN) {
        // Shift is read when the key goes down and slows movement and turning to a fifth. Back and
        // left are stored negative, so Update can simply add opposite slots and two opposite keys
        // cancel out.
        const float a = bShift ? 0.2f : 1.0f;
        const float b = bShift ? 0.225f : 1.125f;
        if (iKey == KEY_W || iKey == KEY_UP)
            m_fForward = a;
        else if (iKey == KEY_S || iKey == KEY_DOWN)
            m_fBack = -a;
        else if (iKey == KEY_A || iKey == KEY_LEFT)
            m_fLeft = -a;
        else if (iKey == KEY_D || iKey == KEY_RIGHT)
            m_fRight = a;
        else if (iKey == KEY_Q)
            m_fTurnQ = b;
        else if (iKey == KEY_E)
            m_fTurnE = -b;
    } else if (uId == CQInput::MOUSE_MBD) {
        m_bDragging = true;
    } else if (uId == CQInput::MOUSE_MBU) {
        m_bDragging = false;
    } else if (uId == CQInput::MOUSE_MOVE && m_bDragging) {
        // The delta is replaced, not summed: of several moves between two updates only the last
        // one counts. Update consumes it and sets it back to zero.
        m_fPendingDX = float(pInput->m_iDX);
        m_fPendingDY = float(pInput->m_iDY);
    }
    return true;
}

// The height of the target is kept; only its ground position changes.
void CDefaultCameraOperator::Move(const Point3& kPoint)
{
    m_kTarget.x = kPoint.x;
    m_kTarget.y = kPoint.y;
}

void CDefaultCameraOperator::Rotate(float fYaw)
{
    m_fYaw = CCameraController::WrapDegrees(fYaw);
}

// Picks up where the previous operator left the view: the target is the one the camera was heading
// for, while the yaw is the one currently shown. Pitch and distance remain this operator's own.
void CDefaultCameraOperator::Activate(bool bActive)
{
    if (!bActive || !m_pController)
        return;
    m_kTarget = m_pController->GetDesiredState().m_kTarget;
    m_fYaw = m_pController->GetCurrentState().m_fYaw;
}

bool CDefaultCameraOperator::Update(float fTime, TCameraState& kState)
{
    const float fLast = m_pController ? m_pController->GetLastUpdateTime() : fTime;
    // A key value of 1 moves the target 5000 units per second, a Shift value of 0.2 moves it 1000.
    // Side and ahead are not normalised together, so a diagonal is faster, about 7071 units per
    // second.
    const float fStep = (fTime - fLast) * 5000.0f;
    const float fSide = m_fRight + m_fLeft + (m_pController ? m_pController->GetEdgeScrollX() : 0.0f);
    const float fAhead = m_fBack + m_fForward + (m_pController ? m_pController->GetEdgeScrollY() : 0.0f);
    // The turn keys act once per update, not per second.
    if (!m_bInputLocked)
        m_fYaw = CCameraController::WrapDegrees(m_fYaw + m_fTurnQ + m_fTurnE - m_fPendingDX / 5.0f);
    if (m_bSpherical)
        m_fPitch = Clamp(m_fPitch + m_fPendingDY / 5.0f, m_fMinPitch, m_fMaxPitch);
    // Cleared even when the view is not spherical and the vertical part went unused; otherwise one
    // mouse move would keep turning the view on every later update.
    m_fPendingDX = m_fPendingDY = 0.0f;
    // Rotates the key directions into the view's heading. At yaw 0 ahead is +y, away from the eye;
    // at yaw 90 ahead becomes -x and right becomes +y.
    const float fTurn = m_fYaw * DEGREES;
    m_kTarget.x += (fSide * std::cos(fTurn) - fAhead * std::sin(fTurn)) * fStep;
    m_kTarget.y += (fSide * std::sin(fTurn) + fAhead * std::cos(fTurn)) * fStep;
    // Clamping the stored target, not just the copy in kState, keeps overshoot from piling up
    // beyond the edge, so scrolling back responds at once.
    if (m_bHasBounds) {
        m_kTarget.x = Clamp(m_kTarget.x, m_afBoundsMin[0], m_afBoundsMax[0]);
        m_kTarget.y = Clamp(m_kTarget.y, m_afBoundsMin[1], m_afBoundsMax[1]);
    }
    kState.m_kTarget = m_kTarget;
    kState.m_fPitch = m_fPitch;
    kState.m_fYaw = m_fYaw;
    kState.m_fDistance = m_fDistance;
    return true;
}

// Applies the held turn, tilt and lift rates to the members only. It has to run before the base
// Update, which clamps the pitch for spherical views and copies the members into the state; both
// measure the same elapsed time because they read the controller's last update time.
void CDefaultCameraOperator::ApplyVelocities(float fTime, float fTurn, float fTilt, float fLift)
{
    const float fLast = m_pController ? m_pController->GetLastUpdateTime() : fTime;
    const float fElapsed = fTime - fLast;
    m_fYaw = CCameraController::WrapDegrees(m_fYaw + fElapsed * fTurn * 175.0f);
    m_fPitch += fElapsed * fTilt * 150.0f;
    if (fLift != 0.0f) {
        const float k = fElapsed * fLift * 3000.0f;
        const float fPitch = m_fPitch * DEGREES;
        // Eye height is distance times sin(pitch), so adding k / sin(pitch) raises the eye by k.
        // With pitch 30 and k = 100 the distance grows by 200 and the ground offset by about 173;
        // the target then moves 173 away from the eye, which leaves the eye exactly 100 higher
        // over the same ground point.
        m_fDistance = std::max(m_fDistance + k / std::sin(fPitch), m_fMinDistance);
        if (m_fDistance > m_fMaxDistance) {
            // Left above the maximum: the view tilts instead.
            m_fPitch += fElapsed * fLift * 150.0f;
        } else {
            // Raises or lowers the eye by k, keeping the view direction.
            const float fYaw = m_fYaw * DEGREES;
            const float fAlong = k / std::tan(fPitch);
            m_kTarget.x -= std::sin(fYaw) * fAlong;
            m_kTarget.y += std::cos(fYaw) * fAlong;
        }
    }
    m_fPitch = CCameraController::WrapDegrees(m_fPitch);
}

void CDefaultCameraOperator::GetSpeeds(float& fMove, float& fPitch, float& fYaw)
{
    fMove = 0.0f;
    fPitch = 100.0f;
    fYaw = 0.0f;
}

void CDefaultCameraOperator::ComputeEye(const TCameraState& kState, Point3& kEye)
{
    if (m_bSpherical) {
        kEye = SphericalEye(kState);
        return;
    }
    // Here the distance is measured along the ground, and the pitch only sets the height. Distance
    // 6000 at pitch 55 puts the eye about 8569 units up, so tilting raises or lowers it without
    // moving it nearer over the ground.
    const float fYaw = kState.m_fYaw * DEGREES;
    const float fHeight = kState.m_fDistance * std::tan(kState.m_fPitch * DEGREES);
    kEye = kState.m_kTarget +
           Point3(kState.m_fDistance * std::sin(fYaw), -kState.m_fDistance * std::cos(fYaw), fHeight);
}

// The derived versions in the free, play and first-person operators call this first and then
// overwrite single values, so a value changed here also reaches those that do not replace it.
void CDefaultCameraOperator::SetDefaults()
{
    m_fDistance = 6000.0f;
    m_fPitch = 55.0f;
    m_fMinPitch = 23.0f;
    m_fMaxPitch = 55.0f;
    m_fYaw = 0.0f;
    m_fMinDistance = 100.0f;
    m_fMaxDistance = 15000.0f;
    m_fZoomStepShift = 70.0f;
    m_fZoomStep = 500.0f;
    m_fTurnQ = m_fTurnE = 0.0f;
    m_fLeft = m_fForward = m_fRight = m_fBack = 0.0f;
    m_fPendingDX = m_fPendingDY = 0.0f;
    m_bDragging = false;
    m_bSpherical = false;
    // Bounds and the centred target need a controller that knows the map extent; a 10000 by 8000
    // map starts at (5000, 4000). Without one, the earlier bounds and target stay as they were.
    float fX = 0.0f, fY = 0.0f;
    if (m_pController && m_pController->GetMapExtent(fX, fY)) {
        m_bHasBounds = true;
        m_afBoundsMin[0] = 0.0f;
        m_afBoundsMin[1] = 0.0f;
        m_afBoundsMax[0] = fX;
        m_afBoundsMax[1] = fY;
        m_kTarget = Point3(fX * 0.5f, fY * 0.5f, 0.0f);
    }
}

// Stored as given; the map bounds take effect in the next Update.
void CDefaultCameraOperator::SetTarget(float fX, float fY, float fZ)
{
    m_kTarget = Point3(fX, fY, fZ);
}

void CDefaultCameraOperator::SetDistance(float fDistance)
{
    m_fDistance = Clamp(fDistance, m_fMinDistance, m_fMaxDistance);
}

// Held to the limits in force now, so limits have to be set before the pitch.
void CDefaultCameraOperator::SetPitch(float fPitch)
{
    m_fPitch = Clamp(fPitch, m_fMinPitch, m_fMaxPitch);
}

//----------------------------------------------------------------------------
// The free view and the in-game view

bool CFreeCameraOperator::HandleInput(CQEvent* pEvent)
{
    using namespace CameraKeys;
    const CQInput::CEvent* pInput = OperatorInput(pEvent);
    if (!pInput)
        return true;
    const uint32_t uId = pInput->GetId();
    // With Ctrl or Alt held, a key leaves these rates untouched and goes only to the base handler.
    if ((uId == CQInput::KEY_DOWN || uId == CQInput::KEY_UP) &&
        !(pInput->m_uFlags & (CQInput::FLAG_CONTROL | CQInput::FLAG_ALT))) {
        // A release takes away the amount of its own Shift state.
        const float a = (pInput->m_uFlags & CQInput::FLAG_SHIFT) ? 0.2f : 1.0f;
        const float fSign = uId == CQInput::KEY_DOWN ? a : -a;
        switch (pInput->m_iKeyCode) {
        case KEY_Q: m_fTurnVelocity += fSign; break;
        case KEY_E: m_fTurnVelocity -= fSign; break;
        case KEY_R: m_fTiltVelocity += fSign; break;
        case KEY_F: m_fTiltVelocity -= fSign; break;
        case KEY_T: m_fLiftVelocity += fSign; break;
        case KEY_G: m_fLiftVelocity -= fSign; break;
        default: break;
        }
    }
    // The base sees the same event, so Q and E act twice: through the rate of 175 degrees per
    // second in ApplyVelocities, and through the base turn slots of 1.125 degrees per update.
    return CDefaultCameraOperator::HandleInput(pEvent);
}

bool CFreeCameraOperator::Update(float fTime, TCameraState& kState)
{
    ApplyVelocities(fTime, m_fTurnVelocity, m_fTiltVelocity, m_fLiftVelocity);
    return CDefaultCameraOperator::Update(fTime, kState);
}

void CFreeCameraOperator::GetSpeeds(float& fMove, float& fPitch, float& fYaw)
{
    fMove = fPitch = fYaw = 0.0f;
}

void CFreeCameraOperator::SetDefaults()
{
    CDefaultCameraOperator::SetDefaults();
    // The wide limits let the tilt rate carry the view through the vertical, where the base range
    // of 23 to 55 degrees would stop it.
    m_fMinPitch = -360.0f;
    m_fMaxPitch = 360.0f;
    m_bSpherical = true;
    m_fTurnVelocity = m_fTiltVelocity = m_fLiftVelocity = 0.0f;
}

bool CPlayCameraOperator::HandleInput(CQEvent* pEvent)
{
    // Has to come first, because the base stores the vertical drag delta that the code below
    // clears or replaces.
    CDefaultCameraOperator::HandleInput(pEvent);
    const CQInput::CEvent* pInput = OperatorInput(pEvent);
    if (!pInput)
        return true;
    const uint32_t uId = pInput->GetId();
    const bool bAlt = (pInput->m_uFlags & CQInput::FLAG_ALT) != 0;
    if (uId == CQInput::MOUSE_MOVE && !bAlt)
        m_fPendingDY = 0.0f;  // a drag only turns
    else if (bAlt && uId == CQInput::MOUSE_WHEEL_DOWN)
        m_fPendingDY = -50.0f;
    else if (bAlt && uId == CQInput::MOUSE_WHEEL_UP)
        m_fPendingDY = 50.0f;
    return true;
}

bool CPlayCameraOperator::Update(float fTime, TCameraState& kState)
{
    ApplyVelocities(fTime, m_fTurnVelocity, m_fTiltVelocity, m_fLiftVelocity);
    return CDefaultCameraOperator::Update(fTime, kState);
}

void CPlayCameraOperator::GetSpeeds(float& fMove, float& fPitch, float& fYaw)
{
    fMove = fPitch = fYaw = 0.0f;
}

void CPlayCameraOperator::SetDefaults()
{
    CDefaultCameraOperator::SetDefaults();
    // Starts at the flattest allowed pitch and the farthest allowed distance. Three notches of 600
    // go from 4500 over 3900 and 3300 to the minimum of 2700.
    m_fMinPitch = m_fPitch = 40.0f;
    m_fMaxPitch = 65.0f;
    m_bSpherical = true;
    m_fTurnVelocity = m_fTiltVelocity = m_fLiftVelocity = 0.0f;
    m_fMinDistance = 2700.0f;
    m_fMaxDistance = m_fDistance = 4500.0f;
    m_fZoomStep = 600.0f;
}

//----------------------------------------------------------------------------
// First-person flight

bool CFPCameraOperator::HandleInput(CQEvent* pEvent)
{
    using namespace CameraKeys;
    const CQInput::CEvent* pInput = OperatorInput(pEvent);
    if (!pInput || m_bFPInputLocked)
        return true;
    const uint32_t uId = pInput->GetId();
    if (uId == CQInput::MOUSE_WHEEL_UP) {
        m_fWheelTravel += 500.0f;
    } else if (uId == CQInput::MOUSE_WHEEL_DOWN) {
        m_fWheelTravel -= 500.0f;
    } else if (uId == CQInput::KEY_DOWN || uId == CQInput::KEY_UP) {
        // Each pair of keys shares one signed sum, so W and S held together give 0 and the camera
        // stands still.
        const float fSign = uId == CQInput::KEY_DOWN ? 1.0f : -1.0f;
        switch (pInput->m_iKeyCode) {
        case KEY_W: m_fForwardKeys += fSign; break;
        case KEY_S: m_fForwardKeys -= fSign; break;
        case KEY_D: m_fStrafeKeys += fSign; break;
        case KEY_A: m_fStrafeKeys -= fSign; break;
        case KEY_R: m_fLiftKeys += fSign; break;
        case KEY_F: m_fLiftKeys -= fSign; break;
        default: break;
        }
    } else if (uId == CQInput::MOUSE_MBD) {
        // Remembers the cursor and the orientation at the start of the drag. Looking is computed
        // from the whole cursor offset since then, not from single moves.
        m_aiLookStart[0] = m_aiLookCursor[0] = pInput->m_iX;
        m_aiLookStart[1] = m_aiLookCursor[1] = pInput->m_iY;
        m_kLookStartOrientation = m_kOrientation;
        m_bLooking = true;
    } else if (uId == CQInput::MOUSE_MBU) {
        StopLooking();
    } else if (uId == CQInput::MOUSE_MOVE && m_bLooking) {
        m_aiLookCursor[0] = pInput->m_iX;
        m_aiLookCursor[1] = pInput->m_iY;
    }
    return true;
}

namespace
{
// The vector without its z, unit length; zero when it points straight up or down.
Point3 GroundDirection(const Point3& kVector)
{
    Point3 kFlat(kVector.x, kVector.y, 0.0f);
    kFlat.Unitize();
    return kFlat;
}
}  // namespace

// Uses only the ground part of the matrix's first column, scaled to unit length, so the speed does
// not drop with the view's tilt and the height stays the same.
void CFPCameraOperator::MoveForward(float fAmount)
{
    m_kPosition += GroundDirection(m_kOrientation.GetColumn(0)) * fAmount;
}

void CFPCameraOperator::MoveUp(float fAmount)
{
    m_kPosition.z += fAmount;
}

void CFPCameraOperator::MoveRight(float fAmount)
{
    m_kPosition += GroundDirection(m_kOrientation.GetColumn(2)) * fAmount;
}

// Keeps the full column including its z, so unlike MoveForward this also changes the height when
// the view is tilted.
void CFPCameraOperator::MoveAlongView(float fAmount)
{
    m_kPosition -= m_kOrientation.GetColumn(0) * fAmount;
}

// Rebuilds the orientation from the one saved at the start of the drag, so calling it every frame
// with the same offset does not accumulate: 100 pixels stay 40 degrees however long the button is
// held. It discards any earlier pitch, so Pitch must follow it.
void CFPCameraOperator::Yaw(float fDegrees)
{
    Matrix3 kTurn;
    kTurn.MakeRotation(fDegrees * DEGREES, 0.0f, 0.0f, 1.0f);
    m_kOrientation = kTurn * m_kLookStartOrientation;
}

// Turns the current orientation about its own third column, the side axis, which is why the yaw
// has to be in place already.
void CFPCameraOperator::Pitch(float fDegrees)
{
    Matrix3 kTurn;
    kTurn.MakeRotation(fDegrees * DEGREES, m_kOrientation.GetColumn(2));
    m_kOrientation = kTurn * m_kOrientation;
}

bool CFPCameraOperator::ApplyToCamera(float fTime, NiCamera* pkCamera)
{
    const float fElapsed = fTime - m_fLastTime;
    if (m_fForwardKeys != 0.0f)
        MoveForward(m_fForwardKeys * fElapsed * m_fForwardSpeed);
    if (m_fLiftKeys != 0.0f)
        MoveUp(m_fLiftKeys * fElapsed * m_fLiftSpeed);
    if (m_fStrafeKeys != 0.0f)
        MoveRight(m_fStrafeKeys * fElapsed * m_fStrafeSpeed);
    // Wheel travel is a distance, not a rate, so it is not scaled by time and is spent in a single
    // frame.
    if (m_fWheelTravel != 0.0f) {
        MoveAlongView(m_fWheelTravel);
        m_fWheelTravel = 0.0f;
    }
    if (m_bLooking) {
        // 50 pixels of cursor are 20 degrees.
        Yaw(float(m_aiLookCursor[0] - m_aiLookStart[0]) / 50.0f * 20.0f);
        const float fPitch = float(m_aiLookCursor[1] - m_aiLookStart[1]) / 50.0f * 20.0f;
        Pitch(m_bInvertLook ? -fPitch : fPitch);
    }
    m_fLastTime = fTime;
    // The camera is left alone until SetPositionAndDirection or RecallPoint has supplied a place.
    // The time is stored before this exit, so the wait does not count as elapsed time later.
    if (!pkCamera || !m_bPlaced)
        return false;
    // Compared before the writes below, since afterwards camera and members would agree.
    const bool bChanged = pkCamera->GetTranslate() != m_kPosition || pkCamera->GetRotate() != m_kOrientation;
    pkCamera->SetRotate(m_kOrientation);
    pkCamera->SetTranslate(m_kPosition);
    return bChanged;
}

void CFPCameraOperator::SetDefaults()
{
    CDefaultCameraOperator::SetDefaults();
    m_fForwardKeys = m_fLiftKeys = m_fStrafeKeys = m_fWheelTravel = 0.0f;
    m_fForwardSpeed = m_fLiftSpeed = m_fStrafeSpeed = 2500.0f;
    m_bInvertLook = false;
    m_fLastTime = 0.0f;
    m_bLooking = false;
}

// kDirection must have unit length and must not be vertical: it enters the matrix unscaled, and
// its cross product with the z axis gives the side axis. For (0, 1, 0) the side axis is (-1, 0, 0)
// and up is (0, 0, 1), so the columns become (0, -1, 0), (0, 0, 1) and (-1, 0, 0).
void CFPCameraOperator::SetPositionAndDirection(const Point3& kPosition, const Point3& kDirection)
{
    m_kPosition = kPosition;
    m_kTarget = kPosition;
    Point3 kRight = Point3(0.0f, 0.0f, 1.0f).Cross(kDirection);
    kRight.Unitize();
    Point3 kUp = kDirection.Cross(kRight);
    kUp.Unitize();
    m_kOrientation.SetColumns(-kDirection, kUp, kRight);
    m_bPlaced = true;
}

// A negative index takes the current number of points: with 0 and 1 stored, -1 becomes 2. An index
// already in use is overwritten in place, and the index finally used is returned.
int CFPCameraOperator::StorePoint(int iIndex)
{
    if (iIndex < 0)
        iIndex = int(m_vecPoints.size());
    TCameraPoint* pPoint = nullptr;
    for (TCameraPoint& kPoint : m_vecPoints)
        if (kPoint.m_iIndex == iIndex)
            pPoint = &kPoint;
    if (!pPoint) {
        m_vecPoints.emplace_back();
        pPoint = &m_vecPoints.back();
    }
    pPoint->m_iIndex = iIndex;
    pPoint->m_kOrientation = m_kOrientation;
    pPoint->m_kPosition = m_kPosition;
    // Saved too because Yaw rebuilds the orientation from it; recalling a point in the middle of a
    // drag would otherwise turn the wrong base.
    pPoint->m_kLookStartOrientation = m_kLookStartOrientation;
    return iIndex;
}

// An unknown index changes nothing.
void CFPCameraOperator::RecallPoint(int iIndex)
{
    for (const TCameraPoint& kPoint : m_vecPoints) {
        if (kPoint.m_iIndex == iIndex) {
            m_kOrientation = kPoint.m_kOrientation;
            m_kPosition = kPoint.m_kPosition;
            m_kLookStartOrientation = kPoint.m_kLookStartOrientation;
            m_bPlaced = true;
            return;
        }
    }
}

namespace
{
const char* const s_apszPointRows[2][3] = {{"rot_r1", "rot_r2", "rot_r3"}, {"orot_r1", "orot_r2", "orot_r3"}};

void SavePointRows(CQVarObject& kChild, const char* const* ppszKeys, const Matrix3& kMatrix)
{
    for (int iRow = 0; iRow < 3; ++iRow) {
        const Point3 kRow = kMatrix.GetRow(iRow);
        const float afRow[3] = {kRow.x, kRow.y, kRow.z};
        kChild.SetFloat3(CQSID(ppszKeys[iRow]), afRow);
    }
}

void LoadPointRows(CQVarObject& kChild, const char* const* ppszKeys, Matrix3& kMatrix)
{
    for (int iRow = 0; iRow < 3; ++iRow) {
        float afRow[3];
        // A missing row keeps the values the matrix already has.
        if (kChild.GetFloat3(CQSID(ppszKeys[iRow]), afRow))
            for (int iColumn = 0; iColumn < 3; ++iColumn)
                kMatrix.SetEntry(iRow, iColumn, afRow[iColumn]);
    }
}
}  // namespace

void CFPCameraOperator::SavePoints(CQVarObject& kTarget)
{
    for (size_t j = 0; j < m_vecPoints.size(); ++j) {
        // Children are numbered by position in the vector, without gaps, because LoadPoints stops
        // at the first missing number. The point's own index, which may have gaps, is stored
        // inside the child.
        CQVarObjectPtr spChild = kTarget.GetChild(CQSID::FromNumber(int32_t(j)), true);
        if (!spChild)
            return;
        const TCameraPoint& kPoint = m_vecPoints[j];
        spChild->SetInt(CQSID("index"), kPoint.m_iIndex);
        const float afPos[3] = {kPoint.m_kPosition.x, kPoint.m_kPosition.y, kPoint.m_kPosition.z};
        spChild->SetFloat3(CQSID("pos"), afPos);
        SavePointRows(*spChild, s_apszPointRows[0], kPoint.m_kOrientation);
        SavePointRows(*spChild, s_apszPointRows[1], kPoint.m_kLookStartOrientation);
    }
}

void CFPCameraOperator::LoadPoints(CQVarObject& kSource)
{
    m_vecPoints.clear();
    // Every point is a child the source holds, so the count is bounded by it.
    for (int32_t j = 0; j < INT32_MAX; ++j) {
        CQVarObjectPtr spChild = kSource.GetChild(CQSID::FromNumber(j), false);
        if (!spChild)
            return;
        TCameraPoint kPoint;
        // Falls back to the child's number when no index was saved.
        kPoint.m_iIndex = j;
        spChild->GetInt(CQSID("index"), kPoint.m_iIndex);
        float afPos[3];
        if (spChild->GetFloat3(CQSID("pos"), afPos))
            kPoint.m_kPosition = Point3(afPos[0], afPos[1], afPos[2]);
        LoadPointRows(*spChild, s_apszPointRows[0], kPoint.m_kOrientation);
        LoadPointRows(*spChild, s_apszPointRows[1], kPoint.m_kLookStartOrientation);
        m_vecPoints.push_back(kPoint);
    }
}

//----------------------------------------------------------------------------
// Following an object

bool CFollowCameraOperator::FollowedTarget(Point3& kTarget)
{
    // A node that has left the scene (its object is gone) is forgotten.
    if (m_spNode && !m_spNode->GetParent())
        SetFollowedNode(nullptr);
    if (!m_spNode)
        return false;
    // The offset was measured in world axes when the node was set, so it does not turn with the
    // object.
    kTarget = m_spNode->GetWorldTranslate() + m_kLookOffset;
    return true;
}

void CFollowCameraOperator::SetDefaults()
{
    for (bool& bKey : m_abKeys)
        bKey = false;
    m_aiDirection[0] = m_aiDirection[1] = 0;
    SetFollowed(nullptr);
}

bool CFollowCameraOperator::HandleInput(CQEvent* pEvent)
{
    using namespace CameraKeys;
    const CQInput::CEvent* pInput = OperatorInput(pEvent);
    if (!pInput)
        return true;
    const uint32_t uId = pInput->GetId();
    if (uId == CQInput::KEY_DOWN || uId == CQInput::KEY_UP) {
        const int aiKeys[4] = {KEY_W, KEY_S, KEY_A, KEY_D};
        for (int i = 0; i < 4; ++i)
            if (pInput->m_iKeyCode == aiKeys[i])
                m_abKeys[i] = uId == CQInput::KEY_DOWN;
        const int iSideways = int(m_abKeys[3]) - int(m_abKeys[2]);
        const int iForward = int(m_abKeys[0]) - int(m_abKeys[1]);
        // Only a change of direction sends an event, so repeated key-down events stay silent,
        // while releasing the last key sends (0, 0).
        const bool bChanged = iSideways != m_aiDirection[0] || iForward != m_aiDirection[1];
        m_aiDirection[0] = iSideways;
        m_aiDirection[1] = iForward;
        // The unit hears its keys only through the map's queue.
        Point3 kTarget;
        // The handle is nonzero only when SetFollowed was given an object with a node; a node set
        // directly is followed but not steered. FollowedTarget is called for its result here, to
        // drop a node that has gone.
        if (bChanged && m_uFollowedHandle != 0 && FollowedTarget(kTarget)) {
            const float fYaw = m_pController ? m_pController->GetCurrentState().m_fYaw : m_fYaw;
            IssueDirectControlEvent(m_uFollowedHandle, iSideways, iForward, fYaw);
        }
    }
    // A right-button release or a movement key hands the yaw back to the automatic view behind the
    // object, but never during a drag.
    if (!m_bDragging && (uId == CQInput::MOUSE_RBU || m_aiDirection[0] != 0 || m_aiDirection[1] != 0))
        m_bManualLook = false;
    if (uId == CQInput::MOUSE_MBD) {
        m_bOrbitPaused = !m_bOrbitPaused;
        m_aiDragStart[0] = m_aiCursor[0] = pInput->m_iX;
        m_aiDragStart[1] = m_aiCursor[1] = m_iPreviousY = pInput->m_iY;
        m_fDragStartYaw = m_fYaw;
        m_bDragging = m_bManualLook = true;
    } else if (uId == CQInput::MOUSE_MBU) {
        // Puts the cursor back on the start point and takes the reached yaw as the new base, so no
        // offset from the finished drag is left over.
        m_aiCursor[0] = m_aiDragStart[0];
        m_aiCursor[1] = m_iPreviousY = m_aiDragStart[1];
        m_fDragStartYaw = m_fYaw;
        m_bDragging = false;
    } else if (uId == CQInput::MOUSE_MOVE && m_bManualLook) {
        m_aiCursor[0] = pInput->m_iX;
        m_aiCursor[1] = pInput->m_iY;
    } else if (IsWheel(uId)) {
        const float fStep = WheelStep(uId);
        if (pInput->m_uFlags & CQInput::FLAG_CONTROL)
            m_fPitch = Clamp(m_fPitch - 10.0f * fStep, -90.0f, 90.0f);
        else if (pInput->m_uFlags & CQInput::FLAG_SHIFT)
            m_fOrbitSpeed += 5.0f * fStep;
        else
            m_fZoom = Clamp(m_fZoom * (fStep > 0.0f ? 0.75f : 1.5f), 0.5f, 10.0f);
    }
    return true;
}

bool CFollowCameraOperator::Update(float fTime, TCameraState& kState)
{
    Point3 kTarget;
    if (!FollowedTarget(kTarget))
        return false;
    kState.m_kTarget = kTarget;
    // The eye stays where it is and the angles are worked out backwards from it, the inverse of
    // SphericalEye. An eye at (0, -100, 100) from the target gives distance 141.4, yaw 0 and pitch
    // 45, which ComputeEye turns back into the same point.
    if (m_eMode == MODE_LOOK_AT) {
        const Point3 kView = kState.m_kEye - kTarget;
        kState.m_fDistance = kView.Length();
        kState.m_fYaw = RadToDeg(std::atan2(kView.x, -kView.y));
        kState.m_fPitch = RadToDeg(std::atan2(kView.z, std::sqrt(kView.x * kView.x + kView.y * kView.y)));
        return true;
    }
    if (m_eMode == MODE_ORBIT && !m_bOrbitPaused) {
        const float fLast = m_pController ? m_pController->GetLastUpdateTime() : fTime;
        m_fYaw = CCameraController::WrapDegrees(m_fYaw + (fTime - fLast) * m_fOrbitSpeed);
    }
    if (m_eMode == MODE_THIRD_PERSON && m_bDragging) {
        // 50 pixels of cursor are 20 degrees.
        if (m_aiCursor[0] != m_aiDragStart[0])
            m_fYaw = CCameraController::WrapDegrees(m_fDragStartYaw - float(m_aiCursor[0] - m_aiDragStart[0]) / 50.0f * 20.0f);
        // Unlike the yaw, which is taken from the start of the drag, the pitch adds the step since
        // the last update, so the previous y has to move along with it.
        if (m_aiCursor[1] != m_iPreviousY) {
            m_fPitch = CCameraController::WrapDegrees(m_fPitch + float(m_aiCursor[1] - m_iPreviousY) / 50.0f * 20.0f);
            m_iPreviousY = m_aiCursor[1];
        }
    } else if (m_eMode == MODE_THIRD_PERSON && !m_bManualLook) {
        // Behind the object: its facing is the negated second column.
        const Point3 kFacing = -m_spNode->GetWorldRotate().GetColumn(1);
        // Facing +x gives yaw -90, which puts the eye on the -x side, behind the object. An object
        // facing straight up or down has no heading, so the last yaw is kept.
        if (kFacing.x != 0.0f || kFacing.y != 0.0f)
            m_fYaw = CCameraController::WrapDegrees(RadToDeg(-std::atan2(kFacing.x, kFacing.y)));
    }
    kState.m_fYaw = m_fYaw;
    kState.m_fPitch = m_fPitch;
    kState.m_fDistance = m_fZoom * m_fBaseDistance;
    return true;
}

void CFollowCameraOperator::GetSpeeds(float& fMove, float& fPitch, float& fYaw)
{
    if (m_eMode == MODE_THIRD_PERSON && m_bDragging) {
        fMove = fPitch = fYaw = 0.0f;
        return;
    }
    fMove = 10000.0f;
    fPitch = 360.0f;
    fYaw = 360.0f;
}

void CFollowCameraOperator::ComputeEye(const TCameraState& kState, Point3& kEye)
{
    kEye = SphericalEye(kState);
}

void CFollowCameraOperator::SetFollowed(CWorldObject* pObject)
{
    // Must precede the handle assignment, because SetFollowedNode resets the handle to 0.
    SetFollowedNode(pObject ? pObject->GetNode() : nullptr);
    if (pObject && m_spNode)
        m_uFollowedHandle = pObject->GetObjectHandle();
}

void CFollowCameraOperator::SetFollowedNode(NiAVObject* pkNode)
{
    m_spNode = pkNode;
    m_uFollowedHandle = 0;
    if (!pkNode)
        return;
    m_kLookOffset = pkNode->GetWorldBound().m_kCenter - pkNode->GetWorldTranslate();
    // A bounding radius of 50 gives a base distance of 150, which Update multiplies by the zoom.
    m_fBaseDistance = 3.0f * pkNode->GetWorldBound().m_fRadius;
    // Following a node makes this operator the active one, but only if another is active already.
    // Clearing the node returns earlier and never switches.
    if (m_pController && m_pController->GetActiveOperatorObject() && m_pController->GetActiveOperatorObject() != this)
        m_pController->SetActiveOperator(GetClass());
}

CMetaCameraOperator::CMetaCameraOperator() : CFollowCameraOperator(MODE_THIRD_PERSON) {}

bool CMetaCameraOperator::HandleInput(CQEvent* pEvent)
{
    const CQInput::CEvent* pInput = OperatorInput(pEvent);
    if (!pInput)
        return true;
    const uint32_t uId = pInput->GetId();
    if (IsWheel(uId)) {
        // Shift makes a notch count ten times: 10 degrees of pitch with Ctrl, or 1000 units of
        // distance with Alt. Without Ctrl or Alt the wheel does nothing.
        const float fStep = WheelStep(uId) * ((pInput->m_uFlags & CQInput::FLAG_SHIFT) ? 10.0f : 1.0f);
        if (pInput->m_uFlags & CQInput::FLAG_CONTROL)
            m_fMetaPitch = Clamp(m_fMetaPitch - fStep, -90.0f, 90.0f);
        else if (pInput->m_uFlags & CQInput::FLAG_ALT)
            m_fDistance = std::max(m_fDistance + 100.0f * fStep, 100.0f);
    } else if (uId == CQInput::MOUSE_MBD || uId == CQInput::MOUSE_MBU) {
        m_bMetaDragging = uId == CQInput::MOUSE_MBD;
        // Dropped at both ends of a drag, so movement left from one drag cannot turn the view in
        // the next.
        m_fPendingDX = m_fPendingDY = 0.0f;
    } else if (uId == CQInput::MOUSE_MOVE && m_bMetaDragging) {
        m_fPendingDX = float(pInput->m_iDX);
        m_fPendingDY = float(pInput->m_iDY);
    }
    return true;
}

bool CMetaCameraOperator::Update(float, TCameraState& kState)
{
    Point3 kTarget;
    if (!FollowedTarget(kTarget))
        return false;
    if (m_bMetaDragging)
        m_fYaw = CCameraController::WrapDegrees(m_fYaw - m_fPendingDX / 5.0f);
    m_fPendingDX = m_fPendingDY = 0.0f;
    kState.m_kTarget = kTarget;
    // Uses its own pitch and distance instead of the zoom and base distance of the follow
    // operators, so the size of the followed object does not affect the view.
    kState.m_fPitch = m_fMetaPitch;
    kState.m_fDistance = m_fDistance;
    kState.m_fYaw = m_fYaw;
    return true;
}

void CMetaCameraOperator::GetSpeeds(float& fMove, float& fPitch, float& fYaw)
{
    fMove = fPitch = fYaw = 0.0f;
}

// The follow operators are registered under the controller's operator base, beside the default
// operator and not below it.
QCLASS_REGISTER(CDefaultCameraOperator, CCameraController::COperator)
QCLASS_REGISTER(CFreeCameraOperator, CDefaultCameraOperator)
QCLASS_REGISTER(CPlayCameraOperator, CDefaultCameraOperator)
QCLASS_REGISTER(CFPCameraOperator, CDefaultCameraOperator)
QCLASS_REGISTER(CFollowCameraOperator, CCameraController::COperator)
QCLASS_REGISTER(CThirdPersonFollowCameraOperator, CFollowCameraOperator)
QCLASS_REGISTER(CLookATFollowCameraOperator, CFollowCameraOperator)
QCLASS_REGISTER(COrbitFollowCameraOperator, CFollowCameraOperator)
QCLASS_REGISTER(CMetaCameraOperator, CFollowCameraOperator)
