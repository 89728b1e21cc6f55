/*
 * Drives the acquiring and releasing of numbered points around a depot object. An acquisition
 * answers with an index from 1, or 0 when there is none to give, and a locking one stores the
 * requester's handle on the point's scene node, where the tests read it back. Random choices draw
 * from the map's generator, so a second generator with the same seed predicts them and shows how
 * many draws were made. Points are released by index and set name. The last test mixes these calls
 * at random and records the answers.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include "Src/Common/Data/CData.h"
#include "Src/Common/Data/TModelData.h"
#include "Src/Common/World/GLNode.h"
#include "Src/Common/World/RefPoints.h"
#include "engine/scene/NiIntegerExtraData.h"
#include "engine/scene/NiNode.h"
#include "library/foundation/CQLog.h"
#include "library/foundation/CQRandom.h"
#include "tests/Common/World/GameObjectTestFixture.h"
#include "tests/DeterminismRecord.h"
#include "tests/TestLogChannel.h"

namespace
{
// Kept at file level because the log hook is a plain function pointer that carries no context. A
// test must clear it before use.
std::vector<std::string> s_RefPointsLogLines;
void CaptureRefPointsLogLine(const char* pszLine)
{
    s_RefPointsLogLines.emplace_back(pszLine);
}

// A depot with a set of four points and a set of two; the pair's points are
// nodes of its model, "pair_a" 100 along x and "pair_b" 100 against it.
class RefPointsTest : public GameObjectFixture
{
protected:
    // Declares both sets by count alone. The four "gather" points have no nodes in the fixture's
    // additions to the model, while SetUp adds two for "pair".
    void AddDataFiles(const std::string& strData) override
    {
        std::ofstream(strData + "/db/test/refpoints.dt") << "CGameObject depot {\n"
                                                            "\tmodel = \"data/models/test/tower.nif\"\n"
                                                            "\trefpoints {\n\t\tgather = 4\n\t\tpair = 2\n\t}\n}\n";
    }
    void SetUp() override
    {
        // The base has to run first: the model entry is looked up in the data it leaves in
        // m_pData.
        GameObjectFixture::SetUp();
        TModelData* pEntry = m_pData->GetModel("data/models/test/tower.nif");
        // A fatal failure in SetUp makes the test framework skip the test body, so no test runs
        // without the two nodes.
        ASSERT_NE(pEntry, nullptr);
        const float afX[] = {100.0f, -100.0f};
        const char* apszNames[] = {"pair_a", "pair_b"};
        for (int i = 0; i < 2; ++i) {
            NiNode* pNode = new NiNode;
            pNode->SetName(apszNames[i]);
            pNode->SetTranslate(Point3(afX[i], 0.0f, 0.0f));
            // The nodes join the model entry before a test makes its objects. For a depot at x =
            // 1000 they put the pair's points at 1100 and 900.
            pEntry->GetRoot()->AttachChild(pNode);
        }
    }
    // The model's nodes of that name, in child order.
    static std::vector<NiAVObject*> Named(CGameObject* pObject, const char* pszName)
    {
        std::vector<NiAVObject*> out;
        NiNode* pRoot = pObject->GetModel()->GetRoot();
        // Looks at the root's direct children only. A slot may be null and a child may have no
        // name; both are ruled out before the string is built, since a std::string must not be
        // made from a null pointer.
        for (uint32_t i = 0; i < pRoot->GetArrayCount(); ++i)
            if (NiAVObject* pChild = pRoot->GetAt(i); pChild && pChild->GetName() &&
                                                       std::string(pChild->GetName()) == pszName)
                out.push_back(pChild);
        return out;
    }
    static int32_t LockOf(NiAVObject* pNode)
    {
        // The lock lives on the node as integer extra data. A node without that data reads as -1,
        // the same value the tests expect of a free point.
        auto* pLock = ::DynamicCast<NiIntegerExtraData>(pNode->GetExtraData(CQSID("lock_handle", true)));
        return pLock ? pLock->GetValue() : -1;
    }

    const CQSID m_sidGather{"gather", true};
    const CQSID m_sidPair{"pair", true};
};
}  // namespace

TEST_F(RefPointsTest, AFourPointSetIsLaidOutOnItsFirstUseAndARequesterKeepsItsPoint)
{
    CGameObject* pDepot = Make("depot", 1000, 1000);
    CGameObject* pWorker = Make("tower", 1500, 1000);
    ASSERT_NE(pDepot, nullptr);
    ASSERT_NE(pWorker, nullptr);
    TFixp xSize{};
    pDepot->GetSize(xSize);
    // The layout circle has 1.3 times the depot's size as its radius. The check below keeps it
    // above 1, so that the four corners lie well outside the tolerance of 1e-3.
    const double r = 1.3 * MapF(xSize);
    ASSERT_GT(r, 1.0);
    m_pMap->GetRandom()->Seed(4242);
    CQMTRandom kReference;
    kReference.Seed(4242);
    // One draw picks among the four free points, and indices start at 1: a draw of 10 leaves 2 and
    // gives index 3.
    const int iExpected = static_cast<int>(kReference.Next() % 4) + 1;
    Vec3 kOut{};
    int iIndex = 0;
    {
        DeterministicScope kScope;
        iIndex = pDepot->AcquireRefPointFor(kOut, *pWorker, m_sidGather);
    }
    EXPECT_EQ(iIndex, iExpected);
    const std::vector<NiAVObject*> points = Named(pDepot, "gather");
    ASSERT_EQ(points.size(), 4u);
    DeterminismRecord record;
    for (size_t i = 0; i < points.size(); ++i) {
        SCOPED_TRACE(i);
        const CGLNode* pLogic = pDepot->GetGLNode(points[i]);
        ASSERT_NE(pLogic, nullptr);
        const std::string strName = "point" + std::to_string(i);
        // The logic node's coordinates are recorded as raw fixed-point bits, so the record
        // compares exactly, without rounding to a float.
        record.Add((strName + ".x").c_str(), pLogic->GetWorld().m_Translate.x.m_uBits);
        record.Add((strName + ".y").c_str(), pLogic->GetWorld().m_Translate.y.m_uBits);
        // The points stand a quarter turn apart, starting on the x axis: (r, 0), (0, r), (-r, 0)
        // and (0, -r).
        const double a = static_cast<double>(i) * M_PI / 2.0;
        EXPECT_NEAR(points[i]->GetTranslate().x, r * std::cos(a), 1e-3);
        EXPECT_NEAR(points[i]->GetTranslate().y, r * std::sin(a), 1e-3);
        EXPECT_EQ(points[i]->GetTranslate().z, 0.0f);
    }
    // The point's place in the world through its logic node.
    const double a = static_cast<double>(iIndex - 1) * M_PI / 2.0;
    // The index is one ahead of the corner number. Index 3, for example, means an angle of pi and
    // a place at x = 1000 - r.
    EXPECT_NEAR(MapF(kOut.x), 1000.0 + r * std::cos(a), 1e-3);
    EXPECT_NEAR(MapF(kOut.y), 1000.0 + r * std::sin(a), 1e-3);
    EXPECT_NEAR(MapF(kOut.z), MapF(pDepot->GetPosition().z), 1e-3);
    EXPECT_EQ(LockOf(points[iIndex - 1]), static_cast<int32_t>(pWorker->GetHandle()));

    // The same requester gets its point again without a draw; no new points.
    Vec3 kAgain{};
    {
        DeterministicScope kScope;
        EXPECT_EQ(pDepot->AcquireRefPointFor(kAgain, *pWorker, m_sidGather), iIndex);
    }
    EXPECT_EQ(MapF(kAgain.x), MapF(kOut.x));
    EXPECT_EQ(Named(pDepot, "gather").size(), 4u);
    // The reference has made one draw so far. Equal next values therefore prove that the two
    // acquisitions together also made just one.
    EXPECT_EQ(m_pMap->GetRandom()->Next(), kReference.Next());
    record.Add("index", iIndex);
    WriteDeterminism(record);
}

TEST_F(RefPointsTest, LockedPointsAreRefusedUntilReleasedAndAnyPointTakesNoLock)
{
    CGameObject* pDepot = Make("depot", 1000, 1000);
    ASSERT_NE(pDepot, nullptr);
    std::vector<CGameObject*> workers;
    for (int i = 0; i < 5; ++i)
        workers.push_back(Make("tower", 1200.0f + 100.0f * i, 600));
    DeterministicScope kScope;
    std::vector<int> held;
    for (int i = 0; i < 4; ++i) {
        Vec3 kOut{};
        // Each request comes from a different worker, as a repeated one would be given the point
        // it already holds.
        held.push_back(pDepot->AcquireRefPointFor(kOut, *workers[i], m_sidGather));
        EXPECT_GT(held.back(), 0);
    }
    // The points are handed out in random order, so the indices are sorted before checking that
    // each was given once.
    std::sort(held.begin(), held.end());
    EXPECT_EQ(held, (std::vector<int>{1, 2, 3, 4}));
    // A position no point has, used to show that a refused request leaves the output alone.
    const Vec3 kUntouched{MapX(-1.0f), MapX(-1.0f), MapX(-1.0f)};
    Vec3 kOut = kUntouched;
    EXPECT_EQ(pDepot->AcquireRefPointFor(kOut, *workers[4], m_sidGather), 0);
    // The request without a lock is refused too: it needs a free point even though it would not
    // hold it.
    EXPECT_EQ(pDepot->AcquireRefPoint(kOut, nullptr, m_sidGather), 0);
    EXPECT_EQ(MapF(kOut.x), -1.0f);
    // Index 0 and an index past the set free nothing.
    pDepot->ReleaseRefPoint(0, m_sidGather);
    pDepot->ReleaseRefPoint(5, m_sidGather);
    pDepot->ReleaseRefPoint(-1, m_sidGather);
    EXPECT_EQ(pDepot->AcquireRefPointFor(kOut, *workers[4], m_sidGather), 0);
    // The point released is the one left, for a lock or for anyone.
    const std::vector<NiAVObject*> points = Named(pDepot, "gather");
    ASSERT_EQ(points.size(), 4u);
    pDepot->ReleaseRefPoint(3, m_sidGather);
    // Index 3 is element 2 of the list, and its lock is gone as soon as it is released.
    EXPECT_EQ(LockOf(points[2]), -1);
    // This hands out the point without storing a handle, so it stays free and the locking request
    // that follows gets the same one.
    EXPECT_EQ(pDepot->AcquireRefPoint(kOut, workers[4], m_sidGather), 3);
    EXPECT_EQ(LockOf(points[2]), -1);
    EXPECT_EQ(pDepot->AcquireRefPointFor(kOut, *workers[4], m_sidGather), 3);
    EXPECT_EQ(LockOf(points[2]), static_cast<int32_t>(workers[4]->GetHandle()));
}

TEST_F(RefPointsTest, TheNearestFreePointWinsTheEarlierOnATieAndUndeclaredSetsHaveNone)
{
    CGameObject* pDepot = Make("depot", 1000, 1000);
    CGameObject* pAtCentre = Make("tower", 1000, 1000);
    CGameObject* pOnTheRight = Make("tower", 1090, 1000);
    CGameObject* pLate = Make("tower", 800, 1000);
    ASSERT_NE(pDepot, nullptr);
    DeterministicScope kScope;
    Vec3 kOut{};
    // The model's own nodes are the pair; none is made.
    EXPECT_EQ(pDepot->AcquireNearestRefPoint(kOut, *pOnTheRight, m_sidPair), 1);
    EXPECT_EQ(MapF(kOut.x), 1100.0f);
    Vec3 kTie{};
    // Frees the first point again, so both are open when the tie is tried.
    pDepot->ReleaseRefPoint(1, m_sidPair);
    // From the centre both points are exactly 100 away, and the one that comes first in the set
    // wins.
    EXPECT_EQ(pDepot->AcquireNearestRefPoint(kTie, *pAtCentre, m_sidPair), 1);
    EXPECT_EQ(MapF(kTie.x), 1100.0f);
    // Only pair_b is free, far as it is.
    EXPECT_EQ(pDepot->AcquireNearestRefPoint(kOut, *pOnTheRight, m_sidPair), 2);
    EXPECT_EQ(MapF(kOut.x), 900.0f);
    // A point made for the set would carry the set's name, as those of "gather" do; finding none
    // shows that pair_a and pair_b were used.
    EXPECT_EQ(Named(pDepot, "pair").size(), 0u);
    EXPECT_EQ(pDepot->AcquireNearestRefPoint(kOut, *pLate, m_sidPair), 0);

    const Vec3 kUntouched{MapX(-1.0f), MapX(-1.0f), MapX(-1.0f)};
    Vec3 kNone = kUntouched;
    // A set the definition does not declare, an object without "refpoints".
    EXPECT_EQ(pDepot->AcquireRefPointFor(kNone, *pLate, CQSID("repair", true)), 0);
    // The roles are swapped: the tower is asked for a point, and its definition has no sets.
    EXPECT_EQ(pLate->AcquireRefPointFor(kNone, *pDepot, m_sidGather), 0);
    EXPECT_EQ(MapF(kNone.x), -1.0f);
    // Only game objects have points.
    CWorldObject* pPlain = new CWorldObject;
    pPlain->AddRef();
    NiAVObject* pNode = nullptr;
    // Goes past the object's own methods to the function that takes any world object. It answers 0
    // and leaves the node pointer null.
    EXPECT_EQ(RefPoints::Acquire(pPlain, Vec3{}, pLate, pNode, true, RefPoints::MODE_RANDOM, m_sidGather), 0);
    EXPECT_EQ(pNode, nullptr);
    pPlain->Release();
}

// 100 drawn requests on two depots: a locked or free acquisition by one of
// six workers, or a release; each answer, its point's lock and the map's
// generator log are the same in every build.
TEST_F(RefPointsTest, OneHundredDrawnAcquisitionsAreTheSameInEveryBuild)
{
    CGameObject* apDepots[2] = {Make("depot", 1000, 1000), Make("depot", 3000, 1000)};
    ASSERT_TRUE(apDepots[0] && apDepots[1]);
    std::vector<CGameObject*> workers;
    for (int i = 0; i < 6; ++i) {
        workers.push_back(Make("tower", 1200.0f + 150.0f * i, 2000));
        ASSERT_NE(workers.back(), nullptr);
    }
    m_pMap->GetRandom()->Seed(147);
    // The operations come from a generator of their own, so choosing them takes no draws from the
    // map's generator, whose draws are counted at the end.
    DeterminismDraw kDraw(147);
    DeterminismRecord record;
    // The previous hook is kept and put back after the logged part.
    TLogConsolePrint pfnOld = LogSetConsolePrint(CaptureRefPointsLogLine);
    s_RefPointsLogLines.clear();
    {
        TestLogChannel kChannel("NET", "refpoints_net.log", true);
        BaseMap::SetRandomLog(true, 1);
        DeterministicScope kScope;
        for (int i = 0; i < 100; ++i) {
            // All four values are drawn in each round, even those the operation ignores, so the
            // sequence of requests does not depend on which operation came up.
            const int iOperation = kDraw.Next() % 3;
            const int iDepot = kDraw.Next() % 2;
            const int iWorker = kDraw.Next() % 6;
            const int iRelease = kDraw.Next() % 6;
            CGameObject& kDepot = *apDepots[iDepot];
            Vec3 kOut{};
            int iIndex = 0;
            if (iOperation == 0) {
                iIndex = kDepot.AcquireRefPointFor(kOut, *workers[iWorker], m_sidGather);
            } else if (iOperation == 1) {
                iIndex = kDepot.AcquireRefPoint(kOut, workers[iWorker], m_sidGather);
            } else {
                // The index runs from 0 to 5, so releases of points that do not exist (0 and 5)
                // are part of the mix.
                kDepot.ReleaseRefPoint(iRelease, m_sidGather);
                // A release is recorded as a negative number: releasing 3 gives -3, distinct from
                // acquiring 3.
                iIndex = -iRelease;
            }
            EXPECT_LE(iIndex, 4);
            const std::string strName = "request" + std::to_string(i);
            record.Add((strName + ".index").c_str(), iIndex);
            // Refusals and releases have no point to describe, so only their index is recorded.
            if (iIndex > 0) {
                const std::vector<NiAVObject*> points = Named(&kDepot, "gather");
                ASSERT_EQ(points.size(), 4u);
                record.Add((strName + ".lock").c_str(), LockOf(points[static_cast<size_t>(iIndex - 1)]));
                record.Add((strName + ".x").c_str(), kOut.x.m_uBits);
            }
        }
        // Logging stops before the comparison at the end, so the extra draw made there is not
        // among the counted lines.
        BaseMap::SetRandomLog(false, 0);
    }
    LogSetConsolePrint(pfnOld);
    // One logged draw per draw of the generator: the reference seeded alike
    // and advanced that often gives the map's next value.
    size_t uDraws = 0;
    uint64_t uHash = 1469598103934665603ull;
    for (const std::string& strLine : s_RefPointsLogLines) {
        if (strLine.find("RANDOM: ") == std::string::npos)
            continue;
        ++uDraws;
        // Hashing starts at the marker, which leaves out whatever the log puts in front of it. The
        // unsigned type keeps bytes above 127 from being sign-extended before the XOR.
        for (unsigned char c : strLine.substr(strLine.find("RANDOM: ")))
            uHash = (uHash ^ c) * 1099511628211ull;
    }
    EXPECT_GT(uDraws, 0u);
    CQMTRandom kReference;
    kReference.Seed(147);
    // If the generator had drawn without logging, or logged without drawing, the two would be out
    // of step and the next values would differ.
    for (size_t i = 0; i < uDraws; ++i)
        kReference.Next();
    EXPECT_EQ(m_pMap->GetRandom()->Next(), kReference.Next());
    record.Add("draws", static_cast<int>(uDraws));
    record.Add("log", uHash);
    WriteDeterminism(record);
}
