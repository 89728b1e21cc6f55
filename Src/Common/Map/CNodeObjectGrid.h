#pragma once
// CNodeObjectGrid: the node objects of the map (scene nodes that stand for
// trees, leaves and trunks of its detail objects) filed into square buckets
// by their first reference point, so that the frame can show and hide them
// by distance. Buckets are walked row by row, columns inner. The map owns
// three grids; which node objects go into which grid is the collector's
// (INodeObjectCollector), by the kinds the map hands it.
#include <cstddef>
#include <map>
#include <utility>
#include <vector>

#include "engine/scene/NiAVObject.h"
#include "engine/scene/NiPoint3.h"
#include "engine/scene/NiRefPtr.h"
#include "library/foundation/TFixp.h"

class CMapObject;

class CNodeObjectGrid
{
public:
    struct TEntry
    {
        RefPtr<NiAVObject> m_spNode;
        // The four points whose distance to the camera decides the culling.
        Point3 m_akPoints[4];
        int m_iKind = 0;
    };
    using TBucket = std::vector<TEntry>;
    // (row, column) of a bucket.
    using TBucketKey = std::pair<int, int>;
    using TBuckets = std::map<TBucketKey, TBucket>;

    // A bucket size of 0 or less files everything into one bucket.
    explicit CNodeObjectGrid(TFixp xBucketSize);

    TFixp GetBucketSize() const { return m_xBucketSize; }
    // Takes a reference to the node; a null node is not filed.
    void Add(NiAVObject* pNode, const Point3 (&akPoints)[4], int iKind);
    void Clear() { m_mapBuckets.clear(); }
    const TBuckets& GetBuckets() const { return m_mapBuckets; }
    TBuckets& GetBuckets() { return m_mapBuckets; }
    size_t GetCount() const;

private:
    TFixp m_xBucketSize;
    TBuckets m_mapBuckets;
};

// Hands the node objects of a list of new map objects to a grid: those of
// the given kinds. The effects install their own; the default one files
// nothing, as no map object carries node objects without them.
class INodeObjectCollector
{
public:
    virtual ~INodeObjectCollector() = default;
    virtual void Collect(CNodeObjectGrid& /*kGrid*/, const int* /*piKinds*/, int /*iKindCount*/,
                         const std::vector<CMapObject*>& /*vecObjects*/)
    {
    }

    // The installed collector, else the default one (never null).
    static INodeObjectCollector& Get();
    static void SetCurrent(INodeObjectCollector* pCollector);
};
