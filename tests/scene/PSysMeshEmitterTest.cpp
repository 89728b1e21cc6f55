/*
 * Checks where a mesh emitter puts new particles and with what velocity they leave. The tests emit
 * one particle at a time into slot 0 and read it back from there. Where the pick matters, they
 * seed the shared generator with QSRand(), then repeat the draws with a ClassicRand of the same
 * seed to work out the triangle, edge or vertex that must have been taken; the repeat has to skip
 * the emitter's earlier draws in the same order. Skinned meshes are compared with a pose worked by
 * hand or by software skinning. Saving, keep flags and a refused file are covered too.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "engine/scene/NiLines.h"
#include "engine/scene/NiLinesData.h"
#include "engine/scene/NiMath.h"
#include "engine/scene/NiNode.h"
#include "engine/scene/NiSkinData.h"
#include "engine/scene/NiSkinInstance.h"
#include "engine/scene/NiSkinPartition.h"
#include "engine/scene/NiTriShape.h"
#include "engine/scene/NiTriShapeData.h"
#include "engine/scene/particle/NiPSysMeshEmitter.h"
#include "tests/scene/PSysTestSupport.h"

namespace
{
class PSysMeshEmitterTest : public PSysTest
{
protected:
    void SetUp() override
    {
        PSysTest::SetUp();
        m_spSystem = new NiParticleSystem(MakePSysData(16));
        m_spSystem->Update(0.0f);
    }
    void TearDown() override
    {
        // Released before the base tears down, the reverse of SetUp(), so that the system is gone
        // while the base's set-up still stands.
        m_spSystem = nullptr;
        PSysTest::TearDown();
    }
    NiPSysMeshEmitter* Emitter(NiGeometry* pkMesh, uint32_t uiEmission, uint32_t uiVelocity)
    {
        // The system takes the modifier over, and the returned pointer is good for as long as the
        // system keeps it. Speed 2 is the length the velocity checks expect; a life of 10 outlasts
        // the single emission.
        NiPSysMeshEmitter* pk = new NiPSysMeshEmitter;
        pk->SetName("mesh");
        pk->GetParameters().m_fSpeed = 2.0f;
        pk->GetParameters().m_fLifeSpan = 10.0f;
        pk->SetEmissionType(uiEmission);
        pk->SetInitVelocityType(uiVelocity);
        pk->AddGeometryEmitter(pkMesh);
        m_spSystem->AddModifier(pk);
        return pk;
    }
    void EmitOne(NiPSysEmitter* pkEmitter)
    {
        // Each emission takes slot 0.
        const float fAge = 0.0f;
        // The reset frees the slots, so the one new particle lands in the slot that Position() and
        // Velocity() read. The marker (-7, -7, -7) has to be in place before the emission: it is
        // still there afterwards if the emitter wrote no position.
        m_spSystem->ResetParticles();
        m_spSystem->GetPSysData()->GetVertices()[0] = Point3(-7, -7, -7);
        pkEmitter->EmitParticles(1.0f, 1, &fAge);
    }
    const Point3& Position() const { return m_spSystem->GetPSysData()->GetVertices()[0]; }
    const Point3& Velocity() const { return m_spSystem->GetPSysData()->GetParticleInfo()[0].m_kVelocity; }

    NiParticleSystemPtr m_spSystem;
};

// Triangles 0 .. count - 1; the first usDegenerate repeat a corner.
NiTriShape* Shape(uint16_t usTriangles, uint16_t usDegenerate, bool bNormals)
{
    // Each triangle has three vertices of its own, so triangle t owns 3t to 3t + 2 and the index
    // list is usVertices long too. The product must fit 16 bits.
    const uint16_t usVertices = (uint16_t)(usTriangles * 3);
    Point3* pkVertices = NewArray<Point3>(usVertices);
    Point3* pkNormals = bNormals ? NewArray<Point3>(usVertices, Point3(0, 0, 1)) : nullptr;
    uint16_t* pusList = NewArray<uint16_t>(usVertices);
    for (uint16_t t = 0; t < usTriangles; t++)
    {
        // The corners (t, 0, 0), (t + 3, 0, 0) and (t, 3, 0) put the centre at (t + 1, 1, 0), so a
        // position tells which triangle was taken. A degenerate one repeats its first index and
        // centres at (t, 1, 0).
        pkVertices[3 * t] = Point3((float)t, 0, 0);
        pkVertices[3 * t + 1] = Point3((float)t + 3, 0, 0);
        pkVertices[3 * t + 2] = Point3((float)t, 3, 0);
        pusList[3 * t] = (uint16_t)(3 * t);
        pusList[3 * t + 1] = t < usDegenerate ? (uint16_t)(3 * t) : (uint16_t)(3 * t + 1);
        pusList[3 * t + 2] = (uint16_t)(3 * t + 2);
    }
    NiTriShape* pkShape = new NiTriShape(
        new NiTriShapeData(usVertices, pkVertices, pkNormals, nullptr, nullptr, 0, 0, usTriangles, pusList));
    pkShape->Update(0.0f);
    return pkShape;
}

// A strip of two quads along x on two bones: the first at the root, the
// second at x = 2 and turned by 90 degrees about z. The middle column is
// weighted half to each bone. Every normal is (1, 0, 0).
struct SkinnedStrip
{
    static constexpr uint16_t VERTICES = 6;

    SkinnedStrip()
    {
        spWorld = new NiNode;
        pkRoot = new NiNode;
        pkRoot->SetTranslate(Point3(10, 0, 0));   // the skin is posed relative to it
        spWorld->AttachChild(pkRoot);
        apkBones[0] = new NiNode;
        pkRoot->AttachChild(apkBones[0]);
        apkBones[1] = new NiNode;
        apkBones[1]->SetTranslate(Point3(2, 0, 0));
        Matrix3 kTurn;
        kTurn.MakeZRotation(NI_HALF_PI);
        apkBones[1]->SetRotate(kTurn);
        apkBones[0]->AttachChild(apkBones[1]);
        spWorld->Update(0.0f);

        NiSkinData::BoneRecord* pkRecords = NiSkinData::AllocateBones(2);
        // Each bone lists (vertex, weight) pairs. The weights of a vertex add up to 1 over both
        // bones; 2 and 3 appear in both lists with 0.5.
        const std::vector<std::pair<uint16_t, float>> akWeights[2] = {{{0, 1.0f}, {1, 1.0f}, {2, 0.5f}, {3, 0.5f}},
                                                                      {{2, 0.5f}, {3, 0.5f}, {4, 1.0f}, {5, 1.0f}}};
        // Takes a vertex into the bone's own space first. Vertex 5 at (4, 1) becomes (2, 1), the
        // turn makes it (1, -2) and the bone's place adds 2 to x, giving (3, -2) as in STRIP_POSE.
        pkRecords[1].m_kBoneTransform.m_Translate = Point3(-2, 0, 0);   // the inverse of its bind place
        for (uint32_t b = 0; b < 2; b++)
        {
            pkRecords[b].m_usWeightCount = (uint16_t)akWeights[b].size();
            pkRecords[b].m_pkVertexWeights = static_cast<NiSkinData::WeightEntry*>(
                NiContainerAlloc(sizeof(NiSkinData::WeightEntry) * akWeights[b].size()));
            for (size_t i = 0; i < akWeights[b].size(); i++)
                pkRecords[b].m_pkVertexWeights[i] = {akWeights[b][i].first, akWeights[b][i].second};
        }
        NiAVObject* apkBoneObjects[2] = {apkBones[0], apkBones[1]};
        spSkin = new NiSkinInstance(new NiSkinData(2, pkRecords, Transform()), pkRoot, apkBoneObjects);

        Point3* pkVertices = NewArray<Point3>(VERTICES);
        // Whole-number division gives the column: vertices 0 and 1 lie at x = 0, 2 and 3 at x = 2,
        // 4 and 5 at x = 4.
        for (uint16_t v = 0; v < VERTICES; v++)
            pkVertices[v] = Point3((float)(2 * (v / 2)), (float)(v % 2), 0);
        static const uint16_t s_ausTriangles[] = {0, 2, 1, 1, 2, 3, 2, 4, 3, 3, 4, 5};
        uint16_t* pusList = NewArray<uint16_t>(12);
        std::copy(std::begin(s_ausTriangles), std::end(s_ausTriangles), pusList);
        spShape = new NiTriShape(new NiTriShapeData(VERTICES, pkVertices, NewArray<Point3>(VERTICES, Point3(1, 0, 0)),
                                                    nullptr, nullptr, 0, 0, 4, pusList));
        spShape->SetSkinInstance(spSkin);
        spShape->Update(0.0f);
    }

    NiNodePtr spWorld;
    NiNode* pkRoot;
    NiNode* apkBones[2];
    NiSkinInstancePtr spSkin;
    NiGeometryPtr spShape;
};

// The strip's pose worked by hand: the turn takes (x, y) to (y, -x), so a
// vertex (x, y) of the second bone sits at (2 + y, 2 - x); the middle column
// averages both bones.
const Point3 STRIP_POSE[SkinnedStrip::VERTICES] = {{0, 0, 0}, {0, 1, 0}, {2, 0, 0}, {2.5f, 0.5f, 0}, {2, -2, 0}, {3, -2, 0}};
// The second bone turns (1, 0, 0) into (0, -1, 0). For the middle column the two halves add up to
// (0.5, -0.5, 0), which has length 0.7071 and is scaled back to length 1.
const Point3 STRIP_NORMALS[SkinnedStrip::VERTICES] = {{1, 0, 0}, {1, 0, 0}, {0.70710678f, -0.70710678f, 0},
                                                      {0.70710678f, -0.70710678f, 0}, {0, -1, 0}, {0, -1, 0}};
} // namespace

TEST_F(PSysMeshEmitterTest, FaceCentresSkipUpToSixDegenerateTriangles)
{
    // {8, 7} leaves triangle 7 as the only sound one. A start at 2 reaches it on the sixth try,
    // while a start at 1 ends on 6, still degenerate, and uses that.
    struct Case
    {
        uint16_t m_usTriangles, m_usDegenerate;
    };
    // With every triangle degenerate, the sixth tried is used.
    for (const Case& k : std::vector<Case>{{1, 0}, {8, 7}, {8, 8}})
    {
        SCOPED_TRACE(k.m_usDegenerate);
        NiGeometryPtr spShape = Shape(k.m_usTriangles, k.m_usDegenerate, true);
        NiPSysMeshEmitter* pkEmitter = Emitter(spShape, NiPSysMeshEmitter::NI_EMIT_FROM_FACE_CENTER,
                                               NiPSysMeshEmitter::NI_VELOCITY_USE_NORMALS);
        QSRand(5);
        EmitOne(pkEmitter);
        // A second generator with the same seed repeats the emitter's draws. The order and number
        // of the draws are part of what is tested: one draw more or less shifts the triangle.
        ClassicRand r(5);
        for (int i = 0; i < 4; i++)
            r.Next();                           // life, speed, declination, planar
        r.Next();                               // the mesh
        uint16_t t = (uint16_t)std::min<uint32_t>((uint32_t)(r.U() * k.m_usTriangles), k.m_usTriangles - 1u);
        // Repeats the search: at most five steps on, wrapping at the end, which makes six tries
        // with the first.
        for (int iTry = 1; iTry < 6 && t < k.m_usDegenerate; iTry++)
            t = (uint16_t)((t + 1) % k.m_usTriangles);
        const bool bDegenerate = t < k.m_usDegenerate;
        const Point3 P0((float)t, 0, 0), P1 = bDegenerate ? P0 : Point3((float)t + 3, 0, 0), P2((float)t, 3, 0);
        EXPECT_EQ(Position(), (P0 + P1 + P2) * 0.33333334f);
        EXPECT_NEAR(Velocity().z, 2.0f, 2e-2f);  // the table square root
    }
}

TEST_F(PSysMeshEmitterTest, WithoutNormalsTheBaseDirectionTurnsWithTheMesh)
{
    NiGeometryPtr spShape = Shape(1, 0, false);
    Matrix3 kTurn;
    // A quarter turn about y swings the base direction from the z axis onto the x axis, so a
    // velocity left in mesh space would still point along z.
    kTurn.MakeYRotation(NI_HALF_PI);
    spShape->SetRotate(kTurn);
    spShape->SetTranslate(Point3(0, 5, 0));
    spShape->Update(0.0f);
    NiPSysMeshEmitter* pkEmitter =
        Emitter(spShape, NiPSysMeshEmitter::NI_EMIT_FROM_VERTICES, NiPSysMeshEmitter::NI_VELOCITY_USE_NORMALS);
    EmitOne(pkEmitter);
    const Point3 kExpected = kTurn * Point3(0, 0, 2);
    EXPECT_NEAR(Velocity().x, kExpected.x, 1e-5f);
    EXPECT_NEAR(Velocity().z, kExpected.z, 1e-5f);
    // The turn about y keeps y, and corners 0 and 1 both lie at y = 0, so the shift alone gives 5.
    // Corner 2 lies at y = 3 and would give 8.
    EXPECT_NEAR(Position().y, 5.0f, 1e-5f);

    // A fixed axis turns with the mesh too, at the base speed.
    pkEmitter->SetInitVelocityType(NiPSysMeshEmitter::NI_VELOCITY_USE_DIRECTION);
    // The axis has length 3, but the speed must stay 2: its direction alone counts.
    pkEmitter->SetEmissionAxis(Point3(0, 0, 3));
    EmitOne(pkEmitter);
    EXPECT_NEAR(Velocity().x, kExpected.x, 2e-2f);
    EXPECT_NEAR(Velocity().Length(), 2.0f, 2e-2f);
}

TEST_F(PSysMeshEmitterTest, FaceSurfaceOnLinesEmitsAlongAnEdgeAndNoMeshLeavesThePosition)
{
    Point3* pkPoints = NewArray<Point3>(3);
    pkPoints[1] = Point3(2, 0, 0);
    pkPoints[2] = Point3(2, 2, 0);
    NiGeometryPtr spLines = new NiLines(new NiLinesData(3, pkPoints));
    spLines->Update(0.0f);
    NiPSysMeshEmitter* pkEmitter =
        Emitter(spLines, NiPSysMeshEmitter::NI_EMIT_FROM_FACE_SURFACE, NiPSysMeshEmitter::NI_VELOCITY_USE_NORMALS);
    // Lines have no faces, so asking for a face surface picks a point on an edge. One segment runs
    // along x to (2, 0, 0), the other from there to (2, 2, 0); on each, one coordinate is compared
    // exactly.
    for (uint32_t uiSeed = 1; uiSeed < 40; uiSeed++)
    {
        QSRand(uiSeed);
        EmitOne(pkEmitter);
        const Point3& p = Position();
        // On one of the two segments.
        const bool bFirst = p.y == 0.0f && p.x >= 0.0f && p.x <= 2.0f;
        const bool bSecond = p.x == 2.0f && p.y >= 0.0f && p.y <= 2.0f;
        EXPECT_TRUE(bFirst || bSecond) << p.x << ", " << p.y;
    }

    // An emitter with no mesh has nowhere to take a point from, so the marker set by EmitOne()
    // must still be there.
    NiPSysMeshEmitter* pkEmpty = new NiPSysMeshEmitter;
    pkEmpty->SetName("empty");
    m_spSystem->AddModifier(pkEmpty);
    EmitOne(pkEmpty);
    EXPECT_EQ(Position(), Point3(-7, -7, -7));
}

TEST_F(PSysMeshEmitterTest, TheStreamKeepsMeshesTypesAndAxis)
{
    NiGeometryPtr spShape = Shape(2, 0, true);
    // Set before the emitter gets the mesh, which then adds 0x33: 0x08 | 0x33 = 0x3B, the value
    // expected after loading.
    spShape->GetModelData()->SetKeepFlags(0x08);
    NiPSysMeshEmitter* pkEmitter =
        Emitter(spShape, NiPSysMeshEmitter::NI_EMIT_FROM_EDGE_SURFACE, NiPSysMeshEmitter::NI_VELOCITY_USE_RANDOM);
    pkEmitter->SetEmissionAxis(Point3(0, 1, 0));
    NiSceneStream kSave;
    kSave.InsertTopObject(m_spSystem);
    kSave.InsertTopObject(spShape);
    const std::vector<uint8_t> kBytes = SaveSceneBytes(kSave);
    NiSceneStream kLoad;
    ASSERT_TRUE(LoadSceneBytes(kLoad, kBytes));
    NiParticleSystem* pkSystem = DynamicCast<NiParticleSystem>(kLoad.GetObjectAt(0));
    ASSERT_TRUE(pkSystem);
    NiPSysMeshEmitter* pkLoaded = DynamicCast<NiPSysMeshEmitter>(pkSystem->GetModifierByName("mesh"));
    ASSERT_TRUE(pkLoaded);
    EXPECT_EQ(pkLoaded->GetGeometryEmitterCount(), 1u);
    EXPECT_EQ(pkLoaded->GetGeometryEmitter(0), kLoad.GetObjectAt(1));
    // The emitter's keep bits go out with the mesh data and come back.
    EXPECT_EQ(pkLoaded->GetGeometryEmitter(0)->GetModelData()->GetKeepFlags(), 0x3B);
    EXPECT_EQ(pkLoaded->GetEmissionType(), (uint32_t)NiPSysMeshEmitter::NI_EMIT_FROM_EDGE_SURFACE);
    EXPECT_EQ(pkLoaded->GetInitVelocityType(), (uint32_t)NiPSysMeshEmitter::NI_VELOCITY_USE_RANDOM);
    EXPECT_TRUE(pkLoaded->IsEqual(pkEmitter));
    EXPECT_EQ(SaveSceneBytes(kLoad), kBytes);
}

TEST_F(PSysMeshEmitterTest, AParticleSystemAsAnEmitterMeshIsRefusedAndFreed)
{
    NiSceneWriter w(V_CURRENT);
    WritePSysModifierPart(w, "mesh", 1000, 0);
    for (int i = 0; i < 16; i++)
        w.F32(0.0f);
    // One mesh, with a link back to record 0. The system holds its modifiers and an emitter holds
    // its meshes, so accepting the link would close a ring of references that nothing frees.
    w.U32(1);
    w.U32(0);                               // the system itself
    w.U32(0);
    w.U32(0);
    w.F32(1.0f);
    w.F32(0.0f);
    w.F32(0.0f);
    PSysDataRecord kData;
    kData.m_kPositions = {{0, 0, 0}};
    kData.m_kInfo.resize(1);
    NiSceneStream kStream;
    EXPECT_FALSE(LoadSceneBytes(kStream, SceneBytes(V_CURRENT, {RawRecord("NiParticleSystem", ParticleSystemBody(V_CURRENT, 2, true, {1})),
                                                                 RawRecord("NiPSysMeshEmitter", w),
                                                                 RawRecord("NiPSysData", PSysDataBody(V_CURRENT, kData))})));
    EXPECT_EQ(kStream.GetErrorCode(), (uint32_t)NiSceneStream::ERROR_BAD_DATA);
}

TEST_F(PSysMeshEmitterTest, EmitterMeshesAddTheirBitsToTheKeepFlags)
{
    // The bits are added with an or, so what was there stays: 0x44 becomes 0x77, 0x81 becomes 0xB3
    // and 0x33 does not change.
    for (const uint8_t ucBefore : {0x00, 0x44, 0x81, 0x33})
    {
        SCOPED_TRACE(ucBefore);
        NiGeometryPtr spShape = Shape(1, 0, true);
        spShape->GetModelData()->SetKeepFlags(ucBefore);
        NiPSysModifierPtr spEmitter = new NiPSysMeshEmitter;
        static_cast<NiPSysMeshEmitter*>(spEmitter.Get())->AddGeometryEmitter(spShape);
        EXPECT_EQ(spShape->GetModelData()->GetKeepFlags(), (uint8_t)(ucBefore | 0x33));
    }
}

TEST_F(PSysMeshEmitterTest, ASkinnedStripEmitsFromItsPosedVertices)
{
    SkinnedStrip kStrip;
    // Software skinning agrees with the pose worked by hand.
    const NiGeometryData* pkData = kStrip.spShape->GetModelData();
    // Tests the table before it is used: with this in place a later mismatch points at the emitter
    // and not at STRIP_POSE.
    Point3 akSkinned[SkinnedStrip::VERTICES];
    Point3 akSkinnedNormals[SkinnedStrip::VERTICES];
    kStrip.spSkin->ComputeSkinnedVertices(pkData->GetVertices(), pkData->GetNormals(), SkinnedStrip::VERTICES,
                                          akSkinned, akSkinnedNormals, nullptr, nullptr, sizeof(Point3));
    for (uint16_t v = 0; v < SkinnedStrip::VERTICES; v++)
        ExpectNear(akSkinned[v], STRIP_POSE[v], 1e-5f);

    struct Case
    {
        uint32_t m_uiEmission;
        uint32_t m_uiCorners;   // 1 vertex, 2 edge, 3 face
    };
    for (const Case& k : std::vector<Case>{{NiPSysMeshEmitter::NI_EMIT_FROM_VERTICES, 1},
                                           {NiPSysMeshEmitter::NI_EMIT_FROM_FACE_CENTER, 3},
                                           {NiPSysMeshEmitter::NI_EMIT_FROM_EDGE_CENTER, 2}})
    {
        SCOPED_TRACE(k.m_uiEmission);
        NiPSysMeshEmitter* pkEmitter =
            Emitter(kStrip.spShape, k.m_uiEmission, NiPSysMeshEmitter::NI_VELOCITY_USE_NORMALS);
        // The skin has no partition: the first emission makes one for the
        // emitter alone.
        EXPECT_EQ(pkEmitter->GetSkinPartition(0), nullptr);
        for (uint32_t uiSeed = 1; uiSeed < 25; uiSeed++)
        {
            SCOPED_TRACE(uiSeed);
            QSRand(uiSeed);
            EmitOne(pkEmitter);
            // Read after the emission, since the emitter makes its partition on first use. The
            // skin must not receive it: its own stays null.
            const NiSkinPartition* pkPartition = pkEmitter->GetSkinPartition(0);
            ASSERT_NE(pkPartition, nullptr);
            ASSERT_EQ(kStrip.spSkin->GetSkinPartition(), nullptr);
            ASSERT_EQ(pkPartition->GetPartitionCount(), 1u);
            const NiSkinPartition::Partition& kPart = pkPartition->GetPartitions()[0];

            // Repeats the draws of the emission above. A partition is drawn even when there is
            // just one, so six numbers are used up before the corners are picked.
            ClassicRand r(uiSeed);
            for (int i = 0; i < 4; i++)
                r.Next();                   // life, speed, declination, planar
            r.Next();                       // the mesh
            r.Next();                       // the partition
            uint16_t ausCorners[3] = {};
            // A vertex is picked by cutting (count - 1) * U() down to a whole number, so with 6
            // vertices a draw of 0.5 gives 2. Faces and edges scale by the full triangle count
            // instead.
            if (k.m_uiCorners == 1)
                ausCorners[0] = (uint16_t)((float)(kPart.m_usVertexCount - 1) * r.U());
            else
            {
                const uint32_t t = std::min<uint32_t>((uint32_t)(r.U() * kPart.m_usTriangleCount),
                                                      kPart.m_usTriangleCount - 1u);
                std::copy(kPart.m_pusIndices + 3 * t, kPart.m_pusIndices + 3 * t + 3, ausCorners);
                if (k.m_uiCorners == 2)
                {
                    // An edge is a pair of the triangle's corners, drawn after the triangle
                    // itself; its two ends then replace the first two corners.
                    static const int s_aaiEdges[3][2] = {{0, 1}, {1, 2}, {0, 2}};
                    const int* piEdge = s_aaiEdges[r.Next() % 3];
                    const uint16_t usA = ausCorners[piEdge[0]], usB = ausCorners[piEdge[1]];
                    ausCorners[0] = usA;
                    ausCorners[1] = usB;
                }
            }
            Point3 kExpected = Point3::ZERO;
            Point3 kDirection = Point3::ZERO;
            for (uint32_t c = 0; c < k.m_uiCorners; c++)
            {
                // The indices count vertices within the partition. m_pusGeometryVertex leads back
                // to the mesh's own numbers, by which the pose tables are ordered.
                const uint16_t v = kPart.m_pusGeometryVertex[ausCorners[c]];
                kExpected += STRIP_POSE[v];
                kDirection += STRIP_NORMALS[v];
            }
            ExpectNear(Position(), kExpected * (1.0f / (float)k.m_uiCorners), 1e-5f);
            // The normals are just added up; scaling the sum to length 1 makes a division by the
            // number of corners needless. The factor 2 below is the emitter's speed.
            kDirection.Unitize();
            ExpectNear(Velocity(), kDirection * 2.0f, 2e-2f);
        }
    }
}

TEST_F(PSysMeshEmitterTest, ASkinnedMeshFollowsItsBonesAndKeepsTheSkinsPartition)
{
    SkinnedStrip kStrip;
    NiSkinPartitionPtr spPartition = new NiSkinPartition;
    ASSERT_TRUE(spPartition->BuildPartitions(*static_cast<const NiTriBasedGeomData*>(kStrip.spShape->GetModelData()),
                                             *kStrip.spSkin->GetSkinData(), 4));
    // Set before the emitter is given the mesh, so it finds a partition ready and has no cause to
    // make its own.
    kStrip.spSkin->SetSkinPartition(spPartition);
    NiPSysMeshEmitter* pkEmitter = Emitter(kStrip.spShape, NiPSysMeshEmitter::NI_EMIT_FROM_FACE_SURFACE,
                                           NiPSysMeshEmitter::NI_VELOCITY_USE_NORMALS);
    EXPECT_EQ(pkEmitter->GetSkinPartition(0), spPartition.Get());

    // The second bone turned back: the strip lies flat again, so every
    // surface point lies in the rectangle [0, 4] x [0, 1].
    kStrip.apkBones[1]->SetRotate(Matrix3::IDENTITY);
    kStrip.spWorld->Update(0.0f);
    for (uint32_t uiSeed = 1; uiSeed < 30; uiSeed++)
    {
        QSRand(uiSeed);
        EmitOne(pkEmitter);
        const Point3& p = Position();
        EXPECT_TRUE(p.x >= -1e-5f && p.x <= 4.00001f && p.y >= -1e-5f && p.y <= 1.00001f && std::fabs(p.z) < 1e-5f)
            << p.x << ", " << p.y << ", " << p.z;
        ExpectNear(Velocity(), Point3(2, 0, 0), 2e-2f);
    }
    EXPECT_EQ(pkEmitter->GetSkinPartition(0), spPartition.Get());
}
namespace
{
// A triangle list on bones that sit at (0, 0, b) under a root at the origin,
// each bone's weights as (vertex, weight) pairs.
struct BoneSkin
{
    BoneSkin(const std::vector<Point3>& kVertices, const std::vector<uint16_t>& kTriangles,
             const std::vector<std::vector<std::pair<uint16_t, float>>>& kWeights)
    {
        const uint32_t uiBones = (uint32_t)kWeights.size();
        spRoot = new NiNode;
        std::vector<NiAVObject*> kBoneObjects;
        for (uint32_t b = 0; b < uiBones; b++)
        {
            // Bone b lifts a vertex by b times its weight, which makes a skinned height easy to
            // work out: half on bone 4 and half on bone 5 gives 4.5.
            NiNode* pkBone = new NiNode;
            pkBone->SetTranslate(Point3(0, 0, (float)b));
            spRoot->AttachChild(pkBone);
            kBoneObjects.push_back(pkBone);
        }
        spRoot->Update(0.0f);
        NiSkinData::BoneRecord* pkRecords = NiSkinData::AllocateBones(uiBones);
        for (uint32_t b = 0; b < uiBones; b++)
        {
            pkRecords[b].m_usWeightCount = (uint16_t)kWeights[b].size();
            pkRecords[b].m_pkVertexWeights = static_cast<NiSkinData::WeightEntry*>(
                NiContainerAlloc(sizeof(NiSkinData::WeightEntry) * kWeights[b].size()));
            for (size_t i = 0; i < kWeights[b].size(); i++)
                pkRecords[b].m_pkVertexWeights[i] = {kWeights[b][i].first, kWeights[b][i].second};
        }
        spSkin = new NiSkinInstance(new NiSkinData(uiBones, pkRecords, Transform()), spRoot, kBoneObjects.data());
        const uint16_t usVertices = (uint16_t)kVertices.size();
        Point3* pkVertices = NewArray<Point3>(usVertices);
        std::copy(kVertices.begin(), kVertices.end(), pkVertices);
        uint16_t* pusList = NewArray<uint16_t>((uint32_t)kTriangles.size());
        std::copy(kTriangles.begin(), kTriangles.end(), pusList);
        spShape = new NiTriShape(new NiTriShapeData(usVertices, pkVertices, nullptr, nullptr, nullptr, 0, 0,
                                                    (uint16_t)(kTriangles.size() / 3), pusList));
        spShape->SetSkinInstance(spSkin);
        spRoot->AttachChild(spShape);
        spRoot->Update(0.0f);
    }

    NiNodePtr spRoot;
    NiSkinInstancePtr spSkin;
    // A plain pointer in spite of its prefix; spRoot holds the shape as a child.
    NiGeometry* spShape = nullptr;
};
} // namespace

TEST_F(PSysMeshEmitterTest, APartitionBuiltForASkinOfSixBonesKeepsEveryWeight)
{
    // One triangle whose corners hang on six bones, two each.
    BoneSkin kSkin({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {0, 1, 2},
                   {{{0, 0.5f}}, {{0, 0.5f}}, {{1, 0.75f}}, {{1, 0.25f}}, {{2, 0.5f}}, {{2, 0.5f}}});
    const NiGeometryData* pkData = kSkin.spShape->GetModelData();
    Point3 akSkinned[3];
    kSkin.spSkin->ComputeSkinnedVertices(pkData->GetVertices(), nullptr, 3, akSkinned, nullptr, nullptr, nullptr,
                                         sizeof(Point3));
    // Bones at heights 0 to 5: the corners at heights 0.5, 2.25 and 4.5.
    ExpectNear(akSkinned[1], Point3(1, 0, 2.25f), 1e-6f);
    NiPSysMeshEmitter* pkEmitter = Emitter(kSkin.spShape, NiPSysMeshEmitter::NI_EMIT_FROM_FACE_CENTER,
                                           NiPSysMeshEmitter::NI_VELOCITY_USE_DIRECTION);
    EmitOne(pkEmitter);
    const NiSkinPartition* pkPartition = pkEmitter->GetSkinPartition(0);
    ASSERT_NE(pkPartition, nullptr);
    ASSERT_EQ(pkPartition->GetPartitionCount(), 1u);
    // All six bones must be in one palette. A triangle cannot be split over partitions, so a limit
    // of four bones would have to drop weights.
    EXPECT_EQ(pkPartition->GetPartitions()[0].m_usPaletteSize, 6u);
    ExpectNear(Position(), (akSkinned[0] + akSkinned[1] + akSkinned[2]) * (1.0f / 3.0f), 1e-5f);
}

TEST_F(PSysMeshEmitterTest, ATriangleOfAStripPartitionComesFromOneStrip)
{
    // Strips of 3 and 4 indices: triangles {0, 1, 2}, then {3, 4, 5} and
    // {4, 5, 6}; none takes corners from both strips.
    const std::vector<Point3> kVertices = {{0, 0, 0}, {3, 0, 0}, {0, 3, 0}, {10, 0, 0},
                                           {13, 0, 0}, {10, 3, 0}, {13, 3, 0}};
    std::vector<std::pair<uint16_t, float>> kAll;
    for (uint16_t v = 0; v < 7; v++)
        kAll.push_back({v, 1.0f});
    // The shape's own list names one triangle and the partition three, so a centre at x = 11 or 12
    // can only come from the partition. The one bone sits at the origin with full weight and moves
    // nothing.
    BoneSkin kSkin(kVertices, {0, 1, 2}, {kAll});
    NiSkinPartition::Partition* pkPart = new NiSkinPartition::Partition[1];
    pkPart->m_usVertexCount = 7;
    // A strip of n indices gives n - 2 triangles: (3 - 2) + (4 - 2) = 3. Taking the 7 indices as
    // one run would give 5.
    pkPart->m_usTriangleCount = 3;
    pkPart->m_usPaletteSize = 1;
    pkPart->m_usStripCount = 2;
    pkPart->m_usWeightsPerVertex = 1;
    pkPart->m_pusPaletteBones = NewArray<uint16_t>(1, 0);
    pkPart->m_pfVertexWeights = NewArray<float>(7, 1.0f);
    pkPart->m_pusGeometryVertex = NewArray<uint16_t>(7);
    pkPart->m_pusIndices = NewArray<uint16_t>(7);
    for (uint16_t v = 0; v < 7; v++)
        pkPart->m_pusGeometryVertex[v] = pkPart->m_pusIndices[v] = v;
    pkPart->m_pusStripSizes = NewArray<uint16_t>(2);
    pkPart->m_pusStripSizes[0] = 3;
    pkPart->m_pusStripSizes[1] = 4;
    NiSkinPartitionPtr spPartition = new NiSkinPartition;
    spPartition->SetPartitions(1, pkPart);
    kSkin.spSkin->SetSkinPartition(spPartition);
    NiPSysMeshEmitter* pkEmitter = Emitter(kSkin.spShape, NiPSysMeshEmitter::NI_EMIT_FROM_FACE_CENTER,
                                           NiPSysMeshEmitter::NI_VELOCITY_USE_DIRECTION);
    // The triangle number runs through the strips in turn. The centres are (1, 1, 0), (11, 1, 0)
    // and (12, 2, 0); corners taken from both strips, such as {1, 2, 3}, would give x = 4.33.
    static const uint16_t s_aausTriangles[3][3] = {{0, 1, 2}, {3, 4, 5}, {4, 5, 6}};
    bool abSeen[3] = {};
    for (uint32_t uiSeed = 1; uiSeed < 40; uiSeed++)
    {
        SCOPED_TRACE(uiSeed);
        QSRand(uiSeed);
        EmitOne(pkEmitter);
        ClassicRand r(uiSeed);
        for (int i = 0; i < 6; i++)
            r.Next();   // life, speed, declination, planar, the mesh, the partition
        const uint32_t t = std::min<uint32_t>((uint32_t)(r.U() * 3.0f), 2u);
        abSeen[t] = true;
        const uint16_t* pus = s_aausTriangles[t];
        ExpectNear(Position(), (kVertices[pus[0]] + kVertices[pus[1]] + kVertices[pus[2]]) * 0.33333334f, 1e-5f);
    }
    // Makes sure the seeds reach both strips; otherwise the loop could pass on the first one
    // alone.
    EXPECT_TRUE(abSeen[0] && abSeen[1] && abSeen[2]);
}

TEST_F(PSysMeshEmitterTest, MeshesHeldOnlyByTheEmitterAreSavedWithIt)
{
    // Two emitters, each the only holder of its mesh.
    for (const char* pcName : {"first", "second"})
    {
        // The smart pointer ends with each pass, so from then on the emitter alone keeps the mesh
        // alive.
        NiGeometryPtr spShape = Shape(1, 0, true);
        // Renamed because Emitter() calls each one "mesh", and the lookup after loading goes by
        // name.
        Emitter(spShape, NiPSysMeshEmitter::NI_EMIT_FROM_VERTICES, NiPSysMeshEmitter::NI_VELOCITY_USE_NORMALS)
            ->SetName(pcName);
    }
    NiSceneStream kSave;
    kSave.InsertTopObject(m_spSystem);
    const std::vector<uint8_t> kBytes = SaveSceneBytes(kSave);
    NiSceneStream kLoad;
    ASSERT_TRUE(LoadSceneBytes(kLoad, kBytes));
    NiParticleSystem* pkSystem = DynamicCast<NiParticleSystem>(kLoad.GetObjectAt(0));
    ASSERT_TRUE(pkSystem);
    for (const char* pcName : {"first", "second"})
    {
        SCOPED_TRACE(pcName);
        NiPSysMeshEmitter* pkLoaded = DynamicCast<NiPSysMeshEmitter>(pkSystem->GetModifierByName(pcName));
        ASSERT_TRUE(pkLoaded);
        ASSERT_EQ(pkLoaded->GetGeometryEmitterCount(), 1u);
        ASSERT_TRUE(pkLoaded->GetGeometryEmitter(0));
        EXPECT_EQ(pkLoaded->GetGeometryEmitter(0)->GetModelData()->GetVertexCount(), 3u);
    }
    EXPECT_EQ(SaveSceneBytes(kLoad), kBytes);
}
