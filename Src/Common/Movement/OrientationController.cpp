/*
 * Turns an object smoothly toward a requested rotation. AddRequest limits the tilt and then either
 * applies the rotation at once or stores a start, an end and their times; PostUpdate interpolates
 * between the two and applies the result to the owner. The times also hold the state: a start time
 * of the lowest float means that no request has been taken yet, and a negative end time means that
 * no turn is running. SetOwner keeps the owner's pointer to its controller in step.
 */
#include "Src/Common/Movement/OrientationController.h"

#include <bit>

#include "Src/Common/Map/BaseMap.h"
#include "Src/Common/Map/IMapHost.h"
#include "Src/Common/Map/MapUtilities.h"
#include "Src/Common/World/NetDebugOptions.h"
#include "Src/Common/World/SyncLog.h"
#include "library/foundation/CQDeterministic.h"
#include "library/foundation/CQLog.h"
#include "library/foundation/CQScalarVariants.h"
#include "library/foundation/CQVariant.h"

namespace
{
// The largest finite float stands for no tilt limit, the lowest one for a time that is not set.
// Both are recognised by their bits.
constexpr TFixp kOrientFltMax{0x7F7FFFFFu};
constexpr TFixp kOrientNegFltMax{0xFF7FFFFFu};
// 0.001 as binary32.
constexpr TFixp kOrientCloseToEnd{0x3A83126Fu};

const Quat kOrientIdentity{FixpFromBits(0x3F800000u), FixpFromBits(0), FixpFromBits(0), FixpFromBits(0)};

double OrientD(TFixp x)
{
    return static_cast<double>(std::bit_cast<float>(x.m_uBits));
}

BaseMap* OrientMap()
{
    IMapHost* pHost = IMapHost::GetCurrent();
    return pHost ? pHost->GetCurrentMap() : nullptr;
}

bool OrientDead(const CWorldObject& kOwner)
{
    return (kOwner.GetStateWord() & 0x8u) != 0;
}

bool OrientPhysicsDriven(const CWorldObject& kOwner)
{
    return (kOwner.GetStateWord() & 0x4u) != 0;
}

// Masks out the sign bit, so that -0 counts as zero too.
bool OrientIsZero(TFixp x)
{
    return (x.m_uBits & 0x7FFFFFFFu) == 0;
}
}  // namespace

TFixp DegToRadExact(TFixp xDegrees)
{
    // Multiplies before dividing. Folding this into one factor of pi / 180 could round differently
    // in the last bit.
    return xDegrees * g_fixpPi / FixpFromInt(180);
}

COrientationController::COrientationController()
    : m_xRotSpeed(g_fixpZero), m_xMaxTilt(kOrientFltMax), m_kStart(kOrientIdentity), m_kEnd(kOrientIdentity),
      m_xStartTime(kOrientNegFltMax), m_xEndTime(kOrientNegFltMax)
{
    m_uFlags = CONTROLLER_POST_UPDATE;
}

COrientationController::~COrientationController() = default;

CQObject* COrientationController::CreateInstance()
{
    return new COrientationController;
}

bool COrientationController::SetVar(CQSID sidName, const CQVariant& in)
{
    static const CQSID s_sidRotSpeed("rot_speed", true);
    static const CQSID s_sidMaxTilt("max_tilt", true);
    TFixp x;
    if (sidName == s_sidRotSpeed && in.GetFixp(&x))
        m_xRotSpeed = x;
    else if (sidName == s_sidMaxTilt && in.GetFixp(&x))
        m_xMaxTilt = x;
    // The base class gets the value even when it was taken above, and its answer is the result. A
    // value that is not a number leaves the fields as they were.
    return CController::SetVar(sidName, in);
}

bool COrientationController::Attach(CWorldObject* pOwner, CQVarObject* pParams)
{
    if (!CController::Attach(pOwner, pParams))
        return false;
    // A missing entry keeps the constructor's value: a speed of zero, which makes AddRequest apply
    // rotations at once, and no tilt limit.
    if (pParams) {
        static const CQSID s_sidRotSpeed("rot_speed", true);
        static const CQSID s_sidMaxTilt("max_tilt", true);
        TFixp x;
        if (pParams->GetFixp(s_sidRotSpeed, x))
            m_xRotSpeed = x;
        if (pParams->GetFixp(s_sidMaxTilt, x))
            m_xMaxTilt = x;
    }
    return true;
}

void COrientationController::SetOwner(CWorldObject* pOwner)
{
    if (pOwner == m_pOwner)
        return;
    // The old owner is cleared only if it still points here; it may have been given another
    // controller in the meantime.
    if (m_pOwner && m_pOwner->GetOrientationController() == this)
        m_pOwner->SetOrientationController(nullptr);
    // The base may drop the last reference when the owner goes.
    AddRef();
    CController::SetOwner(pOwner);
    if (pOwner)
        pOwner->SetOrientationController(this);
    // This may be the last reference, so no member may be touched after it.
    Release();
}

bool COrientationController::HasRequest() const
{
    return m_xStartTime.m_uBits != kOrientNegFltMax.m_uBits;
}

// Keeps the active state tied to the end time: a negative time ends the turn and switches the
// controller off.
void COrientationController::SetEndTime(TFixp xTime)
{
    m_xEndTime = xTime;
    SetActive(xTime >= g_fixpZero);
}

void COrientationController::Stop()
{
    // Clearing the start time as well makes the next request count as the first, so it is applied
    // at once and not turned to.
    m_xStartTime = m_xEndTime = kOrientNegFltMax;
    SetActive(false);
}

bool COrientationController::ShouldLog() const
{
    return m_pOwner && !(m_pOwner->GetStateWord() & 0x1u) && GetSyncPlayMode() == 1 && NetLogEnabled();
}

void COrientationController::ApplyToOwner(const Mat3& m)
{
    if (m_pOwner)
        m_pOwner->ApplyLogicRotation(m);
}

// The request is counted even without an owner. With one, the rotation is applied at once, dropped
// because it is already reached or nearly the current goal, or turned to over time from wherever
// the object is now.
void COrientationController::AddRequest(const Mat3& kRotation)
{
    ++m_iRequests;
    if (!m_pOwner)
        return;
    BaseMap* pMap = OrientMap();
    const TFixp xNow = pMap ? pMap->GetLogicTime() : g_fixpZero;
    const bool bLog = ShouldLog();
    if (bLog) {
        TFixp xAngle;
        Vec3 kAxis;
        Mat3ToAxisAngle(kRotation, xAngle, kAxis);
        const CQString strName = m_pOwner->GetDefinitionId().GetText();
        LogPrintf("NET",
                  "[%.02f] ORIENT: %s(%d), req %d: %.03f around (%.03f, %.03f, %.03f), start: [%0.2f] (%.03f, %.03f, "
                  "%.03f, %.03f), end:  [%0.2f] (%.03f, %.03f, %.03f, %.03f)\r\n",
                  OrientD(xNow), strName.GetText(), static_cast<int>(m_pOwner->GetObjectHandle()), m_iRequests,
                  OrientD(xAngle), OrientD(kAxis.x), OrientD(kAxis.y), OrientD(kAxis.z), OrientD(m_xStartTime),
                  OrientD(m_kStart.x), OrientD(m_kStart.y), OrientD(m_kStart.z), OrientD(m_kStart.w),
                  OrientD(m_xEndTime), OrientD(m_kEnd.x), OrientD(m_kEnd.y), OrientD(m_kEnd.z), OrientD(m_kEnd.w));
    }

    // The tilt limit: the local z axis at most max_tilt degrees from up.
    Mat3 kLimited = kRotation;
    const bool bPhysics = OrientPhysicsDriven(*m_pOwner);
    const Vec3 kUp{g_fixpZero, g_fixpZero, g_fixpOne};
    // The third column of the matrix is the object's own z axis in world space.
    const Vec3 kZ{kRotation.m[0][2], kRotation.m[1][2], kRotation.m[2][2]};
    const bool bUpright = kZ.x == g_fixpZero && kZ.y == g_fixpZero && kZ.z == g_fixpOne;
    // Objects driven by physics are not limited. With a limit of zero an exactly upright rotation
    // needs no correction and is left out.
    if (m_xMaxTilt.m_uBits != kOrientFltMax.m_uBits && !bPhysics && !(OrientIsZero(m_xMaxTilt) && bUpright)) {
        const TFixp xDot = Vec3Dot(kZ, kUp);
        TFixp xTilt;
        RadToDegExact(xTilt, FixpAcos(xDot));
        // With a tilt of 50 and a limit of 30 the rotation is turned back by 20, about the axis at
        // right angles to both up and the object's z.
        if (xTilt > m_xMaxTilt) {
            Vec3 kAxis;
            Vec3Cross(kUp, kZ, kAxis);
            // Back toward up by the excess: the engine's axis-angle matrix
            // turns vectors clockwise about the axis, so the angle goes in
            // as it is.
            const Mat3 R = Mat3FromAxisAngle(DegToRadExact(xTilt - m_xMaxTilt), kAxis);
            kLimited = Mat3Mul(R, kRotation);
        }
    }

    // The first request sets the orientation without a turn. The end time stays negative, so
    // PostUpdate has nothing to do. Without a map the start time stays unset and the next request
    // counts as the first again.
    if (!HasRequest()) {
        if (pMap)
            m_xStartTime = xNow;
        m_kStart = m_kEnd = QuatFromMat3(kLimited);
        ApplyToOwner(kLimited);
        return;
    }
    // No speed to divide by, no clock or physics in charge: the rotation is applied at once and a
    // running turn is dropped.
    if (OrientIsZero(m_xRotSpeed) || !pMap || bPhysics) {
        if (pMap)
            m_xStartTime = xNow;
        m_xEndTime = kOrientNegFltMax;
        SetActive(false);
        m_kStart = m_kEnd = QuatFromMat3(kLimited);
        ApplyToOwner(kLimited);
        return;
    }
    const Mat3 kCurrent = m_pOwner->GetRotation();
    // The object already stands as requested, so a turn still leading elsewhere is ended.
    if (Mat3Equal(kCurrent, kLimited)) {
        SetEndTime(kOrientNegFltMax);
        if (bLog)
            LogPrintf("NET", "         (same as current)\r\n");
        return;
    }
    const Quat kTarget = QuatFromMat3(kLimited);
    const char* pszMode;
    if (FixpLess(m_xEndTime, g_fixpZero)) {
        m_kStart = QuatFromMat3(kCurrent);
        pszMode = "start := current";
    } else {
        // For unit quaternions a dot product of 1 means the same orientation. A request within
        // 0.001 of that keeps the running turn and its timing.
        TFixp xClose = QuatDot(m_kEnd, kTarget) - g_fixpOne;
        if (FixpLess(xClose, g_fixpZero))
            xClose = -xClose;
        if (FixpLess(xClose, kOrientCloseToEnd)) {
            if (bLog)
                LogPrintf("NET", "         (close to end)\r\n");
            return;
        }
        // Still turning: the new turn starts from the orientation reached by now. For a turn from
        // 10 to 12 at time 11 that is halfway. It has to be computed before the start time and the
        // end are overwritten below.
        if (m_xEndTime > xNow) {
            m_kStart = QuatSlerp(m_kStart, m_kEnd, (xNow - m_xStartTime) / (m_xEndTime - m_xStartTime));
            pszMode = "lerped";
        } else {
            m_kStart = m_kEnd;
            pszMode = "start := end";
        }
    }
    m_xStartTime = xNow;
    m_kEnd = kTarget;
    TFixp xDot = QuatDot(m_kStart, m_kEnd);
    // A quaternion and its negative describe the same rotation. Flipping the sign makes the
    // interpolation take the shorter way.
    if (FixpLess(xDot, g_fixpZero)) {
        m_kEnd = QuatNegate(m_kEnd);
        xDot = -xDot;
    }
    TFixp xAngle;
    // The angle between two unit quaternions is half the angle of the turn: a turn of 90 degrees
    // gives 45 here and takes 0.5 seconds at a rot_speed of 90.
    RadToDegExact(xAngle, FixpAcos(xDot));
    if (FixpLess(xAngle, g_fixpZero))
        xAngle = g_fixpZero;
    // The speed cannot be zero here, since that case returned above. Setting the end time also
    // activates the controller.
    SetEndTime(m_xStartTime + xAngle / m_xRotSpeed);
    if (bLog)
        LogPrintf("NET",
                  "         (%s) start: [%0.2f] (%.03f, %.03f, %.03f, %.03f), end:  [%0.2f] (%.03f, %.03f, %.03f, "
                  "%.03f)\r\n",
                  pszMode, OrientD(m_xStartTime), OrientD(m_kStart.x), OrientD(m_kStart.y), OrientD(m_kStart.z),
                  OrientD(m_kStart.w), OrientD(m_xEndTime), OrientD(m_kEnd.x), OrientD(m_kEnd.y), OrientD(m_kEnd.z),
                  OrientD(m_kEnd.w));
}

void COrientationController::PostUpdate(float fTime)
{
    if (!m_pOwner || OrientDead(*m_pOwner) || FixpLess(m_xEndTime, g_fixpZero))
        return;
    const TFixp xNow = FixpOfFloat(fTime);
    Quat q;
    if (FixpLess(xNow, m_xEndTime)) {
        const TFixp xSpan = m_xEndTime - m_xStartTime;
        // Guards the division against a turn without duration.
        q = OrientIsZero(xSpan) ? m_kStart : QuatSlerp(m_kStart, m_kEnd, (xNow - m_xStartTime) / xSpan);
    } else {
        q = m_kEnd;
        // The turn is closed only while the deterministic depth is above zero. Otherwise the end
        // time stays and the final orientation is applied again on the next update.
        if (CQDeterministic::GetDepth() > 0)
            SetEndTime(kOrientNegFltMax);
    }
    ApplyToOwner(QuatToMat3(q));
}

void COrientationController::Save(CQVarObject& target, bool bFull)
{
    CController::Save(target, bFull);
    auto put = [&](const char* pszName, TFixp x) {
        // Passes the bits on unchanged, so the unset marks of the two times are handed over
        // exactly as well.
        target.SetVar(CQSID(pszName, true), FLOAT(std::bit_cast<float>(x.m_uBits)));
    };
    target.SetVar(CQSID("num_requests", true), int_(m_iRequests));
    put("start_time", m_xStartTime);
    put("start_x", m_kStart.x);
    put("start_y", m_kStart.y);
    put("start_z", m_kStart.z);
    put("start_w", m_kStart.w);
    put("end_time", m_xEndTime);
    put("end_x", m_kEnd.x);
    put("end_y", m_kEnd.y);
    put("end_z", m_kEnd.z);
    put("end_w", m_kEnd.w);
}

QCLASS_REGISTER_EX(COrientationController, CWorldObject::CController, "COrientationController",
                   &COrientationController::CreateInstance)
