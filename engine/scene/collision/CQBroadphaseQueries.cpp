// The overlap and segment queries of the broadphase collider.
#include "engine/scene/collision/CQBroadphaseCollider.h"

#include <algorithm>
#include <bit>
#include <utility>

#include <xmmintrin.h>

#include "engine/scene/collision/CQBroadphaseMath.h"
#include "library/foundation/CQAllocator.h"

using namespace BroadphaseMath;

namespace
{
struct SegmentHits
{
    TIndexArray* pHits;
    const CQBroadphaseCollider* pCollider;
};

// Whether the segment start + t d, t in [0, 1], meets the bounds on the axes
// from iFirstAxis on. The listed axes only narrow t to the stretch of the
// segment inside the bounds there; the walk has already found the segment
// touching them, so an interval that rounding left empty is taken reversed.
bool SegmentMeetsUnlisted(const CQSAAB& b, const Vec3& start, const Vec3& d, int iFirstAxis)
{
    TFixp tLo = g_fixpZero, tHi = g_fixpOne;
    for (int a = 0; a < iFirstAxis; ++a) {
        const TFixp da = Comp(d, a);
        if (FixpLess(Abs(da), g_fixpEpsilon))
            continue;
        TFixp t1 = (Comp(b.m_vMin, a) - Comp(start, a)) / da;
        TFixp t2 = (Comp(b.m_vMax, a) - Comp(start, a)) / da;
        if (t1 > t2)
            std::swap(t1, t2);
        if (t1 > tLo)
            tLo = t1;
        if (tHi > t2)
            tHi = t2;
    }
    if (tLo > tHi)
        std::swap(tLo, tHi);
    for (int a = iFirstAxis; a < 3; ++a) {
        TFixp lo = Comp(start, a) + tLo * Comp(d, a);
        TFixp hi = Comp(start, a) + tHi * Comp(d, a);
        if (lo > hi)
            std::swap(lo, hi);
        if (Comp(b.m_vMin, a) > hi || lo > Comp(b.m_vMax, a))
            return false;
    }
    return true;
}

// Candidates are appended in list order; one sort at the end replaces the
// shifting of a sorted insert.
void SortUnique(TIndexArray& a)
{
    std::sort(a.m_pItems, a.m_pItems + a.m_uCount);
    a.m_uCount = uint32_t(std::unique(a.m_pItems, a.m_pItems + a.m_uCount) - a.m_pItems);
}


// A growable array of trivially copyable items that doubles, from the engine
// allocator; Push is false when growing failed.
template <class T>
struct TScanBuffer
{
    TScanBuffer() = default;
    TScanBuffer(const TScanBuffer&) = delete;
    TScanBuffer& operator=(const TScanBuffer&) = delete;
    ~TScanBuffer() { QFree(m_pItems); }

    bool Push(const T& item)
    {
        if (m_uCount == m_uCapacity) {
            const uint32_t uCapacity = m_uCapacity ? 2 * m_uCapacity : 64;
            if (uint64_t(uCapacity) * sizeof(T) > UINT32_MAX)
                return false;
            T* p = static_cast<T*>(QAlloc(size_t(uCapacity) * sizeof(T)));
            if (!p)
                return false;
            std::copy(m_pItems, m_pItems + m_uCount, p);
            QFree(m_pItems);
            m_pItems = p;
            m_uCapacity = uCapacity;
        }
        m_pItems[m_uCount++] = item;
        return true;
    }

    T* m_pItems = nullptr;
    uint32_t m_uCount = 0;
    uint32_t m_uCapacity = 0;
};
}

struct CQBroadphaseCollider::TPairBox
{
    TFixp m_fMinX, m_fMaxX, m_fMinY, m_fMaxY;
};

namespace
{
// The sweep's open records: their maximum on the first axis, their extent on
// y and their index, one array per field so that four are compared at once.
// Only compares are made, which are exact.
struct TActiveSet
{
    TActiveSet() = default;
    TActiveSet(const TActiveSet&) = delete;
    TActiveSet& operator=(const TActiveSet&) = delete;
    ~TActiveSet() { QFree(m_pMaxX); }

    bool Push(TFixp fMaxX, TFixp fMinY, TFixp fMaxY, uint32_t uIndex)
    {
        // Four lanes past the count stay readable (and defined) for the last group.
        if (m_uCount + 4 > m_uCapacity && !Grow())
            return false;
        m_pMaxX[m_uCount] = Float(fMaxX);
        m_pMinY[m_uCount] = Float(fMinY);
        m_pMaxY[m_uCount] = Float(fMaxY);
        m_pIndex[m_uCount++] = uIndex;
        return true;
    }
    // The last record takes position j.
    void Remove(uint32_t j)
    {
        const uint32_t uLast = --m_uCount;
        m_pMaxX[j] = m_pMaxX[uLast];
        m_pMinY[j] = m_pMinY[uLast];
        m_pMaxY[j] = m_pMaxY[uLast];
        m_pIndex[j] = m_pIndex[uLast];
    }

    float* m_pMaxX = nullptr;
    float* m_pMinY = nullptr;
    float* m_pMaxY = nullptr;
    uint32_t* m_pIndex = nullptr;
    uint32_t m_uCount = 0;
    uint32_t m_uCapacity = 0;

private:
    static float Float(TFixp f) { return std::bit_cast<float>(f.m_uBits); }
    bool Grow()
    {
        const uint32_t uCapacity = m_uCapacity ? 2 * m_uCapacity : 64;
        if (uint64_t(uCapacity) * 16 > UINT32_MAX)
            return false;
        char* p = static_cast<char*>(QAlloc(size_t(uCapacity) * 16));
        if (!p)
            return false;
        float* pMaxX = reinterpret_cast<float*>(p);
        float* pMinY = pMaxX + uCapacity;
        float* pMaxY = pMinY + uCapacity;
        uint32_t* pIndex = reinterpret_cast<uint32_t*>(pMaxY + uCapacity);
        for (uint32_t i = 0; i < uCapacity; ++i) {
            const bool bOld = i < m_uCount;
            pMaxX[i] = bOld ? m_pMaxX[i] : 0.0f;
            pMinY[i] = bOld ? m_pMinY[i] : 0.0f;
            pMaxY[i] = bOld ? m_pMaxY[i] : 0.0f;
            pIndex[i] = bOld ? m_pIndex[i] : 0;
        }
        QFree(m_pMaxX);
        m_pMaxX = pMaxX;
        m_pMinY = pMinY;
        m_pMaxY = pMaxY;
        m_pIndex = pIndex;
        m_uCapacity = uCapacity;
        return true;
    }
};
}

uint32_t CQBroadphaseCollider::FindLimitPosition(int iAxis, TFixp x) const
{
    uint32_t lo = 0, hi = 2 * m_uListed;
    while (lo < hi) {
        const uint32_t mid = lo + (hi - lo) / 2;
        const TFixp c = CoordAt(iAxis, mid);
        if (c == x)
            return mid;
        if (x > c)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

bool CQBroadphaseCollider::OverlapsOnAxis(const CQSAAB& box, uint32_t uRecord, int iAxis) const
{
    const CQSAAB& b = m_pRecords[uRecord].m_Bounds;
    if (iAxis >= m_iAxisCount)
        return box.IntersectsAAB(&b);
    return Comp(box.m_vMax, iAxis) >= Comp(b.m_vMin, iAxis) && Comp(b.m_vMax, iAxis) >= Comp(box.m_vMin, iAxis);
}

void CQBroadphaseCollider::CollectSegmentHit(const TCollider* pFound, const TCollider*, void* pUserData)
{
    SegmentHits* p = static_cast<SegmentHits*>(pUserData);
    p->pHits->InsertSorted(p->pCollider->IndexOf(pFound));
}

void CQBroadphaseCollider::QueryOverlaps(OverlapCallback pfnCallback, const TCollider* pQuery, void* pUserData,
                                         uint32_t uMask, const CQSAAB* pBox)
{
    const bool bLowerOnly = (uMask & QUERY_LOWER_ONLY) && pQuery;
    const uint32_t uCategories = uMask & FLAG_CATEGORIES;
    if (!pQuery && !pBox) {
        if (ScanPairs(pfnCallback, pUserData, uCategories))
            return;
        // Every overlapping pair once, as (lower index found, higher queried).
        for (uint32_t r = 1; r < m_uCount; ++r) {
            const TCollider& rec = m_pRecords[r];
            if (rec.m_pShape && !rec.m_Bounds.IsEmpty())
                QueryOverlaps(pfnCallback, &rec, pUserData, uCategories | QUERY_LOWER_ONLY, nullptr);
        }
        return;
    }
    const CQSAAB& box = pBox ? *pBox : pQuery->m_Bounds;
    if (box.IsEmpty() || m_uListed == 0)
        return;
    const uint32_t uWords = 2 * m_uListed;
    const int64_t iSelf = pQuery ? int64_t(IndexOf(pQuery)) : -1;

    TIndexArray aAxis[3];
    for (int a = 0; a < m_iAxisCount; ++a) {
        int64_t low, high;
        if (pQuery) {
            low = pQuery->m_aiLimit[a][0];
            high = pQuery->m_aiLimit[a][1];
        } else {
            low = FindLimitPosition(a, Comp(box.m_vMin, a));
            high = FindLimitPosition(a, Comp(box.m_vMax, a));
            if (low >= int64_t(uWords))
                return;
        }
        // Stored positions of a pending collider may lie outside the lists.
        if (low < 0)
            low = 0;
        if (high > int64_t(uWords) - 1)
            high = int64_t(uWords) - 1;
        if (low > int64_t(uWords) - 1)
            low = int64_t(uWords) - 1;

        const TFixp fFrom = Comp(box.m_vMin, a) - m_afMaxSize[a];
        const TFixp fTo = Comp(box.m_vMax, a) + m_afMaxSize[a];
        int64_t iStart = low;
        while (iStart > 0 && CoordAt(a, uint32_t(iStart)) >= fFrom)
            --iStart;
        // The end is exclusive and may pass the last word, so that a maximum
        // at the top of the list is seen.
        int64_t iEnd = high;
        while (iEnd < int64_t(uWords) && fTo >= CoordAt(a, uint32_t(iEnd)))
            ++iEnd;
        for (int64_t k = iStart; k < iEnd; ++k) {
            const uint32_t w = m_apLimits[a][k];
            const uint32_t r = w & LIMIT_INDEX;
            if (int64_t(r) == iSelf || (bLowerOnly && int64_t(r) > iSelf))
                continue;
            if (!(m_pRecords[r].m_uFlags & uCategories))
                continue;
            const bool bMax = (w & LIMIT_MAX) != 0;
            if (((k <= high && !bMax) || (k >= low && bMax)) && OverlapsOnAxis(box, r, a))
                aAxis[a].Append(r);
        }
        SortUnique(aAxis[a]);
    }

    TIndexArray ab, abc;
    const TIndexArray* pResult = &aAxis[0];
    if (m_iAxisCount >= 2) {
        ab.Intersect(aAxis[0], aAxis[1]);
        pResult = &ab;
    }
    if (m_iAxisCount == 3) {
        abc.Intersect(ab, aAxis[2]);
        pResult = &abc;
    }
    for (uint32_t i = 0; i < pResult->m_uCount; ++i) {
        const TCollider& rec = m_pRecords[pResult->m_pItems[i]];
        // With fewer than three axes the exact test covers the axes not listed.
        if (m_iAxisCount == 3 || rec.m_Bounds.IntersectsAAB(&box))
            pfnCallback(&rec, pQuery, pUserData);
    }
}

void CQBroadphaseCollider::QuerySegment(OverlapCallback pfnCallback, Vec3& start, Vec3& end, void* pUserData,
                                        uint32_t uMask)
{
    if (m_uListed == 0)
        return;
    const uint32_t uWords = 2 * m_uListed;
    Vec3 d = Vec3Sub(end, start);
    for (int a = 0; a < m_iAxisCount; ++a) {
        const TFixp fLowest = CoordAt(a, 0), fHighest = CoordAt(a, uWords - 1);
        const TFixp s = Comp(start, a), e = Comp(end, a), da = Comp(d, a);
        if ((fLowest > s && fLowest > e) || (s > fHighest && e > fHighest))
            return;
        if (fLowest > s)
            start = Vec3Add(start, Vec3Mul(d, (fLowest - s) / da));
        if (fLowest > e)
            end = Vec3Add(end, Vec3Mul(d, (fLowest - e) / da));
        if (Comp(start, a) > fHighest)
            start = Vec3Add(start, Vec3Mul(d, (fHighest - Comp(start, a)) / da));
        if (Comp(end, a) > fHighest)
            end = Vec3Add(end, Vec3Mul(d, (fHighest - Comp(end, a)) / da));
    }
    d = Vec3Sub(end, start);
    if (FixpLess(Abs(d.x), g_fixpEpsilon) && FixpLess(Abs(d.y), g_fixpEpsilon) && FixpLess(Abs(d.z), g_fixpEpsilon)) {
        const CQSAAB point(start, start);
        QueryOverlaps(pfnCallback, nullptr, pUserData, uMask, &point);
        return;
    }

    int aiSign[3] = {}, aiCursor[3] = {};
    for (int a = 0; a < m_iAxisCount; ++a) {
        const TFixp da = Comp(d, a);
        aiSign[a] = da > g_fixpZero ? 1 : (g_fixpZero > da ? -1 : 0);
        aiCursor[a] = int(FindLimitPosition(a, Comp(start, a)));
        // Past the last word, or at a word beyond the start: step back to the
        // first limit met going down.
        if (aiSign[a] == -1 && (aiCursor[a] >= int(uWords) || CoordAt(a, aiCursor[a]) != Comp(start, a)))
            --aiCursor[a];
    }

    TIndexArray hits;
    SegmentHits collect{&hits, this};
    TFixp t = g_fixpZero;
    const TFixp fNone = FixpNoHit();
    for (;;) {
        bool bInside = true;
        for (int a = 0; a < m_iAxisCount; ++a)
            bInside = bInside && aiCursor[a] >= 0 && aiCursor[a] < int(uWords);
        if (!bInside || t == g_fixpOne)
            break;
        int iBest = 0;
        TFixp fBest = fNone;
        for (int a = 0; a < m_iAxisCount; ++a) {
            const TFixp da = Comp(d, a);
            const TFixp fNext =
                Abs(da) >= g_fixpEpsilon ? (CoordAt(a, uint32_t(aiCursor[a])) - Comp(start, a)) / da : fNone;
            if (a == 0 || fBest > fNext) {
                iBest = a;
                fBest = fNext;
            }
        }
        t = g_fixpOne > fBest ? fBest : g_fixpOne;
        Vec3 p = Vec3Add(start, Vec3Mul(d, t));
        // On the crossed limit the point takes the limit's own coordinate:
        // the rounded product may fall just outside the box it enters.
        if (g_fixpOne > fBest)
            Comp(p, iBest) = CoordAt(iBest, uint32_t(aiCursor[iBest]));
        // The point stands for the segment only on the listed axes: on the
        // others the query takes everything, and the candidates are tested
        // against the whole segment below.
        CQSAAB point(p, p);
        for (int a = m_iAxisCount; a < 3; ++a) {
            Comp(point.m_vMin, a) = -fNone;
            Comp(point.m_vMax, a) = fNone;
        }
        QueryOverlaps(CollectSegmentHit, nullptr, &collect, uMask, &point);
        aiCursor[iBest] += aiSign[iBest];
    }
    for (uint32_t i = 0; i < hits.m_uCount; ++i) {
        const TCollider& rec = m_pRecords[hits.m_pItems[i]];
        if (m_iAxisCount == 3 || SegmentMeetsUnlisted(rec.m_Bounds, start, d, m_iAxisCount))
            pfnCallback(&rec, nullptr, pUserData);
    }
}

bool CQBroadphaseCollider::PairScanReady(TPairBox* pBoxes) const
{
    // Pending changes leave the lists unordered: the per-record windows.
    if (m_uChanged != 0)
        return false;
    // Each record the pair mode queries must own exact positions on every
    // axis, and the listed ones must account for every word.
    uint32_t uValid = 0;
    const uint32_t uWords = 2 * m_uListed;
    for (uint32_t i = 0; i < m_uCount; ++i) {
        const TCollider& r = m_pRecords[i];
        if (pBoxes)
            pBoxes[i] = TPairBox{r.m_Bounds.m_vMin.x, r.m_Bounds.m_vMax.x, r.m_Bounds.m_vMin.y, r.m_Bounds.m_vMax.y};
        int iAxes = 0;
        for (int a = 0; a < m_iAxisCount; ++a) {
            // LimitsValid, inlined: this pass runs on every pair query.
            const uint32_t p0 = uint32_t(r.m_aiLimit[a][0]), p1 = uint32_t(r.m_aiLimit[a][1]);
            iAxes += p0 < uWords && p1 < uWords && m_apLimits[a][p0] == i && m_apLimits[a][p1] == (i | LIMIT_MAX);
        }
        if ((iAxes != 0 && iAxes != m_iAxisCount) || (iAxes == 0 && r.m_pShape && !r.m_Bounds.IsEmpty()))
            return false;
        uValid += iAxes != 0;
    }
    if (uValid != m_uListed)
        return false;
    // Ordered lists without NaN: a window's walk is then decided by the words
    // next to a candidate.
    for (int a = 0; a < m_iAxisCount; ++a)
        for (uint32_t k = 1; k < 2 * m_uListed; ++k)
            if (!(CoordAt(a, k) >= CoordAt(a, k - 1)))
                return false;
    return true;
}

bool CQBroadphaseCollider::PairTakenOnAxis(uint32_t r, uint32_t s, int iAxis) const
{
    const TCollider& R = m_pRecords[r];
    const TCollider& S = m_pRecords[s];
    const TFixp fRMin = Comp(R.m_Bounds.m_vMin, iAxis), fRMax = Comp(R.m_Bounds.m_vMax, iAxis);
    const TFixp fSMin = Comp(S.m_Bounds.m_vMin, iAxis), fSMax = Comp(S.m_Bounds.m_vMax, iAxis);
    if (!(fRMax >= fSMin && fSMax >= fRMin))
        return false;
    const int32_t iLow = R.m_aiLimit[iAxis][0], iHigh = R.m_aiLimit[iAxis][1];
    const int32_t iSMin = S.m_aiLimit[iAxis][0], iSMax = S.m_aiLimit[iAxis][1];
    const TFixp fFrom = fRMin - m_afMaxSize[iAxis];
    const TFixp fTo = fRMax + m_afMaxSize[iAxis];
    // The window runs from the last word at or below low under fFrom (or 0)
    // to the first word at or above high over fTo. On an ordered list a word
    // at or past high lies inside when its own coordinate is at most fTo, and
    // one below low when the word above it is at least fFrom.
    if (iSMax >= iLow && (iSMax < iHigh || fTo >= fSMax))
        return true;
    return iSMin <= iHigh && (iSMin < iHigh || fTo >= fSMin) &&
           (iSMin >= iLow || fSMin >= fFrom || CoordAt(iAxis, uint32_t(iSMin) + 1) >= fFrom);
}

bool CQBroadphaseCollider::ScanPairs(OverlapCallback pfnCallback, void* pUserData, uint32_t uCategories)
{
    // The sweep reads the boxes in list order from this compact copy, made
    // in one pass in record order, rather than from the records.
    if (m_uPairBoxCapacity < m_uCount) {
        QFree(m_pPairBoxes);
        m_uPairBoxCapacity = 0;
        m_pPairBoxes = uint64_t(m_uCapacity) * sizeof(TPairBox) > UINT32_MAX
                           ? nullptr
                           : static_cast<TPairBox*>(QAlloc(size_t(m_uCapacity) * sizeof(TPairBox)));
        if (!m_pPairBoxes)
            return false;
        m_uPairBoxCapacity = m_uCapacity;
    }
    const TPairBox* pBoxes = m_pPairBoxes;
    if (!PairScanReady(m_pPairBoxes))
        return false;
    TActiveSet active;
    TScanBuffer<uint32_t> closed;
    // (query record << 32 | found record): sorted, the per-record order.
    TScanBuffer<uint64_t> pairs;
    // Whether the window query of the higher record takes the lower one.
    auto Taken = [&](uint32_t a, uint32_t b) {
        const uint32_t r = a > b ? a : b, s = a ^ b ^ r;
        const TCollider& R = m_pRecords[r];
        const TCollider& S = m_pRecords[s];
        if (!R.m_pShape || R.m_Bounds.IsEmpty() || !(S.m_uFlags & uCategories))
            return true;
        bool bTaken = true;
        for (int ax = 0; ax < m_iAxisCount && bTaken; ++ax)
            bTaken = PairTakenOnAxis(r, s, ax);
        return !(bTaken && (m_iAxisCount == 3 || S.m_Bounds.IntersectsAAB(&R.m_Bounds))) ||
               pairs.Push(uint64_t(r) << 32 | s);
    };
    const uint32_t* pList = m_apLimits[0];
    for (uint32_t k = 0; k < 2 * m_uListed; ++k) {
        const uint32_t x = pList[k];
        if (x & LIMIT_MAX)
            continue;
        const TPairBox& X = pBoxes[x];
        // Every record met before whose maximum is not below x's minimum c
        // overlaps x on the first axis; the others can meet no later minimum
        // either and close. y as the exact box test compares it is a
        // necessary condition for every axis count.
        const __m128 vMinX = _mm_set1_ps(std::bit_cast<float>(X.m_fMinX.m_uBits));
        const __m128 vMinY = _mm_set1_ps(std::bit_cast<float>(X.m_fMinY.m_uBits));
        const __m128 vMaxY = _mm_set1_ps(std::bit_cast<float>(X.m_fMaxY.m_uBits));
        closed.m_uCount = 0;
        for (uint32_t j = 0; j < active.m_uCount; j += 4) {
            const uint32_t uLeft = active.m_uCount - j;
            const int iLanes = uLeft >= 4 ? 0xF : (1 << uLeft) - 1;
            const int iClosed = _mm_movemask_ps(_mm_cmpgt_ps(vMinX, _mm_loadu_ps(active.m_pMaxX + j))) & iLanes;
            const int iApart = _mm_movemask_ps(_mm_or_ps(_mm_cmpgt_ps(_mm_loadu_ps(active.m_pMinY + j), vMaxY),
                                                         _mm_cmpgt_ps(vMinY, _mm_loadu_ps(active.m_pMaxY + j))));
            for (int iMeet = iLanes & ~iClosed & ~iApart; iMeet != 0; iMeet &= iMeet - 1)
                if (!Taken(active.m_pIndex[j + uint32_t(std::countr_zero(unsigned(iMeet)))], x))
                    return false;
            for (int iGone = iClosed; iGone != 0; iGone &= iGone - 1)
                if (!closed.Push(j + uint32_t(std::countr_zero(unsigned(iGone)))))
                    return false;
        }
        // From the highest position down, so that the record moved into a
        // closed one's place is always open.
        for (uint32_t i = closed.m_uCount; i-- > 0;)
            active.Remove(closed.m_pItems[i]);
        if (!active.Push(X.m_fMaxX, X.m_fMinY, X.m_fMaxY, x))
            return false;
    }
    std::sort(pairs.m_pItems, pairs.m_pItems + pairs.m_uCount);
    for (uint32_t i = 0; i < pairs.m_uCount; ++i) {
        const uint64_t u = pairs.m_pItems[i];
        pfnCallback(&m_pRecords[uint32_t(u)], &m_pRecords[uint32_t(u >> 32)], pUserData);
    }
    return true;
}
