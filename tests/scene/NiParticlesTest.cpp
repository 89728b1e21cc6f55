#include <gtest/gtest.h>

#include <vector>

#include "engine/scene/NiAmbientLight.h"
#include "engine/scene/NiCamera.h"
#include "engine/scene/NiColor.h"
#include "engine/scene/NiEffectSet.h"
#include "engine/scene/NiLines.h"
#include "engine/scene/NiLinesData.h"
#include "engine/scene/NiParticleMeshes.h"
#include "engine/scene/NiParticleMeshesData.h"
#include "engine/scene/NiParticles.h"
#include "engine/scene/NiParticlesData.h"
#include "engine/scene/NiQuaternion.h"
#include "engine/scene/NiTextureEffect.h"
#include "tests/scene/TestGeometryRecords.h"
#include "tests/scene/TestRecordingRenderer.h"

namespace
{
template <class T>
T* Array(std::initializer_list<T> kValues)
{
    T* p = static_cast<T*>(NiContainerAlloc(sizeof(T) * kValues.size()));
    size_t i = 0;
    for (const T& k : kValues)
        p[i++] = k;
    return p;
}

// Five particles; particle i sits at (i, 0, 0) with radius 10 + i, size
// 20 + i and a rotation whose w is i.
NiParticlesData* MakeParticles()
{
    NiParticlesData* pkData = new NiParticlesData(
        5, Array<Point3>({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}, {4, 0, 0}}),
        Array<ColorA>({{0, 0, 0, 1}, {1, 0, 0, 1}, {2, 0, 0, 1}, {3, 0, 0, 1}, {4, 0, 0, 1}}),
        Array<Quaternion>({{0, 1, 0, 0}, {1, 1, 0, 0}, {2, 1, 0, 0}, {3, 1, 0, 0}, {4, 1, 0, 0}}));
    for (int i = 0; i < 5; i++)
    {
        pkData->GetRadii()[i] = 10.0f + (float)i;
        pkData->GetSizes()[i] = 20.0f + (float)i;
    }
    return pkData;
}

struct Removal
{
    uint16_t m_usIndex;
    uint16_t m_usActive;
    float m_fPositionX;
    void* m_pvUser;
    uint32_t m_uiValue;
};

void RecordRemoval(NiParticlesData* pkData, uint16_t usParticle, void* pvUser, uint32_t uiValue)
{
    static_cast<std::vector<Removal>*>(pvUser)->push_back(
        {usParticle, pkData->GetActiveVertexCount(), pkData->GetVertices()[usParticle].x, pvUser, uiValue});
}
} // namespace

TEST_F(NiSceneClassTest, LinesDataJoinPairsByDefaultAndRoundTripTheirFlags)
{
    NiLinesDataPtr spData = new NiLinesData(5, Array<Point3>({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}, {4, 0, 0}}));
    EXPECT_EQ(std::vector<uint8_t>(spData->GetFlags(), spData->GetFlags() + 5), (std::vector<uint8_t>{1, 0, 1, 0, 1}));

    for (uint32_t uiVersion : {NiStreamVersion(4, 0, 0, 2), V_CURRENT})
    {
        SCOPED_TRACE(VersionText(uiVersion));
        GeometryDataPart kPart;
        kPart.m_kVertices = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}};
        NiSceneWriter kData(uiVersion);
        WriteGeometryDataPart(kData, kPart);
        for (uint8_t uc : {1, 1, 0})
            kData.U8(uc);
        NiSceneStream kStream;
        ASSERT_TRUE(LoadSceneBytes(kStream, GeometryFile(uiVersion, "NiLines", "NiLinesData", kData)));
        NiLinesData* pkData = LoadedDataOf<NiLines, NiLinesData>(kStream);
        ASSERT_NE(pkData, nullptr);
        EXPECT_EQ(std::vector<uint8_t>(pkData->GetFlags(), pkData->GetFlags() + 3), (std::vector<uint8_t>{1, 1, 0}));
        NiSceneStream kReload;
        ASSERT_TRUE(LoadSceneBytes(kReload, SaveSceneBytes(kStream)));
        EXPECT_TRUE(kReload.GetObjectAt(0)->IsEqual(kStream.GetObjectAt(0)));
        pkData->GetFlags()[2] = 1;
        EXPECT_FALSE(kReload.GetObjectAt(0)->IsEqual(kStream.GetObjectAt(0)));
    }
    // Lines refuse particle data.
    GeometryDataPart kPart;
    kPart.m_kVertices = {{0, 0, 0}, {1, 0, 0}};
    NiSceneWriter kParticles(V_CURRENT);
    WriteGeometryDataPart(kParticles, kPart);
    for (int i = 0; i < 3; i++)
        kParticles.U8(0);
    kParticles.U16(2);
    kParticles.U8(0);
    kParticles.U8(0);
    ExpectEachFailsCleanly({{"particle data", GeometryFile(V_CURRENT, "NiLines", "NiParticlesData", kParticles)}});
}

TEST_F(NiSceneClassTest, RemovingAParticleMovesTheLastActiveOneAfterTheCallback)
{
    NiParticlesDataPtr spData = MakeParticles();
    EXPECT_EQ(spData->GetConsistency(), NiGeometryData::CONSISTENCY_MUTABLE);
    std::vector<Removal> kRemovals;
    spData->SetRemoveCallback(RecordRemoval, &kRemovals, 77);
    spData->RemoveParticle(2);
    ASSERT_EQ(kRemovals.size(), 1u);
    EXPECT_EQ(kRemovals[0].m_usIndex, 2);
    EXPECT_EQ(kRemovals[0].m_usActive, 5) << "the callback comes first";
    EXPECT_EQ(kRemovals[0].m_fPositionX, 2.0f);
    EXPECT_EQ(kRemovals[0].m_uiValue, 77u);
    EXPECT_EQ(spData->GetActiveVertexCount(), 4);
    EXPECT_EQ(spData->GetVertices()[2], Point3(4, 0, 0));
    EXPECT_EQ(spData->GetColors()[2], ColorA(4, 0, 0, 1));
    EXPECT_EQ(spData->GetRadii()[2], 14.0f);
    EXPECT_EQ(spData->GetSizes()[2], 24.0f);
    EXPECT_EQ(spData->GetRotations()[2].m_fW, 4.0f);
    // The last active particle only leaves the count.
    spData->RemoveParticle(3);
    EXPECT_EQ(spData->GetActiveVertexCount(), 3);
    EXPECT_EQ(spData->GetVertices()[3], Point3(3, 0, 0));
    EXPECT_EQ(spData->GetVertices()[2], Point3(4, 0, 0));

    NiParticlesDataPtr spEight =
        new NiParticlesData(8, Array<Point3>({{0, 0, 0}, {}, {}, {}, {}, {}, {}, {}}), nullptr);
    spEight->SetActiveVertexCount(10);
    EXPECT_EQ(spEight->GetActiveVertexCount(), 8);
    spEight->SetActiveVertexCount(3);
    EXPECT_EQ(spEight->GetActiveVertexCount(), 3);
    EXPECT_EQ(spEight->GetRotations(), nullptr);
    EXPECT_EQ(spEight->GetRadii()[7], 1.0f);
}

namespace
{
// A particle data record: old active count, radii (or one radius), active
// count, sizes, rotations, at the writer's version.
NiSceneWriter ParticleDataBody(uint32_t v, bool bRotatingClass, bool bWriteRotations)
{
    GeometryDataPart kPart;
    kPart.m_kVertices = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}};
    NiSceneWriter w(v);
    WriteGeometryDataPart(w, kPart);
    if (v < NiStreamVersion(4, 1, 0, 7))
        w.U16(99);
    if (v >= NiStreamVersion(10, 0, 1, 13))
    {
        w.U8(1);
        for (float f : {1.5f, 2.5f, 3.5f})
            w.F32(f);
    }
    else
        w.F32(2.5f);
    w.U16(2);
    if (v >= NiStreamVersion(4, 1, 0, 7))
        w.U8(1);
    else
        w.U32(1);
    for (float f : {4.0f, 5.0f, 6.0f})
        w.F32(f);
    if (bRotatingClass || v >= NiStreamVersion(5, 0, 0, 8))
    {
        if (bRotatingClass && v < NiStreamVersion(4, 1, 0, 0))
            w.U32(bWriteRotations ? 1 : 0);
        else
            w.U8(bWriteRotations ? 1 : 0);
        for (int i = 0; bWriteRotations && i < 3; i++)
        {
            for (float f : {0.5f, 0.5f, 0.5f, (float)i})
                w.F32(f);
        }
    }
    return w;
}
} // namespace

TEST_F(NiSceneClassTest, ParticleDataLoadAtEachVersionGateAndSaveTheCurrentForm)
{
    for (uint32_t v : {NiStreamVersion(4, 0, 0, 2), NiStreamVersion(4, 1, 0, 7), NiStreamVersion(5, 0, 0, 8),
                       NiStreamVersion(10, 0, 1, 13), V_CURRENT})
    {
        for (bool bRotating : {false, true})
        {
            for (bool bRotations : {false, true})
            {
                if (!bRotating && bRotations && v < NiStreamVersion(5, 0, 0, 8))
                    continue;
                SCOPED_TRACE(VersionText(v) + (bRotating ? " rotating" : " plain") +
                             (bRotations ? " with rotations" : ""));
                NiSceneStream kStream;
                ASSERT_TRUE(LoadSceneBytes(
                    kStream, GeometryFile(v, bRotating ? "NiRotatingParticles" : "NiParticles",
                                          bRotating ? "NiRotatingParticlesData" : "NiAutoNormalParticlesData",
                                          ParticleDataBody(v, bRotating, bRotations))));
                NiParticlesData* pkData = LoadedDataOf<NiParticles, NiParticlesData>(kStream);
                ASSERT_NE(pkData, nullptr);
                EXPECT_EQ(pkData->GetActiveVertexCount(), 2);
                // Older files carry no consistency: particle data are mutable.
                if (v < NiStreamVersion(10, 0, 1, 16)) {
                    EXPECT_EQ(pkData->GetConsistency(), NiGeometryData::CONSISTENCY_MUTABLE);
                }
                const float fFirstRadius = v >= NiStreamVersion(10, 0, 1, 13) ? 1.5f : 2.5f;
                EXPECT_EQ(pkData->GetRadii()[0], fFirstRadius);
                EXPECT_EQ(pkData->GetRadii()[2], v >= NiStreamVersion(10, 0, 1, 13) ? 3.5f : 2.5f);
                EXPECT_EQ(pkData->GetSizes()[1], 5.0f);
                if (bRotations)
                {
                    ASSERT_NE(pkData->GetRotations(), nullptr);
                    EXPECT_EQ(pkData->GetRotations()[2], Quaternion(0.5f, 0.5f, 0.5f, 2.0f));
                }
                else if (bRotating)
                {
                    ASSERT_NE(pkData->GetRotations(), nullptr);
                    EXPECT_EQ(pkData->GetRotations()[1], Quaternion::IDENTITY);
                }
                else
                    EXPECT_EQ(pkData->GetRotations(), nullptr);
                NiSceneStream kReload;
                ASSERT_TRUE(LoadSceneBytes(kReload, SaveSceneBytes(kStream)));
                EXPECT_TRUE(kReload.GetObjectAt(0)->IsEqual(kStream.GetObjectAt(0)));
            }
        }
    }
    // An active count beyond the particles is refused.
    NiSceneWriter kBad = ParticleDataBody(V_CURRENT, false, false);
    std::vector<uint8_t> kBytes = kBad.GetBytes();
    GeometryDataPart kPart;
    kPart.m_kVertices = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}};
    NiSceneWriter kPrefix(V_CURRENT);
    WriteGeometryDataPart(kPrefix, kPart);
    const size_t uActiveAt = kPrefix.GetBytes().size() + 1 + 12;
    kBytes[uActiveAt] = 9;
    NiSceneWriter kTooMany(V_CURRENT);
    kTooMany.Bytes(kBytes.data(), kBytes.size());
    ExpectEachFailsCleanly({{"active beyond count", GeometryFile(V_CURRENT, "NiParticles", "NiParticlesData", kTooMany)}});
}

TEST_F(NiSceneClassTest, ParticleSizesScaleWithCameraDistanceAndTheDrawCallFollowsTheMode)
{
    NiParticlesPtr spParticles = new NiParticles;
    EXPECT_FALSE(spParticles->GetScaledDraw());
    EXPECT_FALSE(spParticles->GetDistanceScaling());
    EXPECT_EQ(spParticles->GetDistanceSizeFactor(50.0f), 1.0f);
    spParticles->SetDistanceScaling(true, 0.5f, 100.0f);
    const float afCases[][2] = {{0.0f, 0.5f}, {50.0f, 0.75f}, {100.0f, 1.0f}, {250.0f, 1.0f}};
    for (const auto& kCase : afCases)
        EXPECT_FLOAT_EQ(spParticles->GetDistanceSizeFactor(kCase[0]), kCase[1]) << "distance " << kCase[0];

    spParticles->SetModelData(MakeParticles());
    spParticles->SetDataConsistency(false);
    EXPECT_EQ(spParticles->GetModelData()->GetConsistency(), NiGeometryData::CONSISTENCY_MUTABLE);
    TestRecordingRenderer kRenderer;
    spParticles->Render(&kRenderer);
    spParticles->SetScaledDraw(true);
    spParticles->Render(&kRenderer);
    NiLinesPtr spLines = new NiLines(new NiLinesData(2, Array<Point3>({{0, 0, 0}, {1, 0, 0}})));
    spLines->Render(&kRenderer);
    std::vector<std::string> kDraws;
    for (const std::string& kCall : kRenderer.m_kCalls)
    {
        if (kCall.rfind("Draw", 0) == 0)
            kDraws.push_back(kCall);
    }
    EXPECT_EQ(kDraws, (std::vector<std::string>{"DrawParticles", "DrawParticlesScaled", "DrawLines"}));
}

TEST_F(NiSceneClassTest, LinesAndParticlesReceiveOnlyTheLightsOfTheirEffectSet)
{
    NiNodePtr spRoot = new NiNode;
    NiAmbientLightPtr spLight = new NiAmbientLight;
    NiTextureEffectPtr spShadow = new NiTextureEffect;
    spShadow->SetTextureType(NiTextureEffect::PROJECTED_SHADOW);
    NiParticles* pkParticles = new NiParticles;
    pkParticles->SetModelData(MakeParticles());
    NiLines* pkLines = new NiLines(new NiLinesData(2, Array<Point3>({{0, 0, 0}, {1, 0, 0}})));
    NiNode* pkPlain = new NiNode;
    NiTriShape* pkShape = new NiTriShape(3, Array<Point3>({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}), nullptr, nullptr,
                                         nullptr, 0, 0, 1, Array<uint16_t>({0, 1, 2}));
    spRoot->AttachChild(pkParticles);
    spRoot->AttachChild(pkLines);
    spRoot->AttachChild(pkPlain);
    pkPlain->AttachChild(pkShape);
    spRoot->AttachEffect(spLight);
    spRoot->AttachEffect(spShadow);
    spRoot->UpdateEffects();
    for (NiGeometry* pkGeometry : {(NiGeometry*)pkParticles, (NiGeometry*)pkLines})
    {
        const NiEffectSet* pkSet = pkGeometry->GetEffectSet();
        ASSERT_NE(pkSet, nullptr);
        EXPECT_EQ(pkSet->GetLights().GetSize(), 1u);
        EXPECT_EQ(pkSet->GetLights().GetHead(), spLight);
        EXPECT_FALSE(pkSet->HasTextureEffects());
        EXPECT_TRUE(pkSet->GetProjectedShadows().IsEmpty());
    }
    ASSERT_NE(pkShape->GetEffectSet(), nullptr);
    EXPECT_EQ(pkShape->GetEffectSet()->GetProjectedShadows().GetHead(), spShadow) << "other geometry keeps it";
    // A set of lights alone is shared as it is.
    spRoot->DetachEffect(spShadow);
    spRoot->UpdateEffects();
    EXPECT_EQ(pkParticles->GetEffectSet(), pkShape->GetEffectSet());
    spRoot->DetachEffect(spLight);
    spRoot->UpdateEffects();
    EXPECT_EQ(pkLines->GetEffectSet(), nullptr);
}

// ---------------------------------------------------------------------------
namespace
{
// Three particles at (1, 0, 0), (0, 2, 0), (0, 0, 3) with radius 2, sizes
// 1, 2, -3, and a shape in the container for each.
class NiParticleMeshesTest : public NiSceneClassTest
{
protected:
    void SetUp() override
    {
        NiSceneClassTest::SetUp();
        RegisterTestAVClasses();
        Quaternion kTurn;
        kTurn.FromAngleAxis(0.5f, Point3(0, 0, 1));
        m_spData = new NiParticleMeshesData(3, Array<Point3>({{1, 0, 0}, {0, 2, 0}, {0, 0, 3}}), nullptr,
                                            Array<Quaternion>({Quaternion::IDENTITY, kTurn, Quaternion::IDENTITY}));
        for (int i = 0; i < 3; i++)
        {
            m_spData->GetRadii()[i] = 2.0f;
            m_spData->GetSizes()[i] = i == 2 ? -3.0f : (float)(i + 1);
            m_apkMesh[i] = MakeShape(Point3(), 1.0f);
            m_spData->GetContainer()->AttachChild(m_apkMesh[i]);
        }
        m_spMeshes = new NiParticleMeshes;
        m_spMeshes->SetModelData(m_spData);
        m_spMeshes->SetTranslate(Point3(10, 0, 0));
        m_spMeshes->SetScale(0.5f);
        m_kTurn = kTurn;
    }
    void TearDown() override
    {
        TestShape::ms_pkVisited = nullptr;
        m_spMeshes = nullptr;
        m_spData = nullptr;
        NiSceneClassTest::TearDown();
    }

    NiParticleMeshesDataPtr m_spData;
    NiParticleMeshesPtr m_spMeshes;
    TestShape* m_apkMesh[3] = {};
    Quaternion m_kTurn;
};
} // namespace

TEST_F(NiParticleMeshesTest, MeshesFollowTheirParticlesAndTheContainerFollowsTheGeometry)
{
    EXPECT_TRUE(m_spData->GetWithRotations());
    m_spMeshes->Update(0.0f);
    Matrix3 kTurn;
    m_kTurn.ToRotation(kTurn);
    EXPECT_EQ(m_apkMesh[1]->GetTranslate(), Point3(0, 2, 0));
    EXPECT_TRUE(m_apkMesh[1]->GetRotate() == kTurn);
    EXPECT_EQ(m_apkMesh[1]->GetScale(), 4.0f);
    EXPECT_EQ(m_apkMesh[2]->GetScale(), 6.0f) << "the size of the product";
    const NiNode* pkContainer = m_spData->GetContainer();
    EXPECT_EQ(pkContainer->GetTranslate(), Point3(10, 0, 0));
    EXPECT_EQ(pkContainer->GetScale(), 0.5f);
    // The meshes are placed in the world through the container.
    EXPECT_EQ(m_apkMesh[2]->GetWorldTranslate(), Point3(10, 0, 1.5f));

    // The meshes are drawn, not the particles.
    std::vector<NiAVObject*> kVisited;
    TestShape::ms_pkVisited = &kVisited;
    RefPtr<NiCamera> spCamera = new NiCamera;
    spCamera->SetActivePlanes(0);
    m_spMeshes->OnVisible(spCamera);
    EXPECT_EQ(kVisited, (std::vector<NiAVObject*>{m_apkMesh[0], m_apkMesh[1], m_apkMesh[2]}));
}

TEST_F(NiParticleMeshesTest, RemovedAndInactiveParticlesTakeTheirMeshesAlong)
{
    NiAVObjectPtr spKeep0 = m_apkMesh[0];
    m_spData->RemoveParticle(0);
    EXPECT_EQ(m_spData->GetActiveVertexCount(), 2);
    EXPECT_EQ(m_spData->GetContainer()->GetAt(0), m_apkMesh[2]);
    EXPECT_EQ(m_spData->GetContainer()->GetAt(1), m_apkMesh[1]);
    EXPECT_EQ(spKeep0->GetParent(), nullptr);
    EXPECT_EQ(m_spData->GetVertices()[0], Point3(0, 0, 3));
    m_spData->SetActiveVertexCount(1);
    EXPECT_EQ(m_spData->GetContainer()->GetChildCount(), 1u);
    EXPECT_EQ(m_spData->GetContainer()->GetAt(0), m_apkMesh[2]);
}

TEST_F(NiParticleMeshesTest, MeshesDataSaveTheirContainerAndAFileThatLoopsIsRefused)
{
    NiSceneStream kStream;
    kStream.InsertTopObject(m_spMeshes);
    NiSceneStream kReload;
    ASSERT_TRUE(LoadSceneBytes(kReload, SaveSceneBytes(kStream)));
    NiParticleMeshes* pkAgain = DynamicCast<NiParticleMeshes>(kReload.GetObjectAt(0));
    ASSERT_NE(pkAgain, nullptr);
    EXPECT_TRUE(pkAgain->IsEqual(m_spMeshes));
    const NiParticleMeshesData* pkData = static_cast<const NiParticleMeshesData*>(pkAgain->GetModelData());
    ASSERT_NE(pkData->GetContainer(), nullptr);
    EXPECT_EQ(pkData->GetContainer()->GetChildCount(), 3u);
    EXPECT_EQ(pkData->GetRotations()[1], m_kTurn);
    m_spData->GetContainer()->DetachChildAt(0);
    EXPECT_FALSE(pkAgain->IsEqual(m_spMeshes));

    // The container holds the geometry that draws it.
    m_spData->GetContainer()->AttachChild(m_spMeshes);
    NiSceneStream kLoop;
    kLoop.InsertTopObject(m_spMeshes);
    const std::vector<uint8_t> kBytes = SaveSceneBytes(kLoop);
    m_spData->GetContainer()->DetachChild(m_spMeshes);
    NiSceneStream kRefused;
    EXPECT_FALSE(LoadSceneBytes(kRefused, kBytes));
    EXPECT_EQ(kRefused.GetTopObjectCount(), 0u);
}
