/*
 * Checks that a NiGeomMorpherController rebuilds a shape's vertices as a weighted sum of the
 * targets in its NiMorphData. The work has two steps: Update notes that new vertices are wanted
 * for a time, and PrepareForRender then writes them into the shape's data. Morph builds such a set
 * with one TestFloatSource per target, so a test sets the weights and calls Draw. Results are
 * compared with sums worked out beside the engine, bit for bit where many targets are added, and
 * the last tests go through saved and hand-written scene files.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <vector>

#include "engine/scene/NiTriShape.h"
#include "engine/scene/NiTriShapeData.h"
#include "engine/scene/animation/NiGeomMorpherController.h"
#include "tests/scene/AnimControllerTestSupport.h"
#include "tests/scene/TestAVObjects.h"
#include "tests/scene/TestGeometryRecords.h"

namespace
{
class AnimGeomMorpherController : public AnimLibraryTest
{
};

// Copies into memory from the engine's allocator, since the arrays are handed to NiTriShapeData
// and not freed here. No constructors run, so T has to be trivially copyable. An empty list still
// asks for one element, which avoids an allocation of size 0.
template <class T> T* CopyToEngine(const std::vector<T>& kValues)
{
    T* p = static_cast<T*>(NiContainerAlloc(sizeof(T) * std::max<size_t>(kValues.size(), 1)));
    std::copy(kValues.begin(), kValues.end(), p);
    return p;
}

// A triangle shape of n vertices (one triangle over the first three), with
// normals, morphed by targets of the given vertices.
struct Morph
{
    RefPtr<NiTriShape> m_spShape;
    RefPtr<NiMorphData> m_spData = new NiMorphData;
    RefPtr<NiGeomMorpherController> m_spMorpher;
    std::vector<RefPtr<TestFloatSource>> m_kWeights;

    // Takes one to four targets, as there are four names. The first target sets the vertex count;
    // a longer one after it would be copied past the end of its array.
    Morph(const std::vector<std::vector<Point3>>& kTargets, bool bRelative, uint16_t usShapeVertices = 3)
    {
        // The value 7, 7, 7 is in none of the targets, so a vertex or normal that still holds it
        // has not been written.
        std::vector<Point3> kStart(usShapeVertices, Point3(7.0f, 7.0f, 7.0f));
        std::vector<uint16_t> kList = {0, 1, 2};
        m_spShape = new NiTriShape(new NiTriShapeData(usShapeVertices, CopyToEngine(kStart), CopyToEngine(kStart),
                                                      nullptr, nullptr, 0, 0, 1, CopyToEngine(kList)));
        m_spData->SetTargets((uint32_t)kTargets.size(), (uint32_t)kTargets[0].size());
        m_spData->SetRelativeTargets(bRelative);
        const char* apcNames[] = {"Base", "Smile", "Frown", "Blink"};
        for (size_t i = 0; i < kTargets.size(); i++)
        {
            NiMorphData::MorphTarget* pkTarget = m_spData->GetTarget((uint32_t)i);
            pkTarget->SetName(apcNames[i]);
            std::copy(kTargets[i].begin(), kTargets[i].end(), pkTarget->m_pkVertices);
        }
        m_spMorpher = new NiGeomMorpherController(m_spData);
        for (size_t i = 0; i < kTargets.size(); i++)
        {
            // The sources are kept so that a test can change a weight, or read the times asked,
            // after the morpher is built.
            m_kWeights.push_back(new TestFloatSource(0.0f));
            m_spMorpher->SetInterpolator(m_kWeights.back(), (uint16_t)i);
        }
        m_spMorpher->SetTarget(m_spShape);
        m_spMorpher->SetKeyTimes(0.0f, 10.0f);
    }
    ~Morph() { m_spMorpher->SetTarget(nullptr); }
    const Point3* Vertices() const { return m_spShape->GetModelData()->GetVertices(); }
    // One update at time t, then the draw's preparation.
    void Draw(float fTime)
    {
        // Update alone leaves the vertices as they were. Successive draws need different times,
        // because a repeated time asks for no new vertices unless every frame is asked for or a
        // manager controls the morpher.
        m_spMorpher->Update(fTime);
        m_spMorpher->PrepareForRender();
    }
};

const std::vector<Point3> BASE = {Point3(0.0f, 0.0f, 0.0f), Point3(1.0f, 0.0f, 0.0f), Point3(0.0f, 1.0f, 0.0f)};
// The coordinates are large so that a small weight counted by mistake shows: 0.0005 * 1000 = 0.5,
// far above the tolerance of 1e-4.
const std::vector<Point3> SMILE = {Point3(1000.0f, 0.0f, 0.0f), Point3(0.0f, 500.0f, 0.0f), Point3(0.0f, 0.0f, 250.0f)};
const std::vector<Point3> FROWN = {Point3(0.0f, 0.0f, 8.0f), Point3(0.0f, 0.0f, 8.0f), Point3(0.0f, 0.0f, 8.0f)};
} // namespace

TEST_F(AnimGeomMorpherController, WeightsBlendTheTargetsAndTinyWeightsAreSkipped)
{
    struct Row
    {
        bool m_bRelative;
        float m_fBaseWeight, m_fSmileWeight, m_fFrownWeight;
        float m_fUsedBase;   // what target 0 counts with
    };
    // In the third row vertex 0 moves to 0.5 * 1000 = 500 in x and -0.25 * 8 = -2 in z. The last
    // row puts both weights right on the threshold, which still counts.
    const Row aRows[] = {
        {true, 0.3f, 0.0005f, 0.0f, 1.0f},     // 0.0005 adds nothing; target 0 counts fully
        {true, 0.0f, -0.002f, 0.0f, 1.0f},     // -0.002 subtracts
        {true, 0.0f, 0.5f, -0.25f, 1.0f},
        {false, 0.5f, 0.25f, 0.0009f, 0.5f},   // absolute targets: target 0 has its weight
        {false, -0.001f, 0.001f, 0.0f, -0.001f},
    };
    for (const Row& r : aRows)
    {
        SCOPED_TRACE(testing::Message() << r.m_bRelative << " " << r.m_fSmileWeight);
        Morph k({BASE, SMILE, FROWN}, r.m_bRelative);
        k.m_kWeights[0]->m_fValue = r.m_fBaseWeight;
        k.m_kWeights[1]->m_fValue = r.m_fSmileWeight;
        k.m_kWeights[2]->m_fValue = r.m_fFrownWeight;
        k.Draw(1.0f);
        EXPECT_EQ(k.m_spData->GetTarget(0)->m_fWeight, r.m_fUsedBase);
        // The oracle in double precision, with the same skip rule.
        auto fnCounts = [](double w) { return std::fabs(w) >= 0.001; };
        const double adW[3] = {r.m_fUsedBase, r.m_fSmileWeight, r.m_fFrownWeight};
        const std::vector<Point3>* apkTargets[3] = {&BASE, &SMILE, &FROWN};
        for (size_t v = 0; v < 3; v++)
        {
            double adSum[3] = {0.0, 0.0, 0.0};
            for (int t = 0; t < 3; t++)
            {
                if (!fnCounts(adW[t]))
                    continue;
                adSum[0] += adW[t] * (*apkTargets[t])[v].x;
                adSum[1] += adW[t] * (*apkTargets[t])[v].y;
                adSum[2] += adW[t] * (*apkTargets[t])[v].z;
            }
            EXPECT_NEAR(k.Vertices()[v].x, adSum[0], 1e-4) << v;
            EXPECT_NEAR(k.Vertices()[v].y, adSum[1], 1e-4) << v;
            EXPECT_NEAR(k.Vertices()[v].z, adSum[2], 1e-4) << v;
        }
    }
    // The two hand-worked rows: 0.0005 leaves the base, -0.002 pulls 2 back.
    Morph k({BASE, SMILE, FROWN}, true);
    k.m_kWeights[1]->m_fValue = 0.0005f;
    k.Draw(1.0f);
    EXPECT_EQ(k.Vertices()[0], Point3(0.0f, 0.0f, 0.0f));
    k.m_kWeights[1]->m_fValue = -0.002f;
    k.Draw(2.0f);
    EXPECT_FLOAT_EQ(k.Vertices()[0].x, -2.0f);
    EXPECT_FLOAT_EQ(k.Vertices()[1].y, -1.0f);
}

TEST_F(AnimGeomMorpherController, ManyTargetsGiveTheBitsOfAddingOneTargetAtATime)
{
    // Target counts around the sums the morph does in one pass, with skipped
    // and negative weights between them; values of far apart sizes, so that
    // another order of the additions would round differently.
    for (uint32_t uiTargets : {1u, 3u, 4u, 5u, 9u, 17u, 21u})
    {
        SCOPED_TRACE(uiTargets);
        // 37 leaves a remainder when divided by 4, 8 or 16, so vertices left over after whole
        // groups are checked as well.
        constexpr uint16_t VERTICES = 37;
        RefPtr<NiTriShape> spShape = new NiTriShape(new NiTriShapeData(
            VERTICES, CopyToEngine(std::vector<Point3>(VERTICES, Point3(7.0f, 7.0f, 7.0f))), nullptr, nullptr,
            nullptr, 0, 0, 0, nullptr));
        RefPtr<NiMorphData> spData = new NiMorphData;
        spData->SetTargets(uiTargets, VERTICES);
        RefPtr<NiGeomMorpherController> spMorpher = new NiGeomMorpherController(spData);
        std::vector<float> kWeights;
        for (uint32_t t = 0; t < uiTargets; t++)
        {
            Point3* pkTarget = spData->GetTarget(t)->m_pkVertices;
            for (uint32_t v = 0; v < VERTICES; v++)
            {
                // Near 1e7 neighbouring floats are 1 apart, so 3e-4 vanishes when added to such a
                // sum but not when added to a small one. That makes the order of the additions
                // visible.
                const float fSize = (t + v) % 3 == 0 ? 1.0e7f : ((t + v) % 3 == 1 ? 1.0f : 3.0e-4f);
                pkTarget[v] = Point3(fSize * (1.0f + 0.1f * (float)v), -fSize / (1.0f + (float)t),
                                     fSize * 0.37f * (float)(v % 5) - 1.0f);
            }
            // Targets 2, 6, 10, 14 and 18 get 0.0005 and are skipped. Of the others, 1 and 4 get
            // -0.31 and -0.34, and 3 gets 0.7 / 4 = 0.175.
            const float fWeight = t % 4 == 2 ? 0.0005f : (t % 3 == 1 ? -0.3f - 0.01f * (float)t : 0.7f / (float)(t + 1));
            kWeights.push_back(fWeight);
            spMorpher->SetInterpolator(new TestFloatSource(fWeight), (uint16_t)t);
        }
        spMorpher->SetTarget(spShape);
        spMorpher->SetKeyTimes(0.0f, 10.0f);
        spMorpher->Update(1.0f);
        spMorpher->PrepareForRender();
        const Point3* pkOut = spShape->GetModelData()->GetVertices();
        for (uint32_t v = 0; v < VERTICES; v++)
        {
            // The oracle has to round as the morph does; a fused multiply-add on one side only
            // could change the last bit. Target 0 counts with its own 0.7 here, so the fresh morph
            // data has to be absolute.
            float afSum[3] = {0.0f, 0.0f, 0.0f};
            for (uint32_t t = 0; t < uiTargets; t++)
            {
                if (!(kWeights[t] >= 0.001f || kWeights[t] <= -0.001f))
                    continue;
                const Point3& p = spData->GetTarget(t)->m_pkVertices[v];
                afSum[0] = afSum[0] + kWeights[t] * p.x;
                afSum[1] = afSum[1] + kWeights[t] * p.y;
                afSum[2] = afSum[2] + kWeights[t] * p.z;
            }
            // Bits are compared because == takes 0.0 and -0.0 as equal.
            EXPECT_EQ(std::bit_cast<uint32_t>(pkOut[v].x), std::bit_cast<uint32_t>(afSum[0])) << v;
            EXPECT_EQ(std::bit_cast<uint32_t>(pkOut[v].y), std::bit_cast<uint32_t>(afSum[1])) << v;
            EXPECT_EQ(std::bit_cast<uint32_t>(pkOut[v].z), std::bit_cast<uint32_t>(afSum[2])) << v;
        }
        spMorpher->SetTarget(nullptr);
    }
}

TEST_F(AnimGeomMorpherController, VerticesAreMadeOnlyForTheDrawAfterAnUpdateAskedForThem)
{
    Morph k({BASE, SMILE}, true);
    NiGeometryData* pkData = k.m_spShape->GetModelData();
    // Bit 0 is cleared first, so that finding it set after PrepareForRender proves the morph
    // marked the vertices as changed.
    pkData->SetDirtyFlags(pkData->GetDirtyFlags() & ~1);
    k.m_spMorpher->PrepareForRender();
    EXPECT_EQ(k.Vertices()[1], Point3(7.0f, 7.0f, 7.0f));   // never updated: untouched
    k.m_spMorpher->Update(1.0f);
    EXPECT_TRUE(k.m_spMorpher->GetNeedUpdate());
    k.m_spMorpher->PrepareForRender();
    EXPECT_FALSE(k.m_spMorpher->GetNeedUpdate());
    EXPECT_EQ(k.Vertices()[1], Point3(1.0f, 0.0f, 0.0f));
    EXPECT_EQ(pkData->GetDirtyFlags() & 1, 1);
    // The same time again asks for nothing, unless every frame is asked for.
    k.m_spMorpher->Update(1.0f);
    EXPECT_FALSE(k.m_spMorpher->GetNeedUpdate());
    k.m_spMorpher->SetUpdateEveryFrame(true);
    k.m_spMorpher->Update(1.0f);
    EXPECT_TRUE(k.m_spMorpher->GetNeedUpdate());
    k.m_spMorpher->PrepareForRender();
    // A manager-controlled morpher asks at every update, at the time "none".
    k.m_spMorpher->SetUpdateEveryFrame(false);
    k.m_spMorpher->SetManagerControlled(true);
    k.m_spMorpher->Update(1.0f);
    EXPECT_TRUE(k.m_spMorpher->GetNeedUpdate());
    k.m_spMorpher->PrepareForRender();
    EXPECT_EQ(k.m_kWeights[1]->m_kTimes.back(), -FLT_MAX);
}

TEST_F(AnimGeomMorpherController, NormalsFollowTheMorphWhenAsked)
{
    Morph k({BASE, FROWN}, true);
    // Both weights are 0, so the shape is the base, with edges (1, 0, 0) and (0, 1, 0) whose cross
    // product points along +z. The start normals of 7 would fail the check.
    k.m_spMorpher->SetMorphOptions(NiGeomMorpherController::UPDATE_NORMALS_MASK);
    k.Draw(1.0f);
    // The triangle stays in the z = 0 plane: its normal is (0, 0, 1).
    const Point3* pkNormals = k.m_spShape->GetModelData()->GetNormals();
    for (int v = 0; v < 3; v++)
    {
        EXPECT_NEAR(pkNormals[v].x, 0.0f, 1e-2);
        EXPECT_NEAR(pkNormals[v].z, 1.0f, 1e-2);
    }
}

TEST_F(AnimGeomMorpherController, WeightsAreFoundByTargetNameInAnyCase)
{
    Morph k({BASE, SMILE, FROWN}, false);
    NiGeomMorpherController& c = *k.m_spMorpher;
    EXPECT_EQ(c.GetInterpolatorCount(), 3u);
    EXPECT_EQ(c.GetInterpolatorIndex("SMILE"), 1u);
    EXPECT_EQ(c.GetInterpolatorIndex("frown"), 2u);
    EXPECT_EQ(c.GetInterpolatorIndex("Wink"), NiInterpController::INVALID_INDEX);
    EXPECT_EQ(c.GetInterpolatorIndex(nullptr), NiInterpController::INVALID_INDEX);
    // A target without a name must not be found by an empty text; a lookup that treated null as ""
    // would return 0.
    k.m_spData->GetTarget(0)->SetName(nullptr);
    EXPECT_EQ(c.GetInterpolatorIndex(""), NiInterpController::INVALID_INDEX);
    EXPECT_STREQ(c.GetInterpolatorID(2), "Frown");
    EXPECT_EQ(c.GetInterpolatorID(3), nullptr);

    // The pose takes the weight stored in the target; an index beyond the three targets gives 0.
    k.m_spData->GetTarget(1)->m_fWeight = 0.75f;
    RefPtr<NiInterpolator> spPose = c.CreatePoseInterpolator(1);
    EXPECT_EQ(static_cast<NiFloatInterpolator*>(spPose.Get())->GetValue(), 0.75f);
    RefPtr<NiInterpolator> spBeyond = c.CreatePoseInterpolator(9);
    EXPECT_EQ(static_cast<NiFloatInterpolator*>(spBeyond.Get())->GetValue(), 0.0f);
    // The sources answer the range 0 to 0; without any interpolator the
    // range keeps its starting values.
    c.ResetTimeExtrema();
    EXPECT_EQ(c.GetBeginKeyTime(), 0.0f);
    EXPECT_EQ(c.GetEndKeyTime(), 0.0f);
    for (uint16_t i = 0; i < 3; i++)
        c.SetInterpolator(nullptr, i);
    c.ResetTimeExtrema();
    EXPECT_EQ(c.GetBeginKeyTime(), FLT_MAX);
    EXPECT_EQ(c.GetEndKeyTime(), -FLT_MAX);
}

TEST_F(AnimGeomMorpherController, OnlyAGeometryIsATargetAndTheBoundMergesEveryTarget)
{
    const std::vector<Point3> kLeft = {Point3(-1.0f, 0.0f, 0.0f), Point3(1.0f, 0.0f, 0.0f), Point3()};
    const std::vector<Point3> kRight = {Point3(9.0f, 0.0f, 0.0f), Point3(11.0f, 0.0f, 0.0f), Point3(10.0f, 0.0f, 0.0f)};
    Morph k({kLeft, kRight}, false);
    // Spheres (0, 1) and (10, 1) merge into centre 5, radius 6.
    const SphereBound& kBound = k.m_spShape->GetModelData()->GetBound();
    // Attaching alone has set the bound, as no update has run. The merged sphere reaches from -1
    // to 11 along x.
    EXPECT_NEAR(kBound.m_kCenter.x, 5.0f, 1e-4);
    EXPECT_NEAR(kBound.m_fRadius, 6.0f, 1e-4);
    EXPECT_TRUE(k.m_spMorpher->AffectsGeometryData());
    EXPECT_EQ(k.m_spShape->GetModelData()->GetConsistency(), (uint16_t)NiGeometryData::CONSISTENCY_MUTABLE);

    RefPtr<TestShape> spOther = new TestShape;
    // A refused target does not leave the old one in place: the morpher comes off the first shape
    // and is not put on the other.
    k.m_spMorpher->SetTarget(spOther);
    EXPECT_EQ(k.m_spMorpher->GetTarget(), nullptr);
    EXPECT_EQ(k.m_spShape->GetControllers(), nullptr);
    EXPECT_EQ(spOther->GetControllers(), nullptr);
}

TEST_F(AnimGeomMorpherController, TargetsOfAnotherVertexCountMorphOnlyTheCommonPart)
{
    // Three vertices per target on a shape of two, then on one of four.
    Morph kSmall({BASE, SMILE}, true, 2);
    kSmall.m_kWeights[1]->m_fValue = 1.0f;
    kSmall.Draw(1.0f);
    EXPECT_EQ(kSmall.Vertices()[0], Point3(1000.0f, 0.0f, 0.0f));
    // With relative targets the base counts fully even at weight 0, so vertex 1 is (1, 0, 0) + (0,
    // 500, 0).
    EXPECT_EQ(kSmall.Vertices()[1], Point3(1.0f, 500.0f, 0.0f));
    Morph kLarge({BASE, SMILE}, true, 4);
    kLarge.m_kWeights[1]->m_fValue = 1.0f;
    kLarge.Draw(1.0f);
    EXPECT_EQ(kLarge.Vertices()[2], Point3(0.0f, 1.0f, 250.0f));
    // No target reaches the fourth vertex; it ends as Point3(), not at its start value of 7.
    EXPECT_EQ(kLarge.Vertices()[3], Point3());
}

TEST_F(AnimGeomMorpherController, AMorpherSavesItsWeightsAndClonesShareTheMorphData)
{
    Morph k({BASE, SMILE}, true);
    RefPtr<NiFloatInterpolator> spSmile = new NiFloatInterpolator;
    // The weight runs from 0 at time 0 to 1 at time 2, so the reloaded morpher has 0.5 at time 1
    // and moves x by 0.5 * 1000 = 500.
    NiFloatInterpolator::SetKeys(spSmile, 2, FloatKeys(KEYKIND_LINEAR, {{0.0f, 0.0f}, {2.0f, 1.0f}}), KEYKIND_LINEAR);
    k.m_spMorpher->SetInterpolator(spSmile, 1);
    k.m_spMorpher->SetInterpolator(nullptr, 0);
    k.m_spMorpher->SetUpdateEveryFrame(true);

    NiSceneStream kStream;
    kStream.InsertTopObject(k.m_spShape);
    const std::vector<uint8_t> kSaved = SaveBytes(kStream);
    NiSceneStream kReload;
    ASSERT_TRUE(kReload.LoadFromMemory(kSaved.data(), kSaved.size())) << kReload.GetErrorText();
    NiTriShape* pkShape = DynamicCast<NiTriShape>(kReload.GetObjectAt(0));
    ASSERT_TRUE(pkShape);
    EXPECT_TRUE(pkShape->IsEqual(k.m_spShape));
    NiGeomMorpherController* pkLoaded = DynamicCast<NiGeomMorpherController>(pkShape->GetControllers());
    ASSERT_TRUE(pkLoaded);
    EXPECT_TRUE(pkLoaded->GetUpdateEveryFrame());
    EXPECT_EQ(pkLoaded->GetInterpolator(0), nullptr);
    ASSERT_TRUE(pkLoaded->GetInterpolator(1));
    pkLoaded->Update(1.0f);
    pkLoaded->PrepareForRender();
    EXPECT_FLOAT_EQ(pkShape->GetModelData()->GetVertices()[0].x, 500.0f);

    RefPtr<NiTriShape> spCopy = static_cast<NiTriShape*>(k.m_spShape->Clone());
    NiGeomMorpherController* pkClone = DynamicCast<NiGeomMorpherController>(spCopy->GetControllers());
    ASSERT_TRUE(pkClone);
    // The morph data is one object for both, while the interpolators are cloned: a copy gets its
    // own weights without a second set of target vertices.
    EXPECT_EQ(pkClone->GetMorphData(), k.m_spData.Get());
    EXPECT_NE(pkClone->GetInterpolator(1), spSmile.Get());
    EXPECT_TRUE(pkClone->IsEqual(k.m_spMorpher));
    pkClone->SetTarget(nullptr);
    pkLoaded->SetTarget(nullptr);
}

TEST_F(AnimGeomMorpherController, AnOldMorpherTakesTheWeightKeysOfItsMorphData)
{
    // Shape (0), its data (1), morpher (2) with the update-normals option in
    // its flag word, and old morph data (3) whose second target has keys.
    const uint32_t v = V10_0_1_0;
    // Links are record positions, so the order of the records given to SceneFile below has to
    // match the numbers written here and in the morpher.
    NiSceneWriter kShape = GeometryBody(v, [] {
        AVPart k;
        k.m_iController = 2;
        return k;
    }(), 1);
    GeometryDataPart kPart;
    kPart.m_kVertices = BASE;
    kPart.m_kNormals = BASE;
    NiSceneWriter kData = TriShapeDataBody(v, kPart, 1, {0, 1, 2});
    NiSceneWriter kMorpher(v);
    // Bit 4 of the flag word carries the option in this version; after loading it has to appear as
    // UPDATE_NORMALS_MASK.
    WriteControllerPart(kMorpher, -1, 0x0C | (1 << 4), 0, 0.0f, 2.0f);
    kMorpher.U32(3);
    kMorpher.U8(0);
    NiSceneWriter kMorph(v);
    kMorph.U32(2);
    kMorph.U32(3);
    kMorph.U8(1);
    for (int t = 0; t < 2; t++)
    {
        // Each target is its key count, the key kind, which is written even when the count is 0,
        // the time and value pairs, and then its points.
        kMorph.U32(t == 1 ? 2 : 0);
        kMorph.U32(KEYKIND_LINEAR);
        if (t == 1)
        {
            kMorph.F32(0.0f);
            kMorph.F32(0.0f);
            kMorph.F32(2.0f);
            kMorph.F32(1.0f);
        }
        WritePoints(kMorph, t == 0 ? BASE : SMILE);
    }
    const std::vector<uint8_t> kFile = SceneFile(v, {RawRecord("NiTriShape", kShape), RawRecord("NiTriShapeData", kData),
                                                     RawRecord("NiGeomMorpherController", kMorpher),
                                                     RawRecord("NiMorphData", kMorph)});
    NiSceneStream kStream;
    ASSERT_TRUE(kStream.LoadFromMemory(kFile.data(), kFile.size())) << kStream.GetErrorText();
    NiTriShape* pkShape = DynamicCast<NiTriShape>(kStream.GetObjectAt(0));
    ASSERT_TRUE(pkShape);
    NiGeomMorpherController* pkMorpher = DynamicCast<NiGeomMorpherController>(pkShape->GetControllers());
    ASSERT_TRUE(pkMorpher);
    EXPECT_EQ(pkMorpher->GetMorphOptions(), NiGeomMorpherController::UPDATE_NORMALS_MASK);
    // The record holds no target names, so the loaded targets are named by their index.
    EXPECT_EQ(pkMorpher->GetInterpolatorIndex("mt 1"), 1u);
    ASSERT_TRUE(pkMorpher->GetInterpolator(1));
    // The controller uses the very interpolator made for the target, not a copy. At time 1 its
    // keys give 0.5, hence x = 500.
    EXPECT_EQ(pkMorpher->GetInterpolator(1), pkMorpher->GetMorphData()->GetTarget(1)->m_spInterp.Get());
    pkMorpher->Update(1.0f);
    pkMorpher->PrepareForRender();
    EXPECT_FLOAT_EQ(pkShape->GetModelData()->GetVertices()[0].x, 500.0f);
}
