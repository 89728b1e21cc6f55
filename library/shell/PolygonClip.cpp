/*
 * Cuts a list of polygons by a plane and closes the opening. ClipPolygonList runs ClipPolygon on
 * each polygon, collecting the kept part and the points where its outline crosses the plane;
 * JoinSegments then chains those crossing pairs into the cap. Outputs are cleared before the input
 * is read, so a result must not be the same object as its source.
 */
#include "library/shell/PolygonClip.h"

#include <cmath>

#include "engine/scene/NiPlane.h"

namespace
{
constexpr float CLIP_EPSILON = 0.0001f;
constexpr float JOIN_THRESHOLD = 0.1f;

float Distance(const Point3& kA, const Point3& kB)
{
    return (kA - kB).Length();
}
} // namespace

bool IntersectSegmentPlane(const Plane& kPlane, const Point3& kP0, const Point3& kP1, Point3& kPoint, float fEpsilon)
{
    const int iSide0 = kPlane.WhichSide(kP0);
    const int iSide1 = kPlane.WhichSide(kP1);
    if (iSide0 == Plane::NO_SIDE || iSide1 == Plane::NO_SIDE || iSide0 == iSide1)
        return false;
    const Point3 kEdge = kP1 - kP0;
    const float fDenominator = kPlane.m_kNormal.Dot(kEdge);
    if (std::fabs(fDenominator) < fEpsilon)
        return false;
    // The plane is n . x = constant, solved for the fraction along the segment. With n = (0,0,1),
    // constant 2 and z running from 0 to 4, fT is 2 / 4 = 0.5 and the point has z = 2.
    const float fT = (kPlane.m_fConstant - kPlane.m_kNormal.Dot(kP0)) / fDenominator;
    kPoint = kP0 + kEdge * fT;
    return true;
}

void ClipPolygon(const TPolygon& kPolygon, const Plane& kPlane, TPolygon& kClipped, TPolygon& kCut)
{
    kClipped.clear();
    kCut.clear();
    const size_t uiCount = kPolygon.size();
    if (uiCount < 3)
        return;
    std::vector<bool, CQSTLAllocator<bool>> kBehind(uiCount);
    for (size_t i = 0; i < uiCount; i++)
        kBehind[i] = kPlane.Distance(kPolygon[i]) < 0.0f;
    for (size_t i = 0; i < uiCount; i++)
    {
        // Each edge adds its crossing point, then its end vertex if that is in front. The square
        // (0,0), (2,0), (2,2), (0,2) cut by x = 1 with x >= 1 in front gives (1,0), (2,0), (2,2),
        // (1,2), and the cut holds (1,0) and (1,2).
        const size_t uiNext = (i + 1) % uiCount;
        if (kBehind[i] && kBehind[uiNext])
            continue;
        if (kBehind[i] != kBehind[uiNext])
        {
            Point3 kPoint;
            // An edge that ends exactly on the plane gives no crossing here; the vertex on the
            // plane counts as in front and is added as a vertex instead.
            if (IntersectSegmentPlane(kPlane, kPolygon[i], kPolygon[uiNext], kPoint, CLIP_EPSILON))
            {
                kClipped.push_back(kPoint);
                kCut.push_back(kPoint);
            }
        }
        if (!kBehind[uiNext])
            kClipped.push_back(kPolygon[uiNext]);
    }
}

void ClipPolygonList(const TPolygonList& kPolygons, const Plane& kPlane, TPolygonList& kResult)
{
    kResult.clear();
    TPolygonList kCuts;
    bool bCut = false;
    for (const TPolygon& kPolygon : kPolygons)
    {
        kResult.emplace_back();
        kCuts.emplace_back();
        ClipPolygon(kPolygon, kPlane, kResult.back(), kCuts.back());
        if (kResult.back().empty())
        {
            kResult.pop_back();
            kCuts.pop_back();
        }
        else if (!kCuts.back().empty())
            bCut = true;
    }
    if (!bCut)
        return;
    kResult.emplace_back();
    JoinSegments(kCuts, kResult.back(), JOIN_THRESHOLD);
}

void JoinSegments(TPolygonList& kCuts, TPolygon& kPolygon, float fThreshold)
{
    kPolygon.clear();
    while (!kCuts.empty() && kCuts.back().size() != 2)
        kCuts.pop_back();
    if (kCuts.empty())
        return;
    // The outline grows only at its tail. Four segments of a closed square give five points, the
    // last repeating the first within the threshold.
    kPolygon.push_back(kCuts.back()[0]);
    kPolygon.push_back(kCuts.back()[1]);
    kCuts.pop_back();
    while (!kCuts.empty())
    {
        const Point3 kLast = kPolygon.back();
        bool bFound = false;
        for (size_t i = kCuts.size(); i-- > 0;)
        {
            const TPolygon& kSegment = kCuts[i];
            if (kSegment.size() != 2)
                continue;
            if (Distance(kSegment[0], kLast) <= fThreshold)
                kPolygon.push_back(kSegment[1]);
            else if (Distance(kSegment[1], kLast) <= fThreshold)
                kPolygon.push_back(kSegment[0]);
            else
                continue;
            // kSegment refers into kCuts, so its far end has to be copied to the outline before
            // this erase. Each pass removes one segment or ends the loop, so the chaining
            // terminates.
            kCuts.erase(kCuts.begin() + (ptrdiff_t)i);
            bFound = true;
            break;
        }
        if (!bFound)
            break;
    }
}
