/*
 * Drives shapes and strips through rendering, cloning, transform baking, data exchange and file
 * round trips. Test versions of the renderer, controller, collision object and shader registry
 * record what they are asked to do, and the checks read those records next to the state of the
 * geometry. A geometry reaches its vertex arrays through a data object that clones and other
 * shapes can share, so a change made through one holder shows in the others. Order matters in
 * places: properties are updated before drawing, and the registry has to exist before a file loads
 * and to outlive the shapes.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/scene/NiAlphaAccumulator.h"
#include "engine/scene/NiAlphaProperty.h"
#include "engine/scene/NiCamera.h"
#include "engine/scene/NiShader.h"
#include "engine/scene/NiShaderRegistry.h"
#include "engine/scene/NiTriShape.h"
#include "engine/scene/NiTriShapeData.h"
#include "engine/scene/NiTriStrips.h"
#include "engine/scene/NiTriStripsData.h"
#include "tests/scene/TestGeometryRecords.h"
#include "tests/scene/TestRecordingRenderer.h"

namespace
{
class NiGeometryTest : public NiSceneClassTest
{
protected:
    // Copies the points into container-allocated arrays and wraps them in a new shape. Only the
    // vertex count is passed on, so kNormals has to be empty or as long as kVertices. The shape
    // comes back without a reference, and callers store it in a smart pointer.
    static NiTriShape* MakeShape(const std::vector<Point3>& kVertices, const std::vector<Point3>& kNormals = {})
    {
        Point3* pkVertex = static_cast<Point3*>(NiContainerAlloc(sizeof(Point3) * kVertices.size()));
        std::copy(kVertices.begin(), kVertices.end(), pkVertex);
        Point3* pkNormal = nullptr;
        if (!kNormals.empty())
        {
            pkNormal = static_cast<Point3*>(NiContainerAlloc(sizeof(Point3) * kNormals.size()));
            std::copy(kNormals.begin(), kNormals.end(), pkNormal);
        }
        return new NiTriShape((uint16_t)kVertices.size(), pkVertex, pkNormal, nullptr, nullptr, 0, 0, 0, nullptr);
    }
};

// Render has the controllers prepare, passes the geometry's planes, properties and effects to the
// renderer, and ends in a draw call that depends on the class.
TEST_F(NiGeometryTest, RenderPreparesControllersAndHandsTheSetsToTheRenderer)
{
    NiRendererPtr spRenderer = new TestRecordingRenderer;
    TestRecordingRenderer* pkRecorder = static_cast<TestRecordingRenderer*>(spRenderer.Get());
    NiTriShapePtr spShape = MakeShape({Point3(0, 0, 0)});
    RefPtr<TestGeometryController> spController = new TestGeometryController;
    spController->SetTarget(spShape);
    // Builds the property set. The strips further down skip this step, and the renderer then
    // receives a null set.
    spShape->UpdateProperties();
    spShape->SetActivePlanes(5);
    ASSERT_NE(spShape->GetPropertySet(), nullptr);

    spShape->Render(spRenderer);
    EXPECT_EQ(spController->m_uiPrepared, 1u);
    EXPECT_EQ(spRenderer->GetActivePlanes(), 5u);
    EXPECT_EQ(spRenderer->GetCurrentProperties(), spShape->GetPropertySet());
    EXPECT_EQ(spRenderer->GetCurrentEffects(), nullptr);
    ASSERT_EQ(pkRecorder->m_kCalls.size(), 1u);
    // The entry is just the name of the call because this shape is unnamed; a named one would have
    // its name appended.
    EXPECT_EQ(pkRecorder->m_kCalls[0], "DrawShape");

    uint16_t* pusLengths = static_cast<uint16_t*>(NiContainerAlloc(sizeof(uint16_t)));
    uint16_t* pusIndices = static_cast<uint16_t*>(NiContainerAlloc(3 * sizeof(uint16_t)));
    pusLengths[0] = 3;
    // One strip of three indices, all of them vertex 0, is enough here, since only the logged call
    // and the renderer's state are checked.
    pusIndices[0] = pusIndices[1] = pusIndices[2] = 0;
    NiTriStripsPtr spStrips = new NiTriStrips(1, nullptr, nullptr, nullptr, nullptr, 0, 0, 1, pusLengths, pusIndices);
    spStrips->Render(spRenderer);
    EXPECT_EQ(pkRecorder->m_kCalls.back(), "DrawTriStrips");
    // These values replace the 5 and the property set left by the shape, so the state of one
    // geometry does not carry over to the next.
    EXPECT_EQ(spRenderer->GetActivePlanes(), (uint32_t)NiGeometry::ALL_PLANES);
    EXPECT_EQ(spRenderer->GetCurrentProperties(), nullptr);
    spController->SetTarget(nullptr);
}

TEST_F(NiGeometryTest, ClonesShareTheirData)
{
    NiTriShapePtr spShape = MakeShape({Point3(1, 0, 0), Point3(0, 1, 0)});
    spShape->SetFileWord(0xABCD);
    spShape->SetTranslate(Point3(3, 0, 0));
    // The clone copies the file word and the transform but points to the same data object as the
    // original.
    NiTriShapePtr spClone = static_cast<NiTriShape*>(spShape->Clone());
    EXPECT_EQ(spClone->GetModelData(), spShape->GetModelData());
    EXPECT_EQ(spClone->GetFileWord(), 0xABCDu);
    EXPECT_EQ(spClone->GetTranslate(), Point3(3, 0, 0));
    // Written through the original and read through the clone. With a copied array the clone would
    // still show 0.
    spShape->GetModelData()->GetVertices()[0].z = 9;
    EXPECT_EQ(spClone->GetModelData()->GetVertices()[0].z, 9.0f);
    EXPECT_TRUE(spClone->IsEqual(spShape));
}

// The top bits of the dirty flags say whether a controller changes the vertex data: 0x4000 without
// one, 0x8000 with one. The low twelve bits stay as they were.
TEST_F(NiGeometryTest, ConsistencyFollowsTheControllers)
{
    NiTriShapePtr spShape = MakeShape({Point3()});
    NiGeometryData* pkData = spShape->GetModelData();
    pkData->SetDirtyFlags(0x0123);
    spShape->SetDataConsistency(false);
    EXPECT_EQ(pkData->GetDirtyFlags(), 0x4123);
    // Attaching a controller that changes vertex data marks the data at once.
    RefPtr<TestGeometryController> spController = new TestGeometryController;
    spController->SetTarget(spShape);
    // 0x4123 turns into 0x8123 and not 0xC123, so the old mark is cleared when the new one is set.
    EXPECT_EQ(pkData->GetDirtyFlags(), 0x8123);
    // Removes the mark again, so that the next check cannot pass on what SetTarget left behind.
    pkData->SetDirtyFlags(0x0123);
    spShape->SetDataConsistency(true);
    EXPECT_EQ(pkData->GetDirtyFlags(), 0x8123);
    spController->SetTarget(nullptr);
}

// R p + t and (R^-1)^T n in double precision.
void ExpectBaked(const Matrix3& R, const Point3& t, const Point3& p, const Point3& q)
{
    // Works row by row, widening to double before each product so that rounding stays far below
    // the tolerance. Normals go through the same code with a zero t.
    const float afQ[3] = {q.x, q.y, q.z};
    const double at[3] = {t.x, t.y, t.z};
    for (int r = 0; r < 3; r++)
    {
        const double d = (double)R.GetEntry(r, 0) * p.x + (double)R.GetEntry(r, 1) * p.y +
                         (double)R.GetEntry(r, 2) * p.z + at[r];
        EXPECT_NEAR(afQ[r], d, 1e-4);
    }
}

// PropagateTransform moves the transform into the positions and normals themselves. With false it
// applies directly in model space; with true it is given in the parent's space and has to be
// converted through the shape's own local transform.
TEST_F(NiGeometryTest, PropagateTransformBakesIntoTheVertices)
{
    const std::vector<Point3> kVertices = {Point3(1, 2, 3), Point3(-4, 0, 2), Point3(0.5f, 0.5f, -1)};
    const std::vector<Point3> kNormals = {Point3(0, 0, 1), Point3(1, 0, 0), Point3(0, 1, 0)};
    Matrix3 R;
    R.FromEulerAngles(0.3f, 1.2f, -0.4f);
    const Point3 t(5, -1, 2);

    NiTriShapePtr spShape = MakeShape(kVertices, kNormals);
    spShape->PropagateTransform(R, t, false);
    NiGeometryData* pkData = spShape->GetModelData();
    for (size_t i = 0; i < kVertices.size(); i++)
    {
        ExpectBaked(R, t, kVertices[i], pkData->GetVertices()[i]);
        // A rotation is its own inverse transpose.
        ExpectBaked(R, Point3::ZERO, kNormals[i], pkData->GetNormals()[i]);
    }
    // A bound kept from before the call would still surround the old positions, so it is compared
    // with one computed afresh from the baked points.
    SphereBound kBound;
    kBound.ComputeFromPoints(3, pkData->GetVertices());
    EXPECT_EQ(pkData->GetBound(), kBound);

    // In the parent's space: the object's local transform L, T, s turns the
    // transform into A = L^T R L, b = L^T (R T + t - T) / s in model space.
    NiTriShapePtr spLocal = MakeShape(kVertices, kNormals);
    Matrix3 L;
    // L is a pure rotation, which is why its transpose serves as the inverse in the formula above.
    L.MakeZRotation(0.9f);
    const Point3 T(1, 2, 3);
    const float s = 2.0f;
    spLocal->SetRotate(L);
    spLocal->SetTranslate(T);
    spLocal->SetScale(s);
    // A simple case of the formula: with no rotation in R or L, b is t / s = (2.5, -0.5, 1). The
    // vertices move by half of t, and the local scale of 2 makes that the full t in the parent's
    // space.
    spLocal->PropagateTransform(R, t, true);
    for (size_t i = 0; i < kVertices.size(); i++)
    {
        // The baked vertex seen through the local transform equals the
        // transform applied to the original vertex seen the same way.
        const Point3 q = spLocal->GetModelData()->GetVertices()[i];
        // Comparing both sides in the parent's space spares the test from computing A and b
        // itself.
        const Point3 kSeen = L * (q * s) + T;
        const Point3 kExpected = R * (L * (kVertices[i] * s) + T) + t;
        EXPECT_NEAR(kSeen.x, kExpected.x, 1e-4);
        EXPECT_NEAR(kSeen.y, kExpected.y, 1e-4);
        EXPECT_NEAR(kSeen.z, kExpected.z, 1e-4);
    }
}

TEST_F(NiGeometryTest, UpdatesCarryTheBoundAndTheModelDataChanges)
{
    RegisterTestAVClasses();
    NiTriShapePtr spShape = MakeShape({Point3(-1, 0, 0), Point3(1, 0, 0)});
    spShape->SetTranslate(Point3(10, 0, 0));
    spShape->SetScale(3);
    spShape->Update(0.0f);
    // The model bound has its centre at the origin and radius 1. Scale 3 makes the radius 3, and
    // the translation moves the centre to x = 10.
    EXPECT_EQ(spShape->GetWorldBound(), SphereBound(Point3(10, 0, 0), 3));

    RefPtr<TestCollision> spCollision = new TestCollision;
    spShape->SetCollisionObject(spCollision);
    NiGeometryData* pkOld = spShape->GetModelData();
    // Null is refused: the old data stays in place and the collision object is not updated.
    spShape->SetModelData(nullptr);
    EXPECT_EQ(spShape->GetModelData(), pkOld);
    EXPECT_EQ(spCollision->m_uiWorldUpdates, 0u);
    NiTriShapePtr spOther = MakeShape({Point3(5, 5, 5)});
    // Both shapes now share one data object. The exchange by itself brings the collision object up
    // to date once, without a call to Update.
    spShape->SetModelData(spOther->GetModelData());
    EXPECT_EQ(spShape->GetModelData(), spOther->GetModelData());
    EXPECT_EQ(spCollision->m_uiWorldUpdates, 1u);
}

TEST_F(NiGeometryTest, LoadedGeometryKeepsItsFileWordAndSavesBack)
{
    GeometryDataPart kPart;
    kPart.m_kVertices = {Point3(0, 0, 0), Point3(1, 0, 0), Point3(0, 1, 0)};
    for (uint32_t uiVersion : {V_CURRENT, NiStreamVersion(10, 2, 0, 0)})
    {
        NiSceneWriter w(uiVersion);
        // The 1 links the shape to the data record that follows it. Only record 0, the shape, is
        // listed as a top object.
        w.Scene({RawRecord("NiTriShape", GeometryBody(uiVersion, AVPart(), 1, -1, nullptr, 77)),
                 RawRecord("NiTriShapeData", TriShapeDataBody(uiVersion, kPart, 1, {0, 1, 2}))},
                {0});
        NiSceneStream kStream;
        ASSERT_TRUE(LoadSceneBytes(kStream, w.GetBytes()));
        NiTriShape* pkShape = static_cast<NiTriShape*>(kStream.GetObjectAt(0));
        EXPECT_EQ(pkShape->GetFileWord(), uiVersion == V_CURRENT ? 77u : 0u);
        NiSceneStream kAgain;
        ASSERT_TRUE(LoadSceneBytes(kAgain, SaveSceneBytes(kStream)));
        EXPECT_TRUE(kAgain.GetObjectAt(0)->IsEqual(pkShape));
        // Compared separately, so the result does not depend on whether IsEqual looks at the file
        // word.
        EXPECT_EQ(static_cast<NiTriShape*>(kAgain.GetObjectAt(0))->GetFileWord(), pkShape->GetFileWord());
    }
}
} // namespace

namespace
{
// A shader of the renderer's kind.
class TestRendererShader : public NiShader
{
public:
    // A type record of its own lets the tests tell this shader from a plain NiShader, by comparing
    // the address that GetClassRecord returns.
    static const NiTypeRecord ms_Type;
    const NiTypeRecord* GetClassRecord() const override { return &ms_Type; }
};
const NiTypeRecord TestRendererShader::ms_Type = {"TestRendererShader", nullptr};

// Attaches a renderer shader of the asked name and records every call.
class TestGeometryRegistry : public NiShaderRegistry
{
public:
    // Logs the request, then gives the geometry a new shader of the requested name in place of the
    // one it had. The requested implementation is logged but not used.
    bool RetrieveGeometryShader(NiGeometry* pkGeometry, const char* pcName, uint32_t uiImplementation) override
    {
        m_kCalls.push_back(std::string("retrieve ") + pcName + " " + std::to_string(uiImplementation));
        NiShader* pkShader = new TestRendererShader;
        pkShader->SetName(pcName);
        // The value is 3 whatever was asked for. A shader loaded from the file has 0, so a later
        // request that names 3 must have read it from this shader.
        pkShader->SetImplementation(3);
        pkGeometry->SetShader(pkShader);
        return true;
    }
    // Logs the call and leaves the geometry's shader pointer alone.
    bool ReleaseGeometryShader(NiGeometry*) override
    {
        m_kCalls.push_back("release");
        return true;
    }
    std::vector<std::string> m_kCalls;
};

// Bytes of a one-triangle scene whose shape names the shader Glow. Callers choose the version,
// because an old layout loads without the shader.
std::vector<uint8_t> ShaderShapeFile(uint32_t uiVersion)
{
    GeometryDataPart kPart;
    kPart.m_kVertices = {Point3(0, 0, 0), Point3(1, 0, 0), Point3(0, 1, 0)};
    NiSceneWriter w(uiVersion);
    w.Scene({RawRecord("NiTriShape", GeometryBody(uiVersion, AVPart(), 1, -1, "Glow")),
             RawRecord("NiTriShapeData", TriShapeDataBody(uiVersion, kPart, 1, {0, 1, 2}))},
            {0});
    return w.GetBytes();
}

// This test creates no registry, so the loaded shape keeps a plain NiShader that holds little more
// than a name and an implementation number.
TEST_F(NiGeometryTest, ALoadedShaderIsAPlainReferenceUntilTheRegistryAttachesIt)
{
    NiSceneStream kStream;
    ASSERT_TRUE(LoadSceneBytes(kStream, ShaderShapeFile(V_CURRENT)));
    NiTriShape* pkShape = static_cast<NiTriShape*>(kStream.GetObjectAt(0));
    ASSERT_NE(pkShape->GetShader(), nullptr);
    EXPECT_EQ(pkShape->GetShader()->GetClassRecord(), &NiShader::ms_Type);
    EXPECT_STREQ(pkShape->GetShader()->GetName(), "Glow");
    EXPECT_EQ(pkShape->GetShader()->GetImplementation(), 0u);

    // A plain reference is copied for a clone; the copy saves the same.
    pkShape->GetShader()->SetImplementation(4);
    NiTriShapePtr spClone = static_cast<NiTriShape*>(pkShape->Clone());
    // The clone has a shader object of its own, yet with the 4 set a moment ago, so the copy comes
    // from the live shader and not from the file.
    ASSERT_NE(spClone->GetShader(), pkShape->GetShader());
    EXPECT_STREQ(spClone->GetShader()->GetName(), "Glow");
    EXPECT_EQ(spClone->GetShader()->GetImplementation(), 4u);
    NiSceneStream kAgain;
    ASSERT_TRUE(LoadSceneBytes(kAgain, SaveSceneBytes(kStream)));
    EXPECT_STREQ(static_cast<NiTriShape*>(kAgain.GetObjectAt(0))->GetShader()->GetName(), "Glow");

    NiSceneStream kOld;
    ASSERT_TRUE(LoadSceneBytes(kOld, ShaderShapeFile(NiStreamVersion(5, 0, 0, 20))));
    EXPECT_EQ(static_cast<NiTriShape*>(kOld.GetObjectAt(0))->GetShader(), nullptr);
}

TEST_F(NiGeometryTest, TheRegistryAttachesShadersAfterLinkingAndOnCloning)
{
    // Creating the registry is enough for the load below to use it, so this comes first. It is
    // deleted after the inner block, because the shapes still call it while they are being
    // destroyed.
    TestGeometryRegistry* pkRegistry = new TestGeometryRegistry;
    {
        NiSceneStream kStream;
        ASSERT_TRUE(LoadSceneBytes(kStream, ShaderShapeFile(V_CURRENT)));
        NiTriShapePtr spShape = static_cast<NiTriShape*>(kStream.GetObjectAt(0));
        kStream.RemoveAllTopObjects();
        // Loading asks once, with the 0 from the file. Swapping the plain shader for the
        // renderer's adds no release to the log.
        ASSERT_EQ(pkRegistry->m_kCalls.size(), 1u);
        EXPECT_EQ(pkRegistry->m_kCalls[0], "retrieve Glow 0");
        EXPECT_EQ(spShape->GetShader()->GetClassRecord(), &TestRendererShader::ms_Type);

        // A renderer shader is retrieved anew for the clone.
        NiTriShapePtr spClone = static_cast<NiTriShape*>(spShape->Clone());
        ASSERT_EQ(pkRegistry->m_kCalls.size(), 2u);
        EXPECT_EQ(pkRegistry->m_kCalls[1], "retrieve Glow 3");
        EXPECT_NE(spClone->GetShader(), spShape->GetShader());
        spClone = nullptr;
        EXPECT_EQ(pkRegistry->m_kCalls.back(), "release");
    }
    // Two retrievals and two releases: one for the clone above and one for the original at the end
    // of the block.
    EXPECT_EQ(pkRegistry->m_kCalls.size(), 4u);
    delete pkRegistry;
}
} // namespace

namespace
{
TEST_F(NiGeometryTest, TheFuzzSeedsOfGeometryLoadAndSaveBack)
{
    // Written by tools/make_geometry_seeds.py from the file layout.
    for (const char* pcName : {"geometry_shape_v10.4.0.1.nif", "geometry_dynamic_shape_v10.4.0.1.nif",
                               "geometry_strips_v10.4.0.1.nif", "geometry_strips_group_v10.4.0.1.nif"})
    {
        SCOPED_TRACE(pcName);
        std::ifstream kFile(std::string(QUANDOR_TEST_DATA) + "/../../fuzz/corpus/fuzz_scene_stream/" + pcName,
                            std::ios::binary);
        // The extra parentheses keep this from being parsed as a function declaration. A file that
        // cannot be opened gives an empty vector, so the failure shows up at the load.
        const std::vector<uint8_t> kBytes((std::istreambuf_iterator<char>(kFile)), std::istreambuf_iterator<char>());
        NiSceneStream kStream;
        ASSERT_TRUE(LoadSceneBytes(kStream, kBytes));
        // The files hold different classes, so the test works through their common base. The cast
        // gives null for any object not derived from it.
        NiTriBasedGeom* pkGeometry = DynamicCast<NiTriBasedGeom>(kStream.GetObjectAt(0));
        ASSERT_NE(pkGeometry, nullptr);
        Point3 *p0, *p1, *p2;
        // Index 1 asks for the second triangle, which in the strip files has to be worked out from
        // the strip's indices.
        pkGeometry->GetTriangle(1, p0, p1, p2);
        EXPECT_EQ(*p2, Point3(1, 1, 0));
        NiSceneStream kAgain;
        ASSERT_TRUE(LoadSceneBytes(kAgain, SaveSceneBytes(kStream)));
        EXPECT_TRUE(kAgain.GetObjectAt(0)->IsEqual(pkGeometry));
    }
}
} // namespace

namespace
{
// OnVisible hands the camera's planes to the geometry and draws it, unless the renderer has a
// sorter that holds it back.
TEST_F(NiGeometryTest, VisibleGeometryDrawsAtOnceUnlessTheSorterKeepsIt)
{
    RefPtr<TestRecordingRenderer> spRenderer = new TestRecordingRenderer;
    NiCameraPtr spCamera = new NiCamera;
    spCamera->SetRenderer(spRenderer);
    spCamera->Update(0.0f);
    spCamera->SetActivePlanes(0x15);

    NiTriShapePtr spOpaque = MakeShape({Point3(4, 0, 0)});
    spOpaque->SetName("opaque");
    NiTriShapePtr spBlended = MakeShape({Point3(5, 0, 0)});
    spBlended->SetName("blended");
    NiAlphaProperty* pkAlpha = new NiAlphaProperty;
    // The blend flag is what makes the sorter keep this shape; the opaque one has no alpha
    // property.
    pkAlpha->SetFlags(NiAlphaProperty::ALPHA_BLEND_MASK);
    spBlended->AttachProperty(pkAlpha);
    for (NiTriShape* pkShape : {spOpaque.Get(), spBlended.Get()})
    {
        // Both updates come before OnVisible, so that the bound is current and the alpha property
        // is part of the shape's property set.
        pkShape->Update(0.0f);
        pkShape->UpdateProperties();
    }

    // Without a sorter both draw at once, with the camera's planes.
    spOpaque->OnVisible(spCamera);
    spBlended->OnVisible(spCamera);
    EXPECT_EQ(spOpaque->GetActivePlanes(), 0x15u);
    EXPECT_EQ(spRenderer->GetActivePlanes(), 0x15u);
    EXPECT_EQ(spRenderer->m_kCalls, (std::vector<std::string>{"DrawShape opaque", "DrawShape blended"}));

    // The alpha sorter keeps the blended one until it finishes.
    spRenderer->ClearLog();
    NiAlphaAccumulatorPtr spSorter = new NiAlphaAccumulator;
    spRenderer->SetSorter(spSorter);
    ASSERT_TRUE(spSorter->StartAccumulating(spCamera));
    // The blended shape is shown first but must be missing from the log after both calls. Without
    // the sorter's delay it would be the first entry.
    spBlended->OnVisible(spCamera);
    spOpaque->OnVisible(spCamera);
    EXPECT_EQ(spRenderer->m_kCalls, (std::vector<std::string>{"DrawShape opaque"}));
    spSorter->FinishAccumulating();
    EXPECT_EQ(spRenderer->m_kCalls, (std::vector<std::string>{"DrawShape opaque", "DrawShape blended"}));
    spRenderer->SetSorter(nullptr);
}
} // namespace
