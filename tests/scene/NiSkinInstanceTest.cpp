/*
 * Checks skin instances from two sides. Software skinning runs on random bone chains and is
 * compared with the same weighted sum worked out in double precision by a small transform type.
 * The remaining tests load one small skinned quad from bytes, change or damage it, and look at
 * bounds, loading and saving, cloning, debug lines and renderer state. They rely on the quad's
 * layout: the root is the stream's first object, the shape its first child, and the two bones are
 * the children after it.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "engine/scene/NiNode.h"
#include "engine/scene/NiSkinData.h"
#include "engine/scene/NiSkinInstance.h"
#include "engine/scene/NiSkinPartition.h"
#include "engine/scene/NiTriShape.h"
#include "engine/scene/NiTriShapeData.h"
#include "tests/scene/TestRecordingRenderer.h"
#include "tests/scene/TestSkinRecords.h"

namespace
{
// Rigid transforms with uniform scale in double precision.
struct DTransform
{
    // A point p maps to s * R * p + t; the defaults give the identity.
    double R[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    double t[3] = {0, 0, 0};
    double s = 1;

    static DTransform From(const Transform& k)
    {
        DTransform d;
        for (int r = 0; r < 3; r++)
            for (int c = 0; c < 3; c++)
                d.R[r][c] = k.m_Rotate.GetEntry(r, c);
        d.t[0] = k.m_Translate.x;
        d.t[1] = k.m_Translate.y;
        d.t[2] = k.m_Translate.z;
        d.s = k.m_fScale;
        return d;
    }
    // Applies the rotation alone, so directions can use it as it is, while callers that map points
    // add scale and offset themselves. v and out must be different arrays, since out[0] is written
    // before v[0] is read for the next row.
    void Rotate(const double v[3], double out[3]) const
    {
        for (int r = 0; r < 3; r++)
            out[r] = R[r][0] * v[0] + R[r][1] * v[1] + R[r][2] * v[2];
    }
    // A then B.
    static DTransform Compose(const DTransform& A, const DTransform& B)
    {
        // The result sends a point through B first and through A second, so B's offset is itself
        // rotated and scaled by A. Without rotation, A.s = 2, A.t.x = 1 and B.t.x = 3 give an
        // offset of 1 + 2 * 3 = 7.
        DTransform d;
        for (int r = 0; r < 3; r++)
            for (int c = 0; c < 3; c++)
                d.R[r][c] = A.R[r][0] * B.R[0][c] + A.R[r][1] * B.R[1][c] + A.R[r][2] * B.R[2][c];
        double v[3];
        A.Rotate(B.t, v);
        for (int r = 0; r < 3; r++)
            d.t[r] = A.t[r] + A.s * v[r];
        d.s = A.s * B.s;
        return d;
    }
    // The transpose undoes the rotation only while R is orthonormal, and s must not be zero.
    // Without rotation, s = 2 and t.x = 6 invert to s = 0.5 and t.x = -3, which takes 2p + 6 back
    // to p.
    DTransform Inverse() const
    {
        DTransform d;
        for (int r = 0; r < 3; r++)
            for (int c = 0; c < 3; c++)
                d.R[r][c] = R[c][r];
        double v[3];
        d.Rotate(t, v);
        for (int r = 0; r < 3; r++)
            d.t[r] = -v[r] / s;
        d.s = 1 / s;
        return d;
    }
};

class NiSkinInstanceTest : public NiSceneClassTest
{
protected:
    static Transform RandomTransform(std::mt19937& kRandom)
    {
        // The scale stays well away from zero because the reference inverts the root's world
        // transform.
        std::uniform_real_distribution<float> kAngle(-3.0f, 3.0f), kOffset(-5.0f, 5.0f), kScale(0.5f, 2.0f);
        Transform k;
        // C++ leaves the order of these three draws open, so compilers may hand out the angles
        // differently. The test doesn't depend on it, as engine and reference read the same
        // finished transform.
        k.m_Rotate.FromEulerAngles(kAngle(kRandom), kAngle(kRandom), kAngle(kRandom));
        k.m_Translate = Point3(kOffset(kRandom), kOffset(kRandom), kOffset(kRandom));
        k.m_fScale = kScale(kRandom);
        return k;
    }
};

struct SkinningCase
{
    uint32_t m_uiBones;
    // Bytes from one vertex to the next within an output: 12 is one Point3, 48 is four of them.
    uint32_t m_uiStride;
    bool m_bTangents;
};

TEST_F(NiSkinInstanceTest, SoftwareSkinningMatchesADoublePrecisionReference)
{
    // The four cases pair both strides with and without tangents, while the bone count goes from
    // two to five.
    for (const SkinningCase& kCase : {SkinningCase{2, 12, false}, SkinningCase{3, 48, true},
                                      SkinningCase{4, 12, true}, SkinningCase{5, 48, false}})
    {
        SCOPED_TRACE(testing::Message() << kCase.m_uiBones << " bones, stride " << kCase.m_uiStride);
        // A fixed seed per bone count makes a failing case repeat with the same numbers.
        std::mt19937 kRandom(kCase.m_uiBones * 7919u);
        std::uniform_real_distribution<float> kCoord(-2.0f, 2.0f), kWeight(0.05f, 1.0f);
        constexpr uint16_t VERTICES = 40;

        // A moved node above the root keeps the root's world transform different from its local
        // one, so mixing up the two would show.
        NiNodePtr spWorld = new NiNode;
        spWorld->SetLocalTransform(RandomTransform(kRandom));
        NiNode* pkRoot = new NiNode;
        pkRoot->SetLocalTransform(RandomTransform(kRandom));
        spWorld->AttachChild(pkRoot);
        std::vector<NiAVObject*> kBones;
        // The bones form a chain: bone 0 hangs under the root and each later one under the bone
        // before it, so errors in world transforms add up along it.
        for (uint32_t b = 0; b < kCase.m_uiBones; b++)
        {
            NiNode* pkBone = new NiNode;
            pkBone->SetLocalTransform(RandomTransform(kRandom));
            (b ? static_cast<NiNode*>(kBones[b - 1]) : pkRoot)->AttachChild(pkBone);
            kBones.push_back(pkBone);
        }
        // Must come after the last local transform is set, as the reference below reads the world
        // transforms of the root and the bones.
        spWorld->Update(0.0f);

        // Every vertex on one to all bones, weights not normalised.
        NiSkinData::BoneRecord* pkRecords = NiSkinData::AllocateBones(kCase.m_uiBones);
        std::vector<std::vector<std::pair<uint16_t, float>>> kWeights(kCase.m_uiBones);
        for (uint16_t v = 0; v < VERTICES; v++)
        {
            // Vertex v uses 1 + v % n bones starting at bone v % n. With three bones, vertex 4
            // gets bones 1 and 2, and vertex 5 gets bones 2, 0 and 1. The count never exceeds n,
            // so no bone takes the same vertex twice.
            const uint32_t uiUsed = 1 + v % kCase.m_uiBones;
            for (uint32_t i = 0; i < uiUsed; i++)
                kWeights[(v + i) % kCase.m_uiBones].push_back({v, kWeight(kRandom)});
        }
        for (uint32_t b = 0; b < kCase.m_uiBones; b++)
        {
            pkRecords[b].m_kBoneTransform = RandomTransform(kRandom);
            pkRecords[b].m_usWeightCount = (uint16_t)kWeights[b].size();
            // The records and their weight arrays go to the NiSkinData below and aren't freed
            // here. The reference still reads the bone transforms through pkRecords, so spSkin has
            // to stay alive until then.
            pkRecords[b].m_pkVertexWeights = static_cast<NiSkinData::WeightEntry*>(
                NiContainerAlloc(sizeof(NiSkinData::WeightEntry) * kWeights[b].size()));
            for (size_t i = 0; i < kWeights[b].size(); i++)
                pkRecords[b].m_pkVertexWeights[i] = {kWeights[b][i].first, kWeights[b][i].second};
        }
        NiSkinInstancePtr spSkin =
            new NiSkinInstance(new NiSkinData(kCase.m_uiBones, pkRecords, RandomTransform(kRandom)), pkRoot,
                               kBones.data());

        // Source normals, then binormals, then tangents.
        std::vector<Point3> kSource(VERTICES), kSourceNormals(3 * VERTICES);
        for (Point3& p : kSource)
            p = Point3(kCoord(kRandom), kCoord(kRandom), kCoord(kRandom));
        for (Point3& n : kSourceNormals)
        {
            n = Point3(kCoord(kRandom), kCoord(kRandom), kCoord(kRandom));
            n.Unitize();
        }
        // Stride 12: four separate arrays; stride 48: one vertex record of
        // position, normal, binormal and tangent.
        const bool bInterleaved = kCase.m_uiStride == 48;
        // The filler marks untouched slots. It can't be mistaken for a written normal, binormal or
        // tangent, because those have unit length.
        std::vector<Point3> kOut(4 * VERTICES, Point3(-7, -7, -7));
        // Start of output set 0 (positions) to 3 (tangents). Set 2 starts at element 2 when
        // interleaved and at element 80 when separate.
        auto Output = [&](uint32_t uiSet) { return bInterleaved ? &kOut[uiSet] : &kOut[uiSet * VERTICES]; };
        // Mirrors Output for reading back: set 1 of vertex 5 is element 21 when interleaved and
        // element 45 when separate.
        auto Result = [&](uint32_t uiSet, uint32_t v) { return bInterleaved ? kOut[4 * v + uiSet] : kOut[uiSet * VERTICES + v]; };
        spSkin->ComputeSkinnedVertices(kSource.data(), kSourceNormals.data(), VERTICES, Output(0), Output(1),
                                       kCase.m_bTangents ? Output(2) : nullptr, kCase.m_bTangents ? Output(3) : nullptr,
                                       kCase.m_uiStride);
        // Reference: B = skin o root^-1, M_b = B o bone world o bone transform.
        const DTransform B = DTransform::Compose(DTransform::From(spSkin->GetSkinData()->GetSkinTransform()),
                                                 DTransform::From(pkRoot->GetWorldTransform()).Inverse());
        std::vector<std::array<double, 3>> kPos(VERTICES, {0, 0, 0}), kNrm(3 * VERTICES, {0, 0, 0});
        for (uint32_t b = 0; b < kCase.m_uiBones; b++)
        {
            const DTransform M = DTransform::Compose(
                DTransform::Compose(B, DTransform::From(kBones[b]->GetWorldTransform())),
                DTransform::From(pkRecords[b].m_kBoneTransform));
            for (const auto& [v, w] : kWeights[b])
            {
                const double p[3] = {kSource[v].x, kSource[v].y, kSource[v].z};
                double q[3];
                M.Rotate(p, q);
                // Nothing divides by the weight total: a vertex whose weights add up to 2 is
                // expected twice as far out as with normalised weights.
                for (int c = 0; c < 3; c++)
                    kPos[v][c] += w * (M.s * q[c] + M.t[c]);
                // Directions take neither offset nor scale, so a bone of scale 2 pulls a normal no
                // harder than its weight says.
                for (int k = 0; k < 3; k++)
                {
                    const Point3& n = kSourceNormals[k * VERTICES + v];
                    const double dn[3] = {n.x, n.y, n.z};
                    M.Rotate(dn, q);
                    for (int c = 0; c < 3; c++)
                        kNrm[k * VERTICES + v][c] += w * q[c];
                }
            }
        }
        for (uint32_t v = 0; v < VERTICES; v++)
        {
            const Point3 p = Result(0, v);
            const float af[3] = {p.x, p.y, p.z};
            // The tolerance grows with the value: 0.001 near zero, 0.01 for a coordinate of 9.
            for (int c = 0; c < 3; c++)
                EXPECT_NEAR(af[c], kPos[v][c], 1e-3 * (1 + std::fabs(kPos[v][c]))) << "vertex " << v;
            for (uint32_t k = 0; k < (kCase.m_bTangents ? 3u : 1u); k++)
            {
                // Made unit length by the fast square root.
                const Point3 n = Result(1 + k, v);
                const float afN[3] = {n.x, n.y, n.z};
                const auto& d = kNrm[k * VERTICES + v];
                // A weighted sum of rotated unit vectors is rarely of unit length, so the
                // reference is normalised here before comparing.
                const double dLength = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
                for (int c = 0; c < 3; c++)
                    EXPECT_NEAR(afN[c], d[c] / dLength, 4e-3) << "vector set " << k << " vertex " << v;
            }
            // Without tangent outputs nothing is written there.
            if (!kCase.m_bTangents)
            {
                EXPECT_EQ(Result(2, v), Point3(-7, -7, -7));
            }
        }
    }
}
} // namespace

namespace
{
// Gives null if the first object is no NiNode or its first child is no NiTriShape. The pointer is
// a plain one into the loaded scene and doesn't keep the shape alive.
NiTriShape* ShapeOf(NiSceneStream& kStream)
{
    NiNode* pkRoot = DynamicCast<NiNode>(kStream.GetObjectAt(0));
    return pkRoot ? DynamicCast<NiTriShape>(pkRoot->GetAt(0)) : nullptr;
}

TEST_F(NiSkinInstanceTest, TheWorldBoundOfASkinnedShapeFollowsItsBones)
{
    NiSceneStream kStream;
    ASSERT_TRUE(LoadSceneBytes(kStream, SkinnedSceneFile(V_CURRENT, QuadSkinnedScene())));
    NiNode* pkRoot = static_cast<NiNode*>(kStream.GetObjectAt(0));
    NiTriShape* pkShape = ShapeOf(kStream);
    ASSERT_NE(pkShape, nullptr);
    pkRoot->GetAt(2)->SetTranslate(Point3(0, 0, 3));
    pkRoot->SetTranslate(Point3(10, 0, 0));
    // The shape comes before its bones among the root's children: the
    // second pass sees the bones where the first one put them.
    pkRoot->Update(0.0f);
    pkRoot->Update(0.0f);

    // The bones' bounds in model space: (0, 0, 0) r 1 and (1, 1, 3) r 0.5 (the
    // root's move cancels out); the world bound is their smallest enclosing
    // sphere, moved by the shape's world transform.
    const double d = std::sqrt(1.0 + 1.0 + 9.0);
    const double dRadius = (d + 1.0 + 0.5) / 2;
    const double dAlong = (dRadius - 1.0) / d;
    const SphereBound& kBound = pkShape->GetWorldBound();
    EXPECT_NEAR(kBound.m_fRadius, dRadius, 1e-5);
    EXPECT_NEAR(kBound.m_kCenter.x, 10 + dAlong * 1, 1e-5);
    EXPECT_NEAR(kBound.m_kCenter.y, dAlong * 1, 1e-5);
    EXPECT_NEAR(kBound.m_kCenter.z, dAlong * 3, 1e-5);
}

TEST_F(NiSkinInstanceTest, SkinsLoadAtEveryLayoutAndSaveBack)
{
    for (uint32_t v : {V_CURRENT, NiStreamVersion(10, 1, 0, 100), NiStreamVersion(10, 0, 1, 17),
                       NiStreamVersion(4, 1, 0, 12), NiStreamVersion(4, 1, 0, 9)})
    {
        SCOPED_TRACE(VersionText(v));
        NiSceneStream kStream;
        ASSERT_TRUE(LoadSceneBytes(kStream, SkinnedSceneFile(v, QuadSkinnedScene())));
        NiSkinInstance* pkSkin = ShapeOf(kStream)->GetSkinInstance();
        ASSERT_NE(pkSkin, nullptr);
        // The partition lives in the instance after linking, whatever the file.
        ASSERT_NE(pkSkin->GetSkinPartition(), nullptr);
        EXPECT_EQ(pkSkin->GetSkinData()->GetLoadedPartition(), nullptr);
        EXPECT_EQ(pkSkin->GetSkinPartition()->GetPartitionCount(), 1u);
        // Each vertex has four weight bones, so entry 5 is the second one of vertex 1.
        EXPECT_EQ(pkSkin->GetSkinPartition()->GetPartitions()[0].m_pucWeightBone[5], 1u);
        EXPECT_STREQ(pkSkin->GetBones()[1]->GetName(), "Bip01 Pelvis");
        EXPECT_STREQ(pkSkin->GetRootParent()->GetName(), "root");
        const NiSkinData::BoneRecord& kBone = pkSkin->GetSkinData()->GetBones()[1];
        // Stops the test here if the count is wrong, before entry 2 is read.
        ASSERT_EQ(kBone.m_usWeightCount, 3u);
        EXPECT_EQ(kBone.m_pkVertexWeights[2].m_usVertex, 3u);
        EXPECT_EQ(kBone.m_kBoneTransform.m_Translate, Point3(0, 0, -1));

        NiSceneStream kAgain;
        // Loads the saved bytes into a second stream, so a field lost in writing or reading can
        // show up as a difference between the two scenes.
        ASSERT_TRUE(LoadSceneBytes(kAgain, SaveSceneBytes(kStream)));
        EXPECT_TRUE(ShapeOf(kAgain)->IsEqual(ShapeOf(kStream)));
        EXPECT_TRUE(ShapeOf(kAgain)->GetSkinInstance()->IsEqual(pkSkin));
    }

    // A skin without weights keeps its counts and no arrays.
    SkinnedScene kScene = QuadSkinnedScene();
    kScene.m_kSkin.m_bWeights = false;
    for (SkinBonePart& kBone : kScene.m_kSkin.m_kBones)
        kBone.m_kWeights.resize(1);
    NiSceneStream kStream;
    ASSERT_TRUE(LoadSceneBytes(kStream, SkinnedSceneFile(V_CURRENT, kScene)));
    const NiSkinData::BoneRecord& kBone = ShapeOf(kStream)->GetSkinInstance()->GetSkinData()->GetBones()[0];
    EXPECT_EQ(kBone.m_usWeightCount, 1u);
    // A count above zero is no promise of an array: code that walks the weights has to check the
    // pointer too.
    EXPECT_EQ(kBone.m_pkVertexWeights, nullptr);
}

TEST_F(NiSkinInstanceTest, DamagedSkinsFailTheirLoad)
{
    std::vector<BadGeometryFile> kFiles;
    // Every file starts from a fresh intact scene and takes one kind of damage, so a load that
    // succeeds points at one missing check.
    auto Add = [&](const char* pcWhat, void (*pfnDamage)(SkinnedScene&)) {
        SkinnedScene k = QuadSkinnedScene();
        pfnDamage(k);
        kFiles.push_back({pcWhat, SkinnedSceneFile(V_CURRENT, k)});
    };
    Add("instance names fewer bones than its data", [](SkinnedScene& k) { k.m_kBones = {2}; });
    Add("a bone that is no scene object", [](SkinnedScene& k) { k.m_kBones = {2, 4}; });
    Add("a missing bone", [](SkinnedScene& k) { k.m_kBones = {2, -1}; });
    Add("a missing root", [](SkinnedScene& k) { k.m_iRoot = -1; });
    // The skin still names its second bone, which is no longer among the root's children.
    Add("a bone outside every top object", [](SkinnedScene& k) { k.m_kRootChildren = {1, 2}; });
    // The skin has bones 0 and 1, so 2 is the first number out of range.
    Add("a palette bone the skin has not", [](SkinnedScene& k) { k.m_kPartitions[0].m_kPalette[3] = 2; });
    Add("a weight bone past the palette", [](SkinnedScene& k) { k.m_kPartitions[0].m_kWeightBones[7] = 4; });
    Add("an index past the partition's vertices", [](SkinnedScene& k) { k.m_kPartitions[0].m_kIndices[4] = 4; });
    Add("strips that hold fewer triangles than the partition names", [](SkinnedScene& k) {
        // A strip of n indices makes n - 2 triangles: 2 from the first and none from the second,
        // one short of the 3 named below.
        k.m_kPartitions[0].m_kStripSizes = {4, 2};   // 6 indices: at most 2 triangles
        k.m_kPartitions[0].m_usTriangleCount = 3;
    });
    Add("a vertex map entry past the geometry", [](SkinnedScene& k) { k.m_kPartitions[0].m_kVertexMap[3] = 4; });
    Add("a weight on a vertex the geometry has not",
        [](SkinnedScene& k) { k.m_kSkin.m_kBones[1].m_kWeights[0].first = 9; });
    Add("a partition count past the file", [](SkinnedScene& k) {
        k.m_kPartitions.resize(1);
        k.m_kPartitions[0].m_kWeights.resize(70000);
        k.m_kPartitions[0].m_usVertexCount = 0xFFFF;
    });
    ExpectEachFailsCleanly(kFiles);
}

TEST_F(NiSkinInstanceTest, ClonesShareTheSkinUnlessTheSkeletonIsCloned)
{
    NiSceneStream kStream;
    ASSERT_TRUE(LoadSceneBytes(kStream, SkinnedSceneFile(V_CURRENT, QuadSkinnedScene())));
    NiNode* pkRoot = static_cast<NiNode*>(kStream.GetObjectAt(0));
    NiTriShape* pkShape = ShapeOf(kStream);
    NiSkinInstance* pkSkin = pkShape->GetSkinInstance();

    // A shape cloned alone brings no bones with it, so it goes on using the original skin instance
    // and follows the original skeleton.
    NiTriShapePtr spLone = static_cast<NiTriShape*>(pkShape->Clone());
    EXPECT_EQ(spLone->GetSkinInstance(), pkSkin);

    // Cloning the root copies the bones as well. The cloned shape then needs its own instance
    // pointing at the copied nodes, or it would follow the original skeleton.
    NiNodePtr spTree = static_cast<NiNode*>(pkRoot->Clone());
    NiTriShape* pkCloneShape = static_cast<NiTriShape*>(spTree->GetAt(0));
    NiSkinInstance* pkCloneSkin = pkCloneShape->GetSkinInstance();
    ASSERT_NE(pkCloneSkin, pkSkin);
    EXPECT_EQ(pkCloneSkin->GetRootParent(), spTree.Get());
    EXPECT_EQ(pkCloneSkin->GetBones()[0], spTree->GetAt(1));
    EXPECT_EQ(pkCloneSkin->GetBones()[1], spTree->GetAt(2));
    // Data and partition are shared.
    EXPECT_EQ(pkCloneSkin->GetSkinData(), pkSkin->GetSkinData());
    EXPECT_EQ(pkCloneSkin->GetSkinPartition(), pkSkin->GetSkinPartition());
    EXPECT_TRUE(pkCloneSkin->IsEqual(pkSkin));
}

TEST_F(NiSkinInstanceTest, DebugLinesListTheBonesByName)
{
    NiSceneStream kStream;
    ASSERT_TRUE(LoadSceneBytes(kStream, SkinnedSceneFile(V_CURRENT, QuadSkinnedScene())));
    NiSkinInstance* pkSkin = ShapeOf(kStream)->GetSkinInstance();
    // Takes the name from bone 0, to bring out the placeholder in the listing.
    static_cast<NiNode*>(kStream.GetObjectAt(0))->GetAt(1)->SetName(nullptr);
    DebugLineList kLines;
    pkSkin->AppendDebugLines(kLines);
    std::vector<std::string> kOwn;
    bool bOwn = false;
    for (uint32_t i = 0; i < kLines.GetSize(); i++)
    {
        // Skips the lines before the skin instance's own heading; once that is found, the flag
        // stays set to the end.
        bOwn = bOwn || std::string(kLines.GetAt(i)) == "--- NiSkinInstance ---";
        if (bOwn)
            kOwn.push_back(kLines.GetAt(i));
    }
    // Comes after the loop, which has copied the wanted lines into strings of its own.
    FreeDebugLines(kLines);
    EXPECT_EQ(kOwn, (std::vector<std::string>{"--- NiSkinInstance ---", "Root Parent = root",
                                              "Hardware partitions = 1", "Bone Count = 2",
                                              "    0 = Bip01 Pelvis", "    1 = <noname>"}));
}

// Answers the flags a test gives it.
class TestFlagsRenderer : public TestRecordingRenderer
{
public:
    uint32_t GetFlags() const override { return m_uiFlags; }
    uint32_t m_uiFlags = 0;
};

TEST_F(NiSkinInstanceTest, SkinnedGeometryIsMutableUnlessSkinnedInHardware)
{
    NiSceneStream kStream;
    ASSERT_TRUE(LoadSceneBytes(kStream, SkinnedSceneFile(V_CURRENT, QuadSkinnedScene())));
    NiTriShape* pkShape = ShapeOf(kStream);
    NiSkinInstance* pkSkin = pkShape->GetSkinInstance();
    // Keeps the partition alive during the cases that take it away from the instance.
    NiSkinPartitionPtr spPartition = pkSkin->GetSkinPartition();
    RefPtr<TestFlagsRenderer> spRenderer = new TestFlagsRenderer;
    struct Case
    {
        bool m_bHardware;
        bool m_bPartition;
        uint32_t m_uiFlags;
        uint16_t m_usExpected;
    };
    // 0x4000 needs a partition and either the hardware argument or renderer flag 0x200; otherwise
    // the result is 0x8000. The value 0x1FF sets all the bits below 0x200, to show that none of
    // them counts.
    for (const Case& k : {Case{true, true, 0, 0x4000}, Case{true, false, 0x200, 0x8000},
                          Case{false, true, 0x200, 0x4000}, Case{false, true, 0x1FF, 0x8000},
                          Case{false, false, 0x200, 0x8000}})
    {
        pkSkin->SetSkinPartition(k.m_bPartition ? spPartition.Get() : nullptr);
        spRenderer->m_uiFlags = k.m_uiFlags;
        // These low bits must survive the call, giving 0x4005 or 0x8005.
        pkShape->GetModelData()->SetDirtyFlags(0x0005);
        pkShape->SetDataConsistency(k.m_bHardware);
        EXPECT_EQ(pkShape->GetModelData()->GetDirtyFlags(), k.m_usExpected | 0x0005)
            << k.m_bHardware << k.m_bPartition << k.m_uiFlags;
    }

    // The last case left the instance without a partition, and the release below is expected to
    // reach it.
    pkSkin->SetSkinPartition(spPartition);
    spRenderer->ClearLog();
    pkShape->ReleaseRendererData(spRenderer);
    const std::vector<const void*> kExpected = {pkShape->GetModelData(), pkSkin, spPartition.Get()};
    // Guards the step back of three entries. Only the tail of the log is compared, in the order
    // geometry data, skin instance, partition.
    ASSERT_GE(spRenderer->m_kObjects.size(), 3u);
    EXPECT_EQ(std::vector<const void*>(spRenderer->m_kObjects.end() - 3, spRenderer->m_kObjects.end()), kExpected);
    EXPECT_EQ(spRenderer->m_kCalls.back(), "ReleaseSkinPartitionData");
    // Lets go of the scene and the partition while the renderer still exists; left to the end of
    // the scope, spRenderer would be released before both.
    kStream.RemoveAllTopObjects();
    spPartition = nullptr;
}
} // namespace
