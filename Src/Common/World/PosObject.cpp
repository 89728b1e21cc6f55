/*
 * Keeps an object's rotation, position and scale, and loads and saves the orientation in the form
 * it was given. Angles and the matrix are held side by side, with m_bVectorForm telling which form
 * to save. SetAngles raises m_bSettingAngles around the base call, so a SetOrientation or
 * SetDirection reached from inside it leaves the given angles and form alone. The setters change
 * nothing while IsKept() is above 1.
 */
#include "Src/Common/World/PosObject.h"

#include "Src/Common/Map/BaseMap.h"
#include "Src/Common/Map/MapUtilities.h"
#include "Src/Common/World/GLNode.h"
#include "engine/scene/NiNode.h"

namespace
{
// The order matters: the loops run over PK_FX to PK_UZ and PK_ROLL to PK_YAW, and the name table
// must follow the same sequence.
enum EPosKey : int { PK_FX, PK_FY, PK_FZ, PK_UX, PK_UY, PK_UZ, PK_ROLL, PK_PITCH, PK_YAW, PK_COUNT };

const CQSID& PosKey(int e)
{
    static const CQSID s_asid[PK_COUNT] = {CQSID("forward_x", true), CQSID("forward_y", true),
                                           CQSID("forward_z", true), CQSID("up_x", true),
                                           CQSID("up_y", true),      CQSID("up_z", true),
                                           CQSID("roll", true),      CQSID("pitch", true),
                                           CQSID("yaw", true)};
    return s_asid[e];
}
}  // namespace

CPosObject::CPosObject() : m_kRotation(IdentityFixpTransform().m_Rotate), m_xScale(g_fixpOne) {}

bool CPosObject::LoadVars(CQVarObject& kTree)
{
    if (!CMapObject::LoadVars(kTree))
        return false;
    TFixp ax[PK_COUNT];
    bool bVectors = true;
    // One missing component rejects the vector form as a whole, and the angles are tried next. If
    // those are incomplete too, the orientation stays as it was and loading still succeeds.
    for (int i = PK_FX; i <= PK_UZ; ++i)
        bVectors = kTree.GetFixp(PosKey(i), ax[i]) && bVectors;
    if (bVectors) {
        SetDirection(Vec3{ax[PK_FX], ax[PK_FY], ax[PK_FZ]}, Vec3{ax[PK_UX], ax[PK_UY], ax[PK_UZ]});
        return true;
    }
    bool bAngles = true;
    for (int i = PK_ROLL; i <= PK_YAW; ++i)
        bAngles = kTree.GetFixp(PosKey(i), ax[i]) && bAngles;
    if (bAngles)
        SetAngles(ax[PK_ROLL], ax[PK_PITCH], ax[PK_YAW]);
    return true;
}

bool CPosObject::SaveVars(CQVarObject& kTree)
{
    if (!CMapObject::SaveVars(kTree))
        return false;
    if (m_bVectorForm) {
        Vec3 kForward;
        GetForwardVector(*this, kForward);
        // The up vector is the rotation's third column, read down the rows.
        const TFixp ax[6] = {kForward.x, kForward.y, kForward.z,
                             m_kRotation.m[0][2], m_kRotation.m[1][2], m_kRotation.m[2][2]};
        for (int i = PK_FX; i <= PK_UZ; ++i)
            kTree.SetFixp(PosKey(i), ax[i]);
    } else {
        kTree.SetFixp(PosKey(PK_ROLL), m_xRoll);
        kTree.SetFixp(PosKey(PK_PITCH), m_xPitch);
        kTree.SetFixp(PosKey(PK_YAW), m_xYaw);
    }
    return true;
}

bool CPosObject::SetPos(const Vec3& p)
{
    if (IsKept() > 1)
        return false;
    if (!CMapObject::SetPos(p))
        return false;
    // Stored only once the base class has accepted the position.
    m_kStoredPosition = p;
    return true;
}

void CPosObject::SetDirection(const Vec3& kDirection, const Vec3& kUp)
{
    if (IsKept() > 1)
        return;
    CWorldObject::SetDirection(kDirection, kUp);
    if (!m_bSettingAngles)
        m_bVectorForm = true;
}

void CPosObject::SetAngles(TFixp xRoll, TFixp xPitch, TFixp xYaw)
{
    if (IsKept() > 1)
        return;
    m_xRoll = xRoll;
    m_xPitch = xPitch;
    m_xYaw = xYaw;
    m_bSettingAngles = true;
    m_bVectorForm = false;
    CWorldObject::SetAngles(xRoll, xPitch, xYaw);
    if (NiNode* pRoot = GetRoot()) {
        const float fTime = m_pMap ? FloatOfFixp(m_pMap->GetLogicTime()) : 0.0f;
        pRoot->Update(fTime, false);
    }
    m_bSettingAngles = false;
}

void CPosObject::SetOrientation(const Mat3& m)
{
    if (IsKept() > 1)
        return;
    CWorldObject::SetOrientation(m);
    m_kRotation = m;
    if (m_bSettingAngles)
        return;
    m_bVectorForm = true;
    TFixp z, x, y;
    // At a pole the old angles stay in place; saving does not use them, since the vector form is
    // already set.
    if (!Mat3ToEulerAnglesZXY(m, z, x, y))
        return;
    RadToDegExact(m_xYaw, z);
    RadToDegExact(m_xPitch, x);
    RadToDegExact(m_xRoll, y);
}

void CPosObject::SetScale(TFixp s)
{
    if (IsKept() > 1)
        return;
    CMapObject::SetScale(s);
    m_xScale = s;
}

bool Mat3ToEulerAnglesZXY(const Mat3& m, TFixp& z, TFixp& x, TFixp& y)
{
    // x is written even when the result is false. For m[2][1] = -0.5, x is asin(0.5), about 0.524
    // radians or 30 degrees.
    x = -FixpAsin(m.m[2][1]);
    if (!(m.m[2][1] < 1) || !(m.m[2][1] > -1))
        return false;
    z = -FixpAtan2(-m.m[0][1], m.m[1][1]);
    y = -FixpAtan2(-m.m[2][0], m.m[2][2]);
    return true;
}

Vec3 GetUpVector(CWorldObject& kObject)
{
    const Mat3 m = kObject.GetRotation();
    return Vec3{m.m[0][2], m.m[1][2], m.m[2][2]};
}

QCLASS_REGISTER(CPosObject, CMapObject)
