#pragma once
// The path-following state shared by the path interpolator and the old path
// controller: option bits, search cursor, cumulative arc lengths, banking and
// follow settings, and the rules that turn a percent along a curve of
// position keys into a segment, a position and a follow rotation.
#include <cstdint>

#include "engine/scene/NiMatrix3.h"
#include "engine/scene/NiPoint3.h"
#include "engine/scene/NiRefPtr.h"

class NiFloatData;
class NiPosData;
class NiSceneStream;

class NiPathCurve
{
public:
    enum : uint16_t
    {
        LENGTHS_DIRTY = 0x0001,
        OPEN_CURVE = 0x0002,
        CURVE_FRAME = 0x0004,
        BANK = 0x0008,
        CONSTANT_VELOCITY = 0x0010,
        FOLLOW = 0x0020,
        FLIP = 0x0040,
        ALL_FLAGS = 0x007F,
    };

    NiPathCurve() = default;
    ~NiPathCurve();
    NiPathCurve(const NiPathCurve&) = delete;
    NiPathCurve& operator=(const NiPathCurve&) = delete;

    // The settings, the curvature bound, the lengths and the total length
    // (not the cursor) of another curve.
    void CopySettings(const NiPathCurve& kOther, uint32_t uiPathKeys);
    // Settings, lengths and total length equal; the lengths over uiPathKeys.
    bool Equals(const NiPathCurve& kOther, uint32_t uiPathKeys) const;

    // Frees the old lengths and measures every segment; total 0 and no array
    // without keys. Clears LENGTHS_DIRTY.
    void ComputeLengths(const NiPosData* pkPath);
    // The link rule: lengths dirty, measured at once with constant velocity
    // (else dropped), and the curvature bound taken from the keys.
    void Link(const NiPosData* pkPath);

    // Stream records. The load reads the settings that follow the option
    // bits and the two key links; the save writes the bits, the settings and
    // the links.
    void LoadSettings(NiSceneStream& kStream);
    void SaveToStream(NiSceneStream& kStream, NiPosData* pkPath, NiFloatData* pkProgress) const;
    static void RegisterKeys(NiSceneStream& kStream, NiPosData* pkPath, NiFloatData* pkProgress);
    // The link pass for the path and progress keys (a link to an object of
    // another class fails the load), then the link rule.
    void LinkKeys(NiSceneStream& kStream, RefPtr<NiPosData>& spPath, RefPtr<NiFloatData>& spProgress);

    // The segment start (its end is i + 1) and the parameter in it for a
    // percent; the path has at least two keys.
    void FindSegment(const NiPosData* pkPath, float fPercent, uint32_t& uiSegment, float& fU);
    Point3 Position(const NiPosData* pkPath, uint32_t uiSegment, float fU) const;
    Matrix3 FollowRotation(const NiPosData* pkPath, uint32_t uiSegment, float fU) const;

    // The length of the curve's velocity, and the arc length from the
    // segment's start to u (five-point Gauss-Legendre).
    float Speed(const NiPosData* pkPath, uint32_t uiSegment, float fU) const;
    float ArcLength(const NiPosData* pkPath, uint32_t uiSegment, float fU) const;
    // One Newton step of the arc-length search: u - d / s worked out in
    // double precision and rounded to float.
    static float NewtonStep(float fU, float fD, float fSpeed);

    bool Has(uint16_t usFlag) const { return (m_usFlags & usFlag) != 0; }
    void Set(uint16_t usFlag, bool bOn) { m_usFlags = (uint16_t)(bOn ? m_usFlags | usFlag : m_usFlags & ~usFlag); }

    uint16_t m_usFlags = LENGTHS_DIRTY | OPEN_CURVE;
    uint32_t m_uiPathKeyCursor = 0;
    float* m_pfLengthUpToKey = nullptr;     // one per path key; engine-allocated
    float m_fPathLength = -1.0f;            // -1 = not measured
    float m_fBankAngleLimit = 0.0f;
    float m_fSmoothSpan = 0.0f;
    uint16_t m_usAimAxis = 0;
    float m_fCurvatureBound = 0.0f;
    int32_t m_iBankSense = 1;

private:
    void FreeLengths();
    void FindSegmentByTime(const NiPosData* pkPath, float fPercent, uint32_t& uiSegment, float& fU);
    void FindSegmentByLength(const NiPosData* pkPath, float fPercent, uint32_t& uiSegment, float& fU);
    // Normal and curvature at u of a segment.
    void NormalAt(const NiPosData* pkPath, uint32_t uiSegment, float fU, Point3& kNormal, float& fCurvature) const;
};
