#pragma once
// An axis-aligned box: minimum then maximum. The caller supplies the starting
// box (for example inverted infinite bounds) and grows it point by point.
#include "engine/scene/NiPoint3.h"

class AABox
{
public:
    Point3 m_kMin;
    Point3 m_kMax;

    constexpr AABox() = default;
    constexpr AABox(const Point3& kMin, const Point3& kMax) : m_kMin(kMin), m_kMax(kMax) {}

    void Include(const Point3& kPoint)
    {
        if (kPoint.x < m_kMin.x) m_kMin.x = kPoint.x;
        if (kPoint.y < m_kMin.y) m_kMin.y = kPoint.y;
        if (kPoint.z < m_kMin.z) m_kMin.z = kPoint.z;
        if (kPoint.x > m_kMax.x) m_kMax.x = kPoint.x;
        if (kPoint.y > m_kMax.y) m_kMax.y = kPoint.y;
        if (kPoint.z > m_kMax.z) m_kMax.z = kPoint.z;
    }
};
