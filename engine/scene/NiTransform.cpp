/*
 * Combines, inverts and applies transforms by value. Compose and Invert follow from the rule in
 * TransformPoint: rotate, then scale, then translate.
 */
#include "engine/scene/NiTransform.h"

void Transform::MakeIdentity()
{
    m_Rotate.MakeIdentity();
    m_Translate = Point3::ZERO;
    m_fScale = 1.0f;
}

bool Transform::Differs(const Transform& kT) const
{
    return m_Rotate != kT.m_Rotate || m_Translate != kT.m_Translate || !(m_fScale == kT.m_fScale);
}

Transform Transform::Compose(const Transform& kA, const Transform& kB)
{
    Transform kResult;
    kResult.m_fScale = kA.m_fScale * kB.m_fScale;
    kResult.m_Rotate = kA.m_Rotate * kB.m_Rotate;
    // The result maps p to A(B(p)), so the translation of B passes through the rotation and scale
    // of A.
    kResult.m_Translate = kA.m_Translate + (kA.m_Rotate * kB.m_Translate) * kA.m_fScale;
    return kResult;
}

// Needs a nonzero scale and a pure rotation. With identity rotation, scale 2 and translate (4, 0,
// 0), the inverse has scale 0.5 and translate (-2, 0, 0).
Transform Transform::Invert() const
{
    Transform kResult;
    kResult.m_Rotate = m_Rotate.Transpose();
    kResult.m_fScale = 1.0f / m_fScale;
    kResult.m_Translate = (kResult.m_Rotate * -m_Translate) * kResult.m_fScale;
    return kResult;
}

Point3 Transform::TransformPoint(const Point3& kPoint) const
{
    return m_Translate + (m_Rotate * kPoint) * m_fScale;
}

Point3 Transform::TransformDirection(const Point3& kDirection) const
{
    return m_Rotate * kDirection;
}
