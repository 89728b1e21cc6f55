/*
 * Checks the order in which the alpha accumulators draw what is registered with them, and how a
 * sort-adjust node changes that order for its subtree. The first fixture supplies a camera looking
 * along +x and a renderer that logs draw calls; tests register shapes between StartAccumulating
 * and FinishAccumulating and compare the logged objects with an expected order. Expected orders
 * are worked by hand or come from ReferenceSort, whose treatment of equal keys is part of the
 * check. The second fixture builds a small scene on top of the first and goes through RenderScene,
 * with an accumulator installed as the renderer's sorter.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "engine/scene/NiAlphaAccumulator.h"
#include "engine/scene/NiAlphaProperty.h"
#include "engine/scene/NiCamera.h"
#include "engine/scene/NiNode.h"
#include "engine/scene/NiPropertySet.h"
#include "engine/scene/NiSceneLoaders.h"
#include "engine/scene/NiSortAdjustNode.h"
#include "tests/scene/NiSceneRecords.h"
#include "tests/scene/TestRecordingRenderer.h"
#include "tests/scene/TestVisibleShape.h"

namespace
{
class NiAccumulatorTest : public NiSceneClassTest
{
protected:
    void SetUp() override
    {
        NiSceneClassTest::SetUp();
        m_spRenderer = new TestRecordingRenderer;
        m_spCamera = new NiCamera;
        // The far distance of 1000 leaves room for the scene tests, whose furthest shape sits at x
        // = 20. Tests that call RegisterObject themselves also use keys beyond it and below zero,
        // and expect those shapes to be drawn too.
        ViewFrustum kFrustum;
        kFrustum.m_fFar = 1000.0f;
        SetCameraFrustum(kFrustum, m_spCamera);
        m_spCamera->SetRenderer(m_spRenderer);
        m_spCamera->Update(0.0f);
        m_spData = new NiTriShapeData;
        m_spData->SetBound(SphereBound(Point3(0, 0, 0), 0.1f));
    }
    void TearDown() override
    {
        // Shapes are released before the geometry data they were built from, and the renderer
        // gives up its sorter before the fixture lets go of the renderer. The null check covers a
        // SetUp that did not get as far as creating one.
        m_kShapes.clear();
        m_spData = nullptr;
        m_spCamera = nullptr;
        if (m_spRenderer)
            m_spRenderer->SetSorter(nullptr);
        m_spRenderer = nullptr;
        NiSceneClassTest::TearDown();
    }

    // A shape whose world bound sits at key along the camera's view (+x).
    TestVisibleShape* Shape(float fKey, float fRadius = 0.1f)
    {
        // Each shape has the same non-zero y and z, so a key measured along the view equals fKey,
        // while a straight-line distance would not: fKey 0 would give about 0.56. The bound is
        // written directly, without an Update.
        TestVisibleShape* pkShape = new TestVisibleShape(m_spData);
        pkShape->SetWorldBound(SphereBound(Point3(fKey, 0.25f, -0.5f), fRadius));
        // This reference keeps the returned raw pointer valid until m_kShapes is cleared.
        // Positions in the list follow creation order, which the random-key test uses to map a
        // sorted index back to its shape.
        m_kShapes.push_back(pkShape);
        return pkShape;
    }

    // The objects of the draw calls since the log was cleared.
    std::vector<const void*> Drawn() const
    {
        std::vector<const void*> kDrawn;
        // m_kCalls and m_kObjects are read as parallel arrays, one object per logged call. The
        // rfind with position 0 is a prefix test, so calls of another kind are skipped.
        for (size_t i = 0; i < m_spRenderer->m_kCalls.size(); i++)
        {
            if (m_spRenderer->m_kCalls[i].rfind("DrawShape", 0) == 0)
                kDrawn.push_back(m_spRenderer->m_kObjects[i]);
        }
        return kDrawn;
    }

    RefPtr<TestRecordingRenderer> m_spRenderer;
    NiCameraPtr m_spCamera;
    RefPtr<NiTriShapeData> m_spData;
    std::vector<NiGeometryPtr> m_kShapes;
};

// The sort written out as given: ascending quicksort over [lo, hi] with the
// median of three keys as pivot and a Hoare partition; when the partition
// ends at hi that entry is final, else [lo, j] is sorted first and the loop
// goes on with [j + 1, hi].
void ReferenceSort(std::vector<std::pair<float, int>>& kItems, int lo, int hi)
{
    while (lo < hi)
    {
        // The pivot is the median of the first, middle and last key. For keys 3, 1, 5 the middle
        // is not above the first and the last is, so the first key, 3, is chosen.
        const int mid = (lo + hi) >> 1;
        const float first = kItems[lo].first;
        const float middle = kItems[mid].first;
        const float last = kItems[hi].first;
        float pivot;
        if (middle > first)
            pivot = last > middle ? middle : (last > first ? last : first);
        else
            pivot = last > first ? first : (last > middle ? last : middle);
        // Both indices start one step outside the range because the do loops move before they
        // compare.
        int i = lo - 1;
        int j = hi + 1;
        while (true)
        {
            // Neither scan checks bounds: the pivot is a key of the range, so the first scans stop
            // on it at the latest, and after a swap the exchanged entries stop the later ones.
            // Both comparisons are strict, so equal keys also stop the scans and get swapped,
            // which is what fixes the order of ties.
            do
                j--;
            while (kItems[j].first > pivot);
            do
                i++;
            while (kItems[i].first < pivot);
            if (i >= j)
                break;
            std::swap(kItems[i], kItems[j]);
        }
        // Recursing here would call the function again with the same lo and hi and never end, so
        // the range is shortened by one instead.
        if (j == hi)
        {
            hi--;
            continue;
        }
        ReferenceSort(kItems, lo, j);
        lo = j + 1;
    }
}
} // namespace

TEST_F(NiAccumulatorTest, DrawOrderOnRandomKeysEqualsTheSortTiesIncluded)
{
    // The fixed seed starts the engine in the same state on each run, and the cases draw from it
    // one after another, so reordering them changes their keys.
    std::mt19937 kRandom(132);
    std::uniform_int_distribution<int> kFew(0, 99);
    std::uniform_real_distribution<float> kAny(-500.0f, 500.0f);
    std::uniform_int_distribution<int> kRare(0, 20);
    const uint32_t N = 10000;
    struct Case
    {
        const char* m_pcWhat;
        float (*m_pfnKey)(uint32_t uiIndex, std::mt19937& kRandom);
    };
    // The key functions are stored as plain function pointers, which only lambdas without captures
    // convert to. They therefore reach the distributions through these static pointers.
    static std::uniform_int_distribution<int>* s_pkFew = &kFew;
    static std::uniform_real_distribution<float>* s_pkAny = &kAny;
    static std::uniform_int_distribution<int>* s_pkRare = &kRare;
    // The cases range from many ties to none. The third yields 7 for one draw in 21 on average and
    // 3 otherwise; the last gives 10000, 10000, 9999, 9999 and so on, because i / 2 is an integer
    // division.
    const Case aCases[] = {
        {"a hundred distinct keys", [](uint32_t, std::mt19937& r) { return (float)(*s_pkFew)(r); }},
        {"continuous keys", [](uint32_t, std::mt19937& r) { return (*s_pkAny)(r); }},
        {"nearly all equal", [](uint32_t, std::mt19937& r) { return (*s_pkRare)(r) == 0 ? 7.0f : 3.0f; }},
        {"ascending", [](uint32_t i, std::mt19937&) { return (float)i; }},
        {"descending in pairs", [](uint32_t i, std::mt19937&) { return (float)(N - i / 2); }},
    };
    NiBackToFrontAccumulatorPtr spAccumulator = new NiBackToFrontAccumulator;
    for (const Case& kCase : aCases)
    {
        SCOPED_TRACE(kCase.m_pcWhat);
        // Without this, the indices stored in kItems would point at shapes of the previous case.
        m_kShapes.clear();
        m_spRenderer->ClearLog();
        ASSERT_TRUE(spAccumulator->StartAccumulating(m_spCamera));
        std::vector<float> kKeys;
        for (uint32_t i = 0; i < N; i++)
        {
            kKeys.push_back(kCase.m_pfnKey(i, kRandom));
            ASSERT_TRUE(spAccumulator->RegisterObject(Shape(kKeys.back())));
        }
        EXPECT_EQ(spAccumulator->GetItemCount(), N);
        spAccumulator->FinishAccumulating();

        // The list holds the newest first; drawing runs from the largest key down.
        std::vector<std::pair<float, int>> kItems;
        // Ties make the input order matter, so the reference must start from the same arrangement
        // as the accumulator's list: the last registered shape first.
        for (int i = (int)N - 1; i >= 0; i--)
            kItems.emplace_back(kKeys[i], i);
        ReferenceSort(kItems, 0, (int)N - 1);
        std::vector<const void*> kExpected;
        for (int i = (int)N - 1; i >= 0; i--)
            kExpected.push_back(m_kShapes[kItems[i].second].Get());
        const std::vector<const void*> kDrawn = Drawn();
        ASSERT_EQ(kDrawn.size(), N);
        EXPECT_TRUE(kDrawn == kExpected);
        // Forgetting the camera and the items is what lets the next case start again on the same
        // accumulator.
        EXPECT_EQ(spAccumulator->GetCamera(), nullptr);
        EXPECT_EQ(spAccumulator->GetItemCount(), 0u);
    }
}

TEST_F(NiAccumulatorTest, SmallCasesWorkedByHand)
{
    NiBackToFrontAccumulatorPtr spAccumulator = new NiBackToFrontAccumulator;
    // Keys 5, 1, 3 draw 5, 3, 1.
    NiGeometry* apkShapes[3] = {Shape(5), Shape(1), Shape(3)};
    // The list starts as 3, 1, 5 with pivot 3. One swap gives 1, 3, 5, the remaining ranges need
    // no exchange, and reading from the end yields 5, 3, 1.
    spAccumulator->StartAccumulating(m_spCamera);
    for (NiGeometry* pkShape : apkShapes)
        spAccumulator->RegisterObject(pkShape);
    spAccumulator->FinishAccumulating();
    EXPECT_EQ(Drawn(), (std::vector<const void*>{apkShapes[0], apkShapes[2], apkShapes[1]}));

    // Three equal keys registered A, B, C: the partitions leave B, A, C, drawn
    // from the end.
    m_spRenderer->ClearLog();
    NiGeometry* apkEqual[3] = {Shape(2), Shape(2), Shape(2)};
    // The list starts as C, B, A. The first partition swaps the ends to A, B, C and stops with j =
    // 1; the range [0, 1] then swaps to B, A. Reading B, A, C backwards gives C, A, B.
    spAccumulator->StartAccumulating(m_spCamera);
    for (NiGeometry* pkShape : apkEqual)
        spAccumulator->RegisterObject(pkShape);
    spAccumulator->FinishAccumulating();
    EXPECT_EQ(Drawn(), (std::vector<const void*>{apkEqual[2], apkEqual[0], apkEqual[1]}));

    // Nothing kept: nothing drawn, the camera is still forgotten.
    m_spRenderer->ClearLog();
    spAccumulator->StartAccumulating(m_spCamera);
    spAccumulator->FinishAccumulating();
    EXPECT_TRUE(m_spRenderer->m_kCalls.empty());
    EXPECT_EQ(spAccumulator->GetCamera(), nullptr);
    // Without a camera FinishAccumulating ignores what was registered.
    spAccumulator->RegisterObject(apkShapes[0]);
    spAccumulator->FinishAccumulating();
    EXPECT_TRUE(m_spRenderer->m_kCalls.empty());
    // The registered shape stays in the list, since finishing without a camera neither draws nor
    // empties it.
    EXPECT_EQ(spAccumulator->GetItemCount(), 1u);
}

TEST_F(NiAccumulatorTest, ASecondCameraIsRefused)
{
    NiAlphaAccumulatorPtr spAccumulator = new NiAlphaAccumulator;
    NiCameraPtr spOther = new NiCamera;
    EXPECT_TRUE(spAccumulator->StartAccumulating(m_spCamera));
    // The refusal must leave the first camera in place. Only after FinishAccumulating has released
    // it is the other one accepted.
    EXPECT_FALSE(spAccumulator->StartAccumulating(spOther));
    EXPECT_EQ(spAccumulator->GetCamera(), m_spCamera.Get());
    spAccumulator->FinishAccumulating();
    EXPECT_TRUE(spAccumulator->StartAccumulating(spOther));
    spAccumulator->FinishAccumulating();
}

TEST_F(NiAccumulatorTest, NaNKeysDrawEverythingWithoutLeavingTheArrays)
{
    NiBackToFrontAccumulatorPtr spAccumulator = new NiBackToFrontAccumulator;
    spAccumulator->StartAccumulating(m_spCamera);
    // NaN compares false both ways, so no order is defined for these keys. Only the number of
    // draws is checked: four NaNs and three numbers make seven.
    const float afKeys[] = {NAN, 3, NAN, NAN, 1, 8, NAN};
    for (float fKey : afKeys)
        spAccumulator->RegisterObject(Shape(fKey));
    spAccumulator->FinishAccumulating();
    EXPECT_EQ(Drawn().size(), 7u);
}

TEST_F(NiAccumulatorTest, TheAlphaAccumulatorKeepsOnlyBlendedGeometry)
{
    // One combination of alpha state and hint setting with the expected answer. A shape is kept
    // when it has an alpha property with blending on, unless the no-sorter flag is set and the
    // accumulator observes it.
    struct Row
    {
        const char* m_pcWhat;
        bool m_bHasAlpha;
        uint16_t m_usFlags;
        bool m_bObserveHint;
        bool m_bKept;
    };
    const uint16_t BLEND = NiAlphaProperty::ALPHA_BLEND_MASK;
    const uint16_t NO_SORT = NiAlphaProperty::NO_SORTER_MASK;
    const Row aRows[] = {
        {"no alpha property", false, 0, true, false},
        {"blending off", true, 0, true, false},
        {"blending off, no-sorter hint", true, NO_SORT, false, false},
        {"blending on", true, BLEND, true, true},
        {"blending on, hint observed", true, BLEND | NO_SORT, true, false},
        {"blending on, hint ignored", true, BLEND | NO_SORT, false, true},
    };
    for (const Row& kRow : aRows)
    {
        SCOPED_TRACE(kRow.m_pcWhat);
        NiAlphaAccumulatorPtr spAccumulator = new NiAlphaAccumulator;
        // Observing the hint is the default, so ignoring it takes an explicit call.
        EXPECT_TRUE(spAccumulator->GetObserveNoSortHint());
        spAccumulator->SetObserveNoSortHint(kRow.m_bObserveHint);
        TestVisibleShape* pkShape = Shape(4);
        if (kRow.m_bHasAlpha)
        {
            NiAlphaProperty* pkAlpha = new NiAlphaProperty;
            pkAlpha->SetFlags(kRow.m_usFlags);
            pkShape->AttachProperty(pkAlpha);
        }
        // This comes after AttachProperty so that the shape's property set includes the alpha
        // flags the accumulator decides by.
        pkShape->UpdateProperties();
        spAccumulator->StartAccumulating(m_spCamera);
        EXPECT_EQ(spAccumulator->RegisterObject(pkShape), kRow.m_bKept);
        EXPECT_EQ(spAccumulator->GetItemCount(), kRow.m_bKept ? 1u : 0u);
        spAccumulator->FinishAccumulating();
    }
    // Without a property set there is nothing blended.
    NiAlphaAccumulatorPtr spAccumulator = new NiAlphaAccumulator;
    EXPECT_FALSE(spAccumulator->RegisterObject(Shape(1)));
}

TEST_F(NiAccumulatorTest, SortingByTheClosestPoint)
{
    for (bool bClosest : {false, true})
    {
        m_spRenderer->ClearLog();
        NiAlphaAccumulatorPtr spAccumulator = new NiAlphaAccumulator;
        // The closest point lies one radius in front of the centre: 10 - 8 = 2 and 5 - 0.1 = 4.9.
        // The larger key is drawn first, so the large shape leads by centre and trails by closest
        // point.
        spAccumulator->SetSortByClosestPoint(bClosest);
        NiNodePtr spRoot = new NiNode;
        TestVisibleShape* pkLarge = Shape(10, 8);
        TestVisibleShape* pkSmall = Shape(5, 0.1f);
        for (NiGeometry* pkShape : {(NiGeometry*)pkLarge, (NiGeometry*)pkSmall})
        {
            NiAlphaProperty* pkAlpha = new NiAlphaProperty;
            pkAlpha->SetFlags(NiAlphaProperty::ALPHA_BLEND_MASK);
            pkShape->AttachProperty(pkAlpha);
            pkShape->UpdateProperties();
        }
        spAccumulator->StartAccumulating(m_spCamera);
        spAccumulator->RegisterObject(pkLarge);
        spAccumulator->RegisterObject(pkSmall);
        spAccumulator->FinishAccumulating();
        // Centre keys 10 and 5; closest points 2 and 4.9.
        const std::vector<const void*> kExpected =
            bClosest ? std::vector<const void*>{pkSmall, pkLarge} : std::vector<const void*>{pkLarge, pkSmall};
        EXPECT_EQ(Drawn(), kExpected) << bClosest;
    }
}

TEST_F(NiAccumulatorTest, ClonesAndLoaderNames)
{
    NiAlphaAccumulatorPtr spAccumulator = new NiAlphaAccumulator;
    spAccumulator->SetObserveNoSortHint(false);
    spAccumulator->SetSortByClosestPoint(true);
    // The clone is taken while a camera is set, to show that settings are copied but the camera of
    // a running accumulation is not.
    spAccumulator->StartAccumulating(m_spCamera);
    RefPtr<NiAlphaAccumulator> spClone = DynamicCast<NiAlphaAccumulator>(spAccumulator->Clone());
    ASSERT_TRUE(spClone);
    EXPECT_FALSE(spClone->GetObserveNoSortHint());
    EXPECT_TRUE(spClone->GetSortByClosestPoint());
    EXPECT_EQ(spClone->GetCamera(), nullptr);
    spAccumulator->FinishAccumulating();

    // Both names must produce exactly NiAlphaAccumulator, not a derived class.
    for (const char* pcName : {"NiAlphaAccumulator", "NiClusterAccumulator"})
    {
        NiCreateFunction pfnCreate = nullptr;
        ASSERT_TRUE(NiFindLoader(pcName, pfnCreate)) << pcName;
        NiObjectPtr spMade = pfnCreate();
        EXPECT_TRUE(IsExactClass(spMade, &NiAlphaAccumulator::ms_Type)) << pcName;
    }
    NiObjectPtr spCopy = spAccumulator->CreateDeepCopy();
    ASSERT_TRUE(spCopy);
    // The copy arrives with a reference of its own and spCopy has added another; dropping one
    // leaves spCopy as the sole owner.
    spCopy->DecRefCount();
    EXPECT_TRUE(spCopy->IsEqual(spAccumulator));
}

// ---------------------------------------------------------------------------
namespace
{
// A scene for the sort-adjust node: an outer blended shape, then the node
// with two blended shapes and an opaque one, then another outer blended shape.
class NiSortAdjustNodeTest : public NiAccumulatorTest
{
protected:
    void SetUp() override
    {
        NiAccumulatorTest::SetUp();
        m_spRoot = new NiNode;
        m_spAdjust = new NiSortAdjustNode;
        // The x positions interleave the groups: outer shapes at 2 and 20, inner ones at 3, 4 and
        // 9. Whether the subtree is sorted with the rest or apart therefore shows in the draw
        // order.
        m_spRoot->AttachChild(Blended("outer_near", 2));
        m_spRoot->AttachChild(m_spAdjust);
        m_spAdjust->AttachChild(Blended("inner_near", 3));
        m_spAdjust->AttachChild(MakeVisibleShape("inner_opaque", Point3(4, 0, 0), 0.1f));
        m_spAdjust->AttachChild(Blended("inner_far", 9));
        m_spRoot->AttachChild(Blended("outer_far", 20));
        // Both updates run on the root after the last attach, so they cover the complete tree.
        m_spRoot->Update(0.0f);
        m_spRoot->UpdateProperties();
        m_spCamera->SetScene(m_spRoot);
        m_spSorter = new NiAlphaAccumulator;
        m_spRenderer->SetSorter(m_spSorter);
    }
    void TearDown() override
    {
        // The scene references go first; the base TearDown then detaches the sorter from the
        // renderer.
        m_spRoot = nullptr;
        m_spAdjust = nullptr;
        m_spSorter = nullptr;
        NiAccumulatorTest::TearDown();
    }
    static NiAVObject* Blended(const char* pcName, float fX)
    {
        TestVisibleShape* pkShape = MakeVisibleShape(pcName, Point3(fX, 0, 0), 0.1f);
        NiAlphaProperty* pkAlpha = new NiAlphaProperty;
        pkAlpha->SetFlags(NiAlphaProperty::ALPHA_BLEND_MASK);
        pkShape->AttachProperty(pkAlpha);
        return pkShape;
    }
    std::vector<std::string> Draws() const
    {
        std::vector<std::string> kDraws;
        for (const std::string& kCall : m_spRenderer->m_kCalls)
        {
            // Cutting ten characters removes the nine of "DrawShape" and the separator, leaving
            // the shape's name.
            if (kCall.rfind("DrawShape", 0) == 0)
                kDraws.push_back(kCall.substr(10));
        }
        return kDraws;
    }

    NiNodePtr m_spRoot;
    NiSortAdjustNodePtr m_spAdjust;
    NiAlphaAccumulatorPtr m_spSorter;
};
} // namespace

TEST_F(NiSortAdjustNodeTest, ModesChooseTheSorterOfTheSubtree)
{
    struct Row
    {
        const char* m_pcWhat;
        uint32_t m_uiMode;
        bool m_bOwnAccumulator;
        std::vector<std::string> m_kDraws;
    };
    // Opaque shapes draw at once while blended ones wait for a sorter. Keeping the outer sorter
    // gives 20, 9, 3, 2 after the opaque shape. With no sorter the subtree draws in child order.
    // With its own accumulator the subtree finishes first, 9 then 3, followed by 20 and 2.
    const Row aRows[] = {
        {"keep", NiSortAdjustNode::SORT_KEEP, false,
         {"inner_opaque", "outer_far", "inner_far", "inner_near", "outer_near"}},
        {"unknown mode keeps", 7, true, {"inner_opaque", "outer_far", "inner_far", "inner_near", "outer_near"}},
        {"none", NiSortAdjustNode::SORT_NONE, false,
         {"inner_near", "inner_opaque", "inner_far", "outer_far", "outer_near"}},
        {"own", NiSortAdjustNode::SORT_OWN, true,
         {"inner_opaque", "inner_far", "inner_near", "outer_far", "outer_near"}},
        {"own without an accumulator", NiSortAdjustNode::SORT_OWN, false,
         {"inner_near", "inner_opaque", "inner_far", "outer_far", "outer_near"}},
    };
    for (const Row& kRow : aRows)
    {
        SCOPED_TRACE(kRow.m_pcWhat);
        m_spRenderer->ClearLog();
        // The same node serves all rows, so mode and accumulator are both set anew; passing null
        // removes the accumulator left by the row before.
        m_spAdjust->SetSortingMode(kRow.m_uiMode);
        m_spAdjust->SetAccumulator(kRow.m_bOwnAccumulator ? new NiAlphaAccumulator : nullptr);
        m_spCamera->RenderScene();
        EXPECT_EQ(Draws(), kRow.m_kDraws);
        // Whatever the subtree used, the outer sorter must be back in the renderer after the frame
        // and must have released its camera.
        EXPECT_EQ(m_spRenderer->GetSorter(), m_spSorter.Get());
        EXPECT_EQ(m_spSorter->GetCamera(), nullptr);
    }
}

TEST_F(NiSortAdjustNodeTest, FileFormAndClones)
{
    m_spAdjust->SetSortingMode(NiSortAdjustNode::SORT_OWN);
    m_spAdjust->SetAccumulator(new NiAlphaAccumulator);
    NiObjectPtr spCopy = m_spAdjust->CreateDeepCopy();
    ASSERT_TRUE(spCopy);
    spCopy->DecRefCount();
    NiSortAdjustNode* pkCopy = DynamicCast<NiSortAdjustNode>(spCopy.Get());
    ASSERT_TRUE(pkCopy);
    EXPECT_EQ(pkCopy->GetSortingMode(), (uint32_t)NiSortAdjustNode::SORT_OWN);
    ASSERT_TRUE(pkCopy->GetAccumulator());
    EXPECT_TRUE(IsExactClass(pkCopy->GetAccumulator(), &NiAlphaAccumulator::ms_Type));
    EXPECT_TRUE(pkCopy->IsEqual(m_spAdjust));
    pkCopy->SetSortingMode(NiSortAdjustNode::SORT_NONE);
    EXPECT_FALSE(pkCopy->IsEqual(m_spAdjust));
    // Restoring the mode makes the missing accumulator the only difference in the comparison that
    // follows.
    pkCopy->SetSortingMode(NiSortAdjustNode::SORT_OWN);
    pkCopy->SetAccumulator(nullptr);
    EXPECT_FALSE(pkCopy->IsEqual(m_spAdjust));

    NiSortAdjustNodePtr spClone = static_cast<NiSortAdjustNode*>(m_spAdjust->Clone());
    EXPECT_EQ(spClone->GetSortingMode(), (uint32_t)NiSortAdjustNode::SORT_OWN);
    ASSERT_TRUE(spClone->GetAccumulator());
    // The clone gets an accumulator of its own, so sorting state is not shared between the two
    // nodes.
    EXPECT_NE(spClone->GetAccumulator(), m_spAdjust->GetAccumulator());
}
