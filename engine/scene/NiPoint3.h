#pragma once
// Three-component hardware-float vector of the scene engine.

class CQString;

class Point3
{
public:
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;

    constexpr Point3() = default;
    constexpr Point3(float fX, float fY, float fZ) : x(fX), y(fY), z(fZ) {}

    static const Point3 ZERO;
    static const Point3 UNIT_X;
    static const Point3 UNIT_Y;
    static const Point3 UNIT_Z;

    constexpr Point3 operator+(const Point3& kP) const { return Point3(x + kP.x, y + kP.y, z + kP.z); }
    constexpr Point3 operator-(const Point3& kP) const { return Point3(x - kP.x, y - kP.y, z - kP.z); }
    constexpr Point3 operator-() const { return Point3(-x, -y, -z); }
    constexpr Point3 operator*(float fScale) const { return Point3(x * fScale, y * fScale, z * fScale); }
    constexpr Point3 operator/(float fScale) const { return Point3(x / fScale, y / fScale, z / fScale); }
    Point3& operator+=(const Point3& kP) { x += kP.x; y += kP.y; z += kP.z; return *this; }
    Point3& operator-=(const Point3& kP) { x -= kP.x; y -= kP.y; z -= kP.z; return *this; }
    Point3& operator*=(float fScale) { x *= fScale; y *= fScale; z *= fScale; return *this; }
    // Exact comparison; a NaN component makes points differ.
    constexpr bool operator==(const Point3& kP) const { return x == kP.x && y == kP.y && z == kP.z; }
    constexpr bool operator!=(const Point3& kP) const { return !(*this == kP); }
    constexpr bool Differs(const Point3& kP) const { return !(*this == kP); }

    constexpr float Dot(const Point3& kP) const { return x * kP.x + y * kP.y + z * kP.z; }
    constexpr Point3 Cross(const Point3& kP) const
    {
        return Point3(y * kP.z - z * kP.y, z * kP.x - x * kP.z, x * kP.y - y * kP.x);
    }
    constexpr float SqrLength() const { return x * x + y * y + z * z; }
    float Length() const;

    // Normalises in place and returns the former length; at or below 1e-6
    // the vector becomes zero and 0 is returned.
    float Unitize();
    // The cross product of a and b normalised as by Unitize.
    static Point3 UnitCross(const Point3& kA, const Point3& kB);

    // Every point times 1 / FastSqrt(squared length); a zero vector stays
    // zero. The stride is in bytes between consecutive points.
    static void UnitizeArray(Point3* pkPoints, unsigned int uiCount, unsigned int uiStride);
    // pkDest[i] += fScale * pkSource[i].
    static void AddScaledArray(Point3* pkDest, float fScale, const Point3* pkSource, unsigned int uiCount);

    // Appends "name = (x,y,z)".
    void DebugText(const char* pszName, CQString& kText) const;
};

inline constexpr Point3 operator*(float fScale, const Point3& kP) { return kP * fScale; }

inline const Point3 Point3::ZERO(0.0f, 0.0f, 0.0f);
inline const Point3 Point3::UNIT_X(1.0f, 0.0f, 0.0f);
inline const Point3 Point3::UNIT_Y(0.0f, 1.0f, 0.0f);
inline const Point3 Point3::UNIT_Z(0.0f, 0.0f, 1.0f);
