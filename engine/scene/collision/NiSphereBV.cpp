/*
 * Implements a sphere volume, and the moving contact tests of a sphere against another sphere and
 * against a triangle. Both tests work with relative motion: one party is held at rest while the
 * other moves with the velocity difference over [0, fT]. Sphere pairs are solved in closed form
 * from a quadratic in time, whereas the sphere-triangle find searches for the root of a
 * squared-distance gap. The pair routines cast their volumes without looking at the kind, so the
 * caller must choose the routine by kind.
 */
#include "engine/scene/collision/NiSphereBV.h"

#include <cmath>

#include "engine/scene/NiObject.h"
#include "engine/scene/NiRootSearch.h"
#include "engine/scene/NiSceneStream.h"
#include "engine/scene/NiSqrDistance.h"
#include "engine/scene/NiTransform.h"
#include "library/foundation/CQString.h"

// SaveToStream begins with the base class's part, but nothing here reads it back: the caller must
// have consumed it already.
void SphereBV::LoadFromStream(NiSceneStream& kStream)
{
    ReadPoint(kStream, m_kCenter);
    kStream.ReadFloat(m_fRadius);
}

void SphereBV::SaveToStream(NiSceneStream& kStream) const
{
    BoundingVolume::SaveToStream(kStream);
    WritePoint(kStream, m_kCenter);
    kStream.WriteFloat(m_fRadius);
}

// A model of another kind leaves this sphere unchanged. The radius takes only the scale: 2 under a
// scale of 1.5 becomes 3, whatever the rotation.
void SphereBV::UpdateWorldData(const BoundingVolume& kModel, const Transform& kTransform)
{
    if (kModel.GetType() != SPHERE_BV)
        return;
    const SphereBV& kSphere = static_cast<const SphereBV&>(kModel);
    m_kCenter = kTransform.TransformPoint(kSphere.m_kCenter);
    m_fRadius = kSphere.m_fRadius * kTransform.m_fScale;
}

void SphereBV::Copy(const BoundingVolume& kOther)
{
    if (kOther.GetType() != SPHERE_BV)
        return;
    const SphereBV& kSphere = static_cast<const SphereBV&>(kOther);
    m_kCenter = kSphere.m_kCenter;
    m_fRadius = kSphere.m_fRadius;
}

bool SphereBV::IsEqual(const BoundingVolume& kOther) const
{
    if (kOther.GetType() != SPHERE_BV)
        return false;
    const SphereBV& kSphere = static_cast<const SphereBV&>(kOther);
    return m_kCenter == kSphere.m_kCenter && m_fRadius == kSphere.m_fRadius;
}

void SphereBV::AppendDebugLines(const char* pcName, PtrArray<char>& kLines) const
{
    AppendKindLine(pcName, "SPHERE_BV", kLines);
    CQString kCenter;
    m_kCenter.DebugText("     center", kCenter);
    kLines.Add(NiStrDup(kCenter.GetText()));
    // Two decimals, cut rather than rounded; values beyond the range of an
    // integer print as they are.
    float fRadius = m_fRadius;
    // The bound keeps the scaled value inside an int: 2.0e7 * 100 is 2.0e9, below 2147483647. A
    // radius of 1.239 goes through 123.9 and 123 to 1.23.
    if (std::fabs(fRadius) < 2.0e7f)
        fRadius = (float)(int)(fRadius * 100.0f) / 100.0f;
    kLines.Add(DebugTextFloat("     radius", fRadius));
}

BoundingVolume* SphereBV::CreateFromStream(NiSceneStream& kStream)
{
    SphereBV* pkSphere = new SphereBV;
    pkSphere->LoadFromStream(kStream);
    return pkSphere;
}

// --------------------------------------------------------------- sphere-sphere

bool TestSphereSphere(float fT, const BoundingVolume& kA, const Point3& kVA, const BoundingVolume& kB,
                      const Point3& kVB)
{
    const SphereBV& kSA = static_cast<const SphereBV&>(kA);
    const SphereBV& kSB = static_cast<const SphereBV&>(kB);
    // With A held still, D + V * t joins the centres at time t; the spheres touch when its length
    // is at most S.
    const Point3 kV = kVB - kVA;
    const Point3 kD = kSB.m_kCenter - kSA.m_kCenter;
    const float fS = kSA.m_fRadius + kSB.m_fRadius;
    const float fVV = kV.SqrLength();
    const float fA = kV.Dot(kD);
    // Closing in, the distance is smallest at t = -A / VV, where its square is |D|^2 - A^2 / VV;
    // both sides are multiplied by VV to avoid the division. D = (5,0,0) and V = (-2,0,0) give A =
    // -10, VV = 4, t = 2.5 and a squared distance of 25 - 100 / 4 = 0.
    if (fVV > 0.0f && fA <= 0.0f)
    {
        // The closest approach lies within the interval.
        if (fA >= -fVV * fT)
            return fVV * fS * fS >= fVV * kD.SqrLength() - fA * fA;
        // Still closing when the interval ends, so the distance at fT is the smallest.
        return fS * fS >= (kD + kV * fT).SqrLength();
    }
    return fS * fS >= kD.SqrLength();
}

namespace
{
// A unit vector, or (1, 0, 0) for a direction too short to have one.
Point3 UnitOrX(const Point3& kD)
{
    if (kD.SqrLength() <= 1.1920929e-7f)
        return Point3::UNIT_X;
    Point3 kN = kD;
    kN.Unitize();
    return kN;
}
} // namespace

// Takes the earlier root of VV * t^2 + 2F * t + G = 0, where G = E - S^2. Centres 10 apart, radii
// 1 and 1 and a closing speed of 2 give F = -20, VV = 4, G = 96, H = 400 - 384 = 16 and t = (20 -
// 4) / 4 = 4. When the result is false, the outputs stay unwritten.
bool FindSphereSphere(float fT, const BoundingVolume& kA, const Point3& kVA, const BoundingVolume& kB,
                      const Point3& kVB, float& fTime, Point3& kPoint, bool bCalcNormals, Point3& kNormalA,
                      Point3& kNormalB)
{
    const SphereBV& kSA = static_cast<const SphereBV&>(kA);
    const SphereBV& kSB = static_cast<const SphereBV&>(kB);
    const Point3& kCA = kSA.m_kCenter;
    const Point3& kCB = kSB.m_kCenter;
    const float fRA = kSA.m_fRadius, fRB = kSB.m_fRadius;
    const Point3 kD = kCB - kCA;
    const Point3 kV = kVB - kVA;
    const float fS = fRA + fRB;
    const float fE = kD.SqrLength();
    const float fVV = kV.SqrLength();
    const float fF = kV.Dot(kD);

    if (fVV > 0.0f && fF <= 0.0f)
    {
        // The small slack lets through a contact that falls right at fT; the clamp further down
        // then holds its time to fT.
        if (fF < -fVV * fT && fS * fS + 0.00001f < (kD + kV * fT).SqrLength())
            return false;
        const float fG = fE - fS * fS;
        const float fH = fF * fF - fVV * fG;
        // No real root: the spheres pass each other without touching.
        if (fH < 0.0f)
            return false;
        if (fG <= 0.0f)
        {
            fTime = 0.0f;
            kPoint = (kCA + kCB) * 0.5f;
            if (bCalcNormals)
            {
                kNormalA = UnitOrX(kD);
                kNormalB = -kNormalA;
            }
            return true;
        }
        float fContact = -(fF + std::sqrt(fH)) / fVV;
        fContact = fContact < 0.0f ? 0.0f : (fContact > fT ? fT : fContact);
        // A has moved by its own velocity until contact. The point lies on the line of centres at
        // the share RA / S from A, so radii 1 and 3 put it a quarter of the way along.
        const Point3 kCAt = kCA + kVA * fContact;
        const Point3 kDt = kD + kV * fContact;
        // Two points (radii 0) touch where they coincide.
        kPoint = kCAt + kDt * (fS > 0.0f ? fRA / fS : 0.5f);
        fTime = fContact;
        if (bCalcNormals)
        {
            kNormalA = kDt;
            kNormalA.Unitize();
            kNormalB = -kNormalA;
        }
        return true;
    }

    // The centres are not drawing closer, so only spheres that touch now can count.
    if (fS * fS < fE)
        return false;
    fTime = 0.0f;
    // Overlapping and not approaching: the normal is taken on the sphere that
    // the faster party's motion leaves behind.
    const bool bBFaster = kVA.SqrLength() < kVB.SqrLength();
    const SphereBV& kSelf = bBFaster ? kSA : kSB;
    const SphereBV& kOther = bBFaster ? kSB : kSA;
    Point3 kMotion = bBFaster ? kVB : kVA;
    kMotion.Unitize();
    // Pulling the other centre back by self's diameter turns the normal against the motion. With
    // self at the origin, radius 1, and the other at (1,0,0) moving along +x, (1,0,0) - (2,0,0)
    // gives the normal (-1,0,0).
    Point3 kNSelf = kOther.m_kCenter - kMotion * (2.0f * kSelf.m_fRadius) - kSelf.m_kCenter;
    kNSelf.Unitize();
    kPoint = kSelf.m_kCenter + kNSelf * kSelf.m_fRadius;
    if (bCalcNormals)
    {
        (bBFaster ? kNormalA : kNormalB) = kNSelf;
        (bBFaster ? kNormalB : kNormalA) = -kNSelf;
    }
    return true;
}

// ------------------------------------------------------------- sphere-triangle

bool TestSphereTriangle(float fT, const BoundingVolume& kSphere, const Point3& kVS, const Point3& kV0,
                        const Point3& kV1, const Point3& kV2, const Point3& kVT)
{
    const SphereBV& kS = static_cast<const SphereBV&>(kSphere);
    const Triangle kTri{kV0, kV1 - kV0, kV2 - kV0};
    // With the triangle at rest, the centre sweeps a segment of W * fT. Without relative motion
    // that segment would have no direction, hence the separate point query.
    const Point3 kW = kVS - kVT;
    float fS, fA, fB, fSqr;
    if (kW != Point3::ZERO)
        fSqr = SquaredDistanceSegmentTriangle(Segment(kS.m_kCenter, kW * fT), kTri, fS, fA, fB);
    else
        fSqr = SquaredDistancePointTriangle(kS.m_kCenter, kTri, fA, fB);
    return fSqr <= kS.m_fRadius * kS.m_fRadius;
}

namespace
{
// The triangle at rest, the centre moving with the relative velocity.
struct SphereTriangleGap
{
    Triangle m_kTriangle;
    Point3 m_kCenter;
    Point3 m_kW;
    float m_fSqrRadius;
};

// Positive while apart, zero at touch, negative in overlap. The context must point to a
// SphereTriangleGap, since it arrives untyped.
float SphereTriangleGapAt(float fTime, void* pvContext)
{
    const SphereTriangleGap& kGap = *static_cast<const SphereTriangleGap*>(pvContext);
    float fA, fB;
    return SquaredDistancePointTriangle(kGap.m_kCenter + kGap.m_kW * fTime, kGap.m_kTriangle, fA, fB) -
           kGap.m_fSqrRadius;
}

void TriangleNormals(const Triangle& kTri, bool bCalcNormals, Point3& kNormalS, Point3& kNormalT)
{
    if (!bCalcNormals)
        return;
    kNormalT = Point3::UnitCross(kTri.m_kEdge0, kTri.m_kEdge1);
    kNormalS = -kNormalT;
}
} // namespace

bool FindSphereTriangle(float fT, const BoundingVolume& kSphere, const Point3& kVS, const Point3& kV0,
                        const Point3& kV1, const Point3& kV2, const Point3& kVT, float& fTime, Point3& kPoint,
                        bool bCalcNormals, Point3& kNormalS, Point3& kNormalT)
{
    const SphereBV& kS = static_cast<const SphereBV&>(kSphere);
    const Point3& kC = kS.m_kCenter;
    const float fR = kS.m_fRadius;
    SphereTriangleGap kGap{Triangle{kV0, kV1 - kV0, kV2 - kV0}, kC, kVS - kVT, fR * fR};
    const Triangle& kTri = kGap.m_kTriangle;

    float fA, fB;
    const float fG0 = SquaredDistancePointTriangle(kC, kTri, fA, fB) - kGap.m_fSqrRadius;
    if (fG0 <= 0.0f)
    {
        fTime = 0.0f;
        kPoint = kTri.PointAt(fA, fB);
        TriangleNormals(kTri, bCalcNormals, kNormalS, kNormalT);
        return true;
    }
    const Point3& kW = kGap.m_kW;
    if (kW.SqrLength() * fT <= 0.00001f)
        return false;

    // A sphere wholly on one side of the plane that does not reach it within
    // the interval meets nothing.
    Point3 kM = kTri.m_kEdge1.Cross(kTri.m_kEdge0);
    const float fOffset = kM.Dot(kC - kV0);
    // The offset is the plane distance times |M|, so comparing squares needs no root. A triangle
    // without area has M = 0, fails this comparison and goes on to the root search.
    if (fR * fR * kM.SqrLength() < fOffset * fOffset)
    {
        kM.Unitize();
        const float fH = kM.Dot(kV0), fK = kM.Dot(kC), fU = kM.Dot(kW);
        Point3 kP;
        if (fH < fK)
        {
            // The centre lies on the side M points to, so only motion against M can bring it
            // nearer.
            if (!(fU < 0.0f))
                return false;
            kP = kC - kM * fR;
        }
        else
        {
            if (!(fU > 0.0f))
                return false;
            kP = kC + kM * fR;
        }
        if (kM.Dot(kP) > fH + 0.001f && kM.Dot(kP + kW * fT) > fH + 0.001f)
            return false;
    }

    const float fSpeed = kW.Length();
    RootSearch kSearch;
    kSearch.m_pfnFunction = SphereTriangleGapAt;
    kSearch.m_iBracketDepth = RootSearch::BracketDepthForSpeed(fSpeed, 2);
    kSearch.m_iBisectionSteps = 4;
    kSearch.m_pvContext = &kGap;
    // The search gets the gap at both ends of the interval; the one at 0 is positive, as an
    // overlap has returned above.
    const float fG1 = SphereTriangleGapAt(fT, &kGap);
    float fRoot = 0.0f;
    if (!RootSearch::FindRoot(kSearch, 0.0f, fG0, fT, fG1, fRoot))
        return false;

    // Called for the edge weights fA and fB of the closest point at the root; the distance itself
    // is not needed.
    SquaredDistancePointTriangle(kC + kW * fRoot, kTri, fA, fB);
    fTime = fRoot;
    // The search kept the triangle at rest, so its own travel is added to place the point in the
    // world.
    kPoint = kV0 + kVT * fRoot + kTri.m_kEdge0 * fA + kTri.m_kEdge1 * fB;
    TriangleNormals(kTri, bCalcNormals, kNormalS, kNormalT);
    return true;
}
