#pragma once
// A tree of oriented boxes over the triangles of one geometry, two children
// per inner node. The tree keeps no copy of the vertices: its leaves point
// into the collision data's world-vertex buffer. The collision data sets the
// velocity, time span and world transform before each test.
#include <cstdint>

#include "engine/scene/NiTransform.h"
#include "library/foundation/CQAllocator.h"

class NiAVObject;
class NiPicker;
class OBBTreeLeaf;
class OBBTreeNode;
struct OBBTreeQuery;

class OBBTree : public CQHeapObject
{
public:
    // Three vertex indices per triangle. With one triangle the root is a
    // leaf; with none there is no root and the tree meets nothing.
    OBBTree(uint16_t usTriangles, const uint16_t* pusIndices, const Point3* pkModelVertices,
            Point3* pkWorldVertices, int iLeafSize);
    OBBTree(const OBBTree&) = delete;
    OBBTree& operator=(const OBBTree&) = delete;
    virtual ~OBBTree();

    // The geometries' world transforms place the trees (null: the transform
    // last handed to SetTransform). False against itself.
    virtual bool TestCollision(OBBTree* pkOther, NiAVObject* pkGeometryA, NiAVObject* pkGeometryB, int iBudgetA,
                               int iBudgetB);
    // Reports each contact to the parties' intersection callbacks; the hit
    // flag is set whenever a contact was found. 0 against itself.
    virtual int FindIntersections(OBBTree* pkOther, NiAVObject* pkFirstObject, NiAVObject* pkSecondObject,
                                  NiAVObject* pkGeometryA, NiAVObject* pkGeometryB, int iBudgetA, int iBudgetB,
                                  bool& bHit);
    // Adds a pick record for every triangle the world-space ray hits in the
    // leaves whose boxes it crosses; the hit flag is set by any hit. The
    // geometry's world transform places the boxes (null: the stored
    // transform); the caller passes the tree's stamp.
    virtual int PickRay(const Point3& kOrigin, const Point3& kDirection, NiPicker& kPicker, bool& bHit,
                        NiAVObject* pkGeometry, uint32_t uiStamp);

    // A transform equal to the stored one changes nothing; any other is
    // stored, advances the stamp and sets the changed flag.
    void SetTransform(const Transform& kTransform);
    const Transform& GetTransform() const { return m_kTransform; }
    uint32_t GetStamp() const { return m_uiStamp; }
    bool GetTransformChanged() const { return m_bTransformChanged; }
    void SetVelocity(const Point3& kVelocity) { m_kVelocity = kVelocity; }
    const Point3& GetVelocity() const { return m_kVelocity; }
    void SetTimeSpan(float fTime) { m_fTimeSpan = fTime; }
    float GetTimeSpan() const { return m_fTimeSpan; }
    // Null for a tree without triangles.
    OBBTreeNode* GetRoot() const { return m_pkRoot; }
    // Every inner node has both children (no range stayed unsplit).
    bool IsFullySplit() const { return m_bFullySplit; }

    // Two leaves whose world boxes meet.
    struct LeafPair
    {
        OBBTreeLeaf* m_pkA;
        OBBTreeLeaf* m_pkB;
    };

private:
    // Without depth budgets on fully split trees every reported contact is a
    // triangle contact, whatever the order the boxes are visited in: the
    // leaf pairs are gathered by a descent into the larger box and reported
    // in the order of the plain descent (A's leaves, then B's, in tree order).
    int FindTriangleContacts(OBBTree& kOther, const OBBTreeQuery& kQuery);
    void AddLeafPair(OBBTreeLeaf* pkA, OBBTreeLeaf* pkB);
    void GatherLeafPairs(OBBTreeNode* pkA, OBBTreeNode* pkB, const OBBTreeQuery& kQuery);

    LeafPair* m_pkPairs = nullptr;
    uint32_t m_uiPairCount = 0;
    uint32_t m_uiPairCapacity = 0;
    bool m_bFullySplit = true;

    float m_fTimeSpan = 0.0f;
    OBBTreeNode* m_pkRoot = nullptr;
    bool m_bTransformChanged = false;
    Point3 m_kVelocity;
    Transform m_kTransform;
    uint32_t m_uiStamp = 0;
};
