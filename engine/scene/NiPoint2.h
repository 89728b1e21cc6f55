/*
 * Provides arithmetic on a pair of floats, where each operator returns a new value and leaves its
 * operands unchanged.
 */
#pragma once
// Two-component hardware-float point (texture coordinates, screen corners).

class Point2
{
public:
    float x = 0.0f;
    float y = 0.0f;

    constexpr Point2() = default;
    constexpr Point2(float fX, float fY) : x(fX), y(fY) {}

    constexpr Point2 operator+(const Point2& kP) const { return Point2(x + kP.x, y + kP.y); }
    constexpr Point2 operator-(const Point2& kP) const { return Point2(x - kP.x, y - kP.y); }
    constexpr Point2 operator*(float fScale) const { return Point2(x * fScale, y * fScale); }
    // Compares exactly, without tolerance; a point with a NaN component is unequal even to itself.
    constexpr bool operator==(const Point2& kP) const { return x == kP.x && y == kP.y; }
    constexpr bool operator!=(const Point2& kP) const { return !(*this == kP); }
};
