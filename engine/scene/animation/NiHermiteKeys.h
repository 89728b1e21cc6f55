#pragma once
// Bezier and TCB keys of floats and positions: one cubic Hermite segment
// between two keys. Tangents are per segment (the derivative with respect to
// the segment parameter u in [0, 1]); a key's in-tangent shapes the segment
// that ends at it, its out-tangent the one that starts there. Fields marked
// derived are computed by FillDerived and never stored in files.
#include "engine/scene/animation/NiAnimationKey.h"

struct FloatBezKey : AnimKey
{
    float m_fValue;
    float m_fInTan;
    float m_fOutTan;
};

struct FloatTCBKey : AnimKey
{
    float m_fValue;
    float m_fTension;
    float m_fContinuity;
    float m_fBias;
    float m_fInTan;     // derived
    float m_fOutTan;    // derived
};

// A and B are the cubic's coefficients of the segment that starts at the key.
struct PosBezKey : AnimKey
{
    Point3 m_kValue;
    Point3 m_kInTan;
    Point3 m_kOutTan;
    Point3 m_kA;    // derived
    Point3 m_kB;    // derived
};

struct PosTCBKey : AnimKey
{
    Point3 m_kValue;
    float m_fTension;
    float m_fContinuity;
    float m_fBias;
    Point3 m_kInTan;    // derived
    Point3 m_kOutTan;   // derived
    Point3 m_kA;        // derived
    Point3 m_kB;        // derived
};

// The cubic Hermite segment from p0 (outgoing tangent m0) to p1 (incoming
// tangent m1) at u in [0, 1].
float HermiteEvaluate(float fU, float fP0, float fM0, float fP1, float fM1);
// Tangents of a key inserted at fTime into the segment from (fT0, fY0, out
// fM0) to (fT1, fY1, in fM1) so that both new segments follow the old curve;
// the neighbours' tangents shrink with their segments (fM0, fM1 in place).
void SplitHermiteTangents(float fTime, float fT0, float fY0, float& fM0, float fT1, float fY1, float& fM1,
                          float& fIn, float& fOut);

// The moving frame of a position key curve at u between two consecutive keys
// of any position kind: unit tangent, unit normal, binormal and curvature. A
// zero first derivative gives a zero frame and curvature 0.
void ComputePosKeyFrame(uint32_t uiKind, float fU, const AnimKey* pkKey0, const AnimKey* pkKey1, Point3& kTangent,
                        Point3& kNormal, Point3& kBinormal, float& fCurvature);

// Registers float Bezier, float TCB, position Bezier and position TCB.
// The velocity cubic of a Bezier or TCB position segment when pfnD1 is the
// key table's first derivative of those keys: the velocity at u is
// kOut + (kA2 + kB * (3 u)) * u, with kA2 = A * 2. False for other keys.
bool GetPosCurveVelocity(DerivativeFunction pfnD1, const AnimKey* pkKey0, Point3& kOut, Point3& kA2, Point3& kB);
void RegisterHermiteKeyTypes();
