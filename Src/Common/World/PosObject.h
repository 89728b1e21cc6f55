#pragma once
// CPosObject: a map object that keeps its own transform (rotation, position,
// scale) and remembers how its orientation was given: as roll, pitch and yaw
// (degrees) or as forward and up vectors, so that it saves it back in the
// same form. The base of environment changers and placed lights.
#include "Src/Common/World/MapObject.h"

class CPosObject : public CMapObject
{
    QCLASS_DECLARE(CPosObject)

public:
    CPosObject();

    // Vectors when all six of "forward_x" .. "up_z" are present, else the
    // three angles when all three are.
    bool LoadVars(CQVarObject& kTree) override;
    // The form it was last given in.
    bool SaveVars(CQVarObject& kTree) override;
    bool SetPos(const Vec3& p) override;
    Mat3 GetRotation() override { return m_kRotation; }
    Mat3 GetOrientation() override { return m_kRotation; }
    void SetDirection(const Vec3& kDirection, const Vec3& kUp) override;
    // Roll about y, pitch about x, yaw about z: RotZ(yaw) RotX(pitch) RotY(roll).
    void SetAngles(TFixp xRoll, TFixp xPitch, TFixp xYaw) override;
    void SetOrientation(const Mat3& m) override;
    void GetScale(TFixp& out) override { out = m_xScale; }
    void SetScale(TFixp s) override;

    bool IsVectorForm() const { return m_bVectorForm; }
    TFixp GetRoll() const { return m_xRoll; }
    TFixp GetPitch() const { return m_xPitch; }
    TFixp GetYaw() const { return m_xYaw; }
    const Vec3& GetStoredPosition() const { return m_kStoredPosition; }

private:
    TFixp m_xRoll{};
    TFixp m_xPitch{};
    TFixp m_xYaw{};
    bool m_bVectorForm = false;
    Mat3 m_kRotation;
    Vec3 m_kStoredPosition{};
    TFixp m_xScale{};
    bool m_bSettingAngles = false;
};

// The angles (radians) of a Mat3FromEuler composition RotZ(z) RotX(x)
// RotY(y): x = -asin(m[2][1]), and, while |m[2][1]| < 1 (-pi/2 < x < pi/2),
// z = -atan2(-m[0][1], m[1][1]) and y = -atan2(-m[2][0], m[2][2]); false
// (z and y untouched) at the poles. Deterministic functions only.
bool Mat3ToEulerAnglesZXY(const Mat3& m, TFixp& z, TFixp& x, TFixp& y);

// The third column of the object's rotation.
Vec3 GetUpVector(CWorldObject& kObject);
