/*
 * Builds a tree of oriented boxes over an indexed triangle list and runs collision and ray queries
 * on it. The constructor fits a box to a range of triangles, splits the range and repeats on both
 * parts until a part is a single triangle or small enough to stay whole. Queries pass both trees'
 * stamps and transforms to the root nodes, which refresh boxes as they are reached. Without depth
 * limits on fully split trees, contacts are found by gathering leaf pairs, sorting them into tree
 * order and reporting them. Leaves point into the caller's world vertex buffer, which must
 * therefore outlive the queries.
 */
#include "engine/scene/collision/NiOBBTree.h"

#include <algorithm>

#include "engine/scene/NiAVObject.h"
#include "engine/scene/collision/NiOBBTreeNode.h"

namespace
{
constexpr float THIRD = 0.33333334f;

// The build's working state: the triangle list, both vertex arrays, the
// per-triangle weights and centroids and the two index arrays that swap
// roles at every level.
struct Builder
{
    const uint16_t* m_pusIndices;
    const Point3* m_pkModel;
    // The build takes only addresses from this buffer and never reads its contents, so it may be
    // filled later, but it must not move while the leaves are in use.
    Point3* m_pkWorld;
    OBBTree* m_pkTree;
    int m_iLeafSize;
    // Weights and centroids are indexed by triangle number, not by position in a range, so they
    // stay valid while the index arrays are reordered.
    float* m_pfArea;
    Point3* m_pkCentroid;
    // Set once a range is left whole. The constructor turns it into m_bFullySplit, which lets
    // GatherLeafPairs follow child pointers without a null check.
    bool m_bUnsplit = false;

    const Point3& Corner(uint32_t uiTriangle, int k) const { return m_pkModel[m_pusIndices[3 * uiTriangle + k]]; }
    OBBTreeNode* BuildRange(uint32_t* puiSource, uint32_t* puiTarget, uint32_t uiStart, uint32_t uiEnd);
    OBBTreeNode* BuildPart(uint32_t* puiSource, uint32_t* puiTarget, uint32_t uiStart, uint32_t uiEnd);
    OBBTreeLeaf* BuildLeaf(uint32_t uiTriangle);
    void FitRange(OrientedBox& kBox, const uint32_t* puiSource, uint32_t uiStart, uint32_t uiEnd) const;
    void Partition(const OrientedBox& kBox, const uint32_t* puiSource, uint32_t* puiTarget, uint32_t uiStart,
                   uint32_t uiEnd, uint32_t& uiLeftEnd, uint32_t& uiRightStart) const;
};

// Projections of points relative to an origin onto three axes: the range
// per axis, which always holds 0.
struct AxisRange
{
    float m_afMin[3] = {0.0f, 0.0f, 0.0f};
    float m_afMax[3] = {0.0f, 0.0f, 0.0f};

    void Add(const Point3 akAxis[3], const Point3& kOffset)
    {
        for (int i = 0; i < 3; i++)
        {
            const float f = akAxis[i].Dot(kOffset);
            if (f < m_afMin[i])
                m_afMin[i] = f;
            if (f > m_afMax[i])
                m_afMax[i] = f;
        }
    }
    // The origin need not lie midway in the range, so the centre is shifted: -1 to 3 along an axis
    // gives a half extent of 2 and moves the centre by +1 along that axis. The box's axes must
    // already be set and be the same ones that were passed to Add.
    void Finish(OrientedBox& kBox, const Point3& kOrigin) const
    {
        kBox.m_kCenter = kOrigin;
        for (int i = 0; i < 3; i++)
        {
            kBox.m_afExtent[i] = (m_afMax[i] - m_afMin[i]) * 0.5f;
            kBox.m_kCenter += kBox.m_akAxis[i] * ((m_afMax[i] + m_afMin[i]) * 0.5f);
        }
    }
};

void SetIdentityAxes(Point3 akAxis[3])
{
    akAxis[0] = Point3::UNIT_X;
    akAxis[1] = Point3::UNIT_Y;
    akAxis[2] = Point3::UNIT_Z;
}

// Takes the frame from the triangle: first axis along V0-V1, second the part of V0-V2 at right
// angles to it, third their cross product. Corners (0,0,0), (2,0,0), (1,3,0) give X, Y, Z; around
// the centroid (1,1,0) the ranges are -1 to 1 and -1 to 2, so the half extents are 1, 1.5 and 0
// and the centre is (1,1.5,0).
OBBTreeLeaf* Builder::BuildLeaf(uint32_t uiTriangle)
{
    OBBTreeLeaf* pkLeaf = new OBBTreeLeaf;
    OrientedBox& kBox = pkLeaf->m_kBox;
    const Point3& kV0 = Corner(uiTriangle, 0);
    const Point3& kV1 = Corner(uiTriangle, 1);
    const Point3& kV2 = Corner(uiTriangle, 2);
    const Point3 kP = (kV0 + kV1 + kV2) * THIRD;
    // A triangle with coincident corners (or collinear ones) has no frame of
    // its own.
    kBox.m_akAxis[0] = kV1 - kV0;
    bool bFrame = kBox.m_akAxis[0].Unitize() != 0.0f;
    if (bFrame)
    {
        const Point3 kE2 = kV2 - kV0;
        kBox.m_akAxis[1] = kE2 - kBox.m_akAxis[0] * kE2.Dot(kBox.m_akAxis[0]);
        bFrame = kBox.m_akAxis[1].Unitize() != 0.0f;
    }
    if (bFrame)
        kBox.m_akAxis[2] = kBox.m_akAxis[0].Cross(kBox.m_akAxis[1]);
    else
        SetIdentityAxes(kBox.m_akAxis);
    AxisRange kRange;
    kRange.Add(kBox.m_akAxis, kV0 - kP);
    kRange.Add(kBox.m_akAxis, kV1 - kP);
    kRange.Add(kBox.m_akAxis, kV2 - kP);
    kRange.Finish(kBox, kP);
    kBox.CopyModelToWorld();
    // A borrowed pointer back to the owning tree; box contacts read the tree's velocity through
    // it.
    kBox.m_pkTree = m_pkTree;
    for (int k = 0; k < 3; k++)
        pkLeaf->m_apkCorner[k] = &m_pkWorld[m_pusIndices[3 * uiTriangle + k]];
    return pkLeaf;
}

// Fits a box to the triangles at positions uiStart to uiEnd, both inclusive. Its axes are the
// eigenvectors of the area-weighted covariance, so large triangles steer the frame more than small
// ones; its size then comes from the corners themselves.
void Builder::FitRange(OrientedBox& kBox, const uint32_t* puiSource, uint32_t uiStart, uint32_t uiEnd) const
{
    float fTotal = 0.0f;
    for (uint32_t j = uiStart; j <= uiEnd; j++)
        fTotal += m_pfArea[puiSource[j]];
    // A range without area is fitted with equal weights.
    const bool bEqual = !(fTotal > 0.0f);
    if (bEqual)
        fTotal = (float)(uiEnd - uiStart + 1);
    Point3 kMean;
    for (uint32_t j = uiStart; j <= uiEnd; j++)
    {
        const uint32_t t = puiSource[j];
        kMean += m_pkCentroid[t] * (bEqual ? 1.0f : m_pfArea[t]);
    }
    kMean = kMean / fTotal;

    float afSum[6] = {0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f}; // xx, xy, xz, yy, yz, zz
    for (uint32_t j = uiStart; j <= uiEnd; j++)
    {
        const uint32_t t = puiSource[j];
        const float fWeight = bEqual ? 1.0f : m_pfArea[t];
        // Each triangle is sampled at its centroid and three corners. These four points average to
        // the centroid, so kMean, built from centroids alone, is also the mean of all samples and
        // can be subtracted below.
        const Point3* apk[4] = {&m_pkCentroid[t], &Corner(t, 0), &Corner(t, 1), &Corner(t, 2)};
        float afTerm[6] = {0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
        for (const Point3* pk : apk)
        {
            afTerm[0] += pk->x * pk->x;
            afTerm[1] += pk->x * pk->y;
            afTerm[2] += pk->x * pk->z;
            afTerm[3] += pk->y * pk->y;
            afTerm[4] += pk->y * pk->z;
            afTerm[5] += pk->z * pk->z;
        }
        for (int k = 0; k < 6; k++)
            afSum[k] += fWeight * afTerm[k];
    }
    // The 4 accounts for the four samples per triangle. For one triangle with corner x values 0, 3
    // and 6 the squares sum to 9 + 0 + 9 + 36 = 54; 54 / 4 less the squared mean 9 leaves a
    // variance of 4.5.
    const float fScale = 1.0f / (4.0f * fTotal);
    const float fXX = afSum[0] * fScale - kMean.x * kMean.x;
    const float fXY = afSum[1] * fScale - kMean.x * kMean.y;
    const float fXZ = afSum[2] * fScale - kMean.x * kMean.z;
    const float fYY = afSum[3] * fScale - kMean.y * kMean.y;
    const float fYZ = afSum[4] * fScale - kMean.y * kMean.z;
    const float fZZ = afSum[5] * fScale - kMean.z * kMean.z;
    const float afMatrix[9] = {fXX, fXY, fXZ, fXY, fYY, fYZ, fXZ, fYZ, fZZ};
    float afEigenvalue[3];
    Matrix3 kAxes;
    if (Matrix3::SymmetricEigenvectors(afMatrix, afEigenvalue, kAxes))
    {
        // Widest spread first, so that the partition cuts across the range
        // rather than through its thickness; the third axis keeps the frame
        // right-handed.
        int aiOrder[3] = {0, 1, 2};
        std::sort(aiOrder, aiOrder + 3, [&afEigenvalue](int a, int b) { return afEigenvalue[a] > afEigenvalue[b]; });
        kBox.m_akAxis[0] = kAxes.GetRow(aiOrder[0]);
        kBox.m_akAxis[1] = kAxes.GetRow(aiOrder[1]);
        kBox.m_akAxis[2] = kBox.m_akAxis[0].Cross(kBox.m_akAxis[1]);
    }
    else
        SetIdentityAxes(kBox.m_akAxis);

    // The extents are measured over every corner, not over centroids, so the box encloses whole
    // triangles, including those without area that had no weight in the fit.
    AxisRange kRange;
    for (uint32_t j = uiStart; j <= uiEnd; j++)
    {
        const uint32_t t = puiSource[j];
        for (int k = 0; k < 3; k++)
            kRange.Add(kBox.m_akAxis, Corner(t, k) - kMean);
    }
    kRange.Finish(kBox, kMean);
    kBox.CopyModelToWorld();
    kBox.m_pkTree = m_pkTree;
}

// Splits a range of at least two triangles by the side of the box centre their centroids lie on,
// trying the widest axis first. The positive side fills the target from the front, the rest from
// the back. For positions 4 to 7 with distances 1, -2, 3, 0 the first and third land in 4 and 5,
// the others in 7 and 6, so uiLeftEnd is 5 and uiRightStart is 6.
void Builder::Partition(const OrientedBox& kBox, const uint32_t* puiSource, uint32_t* puiTarget, uint32_t uiStart,
                        uint32_t uiEnd, uint32_t& uiLeftEnd, uint32_t& uiRightStart) const
{
    // Centroids exactly on the plane are divided by their position, so a range whose centroids all
    // coincide with the centre still splits in half.
    const uint32_t uiMid = (uiStart + uiEnd) / 2;
    for (int iAxis = 0; iAxis < 3; iAxis++)
    {
        uint32_t uiUp = uiStart, uiDown = uiEnd + 1;
        for (uint32_t j = uiStart; j <= uiEnd; j++)
        {
            const uint32_t t = puiSource[j];
            const float fD = kBox.m_akAxis[iAxis].Dot(m_pkCentroid[t] - kBox.m_kCenter);
            if (fD > 0.0f || (fD == 0.0f && j <= uiMid))
                puiTarget[uiUp++] = t;
            else
                puiTarget[--uiDown] = t;
        }
        // Both sides must have received a triangle, or the recursion would meet the same range
        // again. A failed axis needs no cleanup, because the next pass rewrites the whole target
        // range.
        if (uiUp > uiStart && uiDown <= uiEnd)
        {
            uiLeftEnd = uiUp - 1;
            uiRightStart = uiDown;
            return;
        }
    }
    // No axis separated the centroids. The order is kept and the range halved; with at least two
    // triangles neither half is empty.
    for (uint32_t j = uiStart; j <= uiEnd; j++)
        puiTarget[j] = puiSource[j];
    uiLeftEnd = uiMid;
    uiRightStart = uiMid + 1;
}

OBBTreeNode* Builder::BuildPart(uint32_t* puiSource, uint32_t* puiTarget, uint32_t uiStart, uint32_t uiEnd)
{
    if (uiStart == uiEnd)
        return BuildLeaf(puiSource[uiStart]);
    return BuildRange(puiSource, puiTarget, uiStart, uiEnd);
}

// Handles ranges of two or more triangles; BuildPart sends single ones to BuildLeaf.
OBBTreeNode* Builder::BuildRange(uint32_t* puiSource, uint32_t* puiTarget, uint32_t uiStart, uint32_t uiEnd)
{
    OBBTreeNode* pkNode = new OBBTreeNode;
    FitRange(pkNode->m_kBox, puiSource, uiStart, uiEnd);
    // With a leaf size of 1 every range splits, while 2 keeps pairs whole and splits three or
    // more. The signed 64-bit comparison keeps a negative leaf size from turning into a huge
    // unsigned one.
    if ((int64_t)(uiEnd - uiStart) < (int64_t)m_iLeafSize)
    {
        m_bUnsplit = true;
        return pkNode;
    }
    uint32_t uiLeftEnd, uiRightStart;
    Partition(pkNode->m_kBox, puiSource, puiTarget, uiStart, uiEnd, uiLeftEnd, uiRightStart);
    // The partitioned range is the source of the next level.
    pkNode->m_pkLeft = BuildPart(puiTarget, puiSource, uiStart, uiLeftEnd);
    // The two parts cover disjoint positions, so the left part's build, which overwrites both
    // arrays in its own range, has not disturbed this one.
    pkNode->m_pkRight = BuildPart(puiTarget, puiSource, uiRightStart, uiEnd);
    return pkNode;
}
// Numbers the leaves depth first, left before right, which is the order a plain descent meets them
// in. FindTriangleContacts sorts by these numbers.
void NumberLeaves(OBBTreeNode* pkNode, uint32_t& uiOrder)
{
    if (pkNode->IsLeaf())
        static_cast<OBBTreeLeaf*>(pkNode)->m_uiOrder = uiOrder++;
    else if (pkNode->HasChildren())
    {
        NumberLeaves(pkNode->m_pkLeft, uiOrder);
        NumberLeaves(pkNode->m_pkRight, uiOrder);
    }
}
} // namespace

OBBTree::OBBTree(uint16_t usTriangles, const uint16_t* pusIndices, const Point3* pkModelVertices,
                 Point3* pkWorldVertices, int iLeafSize)
{
    m_kTransform.MakeIdentity();
    // The area and centroid arrays stay null until needed; BuildLeaf, the only step for a lone
    // triangle, does not read them.
    Builder kBuilder{pusIndices, pkModelVertices, pkWorldVertices, this, iLeafSize, nullptr, nullptr, false};
    // No triangles, no tree: a leaf would read a triangle that is not there.
    if (usTriangles == 0)
        return;
    if (usTriangles < 2)
    {
        m_pkRoot = kBuilder.BuildLeaf(0);
        return;
    }
    const uint32_t n = usTriangles;
    kBuilder.m_pfArea = static_cast<float*>(QAllocObject(sizeof(float) * n));
    kBuilder.m_pkCentroid = static_cast<Point3*>(QAllocObject(sizeof(Point3) * n));
    uint32_t* puiIndex = static_cast<uint32_t*>(QAllocObject(sizeof(uint32_t) * n));
    uint32_t* puiTarget = static_cast<uint32_t*>(QAllocObject(sizeof(uint32_t) * n));
    for (uint32_t t = 0; t < n; t++)
    {
        const Point3& kV0 = kBuilder.Corner(t, 0);
        const Point3& kV1 = kBuilder.Corner(t, 1);
        const Point3& kV2 = kBuilder.Corner(t, 2);
        kBuilder.m_pfArea[t] = (kV1 - kV0).Cross(kV2 - kV0).Length() * 0.5f;
        kBuilder.m_pkCentroid[t] = (kV0 + kV1 + kV2) * THIRD;
        puiIndex[t] = t;
    }
    // The nodes hold no pointers into the four work arrays, so these can be freed as soon as the
    // leaves are numbered.
    m_pkRoot = kBuilder.BuildRange(puiIndex, puiTarget, 0, n - 1);
    m_bFullySplit = !kBuilder.m_bUnsplit;
    uint32_t uiOrder = 0;
    NumberLeaves(m_pkRoot, uiOrder);
    QFreeObject(puiTarget);
    QFreeObject(puiIndex);
    QFreeObject(kBuilder.m_pkCentroid);
    QFreeObject(kBuilder.m_pfArea);
}

OBBTree::~OBBTree()
{
    delete m_pkRoot;
    QFreeObject(m_pkPairs);
}

void OBBTree::SetTransform(const Transform& kTransform)
{
    if (!m_kTransform.Differs(kTransform))
        return;
    m_kTransform = kTransform;
    // The stamp goes to each node's Refresh along with the transform, so it has to advance with
    // every stored change.
    m_uiStamp++;
    m_bTransformChanged = true;
}

namespace
{
// Stores pointers to the transforms, not copies, so the query must not outlive the trees and
// geometries. The stamps come from the trees even when a geometry supplies the transform, so
// SetTransform has to be called before the query for a geometry that moved.
OBBTreeQuery MakeQuery(const OBBTree& kA, const OBBTree& kB, NiAVObject* pkGeometryA, NiAVObject* pkGeometryB)
{
    OBBTreeQuery kQuery;
    kQuery.m_uiStampA = kA.GetStamp();
    kQuery.m_uiStampB = kB.GetStamp();
    kQuery.m_pkTransformA = pkGeometryA ? &pkGeometryA->GetWorldTransform() : &kA.GetTransform();
    kQuery.m_pkTransformB = pkGeometryB ? &pkGeometryB->GetWorldTransform() : &kB.GetTransform();
    kQuery.m_pkGeometryA = pkGeometryA;
    kQuery.m_pkGeometryB = pkGeometryB;
    return kQuery;
}
} // namespace

bool OBBTree::TestCollision(OBBTree* pkOther, NiAVObject* pkGeometryA, NiAVObject* pkGeometryB, int iBudgetA,
                            int iBudgetB)
{
    if (!pkOther || pkOther == this || !m_pkRoot || !pkOther->m_pkRoot)
        return false;
    const OBBTreeQuery kQuery = MakeQuery(*this, *pkOther, pkGeometryA, pkGeometryB);
    return m_pkRoot->TestCollision(pkOther->m_pkRoot, iBudgetA, iBudgetB, kQuery);
}

int OBBTree::FindIntersections(OBBTree* pkOther, NiAVObject* pkFirstObject, NiAVObject* pkSecondObject,
                               NiAVObject* pkGeometryA, NiAVObject* pkGeometryB, int iBudgetA, int iBudgetB,
                               bool& bHit)
{
    if (!pkOther || pkOther == this || !m_pkRoot || !pkOther->m_pkRoot)
        return 0;
    OBBTreeQuery kQuery = MakeQuery(*this, *pkOther, pkGeometryA, pkGeometryB);
    kQuery.m_pkFirstObject = pkFirstObject;
    kQuery.m_pkSecondObject = pkSecondObject;
    // Contacts only ever set this flag to true; a caller that wants the answer for this call alone
    // clears it beforehand.
    kQuery.m_pbHit = &bHit;
    // A negative budget means no depth limit. With a limit, or with a range left whole, box
    // contacts may have to be reported too, which the gathered leaf pairs cannot express.
    if (iBudgetA < 0 && iBudgetB < 0 && m_bFullySplit && pkOther->m_bFullySplit)
        return FindTriangleContacts(*pkOther, kQuery);
    return m_pkRoot->FindIntersections(pkOther->m_pkRoot, iBudgetA, iBudgetB, kQuery);
}

int OBBTree::PickRay(const Point3& kOrigin, const Point3& kDirection, NiPicker& kPicker, bool& bHit,
                     NiAVObject* pkGeometry, uint32_t uiStamp)
{
    if (!m_pkRoot)
        return 0;
    const Transform& kTransform = pkGeometry ? pkGeometry->GetWorldTransform() : m_kTransform;
    return m_pkRoot->PickRay(kOrigin, kDirection, kPicker, bHit, pkGeometry, uiStamp, kTransform);
}

// Doubles the array when full: the 65th pair grows it from 64 to 128. On the first growth the old
// array is null with a count of 0, so nothing is copied.
void OBBTree::AddLeafPair(OBBTreeLeaf* pkA, OBBTreeLeaf* pkB)
{
    if (m_uiPairCount == m_uiPairCapacity)
    {
        const uint32_t uiCapacity = m_uiPairCapacity ? 2 * m_uiPairCapacity : 64;
        LeafPair* pkPairs = static_cast<LeafPair*>(QAllocObject(sizeof(LeafPair) * uiCapacity));
        std::copy(m_pkPairs, m_pkPairs + m_uiPairCount, pkPairs);
        QFreeObject(m_pkPairs);
        m_pkPairs = pkPairs;
        m_uiPairCapacity = uiCapacity;
    }
    m_pkPairs[m_uiPairCount++] = LeafPair{pkA, pkB};
}

namespace
{
float LargestExtent(const OrientedBox& kBox)
{
    return std::max(kBox.m_afWorldExtent[0], std::max(kBox.m_afWorldExtent[1], kBox.m_afWorldExtent[2]));
}
} // namespace

// Collects the leaf pairs whose boxes overlap into this tree's list. It follows child pointers
// unchecked, so both trees must be fully split.
void OBBTree::GatherLeafPairs(OBBTreeNode* pkA, OBBTreeNode* pkB, const OBBTreeQuery& kQuery)
{
    pkA->Refresh(kQuery.m_uiStampA, *kQuery.m_pkTransformA);
    pkB->Refresh(kQuery.m_uiStampB, *kQuery.m_pkTransformB);
    if (!pkA->m_kBox.Overlaps(pkB->m_kBox))
        return;
    const bool bLeafA = pkA->IsLeaf(), bLeafB = pkB->IsLeaf();
    // With two inner nodes the one with the larger world extent is opened, A on a tie; against a
    // leaf only the other side can be. Opening one side at a time reaches a leaf pair by a single
    // path, so no pair is listed twice.
    if (bLeafA && bLeafB)
        AddLeafPair(static_cast<OBBTreeLeaf*>(pkA), static_cast<OBBTreeLeaf*>(pkB));
    else if (bLeafB || (!bLeafA && LargestExtent(pkA->m_kBox) >= LargestExtent(pkB->m_kBox)))
    {
        GatherLeafPairs(pkA->m_pkLeft, pkB, kQuery);
        GatherLeafPairs(pkA->m_pkRight, pkB, kQuery);
    }
    else
    {
        GatherLeafPairs(pkA, pkB->m_pkLeft, kQuery);
        GatherLeafPairs(pkA, pkB->m_pkRight, kQuery);
    }
}

int OBBTree::FindTriangleContacts(OBBTree& kOther, const OBBTreeQuery& kQuery)
{
    // The array is kept from query to query and only the count restarts, so its pairs hold only
    // until the next gathered query on this tree.
    m_uiPairCount = 0;
    GatherLeafPairs(m_pkRoot, kOther.m_pkRoot, kQuery);
    // No two pairs share both numbers, so the order is fully determined although std::sort is not
    // stable.
    std::sort(m_pkPairs, m_pkPairs + m_uiPairCount, [](const LeafPair& kX, const LeafPair& kY) {
        return kX.m_pkA->m_uiOrder != kY.m_pkA->m_uiOrder ? kX.m_pkA->m_uiOrder < kY.m_pkA->m_uiOrder
                                                          : kX.m_pkB->m_uiOrder < kY.m_pkB->m_uiOrder;
    });
    for (uint32_t i = 0; i < m_uiPairCount; i++)
    {
        const int iResult = m_pkPairs[i].m_pkA->ReportTriangleContact(*m_pkPairs[i].m_pkB, kQuery);
        // A positive callback result ends the query, and the remaining pairs are not reported; 0
        // goes on to the next pair.
        if (iResult > 0)
            return iResult;
    }
    return 0;
}
