/*
 * Answers whether two objects of a group touch within a time step, by walking pairs of scene
 * trees. Each pair goes through TestPair, which tests the two objects by their collision modes and
 * then goes down one side at a time, as the propagation modes allow; children come back through
 * TestPair. The step value only steers the walk, while the hit itself is reported in m_bFound,
 * which modes that depend on the outcome also read. World vertices, fitted boxes and OBB trees are
 * made on first use and stay with the collision data for later tests.
 */
#include "engine/scene/collision/NiCollisionGroup.h"

#include "engine/scene/NiAVObject.h"
#include "engine/scene/NiGeometry.h"
#include "engine/scene/NiNode.h"
#include "engine/scene/NiRootSearch.h"
#include "engine/scene/NiSwitchNode.h"
#include "engine/scene/collision/NiBoundingVolume.h"
#include "engine/scene/collision/NiCollisionData.h"
#include "engine/scene/collision/NiOBBTree.h"

namespace
{
using CD = NiCollisionData;

// Objects of more than this many vertices get a fitted box for the
// pre-test on first use.
constexpr uint16_t FIT_BOX_MIN_VERTICES = 20;

CD* Data(const CollisionGroup::Record& kRecord)
{
    return CD::GetCollisionData(kRecord.m_pkObject);
}

bool Propagates(uint32_t uiMode, bool bFound)
{
    switch (uiMode)
    {
    case CD::PROPAGATE_ON_SUCCESS:
        return bFound;
    case CD::PROPAGATE_ON_FAILURE:
        return !bFound;
    case CD::PROPAGATE_ALWAYS:
        return true;
    default:
        return false;
    }
}

// For these modes a volume hit is not final: the tests below go on after it so that the walk can
// reach the children.
bool PropagatesOnOutcome(const CD* pkData)
{
    return pkData->GetPropagationMode() == CD::PROPAGATE_ON_SUCCESS ||
           pkData->GetPropagationMode() == CD::PROPAGATE_ON_FAILURE;
}

void PrepareWorldVertices(CD* pkData)
{
    if (!pkData->GetWorldVertices())
        pkData->AllocateWorldVertices();
    pkData->UpdateWorldVertices();
}

// Whether an object has a volume for the pre-test; triangle objects of
// enough vertices are given a fitted box for good.
bool HasPreTestVolume(CD* pkData, NiAVObject* pkObject)
{
    switch (pkData->GetCollisionMode())
    {
    case CD::USE_ABV:
        return pkData->GetModelABV() != nullptr;
    case CD::USE_OBB:
    case CD::USE_TRI:
    {
        if (pkData->GetModelABV())
            return true;
        NiGeometry* pkGeom = DynamicCast<NiGeometry>(pkObject);
        NiGeometryData* pkModel = pkGeom ? pkGeom->GetModelData() : nullptr;
        // An object of 20 vertices gets no box, one of 21 does.
        if (!pkModel || pkModel->GetVertexCount() <= FIT_BOX_MIN_VERTICES || !pkModel->GetVertices())
            return false;
        BoundingVolume* pkBox = BoundingVolume::FromPointSet(pkModel->GetVertexCount(), pkModel->GetVertices());
        if (!pkBox)
            return false;
        pkData->SetModelABV(pkBox);
        return true;
    }
    default:
        return false;
    }
}
} // namespace

CollisionGroup::CollisionGroup() : m_kColliders(1, 1), m_kCollidees(1, 1) {}

CollisionGroup::~CollisionGroup()
{
    RemoveAll();
}

CollisionGroup::Record* CollisionGroup::AddRecord(PtrArray<Record>& kList, NiAVObject* pkObject)
{
    Record* pkRecord = new Record(pkObject);
    kList.Add(pkRecord);
    return pkRecord;
}

void CollisionGroup::RemoveAll()
{
    PtrArray<Record>* apkList[2] = {&m_kColliders, &m_kCollidees};
    for (PtrArray<Record>* pkList : apkList)
    {
        for (uint32_t i = 0; i < pkList->GetSize(); i++)
            delete pkList->GetAt(i);
        pkList->RemoveAll();
        pkList->SetSize(0);
    }
}

// Gives one code for a pair whichever way round it is: USE_TRI with USE_ABV and USE_ABV with
// USE_TRI both give 5. Code 10 means no test, also for values beyond the table.
int CollisionGroup::PairCode(uint32_t uiModeA, uint32_t uiModeB)
{
    // Rows and columns: USE_OBB, USE_TRI, USE_ABV, NOTEST, USE_NIBOUND.
    static const int s_aaiCode[5][5] = {
        {0, 1, 2, 10, 3}, {1, 4, 5, 10, 6}, {2, 5, 7, 10, 8}, {10, 10, 10, 10, 10}, {3, 6, 8, 10, 9},
    };
    if (uiModeA > CD::USE_NIBOUND || uiModeB > CD::USE_NIBOUND)
        return 10;
    return s_aaiCode[uiModeA][uiModeB];
}

bool CollisionGroup::IsSkipped(const Record* pkRecord) const
{
    if (!pkRecord)
        return true;
    const CD* pkData = Data(*pkRecord);
    // NOTEST without PROPAGATE_ALWAYS can neither be tested nor passed through. An object with no
    // data is not skipped, as its children may have some.
    return pkData && pkData->GetCollisionMode() == CD::NOTEST &&
           pkData->GetPropagationMode() != CD::PROPAGATE_ALWAYS;
}

bool CollisionGroup::TestCollisions(float fDeltaTime)
{
    for (uint32_t i = 0; i < m_kColliders.GetSize(); i++)
    {
        Record* pkA = m_kColliders.GetAt(i);
        if (IsSkipped(pkA))
            continue;
        // Starting at i + 1 meets each pair of colliders once, and collidees are never paired with
        // each other. Three colliders and two collidees make 3 + 6 = 9 pairs at most.
        for (uint32_t j = i + 1; j < m_kColliders.GetSize(); j++)
        {
            Record* pkB = m_kColliders.GetAt(j);
            if (IsSkipped(pkB))
                continue;
            // Cleared here because a pair without data goes down untested and TestPair then does
            // not reset it. The flag is the answer, not the returned step, since STOP can also
            // come without a hit.
            m_bFound = false;
            TestPair(fDeltaTime, *pkA, *pkB);
            if (m_bFound)
                return true;
        }
        for (uint32_t k = 0; k < m_kCollidees.GetSize(); k++)
        {
            Record* pkB = m_kCollidees.GetAt(k);
            if (IsSkipped(pkB))
                continue;
            m_bFound = false;
            TestPair(fDeltaTime, *pkA, *pkB);
            if (m_bFound)
                return true;
        }
    }
    return false;
}

// ---------------------------------------------------------------------------
CollisionGroup::Step CollisionGroup::TestPair(float fDt, Record& kA, Record& kB)
{
    CD* pkA = Data(kA);
    CD* pkB = Data(kB);
    if (!pkA || !pkB)
        return DescendUntested(fDt, kA, kB);
    m_bFound = false;
    if (pkA->GetCollisionMode() != CD::NOTEST && pkB->GetCollisionMode() != CD::NOTEST &&
        TestByModes(fDt, kA, kB) == STOP)
        return STOP;
    return Descend(fDt, kA, kB);
}

CollisionGroup::Step CollisionGroup::VisitChildren(float fDt, Record& kParent, Record& kOther, bool bChildIsA,
                                                   uint32_t uiCount)
{
    // The cast is unchecked: callers must have made sure that the parent is a node.
    NiNode* pkNode = static_cast<NiNode*>(kParent.m_pkObject);
    for (uint32_t i = 0; i < uiCount; i++)
    {
        NiAVObject* pkChild = pkNode->GetAt(i);
        if (!pkChild)
            continue;
        Record kChild(kParent, pkChild);
        const Step eStep = bChildIsA ? TestPair(fDt, kChild, kOther) : TestPair(fDt, kOther, kChild);
        // STOP passes up through every level, so it ends the whole walk of the pair that
        // TestCollisions started.
        if (eStep == STOP)
            return STOP;
    }
    return CONTINUE;
}

CollisionGroup::Step CollisionGroup::DescendUntested(float fDt, Record& kA, Record& kB)
{
    Record* apkSide[2] = {&kA, &kB};
    for (int iSide = 0; iSide < 2; iSide++)
    {
        Record& kSide = *apkSide[iSide];
        NiNode* pkNode = DynamicCast<NiNode>(kSide.m_pkObject);
        // A side that has data or is not a node is left closed. The first side that can open is
        // opened alone; the other gets its turn when the children come back through TestPair.
        if (Data(kSide) || !pkNode)
            continue;
        uint32_t uiCount = pkNode->GetArrayCount();
        // A switch node offers its children up to its active one.
        if (NiSwitchNode* pkSwitch = DynamicCast<NiSwitchNode>(pkNode))
        {
            const int32_t iIndex = pkSwitch->GetIndex();
            // Index 2 of 5 children gives a count of 3, index -1 gives 0, and index 9 is held to
            // 5.
            const uint32_t uiActive = iIndex < 0 ? 0u : (uint32_t)iIndex + 1;
            uiCount = uiActive < uiCount ? uiActive : uiCount;
        }
        return VisitChildren(fDt, kSide, iSide == 0 ? kB : kA, iSide == 0, uiCount);
    }
    return CONTINUE;
}

bool CollisionGroup::MayGoDown(const Record& kRecord) const
{
    const CD* pkData = Data(kRecord);
    if (!pkData)
        return true;
    // An untested object has no outcome, so only PROPAGATE_ALWAYS lets the walk through it.
    if (pkData->GetCollisionMode() == CD::NOTEST)
        return pkData->GetPropagationMode() == CD::PROPAGATE_ALWAYS;
    return Propagates(pkData->GetPropagationMode(), m_bFound);
}

CollisionGroup::Step CollisionGroup::Descend(float fDt, Record& kA, Record& kB)
{
    // Set while A is held fixed: B's children come back here with the same A record, and the flag
    // keeps A closed until B's side is done.
    if (kA.m_bDescending)
    {
        // Only B's side goes down below this point.
        NiNode* pkNode = DynamicCast<NiNode>(kB.m_pkObject);
        if (pkNode && MayGoDown(kB))
            return VisitChildren(fDt, kB, kA, false, pkNode->GetArrayCount());
        return CONTINUE;
    }
    NiNode* pkNodeA = DynamicCast<NiNode>(kA.m_pkObject);
    const CD* pkA = Data(kA);
    if (pkA && PropagatesOnOutcome(pkA))
        return pkNodeA ? VisitChildren(fDt, kA, kB, true, pkNodeA->GetArrayCount()) : CONTINUE;
    // Holds A against B's side first, then opens A against B from the top. With one child each and
    // PROPAGATE_ALWAYS on both, the order is A-B, A-b, a-B, a-b, so each combination is met once.
    kA.m_bDescending = true;
    const Step eStep = Descend(fDt, kA, kB);
    kA.m_bDescending = false;
    if (eStep == STOP)
        return STOP;
    if (pkNodeA && MayGoDown(kA))
        return VisitChildren(fDt, kA, kB, true, pkNodeA->GetArrayCount());
    return CONTINUE;
}

// ---------------------------------------------------------------------------
CollisionGroup::Step CollisionGroup::TestByModes(float fDt, Record& kA, Record& kB)
{
    CD* pkA = Data(kA);
    CD* pkB = Data(kB);
    const int iCode = PairCode(pkA->GetCollisionMode(), pkB->GetCollisionMode());
    if (!PreTest(iCode, fDt, kA, kB))
        return CONTINUE;
    switch (iCode)
    {
    case 0:
    case 1:
        if (TestOBBTrees(fDt, kA, kB))
            m_bFound = true;
        return STOP;
    case 2:
        // With world vertices on both sides the volume object is tested by its triangles through
        // the trees; otherwise its volume is used.
        if (pkA->GetWorldVertices() && pkB->GetWorldVertices())
        {
            if (!TestOBBTrees(fDt, kA, kB))
                return CONTINUE;
            m_bFound = true;
            return STOP;
        }
        return TestTrianglesAgainstVolume(fDt, kA, kB);
    case 3:
    case 6:
    case 7:
    case 8:
    case 9:
        if (!TestVolumes(fDt, kB, kA))
            return CONTINUE;
        m_bFound = true;
        return (PropagatesOnOutcome(pkA) || PropagatesOnOutcome(pkB)) ? CONTINUE : STOP;
    case 4:
        TestTrianglesAgainstTriangles(fDt, kA, kB);
        return CONTINUE;
    case 5:
        return TestTrianglesAgainstVolume(fDt, kA, kB);
    default:
        return CONTINUE;
    }
}

bool CollisionGroup::PreTest(int iCode, float fDt, Record& kA, Record& kB) const
{
    // Code 7 is itself volume against volume, so a pre-test would do the same work twice.
    if (iCode == 7)
        return true;
    if (iCode == 10)
        return false;
    // Both calls run before the check, so a first use can fit boxes on both sides. With one volume
    // missing nothing can be ruled out and the full test must decide.
    const bool bA = HasPreTestVolume(Data(kA), kA.m_pkObject);
    const bool bB = HasPreTestVolume(Data(kB), kB.m_pkObject);
    if (bA && bB)
        return TestVolumes(fDt, kB, kA);
    return true;
}

bool CollisionGroup::TestVolumes(float fDt, const Record& kX, const Record& kY) const
{
    const CD* pkX = Data(kX);
    const CD* pkY = Data(kY);
    if (!pkX || !pkY)
        return false;
    const SphereBound& kBoundX = kX.m_pkObject->GetWorldBound();
    const SphereBound& kBoundY = kY.m_pkObject->GetWorldBound();
    // Returning here for two bound spheres matters below: FromSphereBound hands out one shared
    // sphere, so a second call would overwrite the first.
    if (!pkX->GetModelABV() && !pkY->GetModelABV())
        return SphereBound::TestSweptOverlap(kBoundX, pkX->GetWorldVelocity(), pkY->GetWorldVelocity(), fDt,
                                             kBoundY);
    // At most one side borrows the program's one bound sphere.
    const BoundingVolume* pkVolumeX = pkX->GetModelABV()
                                          ? pkX->GetWorldABV()
                                          : BoundingVolume::FromSphereBound(kBoundX.m_kCenter, kBoundX.m_fRadius);
    const BoundingVolume* pkVolumeY = pkY->GetModelABV()
                                          ? pkY->GetWorldABV()
                                          : BoundingVolume::FromSphereBound(kBoundY.m_kCenter, kBoundY.m_fRadius);
    if (!pkVolumeX || !pkVolumeY)
        return false;
    return BoundingVolume::Test(fDt, *pkVolumeX, pkX->GetWorldVelocity(), *pkVolumeY, pkY->GetWorldVelocity());
}

bool CollisionGroup::TestOBBTrees(float fDt, Record& kA, Record& kB) const
{
    OBBTree* apkTree[2] = {nullptr, nullptr};
    Record* apkRecord[2] = {&kA, &kB};
    for (int i = 0; i < 2; i++)
    {
        CD* pkData = Data(*apkRecord[i]);
        // Refreshes the vertices on each test, as BuildOBBTree returns at once when a tree exists
        // and does not touch them.
        PrepareWorldVertices(pkData);
        pkData->BuildOBBTree(apkRecord[i]->m_iBinSize);
        apkTree[i] = pkData->GetOBBTree();
        if (!apkTree[i])
            return false;
        // The tree is kept between tests, so the step's time, velocity and transform have to be
        // set anew each time.
        apkTree[i]->SetTimeSpan(fDt);
        apkTree[i]->SetVelocity(pkData->GetWorldVelocity());
        apkTree[i]->SetTransform(apkRecord[i]->m_pkObject->GetWorldTransform());
    }
    bool bHit = false;
    apkTree[0]->FindIntersections(apkTree[1], kA.m_pkRoot, kB.m_pkRoot, kA.m_pkObject, kB.m_pkObject,
                                  kA.m_iMaxDepth, kB.m_iMaxDepth, bHit);
    return bHit;
}

void CollisionGroup::TestTrianglesAgainstTriangles(float fDt, Record& kA, Record& kB)
{
    CD* pkA = Data(kA);
    CD* pkB = Data(kB);
    PrepareWorldVertices(pkA);
    PrepareWorldVertices(pkB);
    MovingTriangleTest kTest;
    // Tests triangle by triangle, so 200 against 300 can take 60000 tests; the first hit ends both
    // loops. Without a vertex array the count is 0 and nothing is tested.
    for (uint16_t i = 0; i < pkA->GetTriangleCount(); i++)
    {
        Point3* apkA[3];
        if (!pkA->GetWorldTriangle(i, apkA[0], apkA[1], apkA[2]))
            continue;
        const Point3 akA[3] = {*apkA[0], *apkA[1], *apkA[2]};
        for (uint16_t j = 0; j < pkB->GetTriangleCount(); j++)
        {
            Point3* apkB[3];
            if (!pkB->GetWorldTriangle(j, apkB[0], apkB[1], apkB[2]))
                continue;
            const Point3 akB[3] = {*apkB[0], *apkB[1], *apkB[2]};
            kTest.Init(akA, akB, pkA->GetWorldVelocity(), pkB->GetWorldVelocity());
            if (kTest.Test(fDt))
            {
                m_bFound = true;
                return;
            }
        }
    }
}

CollisionGroup::Step CollisionGroup::TestTrianglesAgainstVolume(float fDt, Record& kA, Record& kB)
{
    // Codes 2 and 5 pair one USE_ABV object with one of a triangle mode, so if A is not the
    // volume, B is.
    const bool bVolumeIsA = Data(kA)->GetCollisionMode() == CD::USE_ABV;
    Record& kVolume = bVolumeIsA ? kA : kB;
    Record& kTriangles = bVolumeIsA ? kB : kA;
    CD* pkVolume = Data(kVolume);
    CD* pkTriangles = Data(kTriangles);
    if (!pkVolume->GetModelABV() || !pkVolume->GetWorldABV())
        return CONTINUE;
    PrepareWorldVertices(pkTriangles);
    const Transform kTransform = kVolume.m_pkObject->GetWorldTransform();
    BoundingVolume& kWorld = *pkVolume->GetWorldABV();
    // Brings the world volume up to date with the object's present transform, without counting on
    // an earlier UpdateWorldData.
    kWorld.UpdateWorldData(*pkVolume->GetModelABV(), kTransform);
    BoundingVolume::TriTestFunction pfnTest = BoundingVolume::GetTriTestFunction(kWorld.GetType());
    if (!pfnTest)
        return CONTINUE;
    // If either side's mode depends on the outcome, a hit is recorded but does not end the walk,
    // so Descend still gets its turn.
    const bool bGoOn = PropagatesOnOutcome(pkVolume) || PropagatesOnOutcome(pkTriangles);
    for (uint16_t t = 0; t < pkTriangles->GetTriangleCount(); t++)
    {
        Point3 *pkP0, *pkP1, *pkP2;
        if (!pkTriangles->GetWorldTriangle(t, pkP0, pkP1, pkP2))
            continue;
        if (pfnTest(fDt, kWorld, pkVolume->GetWorldVelocity(), *pkP0, *pkP1, *pkP2, pkTriangles->GetWorldVelocity()))
        {
            m_bFound = true;
            if (!bGoOn)
                return STOP;
        }
    }
    return CONTINUE;
}
