// Bone matrices of hardware skinning against a double-precision oracle of
// 4 x 4 column-vector products, and their way into the device on the
// recording system's fixed-function blending.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "engine/renderer/NiD3DDeviceState.h"
#include "engine/renderer/NiDX9BufferChunk.h"
#include "engine/renderer/NiDX9DeviceState.h"
#include "engine/renderer/NiDX9GeometryBufferData.h"
#include "engine/renderer/NiDX9Renderer.h"
#include "engine/scene/NiNode.h"
#include "engine/scene/NiSkinData.h"
#include "engine/scene/NiSkinInstance.h"
#include "engine/scene/NiSkinPartition.h"
#include "engine/scene/NiTriShape.h"
#include "engine/scene/NiTriShapeData.h"
#include "engine/scene/NiViewFrustum.h"
#include "tests/renderer/RendererFixture.h"
#include "tests/renderer/VertexTestHost.h"

namespace
{
// Column-vector 4 x 4 matrices: p' = M p.
struct DMatrix
{
    // Starts as the identity, so From need only fill the upper three rows; the bottom row stays 0
    // 0 0 1 and the matrix stays affine.
    double m[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};

    // Folds the uniform scale into the rotation and puts the translation in the fourth column. The
    // factors are widened before the multiplication, so the oracle doesn't pick up a float
    // rounding of its own.
    static DMatrix From(const Transform& k)
    {
        DMatrix d;
        for (int r = 0; r < 3; r++)
        {
            for (int c = 0; c < 3; c++)
                d.m[r][c] = double(k.m_Rotate.GetEntry(r, c)) * double(k.m_fScale);
        }
        d.m[0][3] = k.m_Translate.x;
        d.m[1][3] = k.m_Translate.y;
        d.m[2][3] = k.m_Translate.z;
        return d;
    }
    // In a product A * B the right-hand matrix acts on the point first, so chains such as the one
    // in SkinScene::Bone read from right to left.
    DMatrix operator*(const DMatrix& b) const
    {
        DMatrix d;
        for (int r = 0; r < 4; r++)
        {
            for (int c = 0; c < 4; c++)
            {
                // The result begins as an identity, so an entry has to be cleared before summing;
                // otherwise the diagonal would come out one too large.
                d.m[r][c] = 0;
                for (int k = 0; k < 4; k++)
                    d.m[r][c] += m[r][k] * b.m[k][c];
            }
        }
        return d;
    }
    // Gauss-Jordan with partial pivoting.
    DMatrix Inverse() const
    {
        // The left four columns hold the matrix and the right four an identity. The row operations
        // that turn the left half into the identity turn the right half into the inverse.
        double a[4][8];
        for (int r = 0; r < 4; r++)
        {
            for (int c = 0; c < 4; c++)
            {
                a[r][c] = m[r][c];
                a[r][c + 4] = r == c ? 1 : 0;
            }
        }
        for (int c = 0; c < 4; c++)
        {
            // Takes the largest entry on or below the diagonal as pivot, which avoids dividing by
            // a zero on the diagonal when a lower row has something better. The matrix has to be
            // invertible.
            int p = c;
            for (int r = c + 1; r < 4; r++)
            {
                if (std::fabs(a[r][c]) > std::fabs(a[p][c]))
                    p = r;
            }
            for (int k = 0; k < 8; k++)
                std::swap(a[c][k], a[p][k]);
            // Copied before the loop, because the loop overwrites a[c][c] itself. Dividing by the
            // array entry would leave the later columns of the row unscaled.
            const double f = a[c][c];
            for (int k = 0; k < 8; k++)
                a[c][k] /= f;
            for (int r = 0; r < 4; r++)
            {
                if (r == c)
                    continue;
                // Held in a local for the same reason as the pivot: the subtraction clears a[r][c]
                // on its way through the row.
                const double g = a[r][c];
                for (int k = 0; k < 8; k++)
                    a[r][k] -= g * a[c][k];
            }
        }
        DMatrix d;
        for (int r = 0; r < 4; r++)
        {
            for (int c = 0; c < 4; c++)
                d.m[r][c] = a[r][c + 4];
        }
        return d;
    }
    double Scale() const { return std::sqrt(m[0][0] * m[0][0] + m[1][0] * m[1][0] + m[2][0] * m[2][0]); }
};

// The floats a matrix is stored as: the row-vector (Direct3D) matrix is the
// transpose of the column-vector one.
std::vector<double> Layout(const DMatrix& kColumn, bool bTranspose, uint32_t uiRows)
{
    std::vector<double> k;
    // Transposed, the rows of the column-vector matrix are stored one after another, so the
    // translation lands in floats 3, 7 and 11. Three rows simply leave off the constant 0 0 0 1
    // and give 12 floats.
    if (bTranspose)
    {
        for (uint32_t r = 0; r < uiRows; r++)
        {
            for (uint32_t c = 0; c < 4; c++)
                k.push_back(kColumn.m[r][c]);
        }
        return k;
    }
    // Untransposed, the columns are stored one after another, each cut to uiRows entries. The
    // translation then sits in floats 12 to 14 with four rows, and in 9 to 11 with three.
    for (uint32_t r = 0; r < 4; r++)
    {
        for (uint32_t c = 0; c < uiRows; c++)
            k.push_back(kColumn.m[c][r]);
    }
    return k;
}

// Draws three angles, three offsets and a scale from the shared generator, so the order of calls
// decides what a scene looks like. C++ leaves the evaluation order of the arguments open, so a
// seed is sure to repeat its values only within one build. Equal scale limits give exactly that
// scale.
Transform RandomTransform(std::mt19937& kRandom, float fMinScale = 0.5f, float fMaxScale = 2.0f)
{
    std::uniform_real_distribution<float> kAngle(-3.0f, 3.0f), kOffset(-5.0f, 5.0f), kScale(fMinScale, fMaxScale);
    Transform k;
    k.m_Rotate.FromEulerAngles(kAngle(kRandom), kAngle(kRandom), kAngle(kRandom));
    k.m_Translate = Point3(kOffset(kRandom), kOffset(kRandom), kOffset(kRandom));
    k.m_fScale = kScale(kRandom);
    return k;
}

// The caller must supply at least as many floats as there are expected values.
void ExpectNear(const float* pfActual, const std::vector<double>& kExpected, const char* pcWhat)
{
    for (size_t i = 0; i < kExpected.size(); i++)
    {
        // Comes to 0.0008 for expected values up to 1 in size and grows in proportion above that,
        // so an expected 50 may be off by 0.04.
        const double dTolerance = 2e-5 * std::max(1.0, std::fabs(kExpected[i])) * 40;
        EXPECT_NEAR(pfActual[i], kExpected[i], dTolerance) << pcWhat << " float " << i;
    }
}

// A world node over a root over a chain of bones, every transform random;
// a skin of those bones with random skin-to-bone transforms and a random
// skin transform. Every vertex weighs on two neighbouring bones.
class SkinScene
{
public:
    // Everything is drawn from one generator in a fixed order, so two scenes built with the same
    // bone count, seed and scale limits are alike. The tests that compare two shapes rely on this.
    // Bone 0 hangs under the root and each later bone under the one before it, so scales multiply
    // along the chain.
    SkinScene(uint32_t uiBones, uint32_t uiSeed, float fMinScale = 0.5f, float fMaxScale = 2.0f)
        : m_kRandom(uiSeed)
    {
        m_spWorld = new NiNode;
        m_spWorld->SetLocalTransform(RandomTransform(m_kRandom, fMinScale, fMaxScale));
        m_pkRoot = new NiNode;
        m_pkRoot->SetLocalTransform(RandomTransform(m_kRandom, fMinScale, fMaxScale));
        m_spWorld->AttachChild(m_pkRoot);
        for (uint32_t b = 0; b < uiBones; b++)
        {
            NiNode* pkBone = new NiNode;
            pkBone->SetLocalTransform(RandomTransform(m_kRandom, fMinScale, fMaxScale));
            (b ? static_cast<NiNode*>(m_kBones[b - 1]) : m_pkRoot)->AttachChild(pkBone);
            m_kBones.push_back(pkBone);
        }
        // Has to come after the last AttachChild: Bone reads the world transforms, and these
        // depend on the finished chain.
        m_spWorld->Update(0.0f);
        NiSkinData::BoneRecord* pkRecords = NiSkinData::AllocateBones(uiBones);
        std::vector<std::vector<NiSkinData::WeightEntry>> kWeights(uiBones);
        for (uint16_t v = 0; v < VERTICES; v++)
        {
            // The two weights of a vertex add up to 1, and the bone index wraps round. With four
            // bones, vertex 7 puts 0.75 on bone 3 and 0.25 on bone 0. At least two bones are
            // needed, or both entries would fall on the same one.
            kWeights[v % uiBones].push_back({v, 0.75f});
            kWeights[(v + 1) % uiBones].push_back({v, 0.25f});
        }
        for (uint32_t b = 0; b < uiBones; b++)
        {
            pkRecords[b].m_kBoneTransform = RandomTransform(m_kRandom, fMinScale, fMaxScale);
            pkRecords[b].m_usWeightCount = uint16_t(kWeights[b].size());
            pkRecords[b].m_pkVertexWeights = TestEngineArray(kWeights[b]);
        }
        m_spSkinData = new NiSkinData(uiBones, pkRecords, RandomTransform(m_kRandom, fMinScale, fMaxScale));
        m_spSkin = new NiSkinInstance(m_spSkinData, m_pkRoot, m_kBones.data());
        // Belongs to no node here. It is handed to ComputeBoneMatrices directly, or becomes the
        // local transform of the shape in SkinnedShape.
        m_kGeometryWorld = RandomTransform(m_kRandom, fMinScale, fMaxScale);
    }

    // Bone b in the geometry's model space, or through the geometry's world
    // transform into world space.
    DMatrix Bone(uint32_t b, bool bWorld) const
    {
        // From right to left, a point goes through the skin-to-bone transform, the bone's world
        // transform, the inverse of the root's world transform and the skin transform. The
        // transforms of the world node and the root cancel, but they still test that the renderer
        // takes the bones relative to the root.
        const DMatrix kToSkin = DMatrix::From(m_spSkinData->GetSkinTransform()) *
                                DMatrix::From(m_pkRoot->GetWorldTransform()).Inverse();
        const DMatrix kModel = kToSkin * DMatrix::From(m_kBones[b]->GetWorldTransform()) *
                               DMatrix::From(m_spSkinData->GetBones()[b].m_kBoneTransform);
        return bWorld ? DMatrix::From(m_kGeometryWorld) * kModel : kModel;
    }

    static constexpr uint16_t VERTICES = 12;
    std::mt19937 m_kRandom;
    NiNodePtr m_spWorld;
    // Plain pointers into the node tree below m_spWorld, as are the entries of m_kBones; m_spWorld
    // is the one smart pointer to that tree here.
    NiNode* m_pkRoot = nullptr;
    std::vector<NiAVObject*> m_kBones;
    NiSkinDataPtr m_spSkinData;
    NiSkinInstancePtr m_spSkin;
    Transform m_kGeometryWorld;
};

// A triangle list over the scene's vertices, partitioned for four blend
// matrices; its skin is the scene's.
NiTriShape* SkinnedShape(SkinScene& kScene, NiSkinPartitionPtr& rspPartition)
{
    std::vector<Point3> kPositions;
    for (uint16_t v = 0; v < SkinScene::VERTICES; v++)
        kPositions.emplace_back(float(v), float(v % 3), 0.25f * v);
    // Twelve vertices give the ten triangles 0 1 2, 1 2 3 up to 9 10 11. Triangle t weighs on the
    // bones t to t + 3, wrapped round, so a palette of four is just enough for one triangle, and
    // six bones cannot share a single palette.
    std::vector<uint16_t> kTriangles;
    for (uint16_t t = 0; t + 2 < SkinScene::VERTICES; t++)
        kTriangles.insert(kTriangles.end(), {t, uint16_t(t + 1), uint16_t(t + 2)});
    NiTriShapeData* pkData =
        new NiTriShapeData(SkinScene::VERTICES, TestEngineArray(kPositions), nullptr, nullptr, nullptr, 0, 0,
                           uint16_t(kTriangles.size() / 3), TestEngineArray(kTriangles));
    NiTriShape* pkShape = new NiTriShape(pkData);
    rspPartition = new NiSkinPartition;
    // EXPECT rather than ASSERT, because the ASSERT macros return without a value and don't
    // compile in a function that returns a pointer.
    EXPECT_TRUE(rspPartition->BuildPartitions(*pkData, *kScene.m_spSkinData, 4));
    kScene.m_spSkin->SetSkinPartition(rspPartition);
    pkShape->SetSkinInstance(kScene.m_spSkin);
    // The shape has no parent, so after the Update its world transform equals m_kGeometryWorld,
    // the transform Bone uses for world space.
    pkShape->SetLocalTransform(kScene.m_kGeometryWorld);
    pkShape->Update(0.0f);
    return pkShape;
}

// The packed vertices and indices of a partition's record.
struct PackedPartition
{
    // The zeros double as the answer for a partition that isn't packed; a stride of 0 tells the
    // tests that no usable record was found.
    uint32_t uiFVF = 0, uiStride = 0, uiIndexCount = 0;
    std::vector<uint8_t> kVertices, kIndices;
};

PackedPartition Packed(const NiSkinPartition::Partition& kEntry)
{
    PackedPartition k;
    auto* pkRecord = static_cast<NiDX9GeometryBufferData*>(kEntry.m_pkRendererData);
    // A partition that was never drawn or precached has no record, and a record may lack filled
    // streams or indices; these cases return the empty result instead of reading through null.
    if (!pkRecord || !pkRecord->AreStreamsReady() || !pkRecord->m_pkIndexBuffer)
        return k;
    const NiDX9BufferChunk* pkChunk = pkRecord->m_ppkChunks[0];
    k.uiFVF = pkRecord->m_uiFVF;
    k.uiStride = pkRecord->m_puiStrides[0];
    k.uiIndexCount = pkRecord->m_uiIndexCount;
    // The vertices lie at the chunk's offset within its buffer, while the indices are read from
    // the start of theirs, at two bytes an index.
    k.kVertices = BufferBytes(pkChunk->m_pkBuffer, pkChunk->m_uiOffset, kEntry.m_usVertexCount * k.uiStride);
    k.kIndices = BufferBytes(pkRecord->m_pkIndexBuffer, 0, 2 * k.uiIndexCount);
    return k;
}

// The position at the start of each packed vertex.
std::vector<Point3> PackedPositions(const PackedPartition& kPacked)
{
    std::vector<Point3> k;
    // The test of the stride comes first because a stride of 0 would keep the loop from advancing.
    // Comparing o + 12 with the size keeps the copy below within the bytes.
    for (size_t o = 0; kPacked.uiStride && o + 12 <= kPacked.kVertices.size(); o += kPacked.uiStride)
    {
        Point3 kPosition;
        memcpy(&kPosition, kPacked.kVertices.data() + o, 12);
        k.push_back(kPosition);
    }
    return k;
}

// The data's positions in the partition's vertex order.
std::vector<Point3> MappedPositions(const NiGeometryData& kData, const NiSkinPartition::Partition& kEntry)
{
    std::vector<Point3> k;
    // Vertex i of a partition is vertex m_pusGeometryVertex[i] of the whole mesh. A mesh vertex
    // used by several partitions therefore turns up in the list of each of them.
    for (uint16_t i = 0; i < kEntry.m_usVertexCount; i++)
        k.push_back(kData.GetVertices()[kEntry.m_pusGeometryVertex[i]]);
    return k;
}

class NiDX9RendererSkinTest : public RendererFixture
{
protected:
    void TearDown() override
    {
        // Dropped before the base fixture tears down. As members they would otherwise live until
        // the fixture object itself is destroyed, after TearDown has finished.
        m_spShape = nullptr;
        m_spPartition = nullptr;
        RendererFixture::TearDown();
    }

    NiTriShapePtr m_spShape;
    NiSkinPartitionPtr m_spPartition;
};

struct LayoutCase
{
    uint32_t m_uiRows;
    bool m_bTranspose;
    // When set, the geometry's world transform is multiplied into the bone matrices. When clear,
    // the bones end in model space and the skin world matrix carries that transform.
    bool m_bWithRoot;
};

TEST_F(NiDX9RendererSkinTest, BoneMatricesMatchTheDoublePrecisionProductsInEveryLayout)
{
    ASSERT_NE(Make(), nullptr);
    const LayoutCase akCases[] = {{4, false, true}, {4, true, true},  {3, false, true}, {3, true, true},
                                  {4, false, false}, {4, true, false}, {3, false, false}, {3, true, false}};
    for (const LayoutCase& kCase : akCases)
    {
        SCOPED_TRACE(testing::Message() << "rows " << kCase.m_uiRows << ", transposed " << kCase.m_bTranspose
                                        << ", root " << kCase.m_bWithRoot);
        // The seed differs for each case: four rows give 37 to 40 and three rows 32 to 35.
        // Matrices left over from one case could not pass for those of the next.
        SkinScene kScene(4, 17u + kCase.m_uiRows * 5u + kCase.m_bTranspose * 2u + kCase.m_bWithRoot);
        NiSkinInstance* pkSkin = kScene.m_spSkin;
        ASSERT_TRUE(m_spRenderer->ComputeBoneMatrices(pkSkin, kScene.m_kGeometryWorld, kCase.m_bTranspose,
                                                      kCase.m_uiRows, kCase.m_bWithRoot));
        EXPECT_EQ(NiDX9Renderer::GetBoneMatrixRows(pkSkin), kCase.m_uiRows);
        // The stride is in bytes: 64 for four rows of four floats and 48 for three.
        EXPECT_EQ(NiDX9Renderer::GetBoneMatrixStride(pkSkin), kCase.m_uiRows * 16);
        const float* pfMatrices = NiDX9Renderer::GetBoneMatrices(pkSkin);
        ASSERT_NE(pfMatrices, nullptr);
        for (uint32_t b = 0; b < 4; b++)
        {
            const std::string kWhat = "bone " + std::to_string(b);
            // The offset counts floats, not bytes: with three rows, bone 2 starts at float 24.
            ExpectNear(pfMatrices + b * kCase.m_uiRows * 4,
                       Layout(kScene.Bone(b, kCase.m_bWithRoot), kCase.m_bTranspose, kCase.m_uiRows), kWhat.c_str());
        }
        // The skin world matrix takes the bones' space to world space.
        const GpuMatrix* pkSkinWorld = NiDX9Renderer::GetSkinWorldMatrix(pkSkin);
        ASSERT_NE(pkSkinWorld, nullptr);
        // With the geometry's transform already in the bones, the skin world matrix must be the
        // identity, or that transform would be applied twice.
        const DMatrix kSkinWorld = kCase.m_bWithRoot ? DMatrix() : DMatrix::From(kScene.m_kGeometryWorld);
        // Expected as a full, untransposed 4 x 4 matrix in all the cases, whatever layout the
        // bones were asked for.
        ExpectNear(&pkSkinWorld->m[0][0], Layout(kSkinWorld, false, 4), "skin world");
        m_spRenderer->ReleaseSkinInstanceData(pkSkin);
        EXPECT_EQ(NiDX9Renderer::GetBoneMatrices(pkSkin), nullptr);
        EXPECT_EQ(NiDX9Renderer::GetSkinWorldMatrix(pkSkin), nullptr);
        // The value 4 is expected in the three-row cases as well, so it doesn't follow the row
        // count of the case.
        EXPECT_EQ(pkSkin->GetRendererScratch().m_uiValue, 4u);
        EXPECT_EQ(pkSkin->GetRendererScratch().m_uiCount, 0u);
    }
}

TEST_F(NiDX9RendererSkinTest, APaletteFillsOnlyItsBonesAndANewRowCountStartsAFreshBuffer)
{
    ASSERT_NE(Make(), nullptr);
    SkinScene kScene(4, 5u);
    NiSkinInstance* pkSkin = kScene.m_spSkin;
    const uint16_t ausPalette[] = {2, 0, 9};   // 9 is no bone of the skin
    ASSERT_TRUE(m_spRenderer->ComputeBoneMatrices(pkSkin, kScene.m_kGeometryWorld, false, 4, true, ausPalette, 3));
    const float* pfMatrices = NiDX9Renderer::GetBoneMatrices(pkSkin);
    // Matrices are stored by bone number, not by place in the palette. Bone 2 comes first in the
    // palette, yet its matrix starts at float 2 * 16 = 32. The entry 9 is passed over without
    // making the call fail.
    ExpectNear(pfMatrices, Layout(kScene.Bone(0, true), false, 4), "bone 0");
    ExpectNear(pfMatrices + 32, Layout(kScene.Bone(2, true), false, 4), "bone 2");
    // Bones 1 and 3 keep the fresh storage: zeros and the constant 1.
    std::vector<double> kFresh(16, 0.0);
    kFresh[15] = 1.0;
    ExpectNear(pfMatrices + 16, kFresh, "bone 1");
    ExpectNear(pfMatrices + 48, kFresh, "bone 3");

    // The palette here is the single entry 0. Going from four rows to three changes the size of a
    // matrix, which is what makes the old storage unusable.
    ASSERT_TRUE(m_spRenderer->ComputeBoneMatrices(pkSkin, kScene.m_kGeometryWorld, true, 3, false, ausPalette + 1, 1));
    EXPECT_EQ(NiDX9Renderer::GetBoneMatrixStride(pkSkin), 48u);
    // Fetched again because the call above replaced the storage; the earlier pointer must not be
    // used after it.
    pfMatrices = NiDX9Renderer::GetBoneMatrices(pkSkin);
    ExpectNear(pfMatrices, Layout(kScene.Bone(0, false), true, 3), "bone 0 again");
    // Bone 2 now starts at float 2 * 12 = 24. Its earlier values are gone, and an untouched
    // three-row matrix has no bottom row to hold a constant 1, so twelve zeros are expected.
    ExpectNear(pfMatrices + 24, std::vector<double>(12, 0.0), "bone 2 in the new buffer");

    // Two rows can't hold an affine transform and a null skin has nothing to compute; both are
    // refused by returning false.
    EXPECT_FALSE(m_spRenderer->ComputeBoneMatrices(pkSkin, kScene.m_kGeometryWorld, true, 2, false));
    EXPECT_FALSE(m_spRenderer->ComputeBoneMatrices(nullptr, kScene.m_kGeometryWorld, true, 4, false));
    m_spRenderer->ReleaseSkinInstanceData(pkSkin);
}

TEST_F(NiDX9RendererSkinTest, ABoneScaleAwayFromOneAsksForRenormalisedNormals)
{
    ASSERT_NE(Make(), nullptr);
    NiD3DDeviceState* pkState = m_spRenderer->GetDeviceState();
    ASSERT_NE(pkState, nullptr);
    SkinScene kUnit(3, 11u, 1.0f, 1.0f);
    // World and root cancel, so the smallest scale a bone can end with is skin times bone 0 times
    // skin-to-bone, 1.2 * 1.2 * 1.2 = 1.728. That is well clear of 1, and rounding can't blur the
    // result.
    SkinScene kScaled(3, 12u, 1.2f, 1.5f);
    for (bool bRoot : {false, true})
    {
        // The scaled skin goes first and the unit skin second, so the test also shows that the
        // flag is taken back and not merely set once. The second pass shows it being raised again.
        ASSERT_TRUE(m_spRenderer->ComputeBoneMatrices(kScaled.m_spSkin, Transform(), true, 4, bRoot));
        EXPECT_TRUE(pkState->GetForceNormalizeB());
        ASSERT_TRUE(m_spRenderer->ComputeBoneMatrices(kUnit.m_spSkin, Transform(), true, 4, bRoot));
        EXPECT_FALSE(pkState->GetForceNormalizeB());
    }
    m_spRenderer->ReleaseSkinInstanceData(kUnit.m_spSkin);
    m_spRenderer->ReleaseSkinInstanceData(kScaled.m_spSkin);
}

// The numbers of a recorded SetTransform line of the given state, in order.
std::vector<std::vector<double>> RecordedTransforms(const std::vector<std::string>& kLines, uint32_t uiState)
{
    std::vector<std::vector<double>> k;
    const std::string kPrefix = "SetTransform(" + std::to_string(uiState) + ", ";
    for (const std::string& kLine : kLines)
    {
        // Matches at the start of the line alone. The comma in the prefix keeps a state number
        // from matching a longer one that begins with the same digits.
        if (kLine.rfind(kPrefix, 0) != 0)
            continue;
        std::string kRest = kLine.substr(kPrefix.size());
        // Separators become blanks, which std::stod skips before a number.
        for (char& c : kRest)
        {
            if (c == ',' || c == ')')
                c = ' ';
        }
        std::vector<double> kValues;
        size_t uPos = 0;
        while (kValues.size() < 16)
        {
            size_t uUsed = 0;
            // uUsed counts the skipped blanks as well as the digits, so uPos ends up just behind
            // the number read. A line with fewer than sixteen numbers makes stod throw, which
            // fails the test.
            kValues.push_back(std::stod(kRest.substr(uPos), &uUsed));
            uPos += uUsed;
        }
        k.push_back(kValues);
    }
    return k;
}

TEST_F(NiDX9RendererSkinTest, TheDefaultShaderLoadsEachPartitionsPaletteAsWorldSpaceBlendMatrices)
{
    ASSERT_NE(Make(), nullptr);
    ASSERT_TRUE(m_spRenderer->GetFlags() & NiDX9Renderer::CAPS_HW_SKINNING);
    // Each triangle weighs on four neighbouring bones of six.
    SkinScene kScene(6, 23u);
    m_spShape = SkinnedShape(kScene, m_spPartition);
    // With a single partition the palette would be loaded once, and nothing would show that it is
    // replaced between draws.
    ASSERT_GE(m_spPartition->GetPartitionCount(), 2u);
    ASSERT_TRUE(m_spRenderer->UseHardwareSkinning(nullptr, m_spShape));
    ASSERT_TRUE(m_spRenderer->PrecacheGeometry(m_spShape));
    m_spRenderer->FlushPendingGeometry();

    ViewFrustum kFrustum;
    kFrustum.m_fNear = 1.0f;
    kFrustum.m_fFar = 100.0f;
    m_spRenderer->SetCameraData(Point3(0.0f, 0.0f, -10.0f), Point3(0.0f, 0.0f, 1.0f), Point3(0.0f, 1.0f, 0.0f),
                                Point3(1.0f, 0.0f, 0.0f), kFrustum, NiViewport());
    m_spRenderer->BeginFrame();
    // Cleared after the camera and BeginFrame calls, so transforms they may set aren't counted as
    // palette matrices.
    Log().Clear();
    m_spRenderer->RenderShape(m_spShape);
    m_spRenderer->EndFrame();

    // Per partition entry: its palette's matrices in world matrices 0..n-1,
    // then its draw.
    std::vector<std::vector<double>> kExpected[4];
    uint32_t uiDrawn = 0;
    for (uint32_t p = 0; p < m_spPartition->GetPartitionCount(); p++)
    {
        const NiSkinPartition::Partition& kEntry = m_spPartition->GetPartitions()[p];
        // kExpected[i] collects what world matrix i should receive, in partition order. A palette
        // of three bones adds nothing to kExpected[3], so the size check below also catches
        // matrices set beyond the end of a palette.
        for (uint32_t i = 0; i < kEntry.m_usPaletteSize && i < 4; i++)
            kExpected[i].push_back(Layout(kScene.Bone(kEntry.m_pusPaletteBones[i], true), false, 4));
        uiDrawn++;
    }
    const std::vector<std::string>& kLines = Log().GetLines();
    EXPECT_EQ(Log().LinesStartingWith("DrawIndexedPrimitive").size(), uiDrawn);
    for (uint32_t i = 0; i < 4; i++)
    {
        SCOPED_TRACE(testing::Message() << "world matrix " << i);
        const std::vector<std::vector<double>> kRecorded = RecordedTransforms(kLines, GpuTS::WORLD + i);
        ASSERT_EQ(kRecorded.size(), kExpected[i].size());
        for (size_t n = 0; n < kRecorded.size(); n++)
        {
            for (size_t f = 0; f < 16; f++)
                EXPECT_NEAR(kRecorded[n][f], kExpected[i][n][f], 1e-3 * std::max(1.0, std::fabs(kExpected[i][n][f])))
                    << "set " << n << " float " << f;
        }
    }
    // kScene is local to the test and dies before TearDown, so its skin is taken off the shape and
    // the renderer's data for skin and partition is released here, while the renderer still
    // exists.
    m_spShape->SetSkinInstance(nullptr);
    m_spRenderer->ReleaseSkinPartitionData(m_spPartition);
    m_spRenderer->ReleaseSkinInstanceData(kScene.m_spSkin);
}

TEST_F(NiDX9RendererSkinTest, ASkinNeverPrecachedIsPackedWhenDrawnAndDrawsAsAPrecachedOne)
{
    ASSERT_NE(Make(), nullptr);
    // The same bone count and seed give both scenes the same transforms, so the recorded calls can
    // be compared as text. The scenes share no skin or partition, so drawing one can't pack the
    // other.
    SkinScene kPrecachedScene(6, 23u), kDrawnScene(6, 23u);
    NiSkinPartitionPtr spDrawnPartition;
    m_spShape = SkinnedShape(kPrecachedScene, m_spPartition);
    NiTriShapePtr spDrawn = SkinnedShape(kDrawnScene, spDrawnPartition);
    ASSERT_TRUE(m_spRenderer->PrecacheGeometry(m_spShape));
    m_spRenderer->FlushPendingGeometry();
    // Makes sure that precaching the first shape did nothing for the second; otherwise the draw
    // below wouldn't be the one that packs it.
    ASSERT_EQ(spDrawnPartition->GetPartitions()[0].m_pkRendererData, nullptr);

    m_spRenderer->BeginFrame();
    // Returns the draws followed by the transforms. The order within each kind is compared, but
    // not how the two kinds interleave.
    const auto Drawn = [&](NiTriShape* pkShape) {
        Log().Clear();
        m_spRenderer->RenderShape(pkShape);
        std::vector<std::string> k = Lines("DrawIndexedPrimitive");
        const std::vector<std::string> kWorld = Lines("SetTransform");
        k.insert(k.end(), kWorld.begin(), kWorld.end());
        return k;
    };
    const std::vector<std::string> kPrecachedCalls = Drawn(m_spShape);
    const std::vector<std::string> kDrawnCalls = Drawn(spDrawn);
    m_spRenderer->EndFrame();

    // The log was last cleared at the start of the second Drawn call, so these are the draws of
    // the shape that was not precached.
    EXPECT_EQ(Lines("DrawIndexedPrimitive").size(), spDrawnPartition->GetPartitionCount());
    EXPECT_EQ(kDrawnCalls, kPrecachedCalls);
    ASSERT_EQ(spDrawnPartition->GetPartitionCount(), m_spPartition->GetPartitionCount());
    for (uint32_t p = 0; p < m_spPartition->GetPartitionCount(); p++)
    {
        SCOPED_TRACE(testing::Message() << "partition " << p);
        const NiSkinPartition::Partition& kEntry = spDrawnPartition->GetPartitions()[p];
        const PackedPartition kDrawn = Packed(kEntry);
        const PackedPartition kPrecached = Packed(m_spPartition->GetPartitions()[p]);
        // Packed returns empty results for a partition without a record, and two empty results
        // would compare equal below. A stride other than 0 rules that out.
        ASSERT_NE(kDrawn.uiStride, 0u);
        EXPECT_EQ(kDrawn.uiFVF, kPrecached.uiFVF);
        EXPECT_EQ(kDrawn.uiIndexCount, 3u * kEntry.m_usTriangleCount);
        EXPECT_EQ(kDrawn.kVertices, kPrecached.kVertices);
        EXPECT_EQ(kDrawn.kIndices, kPrecached.kIndices);
        // The stream holds the unskinned positions in partition order, since the blending is left
        // to the device.
        EXPECT_EQ(PackedPositions(kDrawn), MappedPositions(*spDrawn->GetModelData(), kEntry));
    }
    spDrawn->SetSkinInstance(nullptr);
    m_spShape->SetSkinInstance(nullptr);
    m_spRenderer->ReleaseSkinPartitionData(spDrawnPartition);
    m_spRenderer->ReleaseSkinPartitionData(m_spPartition);
}

TEST_F(NiDX9RendererSkinTest, EveryPartitionRepacksItsPositionsOnceInEachFrame)
{
    ASSERT_NE(Make(), nullptr);
    SkinScene kScene(6, 31u);
    m_spShape = SkinnedShape(kScene, m_spPartition);
    ASSERT_GE(m_spPartition->GetPartitionCount(), 2u);
    NiGeometryData* pkData = m_spShape->GetModelData();
    // Reads the buffers afresh at every call, so calls before and after a draw can be compared.
    const auto PackedAll = [&]() {
        std::vector<std::vector<Point3>> k;
        for (uint32_t p = 0; p < m_spPartition->GetPartitionCount(); p++)
            k.push_back(PackedPositions(Packed(m_spPartition->GetPartitions()[p])));
        return k;
    };
    const auto MappedAll = [&]() {
        std::vector<std::vector<Point3>> k;
        for (uint32_t p = 0; p < m_spPartition->GetPartitionCount(); p++)
            k.push_back(MappedPositions(*pkData, m_spPartition->GetPartitions()[p]));
        return k;
    };
    // Positions moved behind the revision bits' back: only a new frame
    // brings them into the buffers.
    const auto Move = [&](float fBy) {
        for (uint16_t v = 0; v < pkData->GetVertexCount(); v++)
            pkData->GetVertices()[v].x += fBy;
    };

    m_spRenderer->BeginFrame();
    m_spRenderer->RenderShape(m_spShape);
    // Taken before Move changes the array, so it keeps the positions as they were at the first
    // draw.
    const std::vector<std::vector<Point3>> kFirst = MappedAll();
    EXPECT_EQ(PackedAll(), kFirst);
    Move(100.0f);
    m_spRenderer->RenderShape(m_spShape);
    // The data has moved by 100 along x, but the buffers must still match the first draw: the
    // second draw in the frame reuses what is packed.
    EXPECT_EQ(PackedAll(), kFirst) << "repacked twice in one frame";
    m_spRenderer->EndFrame();
    m_spRenderer->DisplayFrame();

    m_spRenderer->BeginFrame();
    m_spRenderer->RenderShape(m_spShape);
    EXPECT_EQ(PackedAll(), MappedAll()) << "a partition kept the last frame's positions";
    // Shows that the move really reached the buffers; the comparison above alone would also pass
    // if Move had changed nothing.
    EXPECT_NE(PackedAll(), kFirst);
    m_spRenderer->EndFrame();
    m_spShape->SetSkinInstance(nullptr);
    m_spRenderer->ReleaseSkinPartitionData(m_spPartition);
}

TEST_F(NiDX9RendererSkinTest, ASkinKeptAfterTheRendererGoesKeepsNothingOfIt)
{
    ASSERT_NE(Make(), nullptr);
    SkinScene kScene(6, 41u);
    m_spShape = SkinnedShape(kScene, m_spPartition);
    m_spRenderer->BeginFrame();
    m_spRenderer->RenderShape(m_spShape);
    m_spRenderer->EndFrame();
    // These two checks give the later ones their meaning: finding null after the renderer is gone
    // proves something only if there was data before.
    ASSERT_NE(NiDX9Renderer::GetBoneMatrices(kScene.m_spSkin), nullptr);
    ASSERT_NE(m_spPartition->GetPartitions()[0].m_pkRendererData, nullptr);

    // Drops the test's reference to the renderer while skin, partition and shape are still alive.
    // The getters used below are static and read from the skin alone, so they can be called
    // without a renderer.
    m_spRenderer = nullptr;
    EXPECT_EQ(NiDX9Renderer::GetBoneMatrices(kScene.m_spSkin), nullptr);
    EXPECT_EQ(NiDX9Renderer::GetSkinWorldMatrix(kScene.m_spSkin), nullptr);
    for (uint32_t p = 0; p < m_spPartition->GetPartitionCount(); p++)
        EXPECT_EQ(m_spPartition->GetPartitions()[p].m_pkRendererData, nullptr) << "partition " << p;
    // The skin, its partition and the shape go after the renderer.
    m_spShape = nullptr;
    m_spPartition = nullptr;
    kScene.m_spSkin = nullptr;
}

TEST_F(NiDX9RendererSkinTest, SoftwareSkinningWritesTheSkinnedPositionsIntoTheStream)
{
    // No blend matrices, no vertex shaders: the skin is applied on the CPU.
    Script().kHalCaps.MaxVertexBlendMatrices = 0;
    // Both caps have to be written before Make, which creates the renderer on a device with these
    // caps.
    Script().kHalCaps.VertexShaderVersion = 0;
    ASSERT_NE(Make(), nullptr);
    const std::vector<Point3> kPositions{{0.0f, 1.0f, -1.0f}, {2.0f, 0.0f, -1.0f}, {2.0f, 2.0f, -1.0f}};
    const std::vector<uint16_t> kTriangle{0, 1, 2};
    m_spShape = new NiTriShape(new NiTriShapeData(3, TestEngineArray(kPositions), nullptr, nullptr, nullptr, 0, 0, 1,
                                                  TestEngineArray(kTriangle)));
    NiNodePtr spRoot = new NiNode;
    NiNode* pkBone = new NiNode;
    // The root and the skin transform are left at the identity, so the bone's translation is the
    // whole effect of the skin.
    pkBone->SetTranslate(Point3(3.0f, -4.0f, 0.5f));
    spRoot->AttachChild(pkBone);
    spRoot->Update(0.0f);
    NiSkinData::BoneRecord* pkRecords = NiSkinData::AllocateBones(1);
    const std::vector<NiSkinData::WeightEntry> kWeights{{0, 1.0f}, {1, 1.0f}, {2, 1.0f}};
    pkRecords[0].m_usWeightCount = 3;
    pkRecords[0].m_pkVertexWeights = TestEngineArray(kWeights);
    NiAVObject* apkBones[] = {pkBone};
    m_spShape->SetSkinInstance(new NiSkinInstance(new NiSkinData(1, pkRecords, Transform()), spRoot, apkBones));
    // Confirms that the draw below takes the software path; on the hardware path the stream would
    // hold unskinned positions.
    ASSERT_FALSE(m_spRenderer->UseHardwareSkinning(nullptr, m_spShape));

    m_spRenderer->BeginFrame();
    m_spRenderer->RenderShape(m_spShape);
    m_spRenderer->EndFrame();
    // Without partitions the record hangs on the model data itself, not on partition entries as in
    // the tests above.
    const auto* pkRecord = static_cast<NiDX9GeometryBufferData*>(m_spShape->GetModelData()->GetRendererData());
    ASSERT_NE(pkRecord, nullptr);
    ASSERT_TRUE(pkRecord->AreStreamsReady());
    const uint32_t uiStride = pkRecord->m_puiStrides[0];
    const NiDX9BufferChunk* pkChunk = pkRecord->m_ppkChunks[0];
    const std::vector<uint8_t> kBytes = BufferBytes(pkChunk->m_pkBuffer, pkChunk->m_uiOffset, 3 * uiStride);
    // Each vertex carried by the bone's translation.
    const std::vector<Point3> kExpected{{3.0f, -3.0f, -0.5f}, {5.0f, -4.0f, -0.5f}, {5.0f, -2.0f, -0.5f}};
    for (uint32_t v = 0; v < 3; v++)
    {
        Point3 kPacked;
        memcpy(&kPacked, kBytes.data() + v * uiStride, 12);
        EXPECT_EQ(kPacked, kExpected[v]) << "vertex " << v;
    }
    m_spShape->SetSkinInstance(nullptr);
}
}
