#pragma once
// Casts a world-space ray into a scene graph and keeps what it hits as pick
// records: all hits sorted by distance, only the closest, or the first found.
// The configuration members are set directly by the owner.
#include <cstdint>

#include "engine/scene/NiContainers.h"
#include "engine/scene/NiRefPtr.h"
#include "library/foundation/CQAllocator.h"

class NiAVObject;
class NiPickRecord;
class Point3;

class NiPicker : public CQHeapObject
{
public:
    enum PickType : uint32_t
    {
        FIND_ALL = 0,
        // With sorting the closest record only; without, the walk stops at
        // the first record.
        FIND_FIRST = 1,
    };
    enum SortType : uint32_t
    {
        SORT = 0,
        NO_SORT = 1,
    };
    enum IntersectType : uint32_t
    {
        BOUND_INTERSECT = 0,
        TRIANGLE_INTERSECT = 1,
    };
    enum CoordinateType : uint32_t
    {
        MODEL_COORDINATES = 0,
        WORLD_COORDINATES = 1,
    };

    NiPicker();
    ~NiPicker();
    NiPicker(const NiPicker&) = delete;
    NiPicker& operator=(const NiPicker&) = delete;

    // Frees every record; the slots stay, empty.
    void ClearResults();
    void SetRoot(NiAVObject* pkRoot);
    NiAVObject* GetRoot() const { return m_spRoot; }

    // Both in world space; the direction need not be unit length. True when
    // the pick made at least one record.
    bool PickObjects(const Point3& kOrigin, const Point3& kDirection);

    // Readers walk the slots below the used size and skip empty ones.
    const PtrArray<NiPickRecord>& GetResults() const { return m_kResults; }
    NiPickRecord* GetLastRecord() const { return m_pkLastRecord; }
    // The record goes to the lowest empty slot and becomes the last record.
    void AddRecord(NiPickRecord* pkRecord);
    // Find first without sorting, and a record already made: the walk ends.
    bool StopsEarly() const
    {
        return m_ePickType == FIND_FIRST && m_eSortType == NO_SORT && m_kResults.GetEffectiveSize() > 0;
    }

    PickType m_ePickType = FIND_ALL;
    SortType m_eSortType = SORT;
    IntersectType m_eIntersectType = TRIANGLE_INTERSECT;
    CoordinateType m_eCoordinateType = WORLD_COORDINATES;
    bool m_bFrontOnly = true;
    bool m_bObserveAppCullFlag = false;
    bool m_bReturnTexture = false;
    bool m_bReturnNormal = false;
    bool m_bReturnSmoothNormal = false;
    bool m_bReturnColor = false;

private:
    void KeepClosest();
    void SortByDistance();

    RefPtr<NiAVObject> m_spRoot;
    PtrArray<NiPickRecord> m_kResults{0, 1};
    NiPickRecord* m_pkLastRecord = nullptr;
};
