/*
 * Keeps the bounds of registered shapes as sorted lists of interval ends, one list per axis. A
 * listed record owns two words in each list, its index for the minimum and the index with
 * LIMIT_MAX for the maximum; the record stores their positions, and a parallel key array holds
 * their coordinates. With bSortNow the words move to their places at once; otherwise the change is
 * counted in m_uChanged and Rebuild restores the order. A hash table leads from a shape to its
 * lowest record, and the statistics writer reports records and lists.
 */
#include "engine/scene/collision/CQBroadphaseCollider.h"

#include <cstdio>
#include <new>
#include <typeinfo>
#include <utility>
#include <vector>

#include "library/foundation/CQAllocator.h"
#include "engine/scene/collision/CQBroadphaseMath.h"
#include "library/foundation/CQLog.h"
#include "library/foundation/CQVarObject.h"

using namespace BroadphaseMath;

namespace
{
constexpr uint32_t LIMIT_MAX = CQBroadphaseCollider::LIMIT_MAX;
constexpr uint32_t LIMIT_INDEX = CQBroadphaseCollider::LIMIT_INDEX;

inline int Side(uint32_t uWord)
{
    return (uWord & CQBroadphaseCollider::LIMIT_MAX) ? 1 : 0;
}

// Whether positions p0 and p1 of a list of uWords words hold record uIndex's
// minimum and maximum; negative positions fail the range test as unsigned.
inline bool NameWords(const uint32_t* pList, uint32_t uWords, uint32_t p0, uint32_t p1, uint32_t uIndex)
{
    return p0 < uWords && p1 < uWords && pList[p0] == uIndex && pList[p1] == (uIndex | LIMIT_MAX);
}

CQBroadphaseCollider::TCollider* AllocRecords(uint32_t uCapacity)
{
    using TCollider = CQBroadphaseCollider::TCollider;
    // The product is formed in 64 bits so that a large capacity is refused instead of wrapping to
    // a small block.
    if (uint64_t(uCapacity) * sizeof(TCollider) > UINT32_MAX)
        return nullptr;
    void* p = QAllocObject(uCapacity * sizeof(TCollider), alignof(TCollider));
    if (!p)
        return nullptr;
    TCollider* pRecords = static_cast<TCollider*>(p);
    // Records are constructed up to the full capacity, used or not, so later code can assign to
    // them.
    for (uint32_t i = 0; i < uCapacity; ++i)
        new (&pRecords[i]) TCollider;
    return pRecords;
}

void FreeRecords(CQBroadphaseCollider::TCollider* pRecords, uint32_t uCapacity)
{
    if (!pRecords)
        return;
    // uCapacity must be the count given to AllocRecords, because the unused records were
    // constructed too.
    for (uint32_t i = 0; i < uCapacity; ++i)
        pRecords[i].~TCollider();
    QFreeObject(pRecords);
}

uint32_t* AllocWords(uint32_t uCapacity)
{
    if (uint64_t(uCapacity) * 2 * sizeof(uint32_t) > UINT32_MAX)
        return nullptr;
    // Room for two words per record, a minimum and a maximum: capacity 100 takes 800 bytes.
    return static_cast<uint32_t*>(QAlloc(size_t(uCapacity) * 2 * sizeof(uint32_t)));
}

TFixp* AllocKeys(uint32_t uCapacity)
{
    static_assert(sizeof(TFixp) == sizeof(uint32_t), "a key takes a word's room");
    // Key i belongs to word i of the same axis, so both arrays have the same size and must be
    // moved together.
    return reinterpret_cast<TFixp*>(AllocWords(uCapacity));
}
}

// TIndexArray

TIndexArray::~TIndexArray()
{
    QFree(m_pItems);
}

bool TIndexArray::Reserve(uint32_t uCapacity)
{
    if (uCapacity <= m_uCapacity)
        return true;
    // The old array stays in place until the copy is done, so a failed allocation loses nothing.
    // The capacity does not shrink.
    uint32_t* p = static_cast<uint32_t*>(QAlloc(size_t(uCapacity) * sizeof(uint32_t)));
    if (!p)
        return false;
    for (uint32_t i = 0; i < m_uCount; ++i)
        p[i] = m_pItems[i];
    QFree(m_pItems);
    m_pItems = p;
    m_uCapacity = uCapacity;
    return true;
}

uint32_t TIndexArray::LowerBound(uint32_t uItem) const
{
    // Needs ascending items. In {2, 5, 9} a search for 6 passes 5, then narrows to position 2,
    // where 6 would be inserted; an item already present gives its own position.
    uint32_t lo = 0, hi = m_uCount;
    while (lo < hi) {
        const uint32_t mid = lo + (hi - lo) / 2;
        if (m_pItems[mid] == uItem)
            return mid;
        if (m_pItems[mid] < uItem)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

bool TIndexArray::Append(uint32_t uItem)
{
    if (m_uCount == m_uCapacity && !Reserve(m_uCapacity ? m_uCapacity + GROW : GROW))
        return false;
    // The order is the caller's concern here: LowerBound, InsertSorted and Intersect work on
    // ascending items.
    m_pItems[m_uCount++] = uItem;
    return true;
}

bool TIndexArray::InsertSorted(uint32_t uItem)
{
    // Items that arrive in ascending order go to the end without a search.
    const uint32_t uPos = (m_uCount == 0 || m_pItems[m_uCount - 1] < uItem) ? m_uCount : LowerBound(uItem);
    // A duplicate counts as success and is not stored again.
    if (uPos < m_uCount && m_pItems[uPos] == uItem)
        return true;
    if (m_uCount == m_uCapacity && !Reserve(m_uCapacity ? m_uCapacity + GROW : GROW))
        return false;
    // Shifting starts at the end so that no item is overwritten before it has moved: adding 6 to
    // {2, 5, 9} first copies 9 up, then puts 6 in its place.
    for (uint32_t i = m_uCount; i > uPos; --i)
        m_pItems[i] = m_pItems[i - 1];
    m_pItems[uPos] = uItem;
    ++m_uCount;
    return true;
}

bool TIndexArray::Intersect(const TIndexArray& a, const TIndexArray& b)
{
    // The result is cleared first, so it must be neither a nor b. Both inputs must ascend: {1, 3,
    // 5} and {3, 4, 5} give {3, 5}. If memory runs out, the matches found so far remain.
    Clear();
    uint32_t i = 0, j = 0;
    while (i < a.m_uCount && j < b.m_uCount) {
        if (a.m_pItems[i] < b.m_pItems[j]) {
            ++i;
        } else if (b.m_pItems[j] < a.m_pItems[i]) {
            ++j;
        } else {
            if (!Append(a.m_pItems[i]))
                return false;
            ++i;
            ++j;
        }
    }
    return true;
}

// The shape table

CQBroadphaseCollider::TShapeSlot* CQBroadphaseCollider::AllocShapeSlots(uint32_t uCapacity, uint32_t& uMask)
{
    // A power of two lets the mask replace a remainder, and at least twice the capacity keeps the
    // table no more than half full. Capacity 100 gives 256 slots and mask 255.
    uint64_t uSlots = 16;
    while (uSlots < 2 * uint64_t(uCapacity))
        uSlots *= 2;
    if (uSlots * sizeof(TShapeSlot) > UINT32_MAX)
        return nullptr;
    TShapeSlot* p = static_cast<TShapeSlot*>(QAlloc(size_t(uSlots) * sizeof(TShapeSlot)));
    if (!p)
        return nullptr;
    for (uint64_t i = 0; i < uSlots; ++i)
        p[i] = TShapeSlot{nullptr, 0, 0};
    uMask = uint32_t(uSlots - 1);
    return p;
}

uint32_t CQBroadphaseCollider::ShapeHome(const CQShape* pShape) const
{
    // Only where a lookup starts depends on the address, never what it finds.
    const uint64_t u = uint64_t(reinterpret_cast<uintptr_t>(pShape)) * 0x9E3779B97F4A7C15ull;
    // The low bits of an aligned address are zero and stay zero in the product, so the low half
    // would crowd the shapes into a few homes; the bits from 32 up are taken instead.
    return uint32_t(u >> 32) & m_uShapeMask;
}

CQBroadphaseCollider::TShapeSlot* CQBroadphaseCollider::FindShapeSlot(const CQShape* pShape) const
{
    if (!m_pShapeSlots)
        return nullptr;
    // The search ends at the shape or at the first empty slot, and a half-full table has such a
    // slot. A null pShape would match an empty slot, so callers sort it out first.
    for (uint32_t i = ShapeHome(pShape);; i = (i + 1) & m_uShapeMask) {
        TShapeSlot& slot = m_pShapeSlots[i];
        if (slot.m_pShape == pShape)
            return &slot;
        if (!slot.m_pShape)
            return nullptr;
    }
}

void CQBroadphaseCollider::ShapeAdded(uint32_t uIndex)
{
    const CQShape* pShape = m_pRecords[uIndex].m_pShape;
    uint32_t i = ShapeHome(pShape);
    while (m_pShapeSlots[i].m_pShape && m_pShapeSlots[i].m_pShape != pShape)
        i = (i + 1) & m_uShapeMask;
    TShapeSlot& slot = m_pShapeSlots[i];
    if (!slot.m_pShape) {
        slot = TShapeSlot{pShape, uIndex, 1};
        return;
    }
    // A shape may be registered more than once. The slot counts its records and keeps the lowest
    // index, while m_uExtraShapes counts the registrations beyond the first of each shape.
    ++slot.m_uRecords;
    ++m_uExtraShapes;
    if (uIndex < slot.m_uIndex)
        slot.m_uIndex = uIndex;
}

void CQBroadphaseCollider::ShapeRemoved(uint32_t uIndex)
{
    // The shape is read from the record, so this must run before the record's pointer is cleared.
    const CQShape* pShape = m_pRecords[uIndex].m_pShape;
    TShapeSlot* pSlot = FindShapeSlot(pShape);
    if (!pSlot)
        return;
    if (--pSlot->m_uRecords != 0) {
        --m_uExtraShapes;
        // The same shape registered twice: the next record holding it.
        if (pSlot->m_uIndex == uIndex)
            for (uint32_t i = uIndex + 1; i < m_uCount; ++i)
                if (m_pRecords[i].m_pShape == pShape) {
                    pSlot->m_uIndex = i;
                    break;
                }
        return;
    }
    // Linear-probing deletion: later slots of the run move back into the gap
    // unless their home lies cyclically after it.
    uint32_t uGap = uint32_t(pSlot - m_pShapeSlots);
    for (uint32_t j = (uGap + 1) & m_uShapeMask; m_pShapeSlots[j].m_pShape; j = (j + 1) & m_uShapeMask) {
        const uint32_t uHome = ShapeHome(m_pShapeSlots[j].m_pShape);
        // With the gap at 3, an entry in slot 4 whose home is 4 stays, while one in slot 5 whose
        // home is 3 moves back, since a search from 3 would stop at the gap. The second form
        // handles runs that wrap past the end of the table.
        const bool bStays = uGap <= j ? (uGap < uHome && uHome <= j) : (uGap < uHome || uHome <= j);
        if (bStays)
            continue;
        m_pShapeSlots[uGap] = m_pShapeSlots[j];
        uGap = j;
    }
    m_pShapeSlots[uGap] = TShapeSlot{nullptr, 0, 0};
}

// CQBroadphaseCollider

CQBroadphaseCollider::CQBroadphaseCollider(int iAxisCount)
    : m_iAxisCount(iAxisCount < 1 ? 1 : (iAxisCount > 3 ? 3 : iAxisCount))
{
    m_pRecords = AllocRecords(INITIAL_CAPACITY);
    m_pShapeSlots = AllocShapeSlots(INITIAL_CAPACITY, m_uShapeMask);
    bool bOk = m_pRecords != nullptr && m_pShapeSlots != nullptr;
    for (int a = 0; a < m_iAxisCount && bOk; ++a)
        bOk = (m_apLimits[a] = AllocWords(INITIAL_CAPACITY)) != nullptr &&
              (m_apKeys[a] = AllocKeys(INITIAL_CAPACITY)) != nullptr;
    // The capacity is taken only once all arrays exist, as it promises room in each of them.
    if (bOk) {
        m_uCapacity = INITIAL_CAPACITY;
        return;
    }
    // Without its arrays the collider starts empty; the first addition grows it.
    FreeRecords(m_pRecords, INITIAL_CAPACITY);
    m_pRecords = nullptr;
    QFree(m_pShapeSlots);
    m_pShapeSlots = nullptr;
    m_uShapeMask = 0;
    for (int a = 0; a < 3; ++a) {
        QFree(m_apLimits[a]);
        QFree(m_apKeys[a]);
        m_apLimits[a] = nullptr;
        m_apKeys[a] = nullptr;
    }
}

CQBroadphaseCollider::~CQBroadphaseCollider()
{
    FreeRecords(m_pRecords, m_uCapacity);
    QFree(m_pShapeSlots);
    QFree(m_pPairBoxes);
    for (int a = 0; a < 3; ++a) {
        QFree(m_apLimits[a]);
        QFree(m_apKeys[a]);
    }
}

bool CQBroadphaseCollider::SetCapacity(uint32_t uCapacity)
{
    ChangeHook();
    // A capacity below the present records or listed words is refused. Everything new is allocated
    // before anything old is released, so a failure leaves the collider as it was.
    bool bOk = uCapacity >= m_uCount && uCapacity >= m_uListed;
    TCollider* pRecords = bOk ? AllocRecords(uCapacity) : nullptr;
    uint32_t* apLimits[3] = {};
    TFixp* apKeys[3] = {};
    uint32_t uShapeMask = 0;
    TShapeSlot* pShapeSlots = pRecords ? AllocShapeSlots(uCapacity, uShapeMask) : nullptr;
    // Slots are requested only after the records succeeded, so this one pointer stands for all the
    // checks so far.
    bOk = pShapeSlots != nullptr;
    for (int a = 0; a < m_iAxisCount && bOk; ++a)
        bOk = (apLimits[a] = AllocWords(uCapacity)) != nullptr && (apKeys[a] = AllocKeys(uCapacity)) != nullptr;
    if (!bOk) {
        FreeRecords(pRecords, uCapacity);
        QFree(pShapeSlots);
        for (int a = 0; a < 3; ++a) {
            QFree(apLimits[a]);
            QFree(apKeys[a]);
        }
        ChangeHook();
        return false;
    }
    for (uint32_t i = 0; i < m_uCount; ++i)
        pRecords[i] = m_pRecords[i];
    FreeRecords(m_pRecords, m_uCapacity);
    m_pRecords = pRecords;
    for (int a = 0; a < m_iAxisCount; ++a) {
        // Words and keys are in use up to two per listed record; the rest of the arrays holds
        // nothing worth copying.
        for (uint32_t i = 0; i < 2 * m_uListed; ++i) {
            apLimits[a][i] = m_apLimits[a][i];
            apKeys[a][i] = m_apKeys[a][i];
        }
        QFree(m_apLimits[a]);
        QFree(m_apKeys[a]);
        m_apLimits[a] = apLimits[a];
        m_apKeys[a] = apKeys[a];
    }
    m_uCapacity = uCapacity;
    QFree(m_pShapeSlots);
    m_pShapeSlots = pShapeSlots;
    m_uShapeMask = uShapeMask;
    // A new mask gives the shapes new homes, so the table is filled again from the records, and
    // ShapeAdded counts the repeated shapes anew.
    m_uExtraShapes = 0;
    for (uint32_t i = 0; i < m_uCount; ++i)
        if (m_pRecords[i].m_pShape)
            ShapeAdded(i);
    ChangeHook();
    return true;
}

bool CQBroadphaseCollider::AddCollider(CQShape* pShape, uintptr_t uValue, uint32_t uFlags, bool bSortNow)
{
    ChangeHook();
    uint32_t uSlot = m_uCount;
    // Equal counts mean that each record has words, so there is no free one to look for. Otherwise
    // the first record without a shape is used again, which leaves other records' indices
    // unchanged.
    if (m_uCount != m_uListed)
        for (uint32_t i = 0; i < m_uCount; ++i)
            if (!m_pRecords[i].m_pShape) {
                uSlot = i;
                break;
            }
    if (uSlot == m_uCount) {
        // The records grow before the new count is taken, so a failure leaves
        // the collider as it was.
        if (m_uCount + 1 >= m_uCapacity && !SetCapacity(m_uCapacity + CAPACITY_STEP)) {
            ChangeHook();
            return false;
        }
        ++m_uCount;
    }
    TCollider& r = m_pRecords[uSlot];
    r.m_pShape = pShape;
    if (pShape)
        ShapeAdded(uSlot);
    r.m_uValue = uValue;
    pShape->GetBounds(r.m_Bounds.m_vMin, r.m_Bounds.m_vMax);
    // Bits 28 to 30 of the caller's flags are dropped before the dirty mark is added.
    r.m_uFlags = (uFlags & ~0x70000000u) | FLAG_DIRTY;
    // A first-axis minimum position of -1 marks a record without words. It is set before
    // KeysFollowBounds so that old positions in a reused record are not written through.
    r.m_aiLimit[0][0] = -1;
    KeysFollowBounds(uSlot);
    // Empty bounds keep their record but get no words; UpdateCollider inserts them once the bounds
    // are filled.
    if (!r.m_Bounds.IsEmpty()) {
        RaiseMaxSize(r.m_Bounds);
        InsertColliderLimits(uSlot, bSortNow);
    }
    if (!bSortNow)
        ++m_uChanged;
    ChangeHook();
    return true;
}

void CQBroadphaseCollider::InsertColliderLimits(uint32_t uIndex, bool bSortNow)
{
    // Must come before m_uListed rises: a refill reads the words of all listed positions, and the
    // two new ones are not written yet.
    if (bSortNow)
        EnsureKeys();
    // The new words go behind the existing ones, so with three listed records they land at 6 and
    // 7. The count rises first because SortAxisRange ignores positions past the listed words.
    const uint32_t n = m_uListed++;
    TCollider& r = m_pRecords[uIndex];
    for (int a = 0; a < m_iAxisCount; ++a) {
        m_apLimits[a][2 * n] = uIndex;
        m_apLimits[a][2 * n + 1] = uIndex | LIMIT_MAX;
        m_apKeys[a][2 * n] = Comp(r.m_Bounds.m_vMin, a);
        m_apKeys[a][2 * n + 1] = Comp(r.m_Bounds.m_vMax, a);
        r.m_aiLimit[a][0] = int32_t(2 * n);
        r.m_aiLimit[a][1] = int32_t(2 * n + 1);
        if (bSortNow) {
            // The minimum is sorted in a range that ends before the maximum, so the maximum is
            // still at 2n + 1 when its own turn comes.
            SortAxisRange(2 * n, 2 * n + 1, a);
            SortAxisRange(2 * n + 1, 2 * n + 2, a);
        }
    }
    // One unsorted addition may raise the count twice; Rebuild asks just whether it is zero.
    if (!bSortNow)
        ++m_uChanged;
}

bool CQBroadphaseCollider::RemoveCollider(const CQShape* pShape, bool bSortNow)
{
    ChangeHook();
    TCollider* p = pShape ? FindCollider(pShape) : nullptr;
    if (!p)
        return false;
    // The index is needed to remove the words first, then the table entry, and last the shape
    // pointer, because each step still uses what the next one clears.
    const uint32_t uIndex = IndexOf(p);
    if (IsListed(uIndex))
        RemoveColliderLimits(uIndex, bSortNow);
    ShapeRemoved(uIndex);
    p->m_pShape = nullptr;
    // Free records at the end are given up. Free ones in the middle stay as holes, because limit
    // words name records by index and closing a hole would change those indices.
    while (m_uCount > m_uListed && !m_pRecords[m_uCount - 1].m_pShape)
        --m_uCount;
    if (!bSortNow)
        ++m_uChanged;
    ChangeHook();
    return true;
}

namespace
{
constexpr int NO_REFRESH = -1;

// No limit word has this value: record indices stay far below LIMIT_INDEX.
constexpr uint32_t NO_WORD = 0xFFFFFFFFu;

// Moves word w at key c from position k to its place in [0, uEnd) of one
// list. A word goes before another at a greater coordinate; equal
// coordinates of different records never reorder, and a record's own minimum
// goes before its maximum. On an AXIS other than NO_REFRESH every word it
// passes, and w itself, store their new positions in their records.
template <int AXIS>
[[gnu::always_inline]] inline uint32_t MoveWord(uint32_t* pList, TFixp* pKeys,
                                                CQBroadphaseCollider::TCollider* pRecords, uint32_t k, uint32_t uEnd,
                                                uint32_t w, TFixp c)
{
    // At any coordinates a minimum passes its own maximum below it, and a
    // maximum its own minimum above it (NaN coordinates included).
    const bool bMax = (w & LIMIT_MAX) != 0;
    // A word without a partner on the side in question gets NO_WORD, so the comparison in the loop
    // cannot match.
    const uint32_t uPartnerBelow = bMax ? NO_WORD : (w | LIMIT_MAX);
    const uint32_t uPartnerAbove = bMax ? (w & LIMIT_INDEX) : NO_WORD;
    auto Shift = [&](uint32_t uTo, uint32_t uFrom) {
        const uint32_t uMoved = pList[uFrom];
        pList[uTo] = uMoved;
        pKeys[uTo] = pKeys[uFrom];
        if constexpr (AXIS != NO_REFRESH)
            pRecords[uMoved & LIMIT_INDEX].m_aiLimit[AXIS][Side(uMoved)] = int32_t(uTo);
    };
    // Keys 1, 4, 6, 8 whose last becomes 3: 6 and 4 shift up one place each and the word lands at
    // position 1, giving 1, 3, 4, 6. If nothing below has to be passed, the word tries to move up
    // instead. The comparisons are strict, so equal keys of different records keep their order.
    if (k > 0 && (pKeys[k - 1] > c || pList[k - 1] == uPartnerBelow)) {
        do {
            Shift(k, k - 1);
            --k;
        } while (k > 0 && (pKeys[k - 1] > c || pList[k - 1] == uPartnerBelow));
    } else {
        while (k + 1 < uEnd && (c > pKeys[k + 1] || pList[k + 1] == uPartnerAbove)) {
            Shift(k, k + 1);
            ++k;
        }
    }
    // The word and key arrive as values because the first shift overwrites their old slot.
    pList[k] = w;
    pKeys[k] = c;
    if constexpr (AXIS != NO_REFRESH)
        pRecords[w & LIMIT_INDEX].m_aiLimit[AXIS][Side(w)] = int32_t(k);
    return k;
}

// One axis of FollowAndMoveWords; false, with nothing changed, when the
// record's stored positions do not name its words.
template <int AXIS>
[[gnu::always_inline]] inline bool FollowAndMoveAxis(CQBroadphaseCollider::TCollider* pRecords, uint32_t uIndex,
                                                     uint32_t uWords, uint32_t* pList, TFixp* pKeys)
{
    CQBroadphaseCollider::TCollider& r = pRecords[uIndex];
    const uint32_t p0 = uint32_t(r.m_aiLimit[AXIS][0]), p1 = uint32_t(r.m_aiLimit[AXIS][1]);
    // Checked before the first write, since the keys below go straight to the stored positions.
    if (!NameWords(pList, uWords, p0, p1, uIndex))
        return false;
    const TFixp cMin = Comp(r.m_Bounds.m_vMin, AXIS), cMax = Comp(r.m_Bounds.m_vMax, AXIS);
    pKeys[p0] = cMin;
    pKeys[p1] = cMax;
    // Moving down: the lower word first; moving up: the upper one.
    const uint32_t lo = p0 < p1 ? p0 : p1, hi = p0 < p1 ? p1 : p0;
    // The order matters because both keys are already new. Keys 1, 2, 5, 6 whose last two become 0
    // and 1.5: moved first, 1.5 would see 0 below it and stop. Moving 0 down first gives 0, 1, 2,
    // 1.5, and then 1.5 passes 2.
    const uint32_t uFirst = (lo > 0 && pKeys[lo - 1] > pKeys[lo]) ? lo : hi;
    const uint32_t uSide = uFirst == p0 ? 0u : 1u;
    // All ones for the maximum and zero for the minimum, so the next lines pick the matching
    // coordinates without a branch.
    const uint32_t uMask = 0u - uSide;
    // Puts the side straight into bit 31 and so relies on LIMIT_MAX being that bit.
    const uint32_t w = uIndex | (uSide << 31);
    const TFixp c = FixpFromBits((cMax.m_uBits & uMask) | (cMin.m_uBits & ~uMask));
    const TFixp cOther = FixpFromBits((cMin.m_uBits & uMask) | (cMax.m_uBits & ~uMask));
    MoveWord<AXIS>(pList, pKeys, pRecords, uFirst, uWords, w, c);
    // The partner's position is read again from the record, as the first move may have shifted it.
    MoveWord<AXIS>(pList, pKeys, pRecords, uint32_t(r.m_aiLimit[AXIS][uSide ^ 1]), uWords, w ^ LIMIT_MAX, cOther);
    return true;
}
}

template <bool REFRESH>
uint32_t CQBroadphaseCollider::MoveWordByKeys(uint32_t k, uint32_t uEnd, int iAxis)
{
    uint32_t* pList = m_apLimits[iAxis];
    TFixp* pKeys = m_apKeys[iAxis];
    const uint32_t w = pList[k];
    const TFixp c = pKeys[k];
    // Without the refresh the records' stored positions go stale, and the caller must write them
    // again afterwards, as Rebuild does.
    if constexpr (!REFRESH)
        return MoveWord<NO_REFRESH>(pList, pKeys, m_pRecords, k, uEnd, w, c);
    // The axis becomes a template argument so that the inner loop holds a fixed index for the
    // position it stores.
    if (iAxis == 0)
        return MoveWord<0>(pList, pKeys, m_pRecords, k, uEnd, w, c);
    if (iAxis == 1)
        return MoveWord<1>(pList, pKeys, m_pRecords, k, uEnd, w, c);
    return MoveWord<2>(pList, pKeys, m_pRecords, k, uEnd, w, c);
}

int CQBroadphaseCollider::FollowAndMoveWords(uint32_t uIndex)
{
    const uint32_t uWords = 2 * m_uListed;
    int a = 0;
    // a counts the finished axes. With two axes both succeed, a reaches 2 and the third test is
    // not run; a failure on the second axis returns 1, from where MoveWordsFrom continues.
    if (FollowAndMoveAxis<0>(m_pRecords, uIndex, uWords, m_apLimits[0], m_apKeys[0]) && ++a < m_iAxisCount &&
        FollowAndMoveAxis<1>(m_pRecords, uIndex, uWords, m_apLimits[1], m_apKeys[1]) && ++a < m_iAxisCount &&
        FollowAndMoveAxis<2>(m_pRecords, uIndex, uWords, m_apLimits[2], m_apKeys[2]))
        ++a;
    if (a < m_iAxisCount)
        m_bKeysValid = false;
    return a;
}

void CQBroadphaseCollider::MoveWordsFrom(uint32_t uIndex, int iFirstAxis)
{
    // Positions left stale by pending changes are found again first, so that
    // no move starts outside the lists.
    EnsureKeys();
    TCollider* p = &m_pRecords[uIndex];
    const uint32_t uEnd = 2 * m_uListed;
    for (int a = iFirstAxis; a < m_iAxisCount; ++a) {
        // One scan is tried for positions that do not name this record's words. If that fails too,
        // the axis is skipped rather than moving another record's words.
        if (!LimitsValid(uIndex, a)) {
            LocateLimits(uIndex);
            if (!LimitsValid(uIndex, a))
                continue;
        }
        int32_t lo = p->m_aiLimit[a][0], hi = p->m_aiLimit[a][1];
        if (lo > hi)
            std::swap(lo, hi);
        // Moving down: the lower word first; moving up: the upper one.
        const uint32_t uFirst = (lo > 0 && CoordAt(a, lo - 1) > CoordAt(a, lo)) ? lo : hi;
        // The side of the other word is taken before the move, its position after it, because the
        // first move may shift it.
        const int iOther = 1 - Side(m_apLimits[a][uFirst]);
        SortAxisRange(uFirst, uEnd, a);
        SortAxisRange(uint32_t(p->m_aiLimit[a][iOther]), uEnd, a);
    }
}

bool CQBroadphaseCollider::UpdateCollider(const CQShape* pShape, bool bSortNow)
{
    ChangeHook();
    TCollider* p = pShape ? FindCollider(pShape) : nullptr;
    if (!p)
        return false;
    const uint32_t uIndex = IndexOf(p);
    p->m_pShape->GetBounds(p->m_Bounds.m_vMin, p->m_Bounds.m_vMax);
    const bool bEmpty = p->m_Bounds.IsEmpty();
    // The quick path compares with neighbouring keys unchecked, so it needs current keys and
    // undamaged lists. The exact type test sends derived classes through the ordinary calls.
    if (!bEmpty && bSortNow && IsListed(uIndex) && m_bKeysValid && !m_bListsDamaged &&
        typeid(*this) == typeid(CQBroadphaseCollider)) {
        // This class's own moves, inline, while the keys hold.
        RaiseMaxSize(p->m_Bounds);
        const int iAxis = FollowAndMoveWords(uIndex);
        if (iAxis < m_iAxisCount)
            MoveWordsFrom(uIndex, iAxis);
        PrefetchWords(m_uFindHint);
    } else {
        // The keys take the new bounds even when the order is left for later.
        KeysFollowBounds(uIndex);
        if (!bEmpty)
            RaiseMaxSize(p->m_Bounds);
        // Bounds may turn empty or cease to be: words are taken out in the first case and inserted
        // in the second, while the record itself stays.
        if (bEmpty) {
            if (IsListed(uIndex))
                RemoveColliderLimits(uIndex, bSortNow);
        } else if (!IsListed(uIndex)) {
            InsertColliderLimits(uIndex, bSortNow);
        } else if (bSortNow) {
            MoveWordsFrom(uIndex, 0);
            PrefetchWords(m_uFindHint);
        }
    }
    if (!bSortNow) {
        ++m_uChanged;
        // Marks a record whose words may be out of place until Rebuild clears the flag.
        p->m_uFlags |= FLAG_DIRTY;
    }
    ChangeHook();
    return true;
}

CQBroadphaseCollider::TCollider* CQBroadphaseCollider::FindCollider(const CQShape* pShape)
{
    if (pShape) {
        uint32_t uIndex = m_uFindHint;
        // The hint names the record after the last one found, which spares the table for callers
        // that go in record order. With repeated shapes it is not used: a shape in records 2 and 5
        // must give 2, while the hint could say 5.
        if (m_uExtraShapes != 0 || uIndex >= m_uCount || m_pRecords[uIndex].m_pShape != pShape) {
            const TShapeSlot* pSlot = FindShapeSlot(pShape);
            if (!pSlot)
                return nullptr;
            uIndex = pSlot->m_uIndex;
        }
        m_uFindHint = uIndex + 1;
        return &m_pRecords[uIndex];
    }
    // The null shape names the first free record.
    for (uint32_t i = 0; i < m_uCount; ++i)
        if (!m_pRecords[i].m_pShape)
            return &m_pRecords[i];
    return nullptr;
}

void CQBroadphaseCollider::PrefetchWords(uint32_t uIndex) const
{
    if (uIndex >= m_uCount)
        return;
    // Callers that update in record order move this record next: its words
    // and keys arrive while they compute its bounds. Stale positions only
    // fetch the wrong lines.
    const TCollider& r = m_pRecords[uIndex];
    const uint32_t uWords = 2 * m_uListed;
    for (int a = 0; a < m_iAxisCount; ++a)
        for (int k = 0; k < 2; ++k) {
            // As unsigned, the -1 of a record without words fails the range test.
            const uint32_t uPosition = uint32_t(r.m_aiLimit[a][k]);
            if (uPosition < uWords) {
                __builtin_prefetch(&m_apLimits[a][uPosition], 1);
                __builtin_prefetch(&m_apKeys[a][uPosition], 1);
            }
        }
}

void CQBroadphaseCollider::SortAxisRange(uint32_t uPosition, uint32_t uEnd, int iAxis)
{
    // Past the listed words the list holds no words.
    const uint32_t uWords = 2 * m_uListed;
    if (uPosition >= uWords)
        return;
    EnsureKeys();
    // The end is capped at the listed words so that a move cannot run into unused slots.
    MoveWordByKeys<true>(uPosition, uEnd < uWords ? uEnd : uWords, iAxis);
}

void CQBroadphaseCollider::EnsureKeys()
{
    if (m_bKeysValid)
        return;
    // Refills the coordinates in the present order of the words. Nothing is sorted here, so
    // pending changes remain pending.
    for (int a = 0; a < m_iAxisCount; ++a)
        for (uint32_t i = 0; i < 2 * m_uListed; ++i)
            m_apKeys[a][i] = Coord(m_apLimits[a][i], a);
    m_bKeysValid = true;
}

void CQBroadphaseCollider::KeysFollowBounds(uint32_t uIndex)
{
    if (!m_bKeysValid)
        return;
    // Positions in damaged lists are not relied on; the keys are declared invalid, and EnsureKeys
    // fills them again when next needed.
    if (m_bListsDamaged) {
        m_bKeysValid = false;
        return;
    }
    if (!IsListed(uIndex))
        return;
    const TCollider& r = m_pRecords[uIndex];
    for (int a = 0; a < m_iAxisCount; ++a) {
        // Giving up halfway does no harm to the keys already written, since marking them invalid
        // has all of them refilled.
        if (!LimitsValid(uIndex, a)) {
            m_bKeysValid = false;
            return;
        }
        m_apKeys[a][r.m_aiLimit[a][0]] = Comp(r.m_Bounds.m_vMin, a);
        m_apKeys[a][r.m_aiLimit[a][1]] = Comp(r.m_Bounds.m_vMax, a);
    }
}

bool CQBroadphaseCollider::LimitsValid(uint32_t uIndex, int iAxis) const
{
    const int32_t* pLimit = m_pRecords[uIndex].m_aiLimit[iAxis];
    return NameWords(m_apLimits[iAxis], 2 * m_uListed, uint32_t(pLimit[0]), uint32_t(pLimit[1]), uIndex);
}

bool CQBroadphaseCollider::LocateLimits(uint32_t uIndex)
{
    bool bAll = true;
    TCollider& r = m_pRecords[uIndex];
    for (int a = 0; a < m_iAxisCount; ++a) {
        int iFound = 0;
        int32_t ai[2] = {-1, -1};
        // Scans the whole list if need be and takes the first word found for each side. Unless
        // both turn up, the stored positions for that axis stay unchanged and the result is false;
        // other axes are still corrected.
        for (uint32_t i = 0; i < 2 * m_uListed && iFound < 2; ++i) {
            const uint32_t w = m_apLimits[a][i];
            if ((w & LIMIT_INDEX) == uIndex && ai[Side(w)] < 0) {
                ai[Side(w)] = int32_t(i);
                ++iFound;
            }
        }
        if (iFound == 2) {
            r.m_aiLimit[a][0] = ai[0];
            r.m_aiLimit[a][1] = ai[1];
        } else {
            bAll = false;
        }
    }
    return bAll;
}

void CQBroadphaseCollider::RemoveColliderLimits(uint32_t uIndex, bool bSortNow)
{
    ChangeHook();
    if (uIndex >= m_uCount || m_uListed == 0)
        return;
    TCollider& r = m_pRecords[uIndex];
    // Unsorted removals move words without telling their records, so while changes are pending the
    // positions are looked up again.
    if (m_uChanged != 0)
        LocateLimits(uIndex);
    const uint32_t uWords = 2 * m_uListed;
    // A position outside the lists or pointing at another record's word would
    // move foreign words; such positions are found again by scanning.
    auto Valid = [&](int a) { return LimitsValid(uIndex, a); };
    bool abSkip[3] = {};
    if (bSortNow) {
        for (int a = 0; a < m_iAxisCount; ++a) {
            int32_t lo = r.m_aiLimit[a][0], hi = r.m_aiLimit[a][1];
            if (lo > hi)
                std::swap(lo, hi);
            if (lo == hi)
                LogPrintf("NET", "CQBroadphaseCollider::RemoveColliderLimits::ASSERT#1 %d, %d, %d, %d, %d\r\n", lo, hi,
                          int(uIndex), int(m_uListed), a);
            if (hi >= int32_t(uWords))
                LogPrintf("NET", "CQBroadphaseCollider::RemoveColliderLimits::ASSERT#2 %d, %d, %d, %d, %d\r\n", lo, hi,
                          int(uIndex), int(m_uListed), a);
            if (!Valid(a) && (!LocateLimits(uIndex) || !Valid(a))) {
                abSkip[a] = true;
                continue;
            }
            lo = r.m_aiLimit[a][0];
            hi = r.m_aiLimit[a][1];
            if (lo > hi)
                std::swap(lo, hi);
            uint32_t* pList = m_apLimits[a];
            TFixp* pKeys = m_apKeys[a];
            // Closes both gaps in one pass: words between the two move down one place, those after
            // the second move down two. From a b c d e f, with b and d going, first c moves, then
            // e and f, leaving a c e f.
            for (int32_t k = lo; k < hi - 1; ++k) {
                pList[k] = pList[k + 1];
                pKeys[k] = pKeys[k + 1];
            }
            for (uint32_t k = uint32_t(hi) - 1; k < uWords - 2; ++k) {
                pList[k] = pList[k + 2];
                pKeys[k] = pKeys[k + 2];
            }
            // From the lower gap on, every remaining word has a new position, which its record
            // must learn.
            for (uint32_t k = uint32_t(lo); k < uWords - 2; ++k)
                m_pRecords[pList[k] & LIMIT_INDEX].m_aiLimit[a][Side(pList[k])] = int32_t(k);
        }
    } else {
        const uint32_t n = m_uListed;
        for (int a = 0; a < m_iAxisCount; ++a) {
            if (!Valid(a) && (!LocateLimits(uIndex) || !Valid(a))) {
                abSkip[a] = true;
                continue;
            }
            uint32_t* pList = m_apLimits[a];
            TFixp* pKeys = m_apKeys[a];
            // The unsorted form exchanges the record's words with the last two of the list, which
            // then drop off as the count falls. The records whose words take their place are
            // marked dirty.
            m_pRecords[pList[2 * n - 2] & LIMIT_INDEX].m_uFlags |= FLAG_DIRTY;
            std::swap(pList[r.m_aiLimit[a][0]], pList[2 * n - 2]);
            std::swap(pKeys[r.m_aiLimit[a][0]], pKeys[2 * n - 2]);
            // The first exchange may have moved the maximum. With three records, the minimum at 1
            // and the maximum at 4, it puts the maximum at 1; swapping the stored positions makes
            // the second exchange start from there.
            if (r.m_aiLimit[a][1] == int32_t(2 * n - 2))
                std::swap(r.m_aiLimit[a][0], r.m_aiLimit[a][1]);
            m_pRecords[pList[2 * n - 1] & LIMIT_INDEX].m_uFlags |= FLAG_DIRTY;
            std::swap(pList[r.m_aiLimit[a][1]], pList[2 * n - 1]);
            std::swap(pKeys[r.m_aiLimit[a][1]], pKeys[2 * n - 1]);
        }
        // The moved words' records still store the old positions; the pending count makes later
        // removals look them up, and Rebuild writes them anew.
        ++m_uChanged;
    }
    for (int a = 0; a < m_iAxisCount; ++a)
        if (abSkip[a]) {
            LogPrintf("NET", "CQBroadphaseCollider::RemoveColliderLimits: record %d has no words on axis %d\r\n",
                      int(uIndex), a);
            // An axis whose words could not be found keeps them, so the lists no longer match the
            // records. The flag turns off the quick path in UpdateCollider and the direct key
            // writes.
            m_bListsDamaged = true;
            m_bKeysValid = false;
        }
    r.m_aiLimit[0][0] = -1;
    --m_uListed;
}

void CQBroadphaseCollider::RaiseMaxSize(const CQSAAB& bounds)
{
    // Sizes on all three axes are kept even with fewer lists. Between rebuilds they only grow, so
    // after the largest shape leaves they remain an upper bound.
    for (int a = 0; a < 3; ++a) {
        const TFixp fSize = Comp(bounds.m_vMax, a) - Comp(bounds.m_vMin, a);
        if (fSize > m_afMaxSize[a])
            m_afMaxSize[a] = fSize;
    }
}

void CQBroadphaseCollider::Rebuild()
{
    ChangeHook();
    if (m_uChanged == 0)
        return;
    // Keys from the records, then one stable insertion pass per list.
    m_bKeysValid = false;
    EnsureKeys();
    for (int a = 0; a < m_iAxisCount && m_uListed > 0; ++a) {
        uint32_t* pList = m_apLimits[a];
        // The words before p are already sorted, and the end p + 1 lets word p move down but not
        // up. Words with equal keys keep their order.
        for (uint32_t p = 1; p < 2 * m_uListed; ++p)
            MoveWordByKeys<false>(p, p + 1, a);
        // The moves above left the stored positions alone; writing them once per list replaces a
        // store for each shift.
        for (uint32_t i = 0; i < 2 * m_uListed; ++i)
            m_pRecords[pList[i] & LIMIT_INDEX].m_aiLimit[a][Side(pList[i])] = int32_t(i);
    }
    // Starting from -1 lets the sizes shrink again to those of the present records.
    for (TFixp& f : m_afMaxSize)
        f = -g_fixpOne;
    for (uint32_t i = 0; i < m_uCount; ++i) {
        TCollider& r = m_pRecords[i];
        if (!r.m_pShape)
            continue;
        r.m_uFlags &= ~FLAG_DIRTY;
        // Empty bounds are inverted and would give meaningless sizes, but their dirty mark is
        // still cleared.
        if (!r.m_Bounds.IsEmpty())
            RaiseMaxSize(r.m_Bounds);
    }
    m_uChanged = 0;
    ChangeHook();
}

void CQBroadphaseCollider::WriteStatistics(CQBroadphaseStatsTarget& target)
{
    target.SetInt("colliders_count", int(m_uCount));
    target.SetInt("max_colliders", int(m_uCapacity));
    target.SetInt("actual_colliders", int(m_uListed));
    target.SetInt("changed", int(m_uChanged));
    target.SetXPoint3("max_size", m_afMaxSize[0], m_afMaxSize[1], m_afMaxSize[2]);
    char szName[16];
    CQBroadphaseStatsTarget* pColliders = target.GetChild("colliders");
    for (uint32_t i = 0; i < m_uCount && pColliders; ++i) {
        const TCollider& r = m_pRecords[i];
        // Free records are left out without closing the numbering, so "#3" is the record at index
        // 2 whether or not the ones before it are in use.
        if (!r.m_pShape)
            continue;
        std::snprintf(szName, sizeof(szName), "#%u", i + 1);
        CQBroadphaseStatsTarget* pChild = pColliders->GetChild(szName);
        if (!pChild)
            continue;
        pChild->SetXPoint3("aab_min", r.m_Bounds.m_vMin.x, r.m_Bounds.m_vMin.y, r.m_Bounds.m_vMin.z);
        pChild->SetXPoint3("aab_max", r.m_Bounds.m_vMax.x, r.m_Bounds.m_vMax.y, r.m_Bounds.m_vMax.z);
        int iHandle;
        if (pChild->GetValueHandle(r.m_uValue, iHandle))
            pChild->SetInt("handle", iHandle);
        pChild->SetInt("flags", int(r.m_uFlags));
    }
    CQBroadphaseStatsTarget* pLimits = target.GetChild("limits");
    for (int a = 0; a < m_iAxisCount && pLimits; ++a) {
        std::snprintf(szName, sizeof(szName), "#%d", a + 1);
        CQBroadphaseStatsTarget* pAxis = pLimits->GetChild(szName);
        if (!pAxis)
            continue;
        for (uint32_t i = 0; i < 2 * m_uListed; ++i) {
            std::snprintf(szName, sizeof(szName), "#%u", i + 1);
            // The word goes out as a signed number, so maxima show as negative values: index 2
            // with bit 31 set appears as -2147483646.
            pAxis->SetInt(szName, int(m_apLimits[a][i]));
        }
    }
}

namespace
{
// The statistics target over a property object; record values are the
// property objects of the game objects (or null).
class VarObjectStatsTarget : public CQBroadphaseStatsTarget
{
public:
    // The root is the caller's (no reference taken); children are held.
    explicit VarObjectStatsTarget(CQVarObject& object) : m_pObject(&object) {}
    // Members are initialised in the order of their declaration, so the raw pointer is read before
    // the move empties spChild. Declaring m_spHold first would leave m_pObject null.
    explicit VarObjectStatsTarget(CQVarObjectPtr spChild) : m_pObject(spChild.Get()), m_spHold(std::move(spChild)) {}
    ~VarObjectStatsTarget() override
    {
        // Each child adapter releases its reference to the property object as it goes.
        for (VarObjectStatsTarget* p : m_apChildren)
            delete p;
    }

    void SetInt(const char* pszName, int iValue) override { m_pObject->SetInt(CQSID(pszName), iValue); }
    void SetXPoint3(const char* pszName, TFixp x, TFixp y, TFixp z) override
    {
        CQVarObject::SetXPoint3(x, y, z, *m_pObject, CQSID(pszName));
    }
    CQBroadphaseStatsTarget* GetChild(const char* pszName) override
    {
        CQVarObjectPtr spChild = m_pObject->GetChild(CQSID(pszName), true);
        if (!spChild)
            return nullptr;
        // The adapter owns the child, so the returned pointer lasts as long as the adapter. The
        // vector holds pointers, and its growth does not move the children.
        m_apChildren.push_back(new VarObjectStatsTarget(std::move(spChild)));
        return m_apChildren.back();
    }
    bool GetValueHandle(uintptr_t uValue, int& iHandle) override
    {
        // Requires record values that are property object pointers or zero; zero yields false and
        // no handle is written.
        CQVarObject* pObject = reinterpret_cast<CQVarObject*>(uValue);
        return pObject && pObject->GetInt(CQSID("handle"), iHandle);
    }

private:
    CQVarObject* m_pObject;
    CQVarObjectPtr m_spHold;
    std::vector<VarObjectStatsTarget*, CQSTLAllocator<VarObjectStatsTarget*>> m_apChildren;
};
}

void CQBroadphaseCollider::WriteStatistics(CQVarObject& target)
{
    // The adapter lives on the stack, and the child adapters made during the call go with it on
    // return.
    VarObjectStatsTarget adapter(target);
    WriteStatistics(static_cast<CQBroadphaseStatsTarget&>(adapter));
}

// Created by class name, a collider gets all three axes.
QCLASS_REGISTER_EX(CQBroadphaseCollider, CQObject, "CQBroadphaseCollider",
                   []() -> CQObject* { return new CQBroadphaseCollider(3); })
