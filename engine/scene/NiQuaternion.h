#pragma once
// Hardware-float quaternion, stored w, x, y, z.
#include <cmath>

#include "engine/scene/NiPoint3.h"

class CQString;
class Matrix3;
class NiSceneStream;

class Quaternion
{
public:
    float m_fW = 1.0f;
    float m_fX = 0.0f;
    float m_fY = 0.0f;
    float m_fZ = 0.0f;

    constexpr Quaternion() = default;
    constexpr Quaternion(float fW, float fX, float fY, float fZ) : m_fW(fW), m_fX(fX), m_fY(fY), m_fZ(fZ) {}

    static const Quaternion IDENTITY;

    constexpr Quaternion operator+(const Quaternion& kQ) const
    {
        return Quaternion(m_fW + kQ.m_fW, m_fX + kQ.m_fX, m_fY + kQ.m_fY, m_fZ + kQ.m_fZ);
    }
    constexpr Quaternion operator-(const Quaternion& kQ) const
    {
        return Quaternion(m_fW - kQ.m_fW, m_fX - kQ.m_fX, m_fY - kQ.m_fY, m_fZ - kQ.m_fZ);
    }
    constexpr Quaternion operator-() const { return Quaternion(-m_fW, -m_fX, -m_fY, -m_fZ); }
    constexpr Quaternion operator*(float fScale) const
    {
        return Quaternion(m_fW * fScale, m_fX * fScale, m_fY * fScale, m_fZ * fScale);
    }
    Quaternion operator*(const Quaternion& kQ) const { return Multiply(*this, kQ); }
    constexpr bool operator==(const Quaternion& kQ) const
    {
        return m_fW == kQ.m_fW && m_fX == kQ.m_fX && m_fY == kQ.m_fY && m_fZ == kQ.m_fZ;
    }
    constexpr bool operator!=(const Quaternion& kQ) const { return !(*this == kQ); }

    static constexpr float Dot(const Quaternion& kA, const Quaternion& kB)
    {
        return kA.m_fW * kB.m_fW + kA.m_fX * kB.m_fX + kA.m_fY * kB.m_fY + kA.m_fZ * kB.m_fZ;
    }
    static Quaternion Multiply(const Quaternion& kA, const Quaternion& kB);

    // w = cos(angle / 2), (x, y, z) = sin(angle / 2) * unit axis.
    // In line: particle rotations set one per particle.
    void FromAngleAxis(float fAngle, const Point3& kAxis)
    {
        const float fHalf = 0.5f * fAngle;
        const float fSin = std::sin(fHalf);
        m_fW = std::cos(fHalf);
        m_fX = fSin * kAxis.x;
        m_fY = fSin * kAxis.y;
        m_fZ = fSin * kAxis.z;
    }
    // A vector part shorter than 0.001 gives angle 0 and a zero axis.
    void ToAngleAxis(float& fAngle, Point3& kAxis) const;
    // Inverse pair: FromRotation(ToRotation()) gives back +q or -q.
    void FromRotation(const Matrix3& kRotation);
    void ToRotation(Matrix3& kRotation) const;

    Quaternion Log() const;
    Quaternion Exp() const;
    // Every component times 1 / length; no zero check.
    void Normalize()
    {
        const float fInverse = 1.0f / __builtin_sqrtf(Dot(*this, *this));
        m_fW *= fInverse;
        m_fX *= fInverse;
        m_fY *= fInverse;
        m_fZ *= fInverse;
    }
    void SnapToZero();

    // Polynomial approximation of the spherical blend; no sign flip for a
    // negative dot product.
    static Quaternion Slerp(const Quaternion& kFrom, const Quaternion& kTo, float fT);
    static Quaternion Intermediate(const Quaternion& kQ0, const Quaternion& kQ1, const Quaternion& kQ2);
    static Quaternion Squad(float fT, const Quaternion& kP, const Quaternion& kA, const Quaternion& kB,
                            const Quaternion& kQ);

    // Four floats w, x, y, z; the saved values are snapped to zero.
    void LoadFromStream(NiSceneStream& kStream);
    void SaveToStream(NiSceneStream& kStream) const;

    // Appends "name: (w=..,x=..,y=..,z=..)".
    void DebugText(const char* pszName, CQString& kText) const;
};

inline constexpr Quaternion operator*(float fScale, const Quaternion& kQ) { return kQ * fScale; }

inline const Quaternion Quaternion::IDENTITY(1.0f, 0.0f, 0.0f, 0.0f);
