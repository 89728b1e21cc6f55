#include "engine/scene/collision/NiConvexSweep.h"

float FirstContactTime(RootSearch::Function pfnGap, void* pvContext, float fEnd)
{
    float fLo = 0.0f, fHi = fEnd;
    if (pfnGap(fHi, pvContext) <= 0.0f)
    {
        // 40 halvings leave a bracket far below a float's spacing at t; the
        // loop ends sooner when the midpoint can no longer split it.
        for (int i = 0; i < 40; i++)
        {
            const float fMid = (fLo + fHi) * 0.5f;
            if (!(fMid > fLo && fMid < fHi))
                break;
            if (pfnGap(fMid, pvContext) <= 0.0f)
                fHi = fMid;
            else
                fLo = fMid;
        }
    }
    pfnGap(fHi, pvContext);
    return fHi;
}

float SquaredDistanceParallelogramBox(const Parallelogram& kPgm, const CornerBox& kBox, float& fA, float& fB)
{
    const Point3& kO = kPgm.m_kOrigin;
    const Point3& kE0 = kPgm.m_kEdge0;
    const Point3& kE1 = kPgm.m_kEdge1;
    float fBest = 0.0f, fS, afS[3];
    bool bFirst = true;
    // A candidate replaces the best only when strictly nearer.
    auto Offer = [&](float fSqr, float fCandA, float fCandB) {
        if (bFirst || fSqr < fBest)
        {
            fBest = fSqr;
            fA = fCandA;
            fB = fCandB;
            bFirst = false;
        }
    };

    // The parallelogram's edges: b = 0, b = 1, a = 0, a = 1.
    float fSqr = SquaredDistanceSegmentBox(Segment(kO, kE0), kBox, fS, afS[0], afS[1], afS[2]);
    Offer(fSqr, fS, 0.0f);
    fSqr = SquaredDistanceSegmentBox(Segment(kO + kE1, kE0), kBox, fS, afS[0], afS[1], afS[2]);
    Offer(fSqr, fS, 1.0f);
    fSqr = SquaredDistanceSegmentBox(Segment(kO, kE1), kBox, fS, afS[0], afS[1], afS[2]);
    Offer(fSqr, 0.0f, fS);
    fSqr = SquaredDistanceSegmentBox(Segment(kO + kE0, kE1), kBox, fS, afS[0], afS[1], afS[2]);
    Offer(fSqr, 1.0f, fS);

    // The box's edges along each of its edge directions, from the four
    // corners that span the other two.
    for (int i = 0; i < 3; i++)
    {
        const Point3& kJ = kBox.m_akEdge[(i + 1) % 3];
        const Point3& kK = kBox.m_akEdge[(i + 2) % 3];
        const Point3 akStart[4] = {kBox.m_kCorner, kBox.m_kCorner + kJ, kBox.m_kCorner + kK,
                                   kBox.m_kCorner + kJ + kK};
        for (const Point3& kStart : akStart)
        {
            float fCandA, fCandB;
            fSqr = SquaredDistanceSegmentParallelogram(Segment(kStart, kBox.m_akEdge[i]), kPgm, fS, fCandA, fCandB);
            Offer(fSqr, fCandA, fCandB);
        }
    }
    return fBest;
}
