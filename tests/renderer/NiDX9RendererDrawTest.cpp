/*
 * Draws shapes, strips, skins, lines, particles and screen elements through the renderer, and
 * checks the logged device calls and the bytes that reached the vertex buffers. Start makes a
 * renderer inside a frame with a fixed camera and a default shader that logs what it is asked and
 * hands back the geometry's buffer record. Geometry is either drawn at once, queued in a batch, or
 * precached and then packed by FlushPendingGeometry. The record attached to the geometry's data
 * afterwards gives the chunk, stride and base vertex from which the tests read the uploaded data.
 * Test objects are kept in the fixture, which lets go of them while the renderer still exists.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "engine/renderer/NiD3DBufferGroupManager.h"
#include "engine/renderer/NiD3DShaderInterface.h"
#include "engine/renderer/NiDX9BufferChunk.h"
#include "engine/renderer/NiDX9BufferGroup.h"
#include "engine/renderer/NiDX9GeometryBufferData.h"
#include "engine/renderer/NiDX9Renderer.h"
#include "engine/scene/NiColor.h"
#include "engine/scene/NiContainers.h"
#include "engine/scene/NiLines.h"
#include "engine/scene/NiLinesData.h"
#include "engine/scene/NiPoint2.h"
#include "engine/scene/NiPropertySet.h"
#include "engine/scene/NiEffectSet.h"
#include "engine/scene/NiScreenPolygon.h"
#include "engine/scene/NiScreenTexture.h"
#include "engine/scene/NiSkinInstance.h"
#include "engine/scene/NiSkinPartition.h"
#include "engine/scene/NiTriShape.h"
#include "engine/scene/NiTriShapeData.h"
#include "engine/scene/NiTriStrips.h"
#include "engine/scene/NiTriStripsData.h"
#include "engine/scene/NiViewFrustum.h"
#include "engine/scene/particle/NiPSysData.h"
#include "engine/scene/particle/NiPSysPartSpawnModifier.h"
#include "engine/scene/particle/NiParticleInfo.h"
#include "engine/scene/particle/NiParticleSystem.h"
#include "tests/renderer/RendererFixture.h"
#include "tests/renderer/VertexTestHost.h"

namespace
{
// Writes what the renderer asks of it; draws the record it is handed (or
// the partition's, with the partition's counts).
class LoggingShader : public NiD3DShaderInterface
{
public:
    // The log is held by reference, so the vector given here has to outlive every use of the
    // shader.
    LoggingShader(const char* pcName, std::vector<std::string>& kLog, uint32_t uiPasses = 1)
        : m_kName(pcName), m_kLog(kLog), m_uiPasses(uiPasses)
    {
    }
    int32_t PrepareRender(NiGeometry*, NiSkinInstance*, NiDX9GeometryBufferData*, const NiPropertySet* pkProps,
                          const NiEffectSet* pkEffects, const Transform&, const SphereBound&) override
    {
        m_kLog.push_back("prepare " + m_kName);
        // Stored as plain pointers for comparison. They hold no reference, so the test has to keep
        // the sets alive until it has checked them.
        m_kStates.push_back({pkProps, pkEffects});
        return 0;
    }
    // Returns the number of passes, and NextPass returns how many are left, with 0 ending the
    // loop. A shader of two passes answers 2, then 1, then 0.
    uint32_t FirstPass() override
    {
        m_uiPass = 0;
        return m_uiPasses;
    }
    uint32_t NextPass() override
    {
        m_uiPass++;
        return m_uiPass < m_uiPasses ? m_uiPasses - m_uiPass : 0;
    }
    int32_t SetupPass(NiGeometry*, NiSkinInstance*, NiDX9GeometryBufferData*, const NiPropertySet*,
                      const NiEffectSet*, const Transform&, const SphereBound&) override
    {
        m_kLog.push_back("pass " + m_kName + " " + std::to_string(m_uiPass));
        return 0;
    }
    NiDX9GeometryBufferData* PrepareGeometry(NiGeometry* pkGeometry, NiSkinPartition::Partition* pkPartition,
                                             NiDX9GeometryBufferData* pkRecord, const NiPropertySet*) override
    {
        const char* pcName = pkGeometry && pkGeometry->GetName() ? pkGeometry->GetName() : "-";
        m_kLog.push_back("geometry " + m_kName + " " + pcName);
        // Without a partition the caller's record goes back untouched, or null when there is no
        // geometry to draw.
        if (!pkPartition)
            return pkGeometry ? pkRecord : nullptr;
        // A skin partition has its own record, which must already be attached when this runs. The
        // counts are copied in on each call, so the draw that follows covers this partition only
        // and not the whole shape.
        auto* pkEntryRecord = static_cast<NiDX9GeometryBufferData*>(pkPartition->m_pkRendererData);
        pkEntryRecord->m_uiTriangleCount = pkPartition->m_usTriangleCount;
        pkEntryRecord->m_uiVertexCount = pkPartition->m_usVertexCount;
        return pkEntryRecord;
    }

    // The sets of each PrepareRender.
    std::vector<std::pair<const NiPropertySet*, const NiEffectSet*>> m_kStates;

private:
    std::string m_kName;
    std::vector<std::string>& m_kLog;
    uint32_t m_uiPasses;
    uint32_t m_uiPass = 0;
};

// Triangle t is (0, t + 1, t + 2), so two triangles give the indices 0 1 2 0 2 3. Zero triangles
// give an empty list.
std::vector<uint16_t> Fan(uint16_t usTriangles)
{
    std::vector<uint16_t> k;
    for (uint16_t t = 0; t < usTriangles; t++)
        k.insert(k.end(), {0, uint16_t(t + 1), uint16_t(t + 2)});
    return k;
}

// A shape of positions (i, 2i, -1), optional normals (0, 0, 1) and red
// colours, drawn as a triangle fan.
NiTriShape* MakeShape(const char* pcName, uint16_t usVertices, bool bNormals = false, bool bColors = true)
{
    std::vector<Point3> kPositions, kNormals;
    std::vector<ColorA> kColors;
    for (uint16_t i = 0; i < usVertices; i++)
    {
        kPositions.emplace_back(float(i), 2.0f * i, -1.0f);
        kNormals.emplace_back(0.0f, 0.0f, 1.0f);
        kColors.emplace_back(1.0f, 0.0f, 0.0f, 1.0f);
    }
    // The test against 3 keeps the subtraction from wrapping: 0 vertices would otherwise turn into
    // 65534 triangles. Shapes that are too small get a count of 0 and a null triangle list.
    const uint16_t usTriangles = usVertices >= 3 ? uint16_t(usVertices - 2) : 0;
    std::vector<uint16_t> kTriangles = Fan(usTriangles);
    NiTriShape* pkShape = new NiTriShape(new NiTriShapeData(
        usVertices, usVertices ? TestEngineArray(kPositions) : nullptr,
        bNormals && usVertices ? TestEngineArray(kNormals) : nullptr,
        bColors && usVertices ? TestEngineArray(kColors) : nullptr,
        nullptr, 0, 0, usTriangles, usTriangles ? TestEngineArray(kTriangles) : nullptr));
    pkShape->SetName(pcName);
    return pkShape;
}

// A skin of partitions given as {vertices, triangles, bones per vertex},
// set on the shape; answers the partition.
struct EntrySpec
{
    uint16_t m_usVertices;
    uint16_t m_usTriangles;
    uint16_t m_usBones;
};
// The returned pointer carries no reference of its own. It stays valid while the shape keeps the
// skin, so a test that takes the skin off and still needs the partition has to hold it in a smart
// pointer.
NiSkinPartition* SkinShape(NiTriShape& kShape, std::initializer_list<EntrySpec> kEntries)
{
    NiSkinInstance* pkSkin = new NiSkinInstance;
    NiSkinPartition* pkPartition = new NiSkinPartition;
    NiSkinPartition::Partition* pkArray = new NiSkinPartition::Partition[kEntries.size()];
    uint32_t p = 0;
    for (const EntrySpec& kSpec : kEntries)
    {
        pkArray[p].m_usVertexCount = kSpec.m_usVertices;
        pkArray[p].m_usTriangleCount = kSpec.m_usTriangles;
        pkArray[p].m_usWeightsPerVertex = kSpec.m_usBones;
        p++;
    }
    pkPartition->SetPartitions(uint32_t(kEntries.size()), pkArray);
    pkSkin->SetSkinPartition(pkPartition);
    kShape.SetSkinInstance(pkSkin);
    return pkPartition;
}

class NiDX9RendererDrawTest : public RendererFixture
{
protected:
    void SetUp() override
    {
        RendererFixture::SetUp();
    }
    void TearDown() override
    {
        // Order matters here. The kept objects go first, while the renderer that made their
        // records is still there. The shader is then taken off the renderer before the fixture's
        // own reference is dropped. A test may have dropped the renderer already or failed to
        // create one, hence the null check.
        m_kObjects.clear();
        if (m_spRenderer)
            m_spRenderer->SetDefaultShader(nullptr);
        m_spDefault = nullptr;
        RendererFixture::TearDown();
    }
    // A renderer in a frame with a logging default shader and a camera
    // looking down +z (right +x, up +y).
    void Start()
    {
        // A failed assertion leaves only this function, not the test that called it. Start can be
        // called again once the previous renderer is gone.
        ASSERT_NE(Make(), nullptr);
        LoggingShader* pkDefault = new LoggingShader("default", m_kShaderLog);
        m_spDefault = pkDefault;
        m_spRenderer->SetDefaultShader(pkDefault);
        ViewFrustum kFrustum;
        kFrustum.m_fLeft = -1.0f;
        kFrustum.m_fRight = 1.0f;
        kFrustum.m_fTop = 1.0f;
        kFrustum.m_fBottom = -1.0f;
        kFrustum.m_fNear = 1.0f;
        kFrustum.m_fFar = 100.0f;
        // The camera sits at z = -10 and looks along +z, so geometry at the origin is 10 units
        // away. The particle tests count on that distance and on the right and up vectors being
        // plain axes.
        m_spRenderer->SetCameraData(Point3(0.0f, 0.0f, -10.0f), Point3(0.0f, 0.0f, 1.0f), Point3(0.0f, 1.0f, 0.0f),
                                    Point3(1.0f, 0.0f, 0.0f), kFrustum, NiViewport());
        m_spRenderer->BeginFrame();
        ASSERT_TRUE(m_spRenderer->IsInScene());
    }
    template <class T>
    T* Keep(T* pkObject)
    {
        // The reference taken here is what keeps the returned raw pointer valid. It lasts until
        // m_kObjects is cleared, by the test itself or in TearDown.
        m_kObjects.push_back(pkObject);
        return pkObject;
    }
    std::vector<std::string> Draws()
    {
        std::vector<std::string> k;
        for (const std::string& kLine : Log().GetLines())
        {
            // Matches lines that start with "Draw", so indexed and plain draws both come back, in
            // the order in which they were issued.
            if (kLine.rfind("Draw", 0) == 0)
                k.push_back(kLine);
        }
        return k;
    }
    static std::vector<uint8_t> Bytes(const NiDX9BufferChunk* pkChunk, uint32_t uiSize)
    {
        // Several chunks can share one buffer, so reading starts at the chunk's own offset and not
        // at the start of the buffer.
        return BufferBytes(pkChunk->m_pkBuffer, pkChunk->m_uiOffset, uiSize);
    }
    static float FloatAt(const std::vector<uint8_t>& kBytes, size_t uiOffset)
    {
        float f;
        memcpy(&f, kBytes.data() + uiOffset, 4);
        return f;
    }

    // Members are destroyed in reverse order, so declaring the log before the shader keeps the
    // vector alive for as long as the shader refers to it.
    std::vector<std::string> m_kShaderLog;
    RefPtr<NiShader> m_spDefault;
    std::vector<NiObjectPtr> m_kObjects;
};

TEST_F(NiDX9RendererDrawTest, DataWithoutActiveVerticesAreNeitherDrawnNorQueued)
{
    Start();
    NiTriShape* pkShape = Keep(MakeShape("empty", 0));
    ASSERT_EQ(pkShape->GetModelData()->GetActiveVertexCount(), 0);
    Log().Clear();
    m_spRenderer->DrawShape(pkShape);
    m_spRenderer->BeginBatch(nullptr, nullptr);
    m_spRenderer->BatchRenderShape(pkShape);
    m_spRenderer->EndBatch();
    EXPECT_TRUE(Draws().empty());
    EXPECT_TRUE(m_kShaderLog.empty());
    // No record was attached either, so empty data is turned away before it costs any buffer
    // space.
    EXPECT_EQ(pkShape->GetModelData()->GetRendererData(), nullptr);
}

TEST_F(NiDX9RendererDrawTest, StripsAreDrawnOneCallEachFromTheRunningStartIndex)
{
    Start();
    // Strips of 5 and 4 indices: 3 and 2 triangles.
    std::vector<Point3> kPositions;
    for (int i = 0; i < 6; i++)
        kPositions.emplace_back(float(i), 0.0f, 0.0f);
    const std::vector<uint16_t> kLengths = {5, 4};
    const std::vector<uint16_t> kIndices = {0, 1, 2, 3, 4, 1, 2, 3, 5};
    NiTriStrips* pkStrips = Keep(new NiTriStrips(new NiTriStripsData(
        6, TestEngineArray(kPositions), nullptr, nullptr, nullptr, 0, 0, 5, 2, TestEngineArray(kLengths),
        TestEngineArray(kIndices))));
    // Precaching queues the upload and the flush carries it out. Both happen before the log is
    // cleared, which leaves only the draw calls to check.
    ASSERT_TRUE(m_spRenderer->PrecacheGeometry(pkStrips));
    m_spRenderer->FlushPendingGeometry();
    Log().Clear();
    m_spRenderer->DrawTriStrips(pkStrips);
    const auto* pkRecord = static_cast<NiDX9GeometryBufferData*>(pkStrips->GetModelData()->GetRendererData());
    ASSERT_NE(pkRecord, nullptr);
    EXPECT_EQ(pkRecord->m_uiIndexCount, 9u);
    const std::string kBase = std::to_string(pkRecord->m_uiBaseVertexIndex);
    // Type 5 is a triangle strip. The last two numbers are the start index and the triangle count:
    // the first strip uses indices 0 to 4 for 3 triangles, and the second starts at 5, the length
    // of the first, with 4 - 2 = 2 triangles.
    EXPECT_EQ(Draws(), (std::vector<std::string>{"DrawIndexedPrimitive(5, " + kBase + ", 0, 6, 0, 3)",
                                                  "DrawIndexedPrimitive(5, " + kBase + ", 0, 6, 5, 2)"}));
}

TEST_F(NiDX9RendererDrawTest, ASkinnedShapeOnAPlainDeviceIsSkinnedInSoftwareThroughTheDynamicGroup)
{
    // With neither blend matrices nor vertex shaders the device has no way to skin, so the
    // hardware skinning flag stays off.
    Script().kHalCaps.MaxVertexBlendMatrices = 0;
    Script().kHalCaps.VertexShaderVersion = 0;
    Start();
    ASSERT_FALSE(m_spRenderer->GetFlags() & NiDX9Renderer::CAPS_HW_SKINNING);
    NiTriShape* pkShape = Keep(MakeShape("skinned", 4));
    NiSkinPartition::Partition* pkEntries = SkinShape(*pkShape, {{4, 2, 2}})->GetPartitions();

    // Skinning on the processor rewrites the vertices, which is why the data are mutable after the
    // draw and live in the dynamic group. The record belongs to the shape's own data, and the
    // partition gets none. The single draw of type 4, a triangle list, covers the two triangles of
    // the whole shape.
    EXPECT_FALSE(m_spRenderer->UseHardwareSkinning(nullptr, pkShape));
    m_spRenderer->DrawShape(pkShape);
    NiGeometryData* pkData = pkShape->GetModelData();
    EXPECT_EQ(pkData->GetConsistency(), NiGeometryData::CONSISTENCY_MUTABLE);
    const auto* pkRecord = static_cast<NiDX9GeometryBufferData*>(pkData->GetRendererData());
    ASSERT_NE(pkRecord, nullptr);
    EXPECT_EQ(pkRecord->m_pkGroup, m_spRenderer->GetDynamicGroup());
    EXPECT_EQ(pkEntries[0].m_pkRendererData, nullptr);
    EXPECT_EQ(Draws(), std::vector<std::string>{"DrawPrimitive(4, 0, 2)"});
    pkShape->SetSkinInstance(nullptr);
}

TEST_F(NiDX9RendererDrawTest, TheDefaultShaderSkipsAPartitionOfMoreBonesThanTheDeviceBlends)
{
    Start();
    ASSERT_EQ(m_spRenderer->GetMaxVertexBlendMatrices(), 4u);
    NiTriShape* pkShape = Keep(MakeShape("parted", 6));
    // The first partition needs 5 bones per vertex and the device blends 4. The second needs 2, so
    // the one draw expected from the default shader is its 4 triangles. The smart pointer keeps
    // the partition valid after the skin is taken off below.
    NiSkinPartitionPtr spPartition = SkinShape(*pkShape, {{3, 1, 5}, {6, 4, 2}});
    NiSkinPartition::Partition* pkEntries = spPartition->GetPartitions();

    EXPECT_TRUE(m_spRenderer->UseHardwareSkinning(nullptr, pkShape));
    Log().Clear();
    m_spRenderer->DrawShape(pkShape);
    // Even the skipped partition has received a record: the limit stops the draw, not the
    // preparation. With hardware skinning the records hang on the partitions, so the shape's own
    // data have none.
    ASSERT_NE(pkEntries[0].m_pkRendererData, nullptr);
    EXPECT_EQ(pkShape->GetModelData()->GetRendererData(), nullptr);
    EXPECT_EQ(Draws(), std::vector<std::string>{"DrawPrimitive(4, 0, 4)"});

    // Another shader draws both.
    std::vector<std::string> kOther;
    // The bone limit applies to the default shader alone. A shape with its own shader gets both
    // partitions drawn, with 1 and 4 triangles, and is left to cope with the extra bones.
    pkShape->SetShader(new LoggingShader("own", kOther));
    Log().Clear();
    m_spRenderer->DrawShape(pkShape);
    EXPECT_EQ(Draws(), (std::vector<std::string>{"DrawPrimitive(4, 0, 1)", "DrawPrimitive(4, 0, 4)"}));
    // The shader writes into kOther, a local of this test, while the shape lives on until
    // TearDown. The shader is therefore taken off before the vector goes away.
    pkShape->SetShader(nullptr);
    m_spRenderer->ReleaseSkinPartitionData(spPartition);
    pkShape->SetSkinInstance(nullptr);
}

// Uses the object's file word as a call counter, so no state outside the objects is needed.
void CountCall(NiGeometry* pkGeometry, NiDX9Renderer*)
{
    pkGeometry->SetFileWord(pkGeometry->GetFileWord() + 1);
}

TEST_F(NiDX9RendererDrawTest, ABatchDrawsEveryObjectThroughTheFirstObjectsShaderPassByPass)
{
    Start();
    std::vector<std::string> kLog;
    NiTriShape* pkFirst = Keep(MakeShape("first", 3));
    NiTriShape* pkSecond = Keep(MakeShape("second", 4));
    pkFirst->SetShader(new LoggingShader("A", kLog, 2));
    pkSecond->SetShader(new LoggingShader("B", kLog, 1));
    m_spRenderer->BeginBatch(nullptr, nullptr);
    EXPECT_TRUE(m_spRenderer->IsBatching());
    m_spRenderer->BatchRenderShape(pkFirst);
    m_spRenderer->BatchRenderShape(pkSecond);
    EXPECT_TRUE(kLog.empty());
    Log().Clear();
    m_spRenderer->EndBatchWithCallback(&CountCall);
    EXPECT_FALSE(m_spRenderer->IsBatching());
    // The first object's shader drives the whole batch: it is prepared once, and each of its two
    // passes is set up once and then applied to both objects. The second object's own shader never
    // appears in the log. The callback also runs per object and pass, which is why both counters
    // below end at 2.
    EXPECT_EQ(kLog, (std::vector<std::string>{"prepare A", "pass A 0", "geometry A first", "geometry A second",
                                              "pass A 1", "geometry A first", "geometry A second"}));
    EXPECT_EQ(Draws(), (std::vector<std::string>{"DrawPrimitive(4, 0, 1)", "DrawPrimitive(4, 0, 2)",
                                                  "DrawPrimitive(4, 0, 1)", "DrawPrimitive(4, 0, 2)"}));
    EXPECT_EQ(pkFirst->GetFileWord(), 2u);
    EXPECT_EQ(pkSecond->GetFileWord(), 2u);

    // The next batch chooses again.
    kLog.clear();
    m_spRenderer->BeginBatch(nullptr, nullptr);
    m_spRenderer->BatchRenderShape(pkSecond);
    m_spRenderer->BatchRenderShape(pkFirst);
    m_spRenderer->EndBatch();
    // With the order reversed, the one-pass shader leads and each object is drawn just once.
    // Nothing of the previous batch's choice is left over.
    EXPECT_EQ(kLog, (std::vector<std::string>{"prepare B", "pass B 0", "geometry B second", "geometry B first"}));
}

TEST_F(NiDX9RendererDrawTest, EachObjectDrawsWithItsOwnSetsUnlessAnOverrideIsInForce)
{
    Start();
    auto* pkDefault = static_cast<LoggingShader*>(m_spDefault.Get());
    NiTriShape* pkFirst = Keep(MakeShape("first", 3));
    NiTriShape* pkSecond = Keep(MakeShape("second", 4));
    const std::vector<Point3> kPositions = {Point3(0, 0, 0), Point3(1, 0, 0)};
    const std::vector<uint8_t> kFlags = {1, 0};
    NiLines* pkLines = Keep(new NiLines(new NiLinesData(2, TestEngineArray(kPositions), TestEngineArray(kFlags))));
    std::vector<NiPropertySetPtr> kPropertySets;
    for (NiGeometry* pkGeometry : std::initializer_list<NiGeometry*>{pkFirst, pkSecond, pkLines})
    {
        NiPropertySetPtr spProps = new NiPropertySet;
        // Gives the geometry a property set, and the next call an effect set, without needing a
        // scene graph above it.
        pkGeometry->UpdatePropertiesDownward(spProps);
        pkGeometry->UpdateEffectsDownward(new NiEffectSet);
        ASSERT_NE(pkGeometry->GetPropertySet(), nullptr);
        kPropertySets.push_back(spProps);
    }
    // If the two shapes shared one set, drawing with the wrong one would go unnoticed.
    ASSERT_NE(pkFirst->GetPropertySet(), pkSecond->GetPropertySet());

    // The first shape's sets are current when the second and the lines are drawn.
    m_spRenderer->RenderShape(pkFirst);
    // These draws follow a shape whose sets are already current, so each has to switch to its own
    // sets before the shader is prepared. Skipping the switch would record the first shape's sets
    // three times.
    m_spRenderer->DrawShape(pkSecond);
    m_spRenderer->DrawLines(pkLines);
    using States = std::vector<std::pair<const NiPropertySet*, const NiEffectSet*>>;
    EXPECT_EQ(pkDefault->m_kStates,
              (States{{pkFirst->GetPropertySet(), pkFirst->GetEffectSet()},
                      {pkSecond->GetPropertySet(), pkSecond->GetEffectSet()},
                      {pkLines->GetPropertySet(), pkLines->GetEffectSet()}}));
    EXPECT_EQ(m_spRenderer->GetCurrentProperties(), pkLines->GetPropertySet());

    NiPropertySetPtr spOverride = new NiPropertySet;
    NiEffectSetPtr spOverrideEffects = new NiEffectSet;
    // While the override is in force it replaces the sets of each object drawn. After
    // ClearStateOverride the next shape is back on its own sets, so the override must not have
    // been written into the objects.
    m_spRenderer->SetStateOverride(spOverride, spOverrideEffects);
    pkDefault->m_kStates.clear();
    m_spRenderer->DrawShape(pkSecond);
    m_spRenderer->DrawLines(pkLines);
    m_spRenderer->ClearStateOverride();
    m_spRenderer->DrawShape(pkFirst);
    EXPECT_EQ(pkDefault->m_kStates, (States{{spOverride, spOverrideEffects},
                                            {spOverride, spOverrideEffects},
                                            {pkFirst->GetPropertySet(), pkFirst->GetEffectSet()}}));
}

TEST_F(NiDX9RendererDrawTest, StaticShapesGiveUpTheirArraysAfterUploadExceptWhatTheKeepFlagsName)
{
    Start();
    struct Case
    {
        uint8_t m_ucKeep;
        bool m_bPositions;
        bool m_bTriangles;
    };
    // Bit 0x01 keeps the positions and bit 0x10 the triangle list. Normals and colours are not
    // named in any row, so they are gone after each flush.
    for (const Case& kCase : {Case{0x00, false, false}, Case{0x01, true, false}, Case{0x11, true, true}})
    {
        SCOPED_TRACE(int(kCase.m_ucKeep));
        NiTriShape* pkShape = Keep(MakeShape("static", 4, true));
        auto* pkData = static_cast<NiTriShapeData*>(pkShape->GetModelData());
        pkData->SetConsistency(NiGeometryData::CONSISTENCY_STATIC);
        pkData->SetKeepFlags(kCase.m_ucKeep);
        // Only queues the shape. The arrays are read during the flush, so giving them up any
        // earlier would leave nothing to upload.
        ASSERT_TRUE(m_spRenderer->PrecacheGeometry(pkShape));
        EXPECT_NE(pkData->GetVertices(), nullptr);   // nothing goes before the flush
        m_spRenderer->FlushPendingGeometry();
        EXPECT_EQ(m_spRenderer->GetPendingUpdateCount(), 0u);
        EXPECT_EQ(pkData->GetVertices() != nullptr, kCase.m_bPositions);
        EXPECT_EQ(pkData->GetNormals(), nullptr);
        EXPECT_EQ(pkData->GetColors(), nullptr);
        EXPECT_EQ(pkData->GetTriList() != nullptr, kCase.m_bTriangles);
        EXPECT_EQ(pkData->GetDirtyFlags() & 0x0FFF, 0);

        // What was uploaded: vertex 1 at (1, 2, -1), then its normal
        // (position, normal, colour and one texture slot: 36 bytes).
        const auto* pkRecord = static_cast<NiDX9GeometryBufferData*>(pkData->GetRendererData());
        ASSERT_NE(pkRecord, nullptr);
        ASSERT_EQ(pkRecord->m_puiStrides[0], 36u);
        // Each vertex takes 12 bytes of position, 12 of normal, 4 of colour and 8 of texture
        // coordinates, 36 in all. Vertex 1 therefore starts at byte 36, its normal at 48, and the
        // normal's z is at 56.
        const std::vector<uint8_t> kBytes = Bytes(pkRecord->m_ppkChunks[0], 4 * 36);
        EXPECT_EQ(FloatAt(kBytes, 36), 1.0f);
        EXPECT_EQ(FloatAt(kBytes, 40), 2.0f);
        EXPECT_EQ(FloatAt(kBytes, 44), -1.0f);
        EXPECT_EQ(FloatAt(kBytes, 56), 1.0f);
        // Four vertices make a fan of two triangles, hence six indices.
        EXPECT_EQ(pkRecord->m_uiIndexCount, 6u);
    }
}

TEST_F(NiDX9RendererDrawTest, AFailedUploadKeepsTheArrays)
{
    Start();
    NiTriShape* pkShape = Keep(MakeShape("static", 4));
    NiGeometryData* pkData = pkShape->GetModelData();
    pkData->SetConsistency(NiGeometryData::CONSISTENCY_STATIC);
    ASSERT_TRUE(m_spRenderer->PrecacheGeometry(pkShape));
    // When the lock fails nothing is copied, and the arrays are still the only copy of the data.
    // Freeing them as after a good upload would lose the shape for good.
    Log().FailCall("Lock", GpuErr::INVALIDCALL);
    m_spRenderer->FlushPendingGeometry();
    EXPECT_NE(pkData->GetVertices(), nullptr);
    EXPECT_NE(pkData->GetColors(), nullptr);
}

TEST_F(NiDX9RendererDrawTest, RecordsOfOneSharedBlockArePackedUnderOneLock)
{
    Start();
    // The fillers and the queued shapes all go into this one group, so that their chunks land in
    // the same block.
    auto* pkShared = static_cast<NiDX9BufferGroup*>(m_spRenderer->GetBufferGroupManager()->CreateGroup(0, 0));
    ASSERT_NE(pkShared, nullptr);
    // 32-byte vertices (position, normal, one texture slot). Fillers take
    // the block's first 4096 bytes and the bytes up to 8192.
    auto Filler = [&](uint16_t usVertices) {
        NiTriShape* pkShape = Keep(MakeShape("filler", usVertices, true, false));
        NiGeometryData* pkData = pkShape->GetModelData();
        // The filler's stream is described by hand. Vertex count and stride have to be set before
        // the chunk is allocated, because they determine its size. The filler is never precached,
        // so it takes up room without entering the update queue.
        m_spRenderer->GetBufferGroupManager()->AddGeometry(pkShared, pkData, nullptr, 0, false);
        auto* pkRecord = static_cast<NiDX9GeometryBufferData*>(pkData->GetRendererData());
        pkRecord->m_uiVertexCount = usVertices;
        pkRecord->ResizeStreams(1);
        pkRecord->m_uiFVF = GpuFVF::XYZ | GpuFVF::NORMAL | GpuFVF::TEX1;
        pkRecord->m_puiStrides[0] = 32;
        pkRecord->SetStreamPair(0, NiDX9GeometryBufferData::MARK_DEFAULT, usVertices);
        EXPECT_TRUE(pkRecord->AllocateStreamChunk(0));
        return pkRecord->m_ppkChunks[0];
    };
    auto Queued = [&](const char* pcName) {
        NiTriShape* pkShape = Keep(MakeShape(pcName, 2, true, false));
        m_spRenderer->GetBufferGroupManager()->AddGeometry(pkShared, pkShape->GetModelData(), nullptr, 0, false);
        EXPECT_TRUE(m_spRenderer->PrecacheGeometry(pkShape));
        return static_cast<NiDX9GeometryBufferData*>(pkShape->GetModelData()->GetRendererData());
    };
    EXPECT_EQ(Filler(128)->m_uiOffset, 0u);
    NiDX9GeometryBufferData* pkA = Queued("a");
    // Shape a took 2 * 32 = 64 bytes at 4096, so this filler starts at 4160. Its 126 * 32 = 4032
    // bytes end at 8192, where shape b begins.
    EXPECT_EQ(Filler(126)->m_uiOffset, 4160u);
    NiDX9GeometryBufferData* pkB = Queued("b");
    ASSERT_EQ(pkA->m_ppkChunks[0]->m_uiOffset, 4096u);
    ASSERT_EQ(pkB->m_ppkChunks[0]->m_uiOffset, 8192u);
    ASSERT_EQ(pkA->m_ppkChunks[0]->m_pkBuffer, pkB->m_ppkChunks[0]->m_pkBuffer);
    // Only a and b are waiting, since the fillers were never queued.
    EXPECT_EQ(m_spRenderer->GetPendingUpdateCount(), 2u);

    GpuBuffer* pkBlock = pkA->m_ppkChunks[0]->m_pkBuffer;
    const std::string kLock = std::string(pkBlock->GetLabel()) + ".Lock(";
    Log().Clear();
    m_spRenderer->FlushPendingGeometry();
    const std::vector<std::string> kLocks = Lines(kLock.c_str());
    ASSERT_EQ(kLocks.size(), 1u);
    // One lock runs from the start of a to the end of b: 8192 + 64 - 4096 = 4160 bytes. It also
    // spans the filler between them, which the packing must leave alone.
    EXPECT_EQ(kLocks[0].rfind(kLock + "4096, 4160,", 0), 0u) << kLocks[0];
    // Each at its own offset: vertex 1 of a shape is at (1, 2, -1).
    const std::vector<uint8_t> kBytes = BufferBytes(pkBlock, 0, 8256);
    EXPECT_EQ(FloatAt(kBytes, 4096 + 32), 1.0f);
    EXPECT_EQ(FloatAt(kBytes, 4096 + 36), 2.0f);
    EXPECT_EQ(FloatAt(kBytes, 8192 + 32), 1.0f);
    EXPECT_EQ(FloatAt(kBytes, 8192 + 40), -1.0f);
    EXPECT_EQ(FloatAt(kBytes, 8192 + 52), 1.0f);   // normal z
    // The base vertex index is the chunk's offset divided by the stride: 4096 / 32 = 128 and 8192
    // / 32 = 256.
    EXPECT_EQ(pkA->m_uiBaseVertexIndex, 128u);
    EXPECT_EQ(pkB->m_uiBaseVertexIndex, 256u);
    m_kObjects.clear();
}

TEST_F(NiDX9RendererDrawTest, ReleasedDataLeaveTheQueue)
{
    Start();
    NiTriShape* pkShape = Keep(MakeShape("gone", 4));
    ASSERT_TRUE(m_spRenderer->PrecacheGeometry(pkShape));
    EXPECT_EQ(m_spRenderer->GetPendingUpdateCount(), 1u);
    // Destroys the shape while its upload is still waiting. Its entry has to leave the queue with
    // it, or the flush below would read freed data.
    m_kObjects.clear();
    EXPECT_EQ(m_spRenderer->GetPendingUpdateCount(), 0u);
    m_spRenderer->FlushPendingGeometry();
}

// Data the model cache keeps outlive the renderer that drew them: its end
// frees their records (none left pointing at its groups), and a later
// renderer attaches records of its own.
TEST_F(NiDX9RendererDrawTest, DataOutlivingTheRendererLoseTheirRecordsWithIt)
{
    Start();
    NiTriShape* pkShape = Keep(MakeShape("cached", 4));
    const std::vector<Point3> kPositions = {Point3(0, 0, 0), Point3(1, 0, 0)};
    const std::vector<uint8_t> kFlags = {1, 0};
    NiLines* pkLines = Keep(new NiLines(new NiLinesData(2, TestEngineArray(kPositions), TestEngineArray(kFlags))));
    m_spRenderer->DrawShape(pkShape);
    m_spRenderer->DrawLines(pkLines);
    ASSERT_NE(pkShape->GetModelData()->GetRendererData(), nullptr);
    ASSERT_NE(pkLines->GetModelData()->GetRendererData(), nullptr);

    // The renderer and the fixture both hold the default shader, so both let go of it before the
    // renderer is dropped. The shape and the lines stay in m_kObjects and so outlive it.
    m_spRenderer->SetDefaultShader(nullptr);
    m_spDefault = nullptr;
    m_spRenderer = nullptr;
    EXPECT_EQ(pkShape->GetModelData()->GetRendererData(), nullptr);
    EXPECT_EQ(pkLines->GetModelData()->GetRendererData(), nullptr);

    // Makes a second renderer while the old data are still around. Drawing the shape again has to
    // attach a new record in the new renderer's group, and not bring back anything of the old one.
    Start();
    m_spRenderer->DrawShape(pkShape);
    const auto* pkRecord = static_cast<NiDX9GeometryBufferData*>(pkShape->GetModelData()->GetRendererData());
    ASSERT_NE(pkRecord, nullptr);
    EXPECT_EQ(pkRecord->m_pkGroup, m_spRenderer->GetObjectGroup());
    EXPECT_EQ(m_spRenderer->GetObjectGroup()->GetRefCount(), 1u);
}

class ParticleDrawTest : public NiDX9RendererDrawTest
{
protected:
    // Two particles at the origin, of generations 0 and 1.
    NiParticleSystem* MakeSystem(uint16_t usThreshold, bool bSpawner)
    {
        std::vector<Point3> kCenters = {Point3(0.0f, 0.0f, 0.0f), Point3(0.0f, 0.0f, 0.0f)};
        std::vector<ColorA> kColors = {ColorA(1.0f, 0.0f, 0.0f, 1.0f), ColorA(0.0f, 1.0f, 0.0f, 0.5f)};
        NiPSysData* pkData = new NiPSysData(2, TestEngineArray(kCenters), TestEngineArray(kColors), nullptr, nullptr);
        // Sets how many of the two particles are in use, since vertices that are not active are
        // not drawn.
        pkData->SetActiveVertexCount(2);
        pkData->GetParticleInfo()[0].m_usGeneration = 0;
        pkData->GetParticleInfo()[1].m_usGeneration = 1;
        pkData->SetSpawnThreshold(usThreshold);
        NiParticleSystem* pkSystem = Keep(new NiParticleSystem(pkData));
        if (bSpawner)
            pkSystem->AddModifier(new NiPSysPartSpawnModifier);
        return pkSystem;
    }
    // Draws the system and returns its 8 vertices, four for each of the two particles, at 36 bytes
    // each.
    std::vector<uint8_t> Drawn(NiParticleSystem* pkSystem)
    {
        m_spRenderer->DrawParticles(pkSystem);
        const auto* pkRecord = static_cast<NiDX9GeometryBufferData*>(pkSystem->GetModelData()->GetRendererData());
        EXPECT_NE(pkRecord, nullptr);
        // 0x152 is position (0x002), normal (0x010), diffuse colour (0x040) and one texture set
        // (0x100), which gives the 36-byte stride used below.
        EXPECT_EQ(pkRecord->m_uiFVF, 0x152u);
        return Bytes(pkRecord->m_ppkChunks[0], 8 * 36);
    }
};

TEST_F(ParticleDrawTest, QuadsFaceTheCameraAndCarryTheParticleColour)
{
    Start();
    NiParticleSystem* pkSystem = MakeSystem(0, false);
    Log().Clear();
    const std::vector<uint8_t> kBytes = Drawn(pkSystem);
    // Right (1, 0, 0), up (0, 1, 0): corners -B, -A, +B, +A with A = U - R, B = R + U.
    const float afCorners[4][4] = {{-1, -1, 0, 1}, {1, -1, 1, 1}, {1, 1, 1, 0}, {-1, 1, 0, 0}};
    for (uint32_t v = 0; v < 4; v++)
    {
        SCOPED_TRACE(v);
        // Within a vertex the position is at 0, the normal at 12, the colour at 24 and the texture
        // coordinates at 28.
        const size_t o = v * 36;
        EXPECT_EQ(FloatAt(kBytes, o), afCorners[v][0]);
        EXPECT_EQ(FloatAt(kBytes, o + 4), afCorners[v][1]);
        EXPECT_EQ(FloatAt(kBytes, o + 8), 0.0f);
        EXPECT_EQ(FloatAt(kBytes, o + 20), 1.0f);   // normal R x U = (0, 0, 1)
        uint32_t uiColor;
        memcpy(&uiColor, &kBytes[o + 24], 4);
        EXPECT_EQ(uiColor, 0xFFFF0000u);
        EXPECT_EQ(FloatAt(kBytes, o + 28), afCorners[v][2]);
        EXPECT_EQ(FloatAt(kBytes, o + 32), afCorners[v][3]);
    }
    uint32_t uiSecond;
    memcpy(&uiSecond, &kBytes[4 * 36 + 24], 4);
    // The second quad starts at vertex 4. Its colour is opaque green at half alpha: 0.5 * 255 =
    // 127.5, rounded up to 0x80 and placed in the top byte.
    EXPECT_EQ(uiSecond, 0x8000FF00u);
    const auto* pkRecord = static_cast<NiDX9GeometryBufferData*>(pkSystem->GetModelData()->GetRendererData());
    // Two quads make 8 vertices and 4 triangles, sent in a single indexed call.
    EXPECT_EQ(Draws(), std::vector<std::string>{"DrawIndexedPrimitive(4, " +
                                                std::to_string(pkRecord->m_uiBaseVertexIndex) + ", 0, 8, 0, 4)"});
}

TEST_F(ParticleDrawTest, ParticlesBelowTheSpawnThresholdCollapseOnlyWithASpawnModifier)
{
    Start();
    struct Case
    {
        uint16_t m_usThreshold;
        bool m_bSpawner;
        bool m_bFirstCollapsed;
        bool m_bSecondCollapsed;
    };
    // The particles have generations 0 and 1, and a generation below the threshold collapses. A
    // threshold of 1 hides only the first, 2 hides both and 0 hides neither. The last row repeats
    // threshold 2 without a spawn modifier, and both stay visible.
    for (const Case& kCase : {Case{1, true, true, false}, Case{2, true, true, true}, Case{0, true, false, false},
                              Case{2, false, false, false}})
    {
        SCOPED_TRACE(kCase.m_usThreshold * 2 + kCase.m_bSpawner);
        const std::vector<uint8_t> kBytes = Drawn(MakeSystem(kCase.m_usThreshold, kCase.m_bSpawner));
        for (uint32_t p = 0; p < 2; p++)
        {
            const uint8_t* pucQuad = &kBytes[p * 4 * 36];
            bool bCollapsed = true;
            // A collapsed quad has four identical vertices, so its triangles cover no area. The
            // vertex layout and the number of triangles do not change.
            for (uint32_t v = 1; v < 4; v++)
                bCollapsed = bCollapsed && memcmp(pucQuad, pucQuad + v * 36, 36) == 0;
            EXPECT_EQ(bCollapsed, p == 0 ? kCase.m_bFirstCollapsed : kCase.m_bSecondCollapsed) << p;
        }
    }
}

TEST_F(ParticleDrawTest, ScaledParticlesShrinkTowardsTheMinimumScaleNearTheCamera)
{
    Start();
    // The camera is 10 from the particles; full size from 20 on, half size at 0.
    struct Case
    {
        float m_fFullSizeDistance;
        float m_fCorner;
    };
    // At distance 10 of 20 the scale is 0.5 + (1 - 0.5) * 10 / 20 = 0.75, which moves the corner
    // from -1 to -0.75. With full size from 5 on, the particle is already past that distance, and
    // the scale stops at 1 instead of growing further.
    for (const Case& kCase : {Case{20.0f, -0.75f}, Case{5.0f, -1.0f}})
    {
        SCOPED_TRACE(kCase.m_fFullSizeDistance);
        NiParticleSystem* pkSystem = MakeSystem(0, false);
        pkSystem->SetScaledDraw(true);
        pkSystem->SetDistanceScaling(true, 0.5f, kCase.m_fFullSizeDistance);
        m_spRenderer->DrawParticlesScaled(pkSystem);
        const auto* pkRecord = static_cast<NiDX9GeometryBufferData*>(pkSystem->GetModelData()->GetRendererData());
        ASSERT_NE(pkRecord, nullptr);
        const std::vector<uint8_t> kBytes = Bytes(pkRecord->m_ppkChunks[0], 36);
        EXPECT_FLOAT_EQ(FloatAt(kBytes, 0), kCase.m_fCorner);
        EXPECT_FLOAT_EQ(FloatAt(kBytes, 4), kCase.m_fCorner);
    }
}

TEST_F(NiDX9RendererDrawTest, LinesJoinTheVerticesTheirConnectFlagsName)
{
    Start();
    const std::vector<Point3> kPositions = {Point3(0, 0, 0), Point3(1, 0, 0), Point3(1, 1, 0)};
    // A set flag joins a vertex to the next one: 0-1 and 1-2. That makes two lines and four
    // indices. The last vertex has no successor, so its flag is 0.
    const std::vector<uint8_t> kFlags = {1, 1, 0};
    NiLines* pkLines =
        Keep(new NiLines(new NiLinesData(3, TestEngineArray(kPositions), TestEngineArray(kFlags))));
    Log().Clear();
    m_spRenderer->DrawLines(pkLines);
    const auto* pkRecord = static_cast<NiDX9GeometryBufferData*>(pkLines->GetModelData()->GetRendererData());
    ASSERT_NE(pkRecord, nullptr);
    EXPECT_EQ(pkRecord->m_uiFVF, uint32_t(GpuFVF::XYZ));
    EXPECT_EQ(pkRecord->m_uiIndexCount, 4u);
    EXPECT_EQ(Draws(), std::vector<std::string>{"DrawIndexedPrimitive(2, " +
                                                std::to_string(pkRecord->m_uiBaseVertexIndex) + ", 0, 3, 0, 2)"});
    // Without colours a vertex is just its 12-byte position, so three of them take 36 bytes and
    // vertex 2 starts at byte 24.
    const std::vector<uint8_t> kBytes = Bytes(pkRecord->m_ppkChunks[0], 36);
    EXPECT_EQ(FloatAt(kBytes, 24), 1.0f);   // vertex 2 at (1, 1, 0)
    EXPECT_EQ(FloatAt(kBytes, 28), 1.0f);
}

TEST_F(NiDX9RendererDrawTest, AScreenPolygonIsDrawnAsAFan)
{
    Start();
    const std::vector<Point3> kVertices = {Point3(0, 0, 0), Point3(1, 0, 0), Point3(1, 1, 0), Point3(0.5f, 1.5f, 0),
                                           Point3(0, 1, 0)};
    RefPtr<NiScreenPolygon> spPolygon = new NiScreenPolygon(5, kVertices.data(), nullptr, nullptr);
    // Takes the latest view transform set by Start, and has to run before the log is cleared. It
    // is the value the view must return to after the polygon is drawn.
    const std::string kCameraView = Lines("SetTransform(2,").back();
    Log().Clear();
    m_spRenderer->DrawScreenPolygon(spPolygon);
    // Type 6 is a triangle fan, and five vertices give 5 - 2 = 3 triangles without any index
    // buffer.
    EXPECT_EQ(Draws(), std::vector<std::string>{"DrawPrimitive(6, 0, 3)"});
    EXPECT_EQ(spPolygon->GetPolygonFlags(), 0);
    // The camera's view comes back after the screen-space one.
    const std::vector<std::string> kViews = Lines("SetTransform(2,");
    ASSERT_EQ(kViews.size(), 2u);
    EXPECT_NE(kViews[0], kCameraView);
    EXPECT_EQ(kViews[1], kCameraView);
    m_spRenderer->ReleaseScreenPolygonData(spPolygon);
    EXPECT_EQ(spPolygon->GetRendererData(), nullptr);
}

class ScreenTextureDrawTest : public NiDX9RendererDrawTest
{
protected:
    static NiScreenTexture::ScreenRect Rect(int16_t sLeft, int16_t sTop, uint16_t usWidth, uint16_t usHeight)
    {
        NiScreenTexture::ScreenRect k;
        k.m_sPixLeft = sLeft;
        k.m_sPixTop = sTop;
        k.m_usPixWidth = usWidth;
        k.m_usPixHeight = usHeight;
        k.m_kColor = ColorA(1.0f, 1.0f, 1.0f, 1.0f);
        return k;
    }
    // Screen x and y of a vertex (28-byte XYZRHW, colour, one texture set).
    std::pair<float, float> Vertex(NiScreenTexture* pkTexture, uint32_t v)
    {
        // Looks the record up on each call, because drawing again after a change may have given
        // the texture a different one or moved its chunk.
        NiDX9GeometryBufferData* pkRecord = m_spRenderer->GetScreenTextureData(pkTexture);
        EXPECT_NE(pkRecord, nullptr);
        EXPECT_EQ(pkRecord->m_puiStrides[0], 28u);
        // Reads from the start of the chunk up to and including vertex v. The 28 bytes are 16 for
        // the transformed position, 4 for the colour and 8 for the texture coordinates.
        const std::vector<uint8_t> kBytes = Bytes(pkRecord->m_ppkChunks[0], (v + 1) * 28);
        return {FloatAt(kBytes, v * 28), FloatAt(kBytes, v * 28 + 4)};
    }
};

TEST_F(ScreenTextureDrawTest, RectanglesWrapIntoTheTargetAndSitHalfAPixelUpAndLeft)
{
    Start();
    ASSERT_EQ(m_spRenderer->GetTargetWidth(), 800u);
    ASSERT_EQ(m_spRenderer->GetTargetHeight(), 600u);
    RefPtr<NiScreenTexture> spTexture = new NiScreenTexture;
    spTexture->AddScreenRect(Rect(-10, 5, 20, 10));
    spTexture->AddScreenRect(Rect(1610, -1205, 4, 4));
    Log().Clear();
    m_spRenderer->DrawScreenTexture(spTexture);
    // Corners run top left, bottom left, top right, bottom right. Left -10 wraps to 790 and 1610
    // to 10 on a target 800 wide, and top -1205 wraps to 595 on one 600 high. Only the origin
    // wraps, so the first rectangle's right edge at 809.5 lies beyond the target. The half pixel
    // lines texels up with pixels, whose centres are at whole coordinates in Direct3D 9.
    const std::pair<float, float> akExpected[8] = {{789.5f, 4.5f},  {789.5f, 14.5f}, {809.5f, 4.5f}, {809.5f, 14.5f},
                                                   {9.5f, 594.5f},  {9.5f, 598.5f},  {13.5f, 594.5f}, {13.5f, 598.5f}};
    for (uint32_t v = 0; v < 8; v++)
        EXPECT_EQ(Vertex(spTexture, v), akExpected[v]) << v;
    const NiDX9GeometryBufferData* pkRecord = m_spRenderer->GetScreenTextureData(spTexture);
    // Each rectangle takes six indices for its two triangles, so two rectangles need twelve.
    EXPECT_EQ(pkRecord->m_uiIndexCount, 12u);
    EXPECT_EQ(Draws(), std::vector<std::string>{"DrawIndexedPrimitive(4, " +
                                                std::to_string(pkRecord->m_uiBaseVertexIndex) + ", 0, 8, 0, 4)"});
    // The previous property set is current again.
    EXPECT_EQ(m_spRenderer->GetCurrentProperties(), nullptr);
    m_spRenderer->ReleaseScreenTextureData(spTexture);
    EXPECT_EQ(m_spRenderer->GetScreenTextureData(spTexture), nullptr);
}

TEST_F(ScreenTextureDrawTest, MoreRectanglesWithoutTheRectangleBitStillGetRoomForEveryVertex)
{
    Start();
    RefPtr<NiScreenTexture> spTexture = new NiScreenTexture;
    spTexture->AddScreenRect(Rect(0, 0, 2, 2));
    m_spRenderer->DrawScreenTexture(spTexture);
    for (int16_t i = 1; i < 8; i++)
        spTexture->AddScreenRect(Rect(int16_t(10 * i), 0, 2, 2));
    // Comes after the rectangles are added, so that it replaces whatever change flags adding them
    // left behind. The buffer from the first draw was made for 4 vertices and 32 are needed now,
    // so the renderer has to notice the growth from the count and not from the flags.
    spTexture->SetChangeFlags(0x1);   // positions only
    Log().Clear();
    m_spRenderer->DrawScreenTexture(spTexture);
    // Vertices 28 and 31 are the first and last corners of the eighth rectangle, whose left edge
    // is at 70: 70 - 0.5 = 69.5, and 72 - 0.5 = 71.5 on the right. Reading the last rectangle
    // shows that the whole set fitted.
    EXPECT_EQ(Vertex(spTexture, 28), std::make_pair(69.5f, -0.5f));
    EXPECT_EQ(Vertex(spTexture, 31), std::make_pair(71.5f, 1.5f));
    const NiDX9GeometryBufferData* pkRecord = m_spRenderer->GetScreenTextureData(spTexture);
    // Eight rectangles give 8 * 6 = 48 indices and 16 triangles, so the index count has grown
    // along with the vertices.
    EXPECT_EQ(pkRecord->m_uiIndexCount, 48u);
    EXPECT_EQ(Draws(), std::vector<std::string>{"DrawIndexedPrimitive(4, " +
                                                std::to_string(pkRecord->m_uiBaseVertexIndex) + ", 0, 32, 0, 16)"});
}
}
