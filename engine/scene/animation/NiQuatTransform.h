#pragma once
// The transform value of animation: translation, rotation (a quaternion) and
// uniform scale, each part valid or absent by itself. Absence is marked in
// one component: translate x, rotate x or the scale equal to -FLT_MAX.
#include <bit>
#include <cstdint>

#include "engine/scene/animation/NiInterpolator.h"

class NiQuatTransform
{
public:
    Point3 m_kTranslate = INVALID_POINT3;
    Quaternion m_kRotate = INVALID_QUATERNION;
    float m_fScale = INVALID_FLOAT;

    NiQuatTransform() = default;
    NiQuatTransform(const Point3& kTranslate, const Quaternion& kRotate, float fScale)
        : m_kTranslate(kTranslate), m_kRotate(kRotate), m_fScale(fScale)
    {
    }

    // Compared as bits: no other float equals the marker, and the integer
    // test is one instruction where the float test takes three.
    bool IsTranslateValid() const { return !IsMarker(m_kTranslate.x); }
    bool IsRotateValid() const { return !IsMarker(m_kRotate.m_fX); }
    bool IsScaleValid() const { return !IsMarker(m_fScale); }
    bool IsFullyInvalid() const { return !IsTranslateValid() && !IsRotateValid() && !IsScaleValid(); }
    void SetTranslateInvalid() { m_kTranslate = INVALID_POINT3; }
    void SetRotateInvalid() { m_kRotate = INVALID_QUATERNION; }
    void SetScaleInvalid() { m_fScale = INVALID_FLOAT; }

    // A·B: B applied first, then A. A part is valid when it is in both.
    static NiQuatTransform Compose(const NiQuatTransform& kA, const NiQuatTransform& kB);
    // A with the change B: translations added (B's not rotated), rotations and
    // scales multiplied.
    static NiQuatTransform ComposeDelta(const NiQuatTransform& kA, const NiQuatTransform& kB);
    // The inverse under Compose.
    static NiQuatTransform Invert(const NiQuatTransform& kA);
    // Each part inverted by itself: translate negated, rotation conjugated,
    // scale reciprocal.
    static NiQuatTransform InvertParts(const NiQuatTransform& kA);
    // Every component equal with ==.
    static bool Equals(const NiQuatTransform& kA, const NiQuatTransform& kB);

    // Files before 10.1.0.110 follow the values with three validity bytes.
    void LoadFromStream(NiSceneStream& kStream);
    // Snaps the rotations near-zero components in place.
    void SaveToStream(NiSceneStream& kStream);
    void AppendDebugLines(DebugLineList& lines) const;

private:
    static bool IsMarker(float f) { return std::bit_cast<uint32_t>(f) == std::bit_cast<uint32_t>(INVALID_FLOAT); }
};
