/*
 * Finds the first contact of two linearly moving triangles by holding one still and sweeping each
 * edge of the other along the relative velocity. A swept edge is a parallelogram; its cut with the
 * fixed triangle's plane is a segment with a time at each end, which is then clipped against the
 * triangle by barycentric weights. The roles are swapped for a second pass, the earlier contact
 * wins, and its point is moved from the fixed triangle's frame back to world space.
 */
#include "engine/scene/collision/NiMovingTriangleContact.h"

#include <cmath>

#include "engine/scene/collision/NiOBBTree.h"
#include "engine/scene/collision/NiOBBTreeNode.h"

namespace
{
// Start value of the best times, so that a real contact time replaces it.
constexpr float MAX_FLOAT = 3.4028235e38f;

// Where the outline of a swept edge meets the plane, with the sweep time of each point. The slots
// fill in the order the sides are offered.
struct Crossings
{
    Point3 m_akPoint[2];
    float m_afTime[2];
    int m_iCount = 0;
};

// One side of the swept parallelogram: ends a and b with plane values fa and
// fb and times sa and sb. False when the side lies in the plane (its ends
// then are the whole answer, stored in the crossings).
bool AddCrossing(Crossings& kC, const Point3& kA, const Point3& kB, float fA, float fB, float fSA, float fSB)
{
    // Both ends strictly on the same side: nothing to add, but the next side still has to be
    // looked at.
    if (fA * fB > 0.0f)
        return true;
    // Overwrites whatever was collected and returns false, which ends the caller's chain of sides.
    if (fA == 0.0f && fB == 0.0f)
    {
        kC.m_akPoint[0] = kA;
        kC.m_akPoint[1] = kB;
        kC.m_afTime[0] = fSA;
        kC.m_afTime[1] = fSB;
        kC.m_iCount = 2;
        return false;
    }
    if (kC.m_iCount < 2)
    {
        // The signs differ or just one value is zero, so the divisor cannot be zero. Values 2 and
        // -1 put the crossing at 2/3 from a to b.
        const float fH = fA / (fA - fB);
        kC.m_akPoint[kC.m_iCount] = kA + (kB - kA) * fH;
        kC.m_afTime[kC.m_iCount] = fSA + (fSB - fSA) * fH;
        kC.m_iCount++;
    }
    return true;
}
} // namespace

// Weights of p relative to the three corners, solved from dot products with x2 as the origin. Any
// offset of p along the triangle's normal drops out, so a point slightly off the plane gets the
// weights of its projection. For corners (1, 0, 0), (0, 1, 0) and the origin, p = (0.25, 0.25, 0)
// gives 0.25, 0.25, 0.5.
bool TriangleBarycentric(const Point3& kP, const Point3& kX0, const Point3& kX1, const Point3& kX2, float afW[3])
{
    const Point3 kE0 = kX0 - kX2, kE1 = kX1 - kX2, kQ = kP - kX2;
    const float fS11 = kE1.Dot(kE1), fS01 = kE0.Dot(kE1), fS00 = kE0.Dot(kE0);
    const float fQ1 = kE1.Dot(kQ), fQ0 = kE0.Dot(kQ);
    const float fDet = fS11 * fS00 - fS01 * fS01;
    // A triangle without area has no weights; overflow and NaN are refused too, and afW is then
    // left unset.
    if (!(fDet != 0.0f) || !std::isfinite(fDet))
        return false;
    const float fZ = 1.0f / fDet;
    afW[0] = (fS11 * fQ0 - fS01 * fQ1) * fZ;
    afW[1] = (fS00 * fQ1 - fS01 * fQ0) * fZ;
    afW[2] = 1.0f - afW[0] - afW[1];
    return true;
}

// The normal need not be unit length, since only signs and ratios of the plane values are used.
bool IntersectSweptSegmentPlane(const Point3& kP, const Point3& kQ, const Point3& kW, float fT,
                                const Point3& kNormal, float fConstant, Point3& kQ1, Point3& kQ2, float& fS1,
                                float& fS2)
{
    const Point3 kPEnd = kP + kW * fT, kQEnd = kQ + kW * fT;
    const float fP0 = kNormal.Dot(kP) - fConstant, fQ0 = kNormal.Dot(kQ) - fConstant;
    const float fP1 = kNormal.Dot(kPEnd) - fConstant, fQ1 = kNormal.Dot(kQEnd) - fConstant;
    Crossings kC;
    // Start edge, the two sweeping sides, end edge.
    if (AddCrossing(kC, kP, kQ, fP0, fQ0, 0.0f, 0.0f) && AddCrossing(kC, kP, kPEnd, fP0, fP1, 0.0f, fT) &&
        AddCrossing(kC, kQ, kQEnd, fQ0, fQ1, 0.0f, fT))
        AddCrossing(kC, kPEnd, kQEnd, fP1, fQ1, fT, fT);
    if (kC.m_iCount == 0)
        return false;
    // A single crossing is doubled, so the caller can always treat the result as a segment.
    if (kC.m_iCount == 1)
    {
        kC.m_akPoint[1] = kC.m_akPoint[0];
        kC.m_afTime[1] = kC.m_afTime[0];
    }
    // The earlier point goes first; callers rely on fS1 <= fS2.
    const int iFirst = kC.m_afTime[1] < kC.m_afTime[0] ? 1 : 0;
    kQ1 = kC.m_akPoint[iFirst];
    fS1 = kC.m_afTime[iFirst];
    kQ2 = kC.m_akPoint[1 - iFirst];
    fS2 = kC.m_afTime[1 - iFirst];
    return true;
}

// fBestTime is read as well as written and must be set before the first call. True means that this
// edge makes contact, even when an earlier best time stands.
bool FindSweptEdgeTriangleContact(const Point3 akX[3], const Point3& kP, const Point3& kQ, const Point3& kNormal,
                                  float fConstant, const Point3& kW, float fT, float& fBestTime,
                                  Point3& kBestPoint)
{
    Point3 kQ1, kQ2;
    float fS1, fS2;
    if (!IntersectSweptSegmentPlane(kP, kQ, kW, fT, kNormal, fConstant, kQ1, kQ2, fS1, fS2))
        return false;
    float afW1[3], afW2[3];
    if (!TriangleBarycentric(kQ1, akX[0], akX[1], akX[2], afW1) ||
        !TriangleBarycentric(kQ2, akX[0], akX[1], akX[2], afW2))
        return false;
    float fTime;
    Point3 kPoint;
    int iOut = -1;
    for (int i = 0; i < 3 && iOut < 0; i++)
    {
        if (afW1[i] < 0.0f)
            iOut = i;
    }
    // The cut starts inside the triangle, so its earliest point is the contact.
    if (iOut < 0)
    {
        fTime = fS1;
        kPoint = kQ1;
    }
    else
    {
        // Both ends are beyond the same side, hence so is everything between them.
        if (afW2[iOut] < 0.0f)
            return false;
        // Where that weight rises to zero: -0.5 and 0.5 give h = 0.5. The first weight is negative
        // and the second is not, so the divisor is below zero.
        const float fH = afW1[iOut] / (afW1[iOut] - afW2[iOut]);
        for (int i = 0; i < 3; i++)
        {
            if (i != iOut && (1.0f - fH) * afW1[i] + fH * afW2[i] < 0.0f)
                return false;
        }
        fTime = (1.0f - fH) * fS1 + fH * fS2;
        kPoint = kQ1 * (1.0f - fH) + kQ2 * fH;
    }
    if (fTime < fBestTime)
    {
        fBestTime = fTime;
        kBestPoint = kPoint;
    }
    return true;
}

// X is held still and kW is the velocity of Y relative to it.
bool FindTriangleEdgesContact(const Point3 akX[3], const Point3 akY[3], const Point3& kW, float fT,
                              float& fBestTime, Point3& kBestPoint)
{
    const Point3 kNormal = (akX[1] - akX[0]).Cross(akX[2] - akX[0]);
    const float fConstant = kNormal.Dot(akX[0]);
    // Every edge runs, each may lower the best time.
    const bool b01 = FindSweptEdgeTriangleContact(akX, akY[0], akY[1], kNormal, fConstant, kW, fT, fBestTime,
                                                  kBestPoint);
    const bool b02 = FindSweptEdgeTriangleContact(akX, akY[0], akY[2], kNormal, fConstant, kW, fT, fBestTime,
                                                  kBestPoint);
    const bool b12 = FindSweptEdgeTriangleContact(akX, akY[1], akY[2], kNormal, fConstant, kW, fT, fBestTime,
                                                  kBestPoint);
    return b01 || b02 || b12;
}

bool FindMovingTriangleContact(const Point3 akB[3], const Point3& kVB, const Point3 akA[3], const Point3& kVA,
                               float fT, float& fTime, Point3& kPoint)
{
    float fT1 = MAX_FLOAT, fT2 = MAX_FLOAT;
    Point3 kP1, kP2;
    // Both passes are needed: a corner of one triangle can strike the other's interior without any
    // edge of the other being involved.
    const bool bPass1 = FindTriangleEdgesContact(akB, akA, kVA - kVB, fT, fT1, kP1);
    const bool bPass2 = FindTriangleEdgesContact(akA, akB, kVB - kVA, fT, fT2, kP2);
    if (!bPass1 && !bPass2)
        return false;
    // Equal times go to the first pass.
    if (bPass1 && (!bPass2 || fT2 >= fT1))
    {
        fTime = fT1;
        // The first pass ran in B's frame, so B's own travel up to the contact is added.
        kPoint = kP1 + kVB * fT1;
    }
    else
    {
        fTime = fT2;
        kPoint = kP2 + kVA * fT2;
    }
    return true;
}

// Takes each leaf's velocity from its own tree but the time span from A's tree alone, so both
// trees should be set up for the same step.
bool FindMovingTriangleContact(const OBBTreeLeaf& kLeafB, const OBBTreeLeaf& kLeafA, float& fTime, Point3& kPoint)
{
    const Point3 akB[3] = {*kLeafB.m_apkCorner[0], *kLeafB.m_apkCorner[1], *kLeafB.m_apkCorner[2]};
    const Point3 akA[3] = {*kLeafA.m_apkCorner[0], *kLeafA.m_apkCorner[1], *kLeafA.m_apkCorner[2]};
    return FindMovingTriangleContact(akB, kLeafB.m_kBox.m_pkTree->GetVelocity(), akA,
                                     kLeafA.m_kBox.m_pkTree->GetVelocity(), kLeafA.m_kBox.m_pkTree->GetTimeSpan(),
                                     fTime, kPoint);
}
