#pragma once
// The nodes of an OBB tree: an inner node with two children (none when it
// was not split; its box then stands for all of its triangles) and a leaf
// that holds one triangle's corners in the collision data's world-vertex
// buffer. Both refresh their world box when the tree's transform stamp has
// moved on since they last computed it.
#include <cstdint>

#include "engine/scene/collision/NiOrientedBox.h"
#include "library/foundation/CQAllocator.h"

class NiAVObject;
class NiPicker;
class Transform;
struct IntersectionRecord;

// What stays fixed during one tree-against-tree query: the stamps and world
// transforms that place each side, and, for the contact search, the objects
// named to the callbacks and the hit flag.
struct OBBTreeQuery
{
    uint32_t m_uiStampA = 0;
    uint32_t m_uiStampB = 0;
    const Transform* m_pkTransformA = nullptr;
    const Transform* m_pkTransformB = nullptr;
    NiAVObject* m_pkFirstObject = nullptr;
    NiAVObject* m_pkSecondObject = nullptr;
    NiAVObject* m_pkGeometryA = nullptr;
    NiAVObject* m_pkGeometryB = nullptr;
    bool* m_pbHit = nullptr;
};

class OBBTreeNode : public CQHeapObject
{
public:
    OBBTreeNode() = default;
    OBBTreeNode(const OBBTreeNode&) = delete;
    OBBTreeNode& operator=(const OBBTreeNode&) = delete;
    virtual ~OBBTreeNode();

    virtual bool IsLeaf() const { return false; }
    // Budgets: descending a level lowers that side's budget by one; 0 ends
    // the descent there, a negative budget never reaches 0.
    virtual bool TestCollision(OBBTreeNode* pkOther, int iBudgetA, int iBudgetB, const OBBTreeQuery& kQuery);
    // 0 nothing reported or every callback answered 0; 1 a callback answered
    // non-zero; 2 a callback answered 2. A positive answer ends the search.
    virtual int FindIntersections(OBBTreeNode* pkOther, int iBudgetA, int iBudgetB, const OBBTreeQuery& kQuery);
    // A node hands the ray to its children when it crosses the box; the
    // answer is 1 or more only when a child ended the walk.
    virtual int PickRay(const Point3& kOrigin, const Point3& kDirection, NiPicker& kPicker, bool& bHit,
                        NiAVObject* pkGeometry, uint32_t uiStamp, const Transform& kTransform);

    bool HasChildren() const { return m_pkLeft && m_pkRight; }
    void Refresh(uint32_t uiStamp, const Transform& kTransform)
    {
        if (m_uiStamp != uiStamp)
        {
            m_kBox.UpdateWorld(kTransform);
            m_uiStamp = uiStamp;
        }
    }

    OrientedBox m_kBox;
    OBBTreeNode* m_pkLeft = nullptr;
    OBBTreeNode* m_pkRight = nullptr;
    uint32_t m_uiStamp = 0;

protected:
    // A contact between the two boxes reported to the callbacks.
    int ReportBoxContact(OBBTreeNode& kOther, const OBBTreeQuery& kQuery);
};

class OBBTreeLeaf : public OBBTreeNode
{
public:
    bool IsLeaf() const override { return true; }
    bool TestCollision(OBBTreeNode* pkOther, int iBudgetA, int iBudgetB, const OBBTreeQuery& kQuery) override;
    int FindIntersections(OBBTreeNode* pkOther, int iBudgetA, int iBudgetB, const OBBTreeQuery& kQuery) override;
    // Records a hit of the leaf's world triangle; answers 0, so that every
    // leaf whose box the ray crosses is tested.
    int PickRay(const Point3& kOrigin, const Point3& kDirection, NiPicker& kPicker, bool& bHit,
                NiAVObject* pkGeometry, uint32_t uiStamp, const Transform& kTransform) override;

    // The moving triangles' first contact reported to the callbacks.
    int ReportTriangleContact(OBBTreeLeaf& kOther, const OBBTreeQuery& kQuery);

    // Into the collision data's world-vertex buffer, in the triangle's order.
    Point3* m_apkCorner[3] = {nullptr, nullptr, nullptr};
    // The leaf's place in a depth-first walk that takes left children first.
    uint32_t m_uiOrder = 0;
};

// Calls the callbacks of both parties (see OBBTree::FindIntersections) and
// answers 2 when either answered 2, else 1 when either answered non-zero.
int ReportIntersection(IntersectionRecord& kRecord);
