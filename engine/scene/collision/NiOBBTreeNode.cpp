/*
 * Walks two box trees against each other, or one against a ray, and reports what it meets. Inner
 * nodes and leaves override the same calls: an inner node passes the work to its children, and a
 * leaf then descends the other tree. Boxes are refreshed from the query's stamp and transform
 * before they are tested. Contacts go into a record for both parties' callbacks, whose positive
 * result travels back up and ends the search.
 */
#include "engine/scene/collision/NiOBBTreeNode.h"

#include <initializer_list>

#include "engine/scene/NiAVObject.h"
#include "engine/scene/collision/NiCollisionData.h"
#include "engine/scene/collision/NiIntersectionRecord.h"
#include "engine/scene/collision/NiMovingTriangleContact.h"
#include "engine/scene/collision/NiOBBTree.h"
#include "engine/scene/collision/NiPickRecord.h"
#include "engine/scene/collision/NiPicker.h"
#include "engine/scene/collision/NiRayPick.h"

namespace
{
// Both world boxes brought up to date, then the moving overlap test.
bool RefreshAndOverlap(OBBTreeNode& kA, OBBTreeNode& kB, const OBBTreeQuery& kQuery)
{
    // Stamp and transform belong to a side, so callers must keep the first tree's node in kA and
    // the second's in kB throughout the descent.
    kA.Refresh(kQuery.m_uiStampA, *kQuery.m_pkTransformA);
    kB.Refresh(kQuery.m_uiStampB, *kQuery.m_pkTransformB);
    return kA.m_kBox.Overlaps(kB.m_kBox);
}

// Both normals are derived from kPoint, so the point must be final here. The triangle pointers are
// left alone; ReportTriangleContact adds them afterwards.
void FillRecord(IntersectionRecord& kRecord, const OBBTreeQuery& kQuery, const OrientedBox& kA,
                const OrientedBox& kB, float fTime, const Point3& kPoint)
{
    kRecord.m_pkFirstObject = kQuery.m_pkFirstObject;
    kRecord.m_pkSecondObject = kQuery.m_pkSecondObject;
    kRecord.m_pkFirstGeometry = kQuery.m_pkGeometryA;
    kRecord.m_pkSecondGeometry = kQuery.m_pkGeometryB;
    kRecord.m_fTime = fTime;
    kRecord.m_kPoint = kPoint;
    kRecord.m_kFirstNormal = kA.ContactNormal(kPoint);
    kRecord.m_kSecondNormal = kB.ContactNormal(kPoint);
}

// The collision data of an object, or else of its geometry; none when the
// object itself is absent.
NiCollisionData* CallbackOwner(NiAVObject* pkObject, NiAVObject* pkGeometry)
{
    if (!pkObject)
        return nullptr;
    if (NiCollisionData* pkData = NiCollisionData::GetCollisionData(pkObject))
        return pkData;
    return pkGeometry ? NiCollisionData::GetCollisionData(pkGeometry) : nullptr;
}

// A party without a callback counts as answering 0, so it does not end the search.
int CallCallback(NiCollisionData* pkData, IntersectionRecord& kRecord)
{
    if (!pkData || !pkData->GetIntersectCallback())
        return 0;
    return pkData->GetIntersectCallback()(kRecord);
}
} // namespace

// Tells both parties about one contact and merges their answers: 2 if either gave 2, otherwise 1
// if either was nonzero, otherwise 0. Answers 1 and 2 give 2; 1 and 0 give 1. The second party is
// called whatever the first one answered.
int ReportIntersection(IntersectionRecord& kRecord)
{
    // Both owners are looked up before the objects are exchanged; afterwards the second lookup
    // would start from the first object.
    NiCollisionData* pkFirst = CallbackOwner(kRecord.m_pkFirstObject, kRecord.m_pkFirstGeometry);
    NiCollisionData* pkSecond = CallbackOwner(kRecord.m_pkSecondObject, kRecord.m_pkSecondGeometry);
    const int iA = CallCallback(pkFirst, kRecord);
    // The second party sees itself first; the record stays exchanged.
    NiAVObject* pkObject = kRecord.m_pkFirstObject;
    kRecord.m_pkFirstObject = kRecord.m_pkSecondObject;
    kRecord.m_pkSecondObject = pkObject;
    const Point3 kNormal = kRecord.m_kFirstNormal;
    kRecord.m_kFirstNormal = kRecord.m_kSecondNormal;
    kRecord.m_kSecondNormal = kNormal;
    const int iB = CallCallback(pkSecond, kRecord);
    if (iA == 2 || iB == 2)
        return 2;
    return (iA != 0 || iB != 0) ? 1 : 0;
}

// Frees the whole subtree; for a node without children both deletes act on null and do nothing.
OBBTreeNode::~OBBTreeNode()
{
    delete m_pkLeft;
    delete m_pkRight;
}

// Expects boxes already found to overlap. If both trees are at rest, the contact is at time 0,
// midway between the centres: (0,0,0) and (2,0,0) give (1,0,0). Otherwise FindContact supplies
// time and point, and if it finds none the hit flag stays untouched.
int OBBTreeNode::ReportBoxContact(OBBTreeNode& kOther, const OBBTreeQuery& kQuery)
{
    const OrientedBox& kA = m_kBox;
    const OrientedBox& kB = kOther.m_kBox;
    float fTime = 0.0f;
    Point3 kPoint;
    if (kA.m_pkTree->GetVelocity() == Point3::ZERO && kB.m_pkTree->GetVelocity() == Point3::ZERO)
        kPoint = (kA.m_kWorldCenter + kB.m_kWorldCenter) * 0.5f;
    else if (!OrientedBox::FindContact(kA, kB, fTime, kPoint))
        return 0;
    *kQuery.m_pbHit = true;
    IntersectionRecord kRecord;
    FillRecord(kRecord, kQuery, kA, kB, fTime, kPoint);
    return ReportIntersection(kRecord);
}

// Answers from boxes alone, without testing triangles. A budget counts the levels still allowed:
// from 2 the root's grandchildren arrive with 0, and their overlap settles the answer. A negative
// budget only moves further from 0 and so never stops the descent.
bool OBBTreeNode::TestCollision(OBBTreeNode* pkOther, int iBudgetA, int iBudgetB, const OBBTreeQuery& kQuery)
{
    if (!pkOther || !RefreshAndOverlap(*this, *pkOther, kQuery))
        return false;
    if (iBudgetA == 0 || iBudgetB == 0 || !HasChildren())
        return true;
    // An unsplit node stands for its triangles as a leaf does, so only this
    // side goes down against it.
    if (pkOther->IsLeaf() || !pkOther->HasChildren())
    {
        return m_pkLeft->TestCollision(pkOther, iBudgetA - 1, iBudgetB, kQuery) ||
               m_pkRight->TestCollision(pkOther, iBudgetA - 1, iBudgetB, kQuery);
    }
    return m_pkLeft->TestCollision(pkOther->m_pkLeft, iBudgetA - 1, iBudgetB - 1, kQuery) ||
           m_pkLeft->TestCollision(pkOther->m_pkRight, iBudgetA - 1, iBudgetB - 1, kQuery) ||
           m_pkRight->TestCollision(pkOther->m_pkLeft, iBudgetA - 1, iBudgetB - 1, kQuery) ||
           m_pkRight->TestCollision(pkOther->m_pkRight, iBudgetA - 1, iBudgetB - 1, kQuery);
}

// Opens only this side, down to its leaves, where the leaf version takes over and opens the other
// tree. Contacts therefore come in the order of this tree's leaves, then the other's, the order
// FindTriangleContacts sorts into.
int OBBTreeNode::FindIntersections(OBBTreeNode* pkOther, int iBudgetA, int iBudgetB, const OBBTreeQuery& kQuery)
{
    if (!pkOther || !RefreshAndOverlap(*this, *pkOther, kQuery))
        return 0;
    if (iBudgetA == 0 || iBudgetB == 0 || !HasChildren())
        return ReportBoxContact(*pkOther, kQuery);
    const int iLeft = m_pkLeft->FindIntersections(pkOther, iBudgetA - 1, iBudgetB, kQuery);
    if (iLeft > 0)
        return iLeft;
    const int iRight = m_pkRight->FindIntersections(pkOther, iBudgetA - 1, iBudgetB, kQuery);
    return iRight > 0 ? iRight : 0;
}

// This side cannot go deeper, so only the other node is opened and only its budget shrinks.
bool OBBTreeLeaf::TestCollision(OBBTreeNode* pkOther, int iBudgetA, int iBudgetB, const OBBTreeQuery& kQuery)
{
    if (!pkOther || !RefreshAndOverlap(*this, *pkOther, kQuery))
        return false;
    if (!pkOther->IsLeaf() && iBudgetB != 0 && pkOther->HasChildren())
        return TestCollision(pkOther->m_pkLeft, iBudgetA, iBudgetB - 1, kQuery) ||
               TestCollision(pkOther->m_pkRight, iBudgetA, iBudgetB - 1, kQuery);
    return true;
}

// Works on the exact triangles; the caller has already found the boxes to overlap. The other leaf
// is passed first because the contact search takes its time span from its second argument, here
// this leaf's tree.
int OBBTreeLeaf::ReportTriangleContact(OBBTreeLeaf& kOther, const OBBTreeQuery& kQuery)
{
    float fTime = 0.0f;
    Point3 kPoint;
    if (!FindMovingTriangleContact(kOther, *this, fTime, kPoint))
        return 0;
    *kQuery.m_pbHit = true;
    IntersectionRecord kRecord;
    FillRecord(kRecord, kQuery, m_kBox, kOther.m_kBox, fTime, kPoint);
    // These point to the leaves' own corner arrays, so callbacks see the world vertices
    // themselves, not copies.
    kRecord.m_ppkFirstTriangle = m_apkCorner;
    kRecord.m_ppkSecondTriangle = kOther.m_apkCorner;
    return ReportIntersection(kRecord);
}

int OBBTreeLeaf::FindIntersections(OBBTreeNode* pkOther, int iBudgetA, int iBudgetB, const OBBTreeQuery& kQuery)
{
    if (!pkOther || !RefreshAndOverlap(*this, *pkOther, kQuery))
        return 0;
    if (pkOther->IsLeaf())
    {
        // Budgets are checked for 0 before they are reduced, so a limited one never turns
        // negative. The sign at this depth still tells whether the caller set a limit; if either
        // side has one, the boxes stand in for the triangles.
        if (iBudgetA < 0 && iBudgetB < 0)
            return ReportTriangleContact(static_cast<OBBTreeLeaf&>(*pkOther), kQuery);
        return ReportBoxContact(*pkOther, kQuery);
    }
    if (iBudgetB != 0 && pkOther->HasChildren())
    {
        const int iLeft = FindIntersections(pkOther->m_pkLeft, iBudgetA, iBudgetB - 1, kQuery);
        if (iLeft > 0)
            return iLeft;
        const int iRight = FindIntersections(pkOther->m_pkRight, iBudgetA, iBudgetB - 1, kQuery);
        return iRight > 0 ? iRight : 0;
    }
    // The other node has no budget left or was never split, so its box stands for all its
    // triangles.
    return ReportBoxContact(*pkOther, kQuery);
}

int OBBTreeNode::PickRay(const Point3& kOrigin, const Point3& kDirection, NiPicker& kPicker, bool& bHit,
                         NiAVObject* pkGeometry, uint32_t uiStamp, const Transform& kTransform)
{
    Refresh(uiStamp, kTransform);
    if (!m_kBox.IntersectsRay(kOrigin, kDirection))
        return 0;
    // A node left whole has no children, so the loop finds nothing to visit and the result is 0.
    for (OBBTreeNode* pkChild : {m_pkLeft, m_pkRight})
    {
        if (!pkChild)
            continue;
        const int iResult = pkChild->PickRay(kOrigin, kDirection, kPicker, bHit, pkGeometry, uiStamp, kTransform);
        if (iResult >= 1)
            return iResult;
    }
    return 0;
}

// Goes straight to the triangle without testing its own box. The corners are world vertices, so
// the world-space ray needs no transformation. The result is 0 even on a hit, so the walk
// continues and collects every triangle hit.
int OBBTreeLeaf::PickRay(const Point3& kOrigin, const Point3& kDirection, NiPicker& kPicker, bool& bHit,
                         NiAVObject* pkGeometry, uint32_t uiStamp, const Transform& kTransform)
{
    Refresh(uiStamp, kTransform);
    const Point3& kV0 = *m_apkCorner[0];
    const Point3& kV1 = *m_apkCorner[1];
    const Point3& kV2 = *m_apkCorner[2];
    Point3 kPoint;
    float fT, fU, fV;
    if (!IntersectRayTriangle(kV0, kV1, kV2, kDirection, kOrigin, kPicker.m_bFrontOnly, kPoint, fT, fU, fV))
        return 0;
    // Only a hit touches the flag, so a later miss cannot clear it.
    bHit = true;
    NiPickRecord* pkRecord = new NiPickRecord(pkGeometry);
    pkRecord->m_kIntersect = kPoint;
    pkRecord->m_fDistance = fT;
    // The normal is computed only on request, and its direction follows the corners' winding
    // order.
    if (kPicker.m_bReturnNormal)
        pkRecord->m_kNormal = Point3::UnitCross(kV1 - kV0, kV2 - kV0);
    kPicker.AddRecord(pkRecord);
    return 0;
}
