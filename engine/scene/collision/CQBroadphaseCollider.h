#pragma once
// Sort-and-sweep broadphase over the axis-aligned bounds of registered
// shapes: one sorted list of limit words per axis. Deterministic: the lists
// are ordered by TFixp coordinates and record indices only.
#include <cstdint>

#include "engine/scene/collision/CQBroadphaseShape.h"

class CQVarObject;

// Destination of WriteStatistics: a tree of named integer and point values.
class CQBroadphaseStatsTarget
{
public:
    virtual ~CQBroadphaseStatsTarget() = default;
    virtual void SetInt(const char* pszName, int iValue) = 0;
    virtual void SetXPoint3(const char* pszName, TFixp x, TFixp y, TFixp z) = 0;
    // The child of that name, created if absent; owned by this target.
    virtual CQBroadphaseStatsTarget* GetChild(const char* pszName) = 0;
    // The "handle" variable of the object a record's value stands for; false
    // when it has none (the entry is then left out).
    virtual bool GetValueHandle(uintptr_t uValue, int& iHandle) = 0;
};

// Growable ascending array of record indices, from the engine allocator.
struct TIndexArray
{
    enum : uint32_t { GROW = 64 };

    TIndexArray() = default;
    ~TIndexArray();
    TIndexArray(const TIndexArray&) = delete;
    TIndexArray& operator=(const TIndexArray&) = delete;

    // Keeps the items ascending and unique. False when growing failed.
    bool InsertSorted(uint32_t uItem);
    // This array (cleared first) receives the items common to a and b.
    bool Intersect(const TIndexArray& a, const TIndexArray& b);
    // Position of an equal item or the insertion point.
    uint32_t LowerBound(uint32_t uItem) const;
    bool Append(uint32_t uItem);
    void Clear() { m_uCount = 0; }

    uint32_t* m_pItems = nullptr;
    uint32_t m_uCount = 0;
    uint32_t m_uCapacity = 0;

private:
    bool Reserve(uint32_t uCapacity);
};

class CQBroadphaseCollider : public CQObject
{
    QCLASS_DECLARE(CQBroadphaseCollider)

    enum : uint32_t
    {
        LIMIT_MAX = 0x80000000u,      // in a limit word: the record's maximum
        LIMIT_INDEX = 0x7FFFFFFFu,
        FLAG_DIRTY = 0x80000000u,
        FLAG_CATEGORIES = 0x0FFFFFFFu,
        QUERY_LOWER_ONLY = 0x80000000u,
        INITIAL_CAPACITY = 1024,
        CAPACITY_STEP = 512,
    };

    struct TCollider
    {
        CQShape* m_pShape = nullptr;    // not owned; null marks a free record
        CQSAAB m_Bounds;
        uintptr_t m_uValue = 0;         // the caller's value, stored unchanged
        uint32_t m_uFlags = 0;          // category bits 0-27, dirty bit 31
        // Positions of the minimum [0] and maximum [1] word per axis; the first
        // axis' minimum is -1 while the record has no words in the lists.
        int32_t m_aiLimit[3][2] = {{-1, -1}, {-1, -1}, {-1, -1}};
    };

    // Called synchronously during a query; it must not add, remove or update
    // colliders.
    using OverlapCallback = void (*)(const TCollider* pFound, const TCollider* pQuery, void* pUserData);

    explicit CQBroadphaseCollider(int iAxisCount = 3);
    ~CQBroadphaseCollider() override;
    CQBroadphaseCollider(const CQBroadphaseCollider&) = delete;
    CQBroadphaseCollider& operator=(const CQBroadphaseCollider&) = delete;

    // False, with nothing changed, when the records cannot grow.
    virtual bool AddCollider(CQShape* pShape, uintptr_t uValue, uint32_t uFlags, bool bSortNow);
    virtual bool RemoveCollider(const CQShape* pShape, bool bSortNow);
    virtual bool UpdateCollider(const CQShape* pShape, bool bSortNow);
    virtual TCollider* FindCollider(const CQShape* pShape);
    // False, with nothing changed, when the new arrays cannot be allocated or
    // would not hold the records in use.
    virtual bool SetCapacity(uint32_t uCapacity);
    virtual void RemoveColliderLimits(uint32_t uIndex, bool bSortNow);
    // Moves the word at uPosition to its place in [0, uEnd), the range cut
    // to the listed words.
    virtual void SortAxisRange(uint32_t uPosition, uint32_t uEnd, int iAxis);
    // start and end are clipped in place to the extent of the lists.
    virtual void QuerySegment(OverlapCallback pfnCallback, Vec3& start, Vec3& end, void* pUserData, uint32_t uMask);
    virtual void QueryOverlaps(OverlapCallback pfnCallback, const TCollider* pQuery, void* pUserData, uint32_t uMask,
                               const CQSAAB* pBox);
    virtual void Rebuild();
    virtual void ChangeHook() {}
    virtual void WriteStatistics(CQBroadphaseStatsTarget& target);
    // The same into a property object: children are created as needed, and
    // each record's value is read as the property object of its game object
    // (its "handle" variable) or null.
    void WriteStatistics(CQVarObject& target);

    uint32_t FindLimitPosition(int iAxis, TFixp x) const;
    bool OverlapsOnAxis(const CQSAAB& box, uint32_t uRecord, int iAxis) const;
    static void CollectSegmentHit(const TCollider* pFound, const TCollider* pQuery, void* pUserData);

    int GetAxisCount() const { return m_iAxisCount; }
    uint32_t GetCount() const { return m_uCount; }
    uint32_t GetCapacity() const { return m_uCapacity; }
    uint32_t GetListed() const { return m_uListed; }
    uint32_t GetChanged() const { return m_uChanged; }
    const TCollider* GetRecords() const { return m_pRecords; }
    const uint32_t* GetLimits(int iAxis) const { return m_apLimits[iAxis]; }
    // Per axis, at least the largest extent of any listed record.
    TFixp GetMaxSize(int iAxis) const { return m_afMaxSize[iAxis]; }
    uint32_t IndexOf(const TCollider* p) const { return static_cast<uint32_t>(p - m_pRecords); }

protected:
    void InsertColliderLimits(uint32_t uIndex, bool bSortNow);
    // Widens the query window so that it covers a record of these bounds;
    // Rebuild recomputes it exactly, adds and updates only raise it.
    void RaiseMaxSize(const CQSAAB& bounds);
    // The coordinate of a limit word on an axis, read from its record.
    TFixp Coord(uint32_t uWord, int iAxis) const
    {
        const TCollider& r = m_pRecords[uWord & LIMIT_INDEX];
        const Vec3& v = (uWord & LIMIT_MAX) ? r.m_Bounds.m_vMax : r.m_Bounds.m_vMin;
        return iAxis == 0 ? v.x : (iAxis == 1 ? v.y : v.z);
    }
    TFixp CoordAt(int iAxis, uint32_t uPosition) const
    {
        return m_bKeysValid ? m_apKeys[iAxis][uPosition] : Coord(m_apLimits[iAxis][uPosition], iAxis);
    }
    // Keys: beside each list, the coordinate of every listed word, so that
    // sorting and sweeping read contiguous memory instead of the records.
    // While m_bKeysValid is set they equal the records' coordinates.
    void EnsureKeys();
    // After record uIndex took new bounds: its words' keys follow where their
    // positions are known; otherwise the keys are given up until needed.
    void KeysFollowBounds(uint32_t uIndex);
    // Asks the cache for the lines of record uIndex's words and keys.
    void PrefetchWords(uint32_t uIndex) const;
    // Moves the word at uPosition to its place in [0, uEnd) by the keys; with
    // REFRESH the words it passes and the word itself store their new positions
    // in their records.
    template <bool REFRESH>
    uint32_t MoveWordByKeys(uint32_t uPosition, uint32_t uEnd, int iAxis);
    // UpdateCollider's moves for a listed record while the keys hold: per axis
    // its two keys follow its bounds and its words move as SortAxisRange moves
    // them. Returns the first axis on which its stored positions do not name
    // its words (the keys are then given up), or the axis count.
    int FollowAndMoveWords(uint32_t uIndex);
    // UpdateCollider's moves through SortAxisRange, from the given axis on.
    void MoveWordsFrom(uint32_t uIndex, int iFirstAxis);
    bool IsListed(uint32_t uIndex) const { return m_pRecords[uIndex].m_aiLimit[0][0] != -1; }
    // Pair mode in one sweep over the first axis list; false, with nothing
    // reported, where the lists do not allow it (see PairScanReady).
    bool ScanPairs(OverlapCallback pfnCallback, void* pUserData, uint32_t uCategories);
    // A record's x and y extent, copied in record order for the sweep.
    struct TPairBox;
    // pBoxes, when given, receives every record's box (m_uCount of them).
    bool PairScanReady(TPairBox* pBoxes) const;
    // Whether the window query of record r (lower-only) takes record s on the axis.
    bool PairTakenOnAxis(uint32_t r, uint32_t s, int iAxis) const;
    // Scans each list for the record's words; false when an axis lacks one.
    bool LocateLimits(uint32_t uIndex);
    // The stored positions of the record on the axis name its own two words.
    bool LimitsValid(uint32_t uIndex, int iAxis) const;

    // Open-addressed table from shape to the lowest record holding it, so that
    // FindCollider needs no search. Sized at least twice the capacity, it never
    // fills; lookups give the same record whatever the addresses.
    struct TShapeSlot
    {
        const CQShape* m_pShape;  // null marks an empty slot
        uint32_t m_uIndex;        // the lowest record with this shape
        uint32_t m_uRecords;      // records below count holding it
    };
    static TShapeSlot* AllocShapeSlots(uint32_t uCapacity, uint32_t& uMask);
    uint32_t ShapeHome(const CQShape* pShape) const;
    TShapeSlot* FindShapeSlot(const CQShape* pShape) const;
    void ShapeAdded(uint32_t uIndex);
    // Before the record's shape is cleared.
    void ShapeRemoved(uint32_t uIndex);

    int32_t m_iAxisCount;
    TCollider* m_pRecords = nullptr;
    TShapeSlot* m_pShapeSlots = nullptr;
    uint32_t m_uShapeMask = 0;
    // Registrations beyond the first of each shape; while there are none, a
    // record holding the shape is the one FindCollider gives.
    uint32_t m_uExtraShapes = 0;
    // The record after the last one found: callers that walk their shapes in
    // record order find each there without a probe.
    uint32_t m_uFindHint = 0;
    uint32_t* m_apLimits[3] = {};
    TFixp* m_apKeys[3] = {};
    // The pair sweep's copy of the boxes, kept from one sweep to the next.
    TPairBox* m_pPairBoxes = nullptr;
    uint32_t m_uPairBoxCapacity = 0;
    bool m_bKeysValid = true;
    // Set for good once a removal found no words for a record on an axis:
    // stray words may then hold a record's index, and keys are never trusted
    // across a change of bounds.
    bool m_bListsDamaged = false;
    uint32_t m_uCount = 0;
    uint32_t m_uCapacity = 0;
    uint32_t m_uListed = 0;
    uint32_t m_uChanged = 0;
    TFixp m_afMaxSize[3] = {};
};
