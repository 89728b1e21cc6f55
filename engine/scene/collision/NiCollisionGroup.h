#pragma once
// A set of scene objects (usually two model roots) tested pairwise within a
// time step: a recursive walk over both hierarchies tests each pair of
// objects by their collision modes and goes down into children as their
// propagation modes allow. Colliders meet each other and every collidee;
// collidees meet only colliders.
#include <cstdint>

#include "engine/scene/NiContainers.h"
#include "library/foundation/CQAllocator.h"

class NiAVObject;
class NiCollisionData;

class CollisionGroup
{
public:
    // One per added object, and one on the stack per child a walk visits.
    struct Record : public CQHeapObject
    {
        Record() = default;
        explicit Record(NiAVObject* pkObject) : m_pkRoot(pkObject), m_pkObject(pkObject) {}
        // A child's record: root and limits from the parent.
        Record(const Record& kParent, NiAVObject* pkChild)
            : m_pkRoot(kParent.m_pkRoot), m_pkObject(pkChild), m_iMaxDepth(kParent.m_iMaxDepth),
              m_iBinSize(kParent.m_iBinSize)
        {
        }

        // Set while the walk goes down the other object of a pair first.
        bool m_bDescending = false;
        NiAVObject* m_pkRoot = nullptr;
        NiAVObject* m_pkObject = nullptr;
        // Depth budget of the OBB tree test; -1 goes down to the triangles.
        int32_t m_iMaxDepth = -1;
        // Leaf size of the OBB tree build.
        int32_t m_iBinSize = 1;
    };

    CollisionGroup();
    ~CollisionGroup();
    CollisionGroup(const CollisionGroup&) = delete;
    CollisionGroup& operator=(const CollisionGroup&) = delete;

    // The new record, whose depth and bin size the caller may change.
    Record* AddCollider(NiAVObject* pkObject) { return AddRecord(m_kColliders, pkObject); }
    Record* AddCollidee(NiAVObject* pkObject) { return AddRecord(m_kCollidees, pkObject); }
    static Record* AddRecord(PtrArray<Record>& kList, NiAVObject* pkObject);

    // Whether any pair meets while the objects move with their world
    // velocities over [0, fDeltaTime]; 0 tests the current positions.
    bool TestCollisions(float fDeltaTime);
    // Frees every record and both lists' storage.
    void RemoveAll();

    uint32_t GetColliderCount() const { return m_kColliders.GetSize(); }
    uint32_t GetCollideeCount() const { return m_kCollidees.GetSize(); }

    // The pair code of two collision modes (order does not matter); 10 when
    // either is NOTEST or unknown.
    static int PairCode(uint32_t uiModeA, uint32_t uiModeB);

private:
    enum Step { CONTINUE, STOP };

    bool IsSkipped(const Record* pkRecord) const;
    bool MayGoDown(const Record& kRecord) const;
    Step TestPair(float fDt, Record& kA, Record& kB);
    Step DescendUntested(float fDt, Record& kA, Record& kB);
    Step Descend(float fDt, Record& kA, Record& kB);
    // Every present child of a node against the other side (bChildIsA: the
    // child takes A's place). Stops at the first stop.
    Step VisitChildren(float fDt, Record& kParent, Record& kOther, bool bChildIsA, uint32_t uiCount);
    Step TestByModes(float fDt, Record& kA, Record& kB);
    bool PreTest(int iCode, float fDt, Record& kA, Record& kB) const;
    bool TestVolumes(float fDt, const Record& kX, const Record& kY) const;
    bool TestOBBTrees(float fDt, Record& kA, Record& kB) const;
    void TestTrianglesAgainstTriangles(float fDt, Record& kA, Record& kB);
    Step TestTrianglesAgainstVolume(float fDt, Record& kA, Record& kB);

    PtrArray<Record> m_kColliders;
    PtrArray<Record> m_kCollidees;
    // Whether a collision was seen; shared by the whole walk.
    bool m_bFound = false;
};
