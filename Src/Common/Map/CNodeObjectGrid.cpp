/*
 * Files scene nodes into a sorted map of square buckets, keyed by the row and column of their
 * first point, and holds the pointer to the installed collector.
 */
#include "Src/Common/Map/CNodeObjectGrid.h"

#include <bit>
#include <cmath>

namespace
{
INodeObjectCollector s_DefaultCollector;
INodeObjectCollector* s_pCollector = nullptr;

int BucketOf(float fCoordinate, float fSize)
{
    if (!(fSize > 0.0f))
        return 0;
    // Floor rather than truncation keeps the buckets around zero apart: -50 / 200 gives -1, while
    // 50 / 200 gives 0.
    const float fBucket = std::floor(fCoordinate / fSize);
    // Far-off or undefined points share the edge buckets.
    if (!(fBucket > -1048576.0f))
        return -1048576;
    if (!(fBucket < 1048576.0f))
        return 1048576;
    // The two limits keep this cast within the range of int; NaN has already left through the
    // first one, whose negated test is true for it.
    return static_cast<int>(fBucket);
}
} // namespace

CNodeObjectGrid::CNodeObjectGrid(TFixp xBucketSize) : m_xBucketSize(xBucketSize)
{
}

void CNodeObjectGrid::Add(NiAVObject* pNode, const Point3 (&akPoints)[4], int iKind)
{
    if (!pNode)
        return;
    const float fSize = std::bit_cast<float>(m_xBucketSize.m_uBits);
    const TBucketKey kKey(BucketOf(akPoints[0].y, fSize), BucketOf(akPoints[0].x, fSize));
    TEntry kEntry;
    kEntry.m_spNode = pNode;
    for (int i = 0; i < 4; i++)
        kEntry.m_akPoints[i] = akPoints[i];
    kEntry.m_iKind = iKind;
    m_mapBuckets[kKey].push_back(std::move(kEntry));
}

size_t CNodeObjectGrid::GetCount() const
{
    size_t uCount = 0;
    for (const auto& kBucket : m_mapBuckets)
        uCount += kBucket.second.size();
    return uCount;
}

INodeObjectCollector& INodeObjectCollector::Get()
{
    return s_pCollector ? *s_pCollector : s_DefaultCollector;
}

void INodeObjectCollector::SetCurrent(INodeObjectCollector* pCollector)
{
    s_pCollector = pCollector;
}
