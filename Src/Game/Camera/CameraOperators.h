#pragma once
// The camera operators: the strategy view over the map, the free view, the
// in-game view, the first-person flight, the views that follow an object and
// the meta view. The strategy, free and in-game views take the keyboard, the
// wheel and a middle-button drag, and scroll with the controller's
// edge-scroll input.
#include "Src/Game/Camera/CameraController.h"

class CQEvent;
namespace CameraKeys
{
// The engine's key codes the operators read.
enum : int
{
    KEY_A = 292,
    KEY_D = 295,
    KEY_E = 296,
    KEY_F = 297,
    KEY_G = 298,
    KEY_Q = 308,
    KEY_R = 309,
    KEY_S = 310,
    KEY_T = 311,
    KEY_W = 314,
    KEY_LEFT = 272,
    KEY_UP = 273,
    KEY_RIGHT = 274,
    KEY_DOWN = 275,
};
}  // namespace CameraKeys

class CDefaultCameraOperator : public CCameraController::COperator
{
    QCLASS_DECLARE(CDefaultCameraOperator)

public:
    CDefaultCameraOperator();

    // The wheel zooms (spherical) or tilts (Control: turns); W/S/A/D and the
    // arrows scroll, Q and E turn; a middle-button drag turns. Always true.
    bool HandleInput(CQEvent* pEvent) override;
    // Target x, y and z.
    void Move(const Point3& kPoint) override;
    void Rotate(float fYaw) override;
    // Takes the controller's desired target and current heading.
    void Activate(bool bActive) override;
    // Scrolls by the keys and the edge-scroll input (5,000 units a second
    // along the heading), kept inside the map's rectangle; turns by the
    // turn keys (per update) and the drag.
    bool Update(float fTime, TCameraState& kState) override;
    void GetSpeeds(float& fMove, float& fPitch, float& fYaw) override;
    // Spherical: the distance is from the target to the eye; otherwise it
    // is the horizontal distance and the eye's height is distance x tan pitch.
    void ComputeEye(const TCameraState& kState, Point3& kEye) override;
    void Reset() override { SetDefaults(); }
    // The strategy view over the middle of the map (its rectangle bounds
    // the target); without a map the target and bounds stay.
    void SetDefaults() override;

    void GetTarget(Point3& kTarget) const { kTarget = m_kTarget; }
    float GetDistance() const { return m_fDistance; }
    float GetYaw() const { return m_fYaw; }
    float GetPitch() const { return m_fPitch; }
    bool IsSpherical() const { return m_bSpherical; }
    void SetTarget(float fX, float fY, float fZ);
    void SetDistance(float fDistance);
    void SetPitch(float fPitch);
    // Set on the in-game view while a player holds the game paused.
    void SetInputLocked(bool bLocked) { m_bInputLocked = bLocked; }
    bool IsInputLocked() const { return m_bInputLocked; }
    float GetMinPitch() const { return m_fMinPitch; }
    float GetMaxPitch() const { return m_fMaxPitch; }
    float GetMinDistance() const { return m_fMinDistance; }
    float GetMaxDistance() const { return m_fMaxDistance; }

protected:
    // The free and in-game views' turn, tilt and lift velocities over the
    // time since the controller's last update.
    void ApplyVelocities(float fTime, float fTurn, float fTilt, float fLift);

    float m_fZoomStepShift = 70.0f;
    float m_fZoomStep = 500.0f;
    float m_fTurnQ = 0.0f;
    float m_fTurnE = 0.0f;
    float m_fLeft = 0.0f;
    float m_fForward = 0.0f;
    float m_fRight = 0.0f;
    float m_fBack = 0.0f;
    float m_fPendingDX = 0.0f;
    float m_fPendingDY = 0.0f;
    bool m_bDragging = false;

    Point3 m_kTarget {0.0f, 0.0f, 0.0f};
    float m_fDistance = 6000.0f;
    float m_fPitch = 55.0f;
    float m_fYaw = 0.0f;
    float m_fMinPitch = 23.0f;
    float m_fMaxPitch = 55.0f;
    float m_fMinDistance = 100.0f;
    float m_fMaxDistance = 15000.0f;
    float m_afBoundsMin[2] = {0.0f, 0.0f};
    float m_afBoundsMax[2] = {0.0f, 0.0f};
    bool m_bHasBounds = false;
    bool m_bSpherical = false;
    bool m_bInputLocked = false;
};

// The free view: Q/E turn, R/F tilt and T/G lift at velocities that the
// key presses add and the releases take away (with the Shift state of each).
class CFreeCameraOperator : public CDefaultCameraOperator
{
    QCLASS_DECLARE(CFreeCameraOperator)

public:
    bool HandleInput(CQEvent* pEvent) override;
    bool Update(float fTime, TCameraState& kState) override;
    void GetSpeeds(float& fMove, float& fPitch, float& fYaw) override;
    void SetDefaults() override;

    float GetTurnVelocity() const { return m_fTurnVelocity; }
    float GetTiltVelocity() const { return m_fTiltVelocity; }
    float GetLiftVelocity() const { return m_fLiftVelocity; }

protected:
    float m_fTurnVelocity = 0.0f;
    float m_fTiltVelocity = 0.0f;
    float m_fLiftVelocity = 0.0f;
};

// The in-game view: spherical, 2,700 to 4,500 from the point looked at and
// 40 to 65 degrees above it; a drag only turns, Alt with the wheel tilts.
class CPlayCameraOperator : public CDefaultCameraOperator
{
    QCLASS_DECLARE(CPlayCameraOperator)

public:
    bool HandleInput(CQEvent* pEvent) override;
    bool Update(float fTime, TCameraState& kState) override;
    void GetSpeeds(float& fMove, float& fPitch, float& fYaw) override;
    void SetDefaults() override;

private:
    float m_fTurnVelocity = 0.0f;
    float m_fTiltVelocity = 0.0f;
    float m_fLiftVelocity = 0.0f;
};

class CQVarObject;

// A stored first-person view.
struct TCameraPoint
{
    int32_t m_iIndex = 0;
    Matrix3 m_kOrientation;
    Point3 m_kPosition {0.0f, 0.0f, 0.0f};
    Matrix3 m_kLookStartOrientation;
};

// First-person flight: it writes the camera itself.
class CFPCameraOperator : public CDefaultCameraOperator
{
    QCLASS_DECLARE(CFPCameraOperator)

public:
    // W/S fly along the ground, D/A strafe, R/F lift, the wheel moves along
    // the view; a middle-button drag looks around. Nothing while locked.
    bool HandleInput(CQEvent* pEvent) override;
    bool DrivesCamera() override { return true; }
    // Moves and turns by the input since the last call, then writes the
    // camera; true when the camera's transform changed.
    bool ApplyToCamera(float fTime, NiCamera* pkCamera) override;
    void SetDefaults() override;
    // Its own lock: the strategy views' lock is not read here.
    void SetInputLocked(bool bLocked) { m_bFPInputLocked = bLocked; }
    void MoveForward(float fAmount);
    void MoveUp(float fAmount);
    void MoveRight(float fAmount);
    // By -amount along the view direction.
    void MoveAlongView(float fAmount);
    // Degrees; clockwise seen from the axis tip (Matrix3::MakeRotation's
    // sense): the yaw turns the look-start orientation about +Z, the pitch
    // the current one about its right axis.
    void Pitch(float fDegrees);
    void Yaw(float fDegrees);
    void StopLooking() { m_bLooking = false; }
    // At the position, looking along -p.
    void SetPositionAndDirection(const Point3& kPosition, const Point3& kDirection);

    const Matrix3& GetOrientation() const { return m_kOrientation; }
    const Point3& GetPosition() const { return m_kPosition; }

    // Overwrites the point of that index or appends one; a negative index
    // stands for the current count. Returns the index used.
    int StorePoint(int iIndex);
    // Nothing when no point has the index.
    void RecallPoint(int iIndex);
    // Point j as the child "#j" with "index", "pos" and the rows of both
    // orientations.
    void SavePoints(CQVarObject& kTarget);
    // Children #0, #1, ... until one is missing; a missing or malformed key
    // leaves identity rows, the zero point or (for the index) j.
    void LoadPoints(CQVarObject& kSource);
    size_t GetPointCount() const { return m_vecPoints.size(); }
    const TCameraPoint& GetPoint(size_t i) const { return m_vecPoints[i]; }

private:
    float m_fForwardKeys = 0.0f;
    float m_fLiftKeys = 0.0f;
    float m_fStrafeKeys = 0.0f;
    float m_fWheelTravel = 0.0f;
    float m_fForwardSpeed = 2500.0f;
    float m_fLiftSpeed = 2500.0f;
    float m_fStrafeSpeed = 2500.0f;
    bool m_bInvertLook = false;
    float m_fLastTime = 0.0f;
    bool m_bLooking = false;
    int m_aiLookStart[2] = {0, 0};
    int m_aiLookCursor[2] = {0, 0};
    bool m_bFPInputLocked = false;
    std::vector<TCameraPoint, CQSTLAllocator<TCameraPoint>> m_vecPoints;
    Matrix3 m_kLookStartOrientation;
    Matrix3 m_kOrientation;
    Point3 m_kPosition {0.0f, 0.0f, 0.0f};
    bool m_bPlaced = false;
};

// Follows a scene object: mode 0 behind it, 1 turning towards it from where
// the camera is, 2 orbiting it.
class CFollowCameraOperator : public CCameraController::COperator
{
    QCLASS_DECLARE(CFollowCameraOperator)

public:
    enum TMode : int { MODE_THIRD_PERSON = 0, MODE_LOOK_AT = 1, MODE_ORBIT = 2 };

    explicit CFollowCameraOperator(TMode eMode = MODE_THIRD_PERSON) : m_eMode(eMode) {}

    // W/S/A/D set the movement direction; a change reaches a followed unit
    // only as a direct-control event on the map's queue; the wheel zooms (0.5 to 10),
    // with Control tilts and with Shift changes the orbit speed; a
    // middle-button drag looks around. Always true.
    bool HandleInput(CQEvent* pEvent) override;
    // Without an object (or once its node has left the scene) it forgets
    // it and reports no change.
    bool Update(float fTime, TCameraState& kState) override;
    void GetSpeeds(float& fMove, float& fPitch, float& fYaw) override;
    void ComputeEye(const TCameraState& kState, Point3& kEye) override;
    // Clears the W/S/A/D states and forgets the object.
    void SetDefaults() override;
    // The object's node; its bound sets the look offset and three radii of
    // distance. Activates this operator when another one is active.
    void SetFollowed(CWorldObject* pObject);
    void SetFollowedNode(NiAVObject* pkNode);
    NiAVObject* GetFollowedNode() const { return m_spNode; }
    uint32_t GetFollowedHandle() const { return m_uFollowedHandle; }
    TMode GetMode() const { return m_eMode; }
    float GetZoom() const { return m_fZoom; }
    float GetPitch() const { return m_fPitch; }
    float GetYaw() const { return m_fYaw; }
    float GetOrbitSpeed() const { return m_fOrbitSpeed; }
    // (D - A, W - S).
    int GetDirectionX() const { return m_aiDirection[0]; }
    int GetDirectionY() const { return m_aiDirection[1]; }
    bool IsManualLook() const { return m_bManualLook; }

protected:
    // The followed node's point looked at; false without one.
    bool FollowedTarget(Point3& kTarget);

    TMode m_eMode;
    RefPtr<NiAVObject> m_spNode;
    Point3 m_kLookOffset {0.0f, 0.0f, 0.0f};
    float m_fYaw = 0.0f;
    float m_fOrbitSpeed = 15.0f;
    float m_fBaseDistance = 1000.0f;
    float m_fZoom = 1.0f;
    float m_fPitch = 30.0f;
    bool m_bOrbitPaused = false;
    float m_fDragStartYaw = 0.0f;
    int m_aiDragStart[2] = {0, 0};
    int m_aiCursor[2] = {0, 0};
    int m_iPreviousY = 0;
    bool m_bManualLook = false;
    bool m_bDragging = false;
    bool m_abKeys[4] = {false, false, false, false};  // W, S, A, D
    int m_aiDirection[2] = {0, 0};
    uint32_t m_uFollowedHandle = 0;  // the followed unit, 0 for a bare node
};

class CThirdPersonFollowCameraOperator : public CFollowCameraOperator
{
    QCLASS_DECLARE(CThirdPersonFollowCameraOperator)

public:
    CThirdPersonFollowCameraOperator() : CFollowCameraOperator(MODE_THIRD_PERSON) {}
};

class CLookATFollowCameraOperator : public CFollowCameraOperator
{
    QCLASS_DECLARE(CLookATFollowCameraOperator)

public:
    CLookATFollowCameraOperator() : CFollowCameraOperator(MODE_LOOK_AT) {}
};

class COrbitFollowCameraOperator : public CFollowCameraOperator
{
    QCLASS_DECLARE(COrbitFollowCameraOperator)

public:
    COrbitFollowCameraOperator() : CFollowCameraOperator(MODE_ORBIT) {}
};

// Looks at the followed object from its own distance and pitch.
class CMetaCameraOperator : public CFollowCameraOperator
{
    QCLASS_DECLARE(CMetaCameraOperator)

public:
    CMetaCameraOperator();

    // The wheel (ten times with Shift) tilts with Control and with Alt
    // moves 100 a notch (at least 100 away); a middle-button drag turns.
    bool HandleInput(CQEvent* pEvent) override;
    bool Update(float fTime, TCameraState& kState) override;
    void GetSpeeds(float& fMove, float& fPitch, float& fYaw) override;
    float GetDistance() const { return m_fDistance; }
    float GetMetaPitch() const { return m_fMetaPitch; }

private:
    float m_fDistance = 2500.0f;
    float m_fMetaPitch = 37.0f;
    bool m_bMetaDragging = false;
    float m_fPendingDX = 0.0f;
    float m_fPendingDY = 0.0f;
};
