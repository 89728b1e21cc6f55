/*
 * Draws small squares through NiD3DShader and checks what reaches the device, what is packed into
 * vertex buffers and how the shader tidies up. The fixture builds a two-pass shader from programs
 * and constant maps made in SetUp; Draw then calls the shader in a fixed order, from PrepareRender
 * through the loop over passes to FinishRender. Results are read from the command log, from
 * State() or from buffer bytes. Geometry data given to the renderer's buffer group must be taken
 * out before the renderer goes, which TearDown does for shapes made with MakeShape.
 */
#include "engine/renderer/NiD3DShader.h"

#include <gtest/gtest.h>

#include <map>
#include <regex>

#include "engine/renderer/NiD3DExtraStreamData.h"
#include "engine/renderer/NiD3DExtraStreamSource.h"
#include "engine/renderer/NiD3DProgram.h"
#include "engine/renderer/NiD3DTimeSyncController.h"
#include "engine/renderer/NiD3DVertexConverters.h"
#include "engine/renderer/NiDX9BufferGroup.h"
#include "engine/renderer/NiDX9BufferChunk.h"
#include "engine/renderer/NiDX9GeometryBufferData.h"
#include "engine/renderer/NiDX9StreamDeclaration.h"
#include "engine/renderer/NiDX9VertexHost.h"
#include "engine/scene/NiFloatExtraData.h"
#include "engine/scene/NiNode.h"
#include "engine/scene/NiPropertySet.h"
#include "engine/scene/NiRendererSpecificProperty.h"
#include "engine/scene/NiSCMExtraData.h"
#include "engine/scene/NiShaderRegistry.h"
#include "engine/scene/NiTexturingProperty.h"
#include "engine/scene/NiTriShape.h"
#include "engine/scene/NiTriShapeData.h"
#include "platform/gpu/GpuDevice.h"
#include "tests/renderer/DeviceStateFixture.h"
#include "tests/renderer/ShaderFrameworkFixture.h"
#include "tests/renderer/TestConstantMap.h"
#include "tests/renderer/VertexTestHost.h"

namespace
{
// Counts the engine allocator's allocations while installed.
class CountingAllocator : public CQAllocator
{
public:
    // Calls go on to the inner allocator, so a block taken before the counter was installed can be
    // freed through it, and the other way round. Alloc and Realloc count, Free does not.
    explicit CountingAllocator(CQAllocator* pInner) : m_pInner(pInner) {}
    void* Alloc(size_t uSize, const char* pszTag, int iLine) override
    {
        m_uAllocations++;
        return m_pInner->Alloc(uSize, pszTag, iLine);
    }
    void Free(void* p) override { m_pInner->Free(p); }
    void* Realloc(void* p, size_t uSize, const char* pszTag, int iLine) override
    {
        m_uAllocations++;
        return m_pInner->Realloc(p, uSize, pszTag, iLine);
    }
    uint32_t BlockSize(const void* p) override { return m_pInner->BlockSize(p); }

    uint64_t m_uAllocations = 0;

private:
    CQAllocator* m_pInner;
};

// Objects numbered per kind in order of first appearance ("vb#7" -> "vb#1"),
// so that the lines do not depend on what earlier tests created.
std::vector<std::string> Renumbered(const std::vector<std::string>& kLines)
{
    // Maps kind to old number to new number. The table lives for the whole list of lines, so a
    // label keeps its new number from line to line, and each kind counts from 1 by itself: vb#7,
    // ib#9, vb#12, vb#7 become vb#1, ib#1, vb#2, vb#1.
    std::map<std::string, std::map<std::string, int>> kNumbers;
    std::vector<std::string> kOut;
    const std::regex kLabel("([a-z]+)#([0-9]+)");
    for (const std::string& kLine : kLines)
    {
        std::string kText;
        auto itEnd = std::sregex_iterator();
        size_t uLast = 0;
        for (auto it = std::sregex_iterator(kLine.begin(), kLine.end(), kLabel); it != itEnd; ++it)
        {
            std::map<std::string, int>& kKind = kNumbers[(*it)[1]];
            // The size is read before the insertion, so the first label of a kind gets 0 + 1. For
            // a label seen before, emplace inserts nothing and gives back the number it already
            // has.
            auto [itNumber, bNew] = kKind.emplace((*it)[2], int(kKind.size()) + 1);
            // position() counts from the start of the line for later matches too, so position
            // minus uLast is the length of the text between two labels.
            kText += kLine.substr(uLast, size_t(it->position()) - uLast) + std::string((*it)[1]) + "#" +
                     std::to_string(itNumber->second);
            uLast = size_t(it->position() + it->length());
        }
        kOut.push_back(kText + kLine.substr(uLast));
    }
    return kOut;
}

// A triangle-list square of four vertices (two triangles).
NiTriShape* MakeSquare(uint16_t usConsistency)
{
    std::vector<Point3> kPositions = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    std::vector<uint16_t> kIndices = {0, 1, 2, 0, 2, 3};
    NiTriShapeData* pkData = new NiTriShapeData(4, TestEngineArray(kPositions), nullptr, nullptr, nullptr, 0, 0, 2,
                                                TestEngineArray(kIndices));
    pkData->SetConsistency(usConsistency);
    return new NiTriShape(pkData);
}

// The square with its data attached to the renderer's object buffer group.
NiTriShape* MakeAttachedShape(NiDX9Renderer& kRenderer, uint16_t usConsistency)
{
    // The group now has the data of this shape, and the caller has to see to its removal;
    // MakeShape does so by keeping the shape for TearDown.
    NiTriShape* pkShape = MakeSquare(usConsistency);
    kRenderer.GetObjectGroup()->AddGeometryData(pkShape->GetModelData(), 0);
    return pkShape;
}

// The renderer as declarations see it.
class RendererHost final : public NiDX9VertexHost
{
public:
    // A null renderer is allowed until the first getter call: the fixture's member starts that way
    // and is replaced in SetUp, once the renderer exists.
    explicit RendererHost(NiDX9Renderer* pkRenderer) : m_pkRenderer(pkRenderer) {}
    GpuDevice* GetD3DDevice() const override { return m_pkRenderer->GetD3DDevice(); }
    NiDX9BufferCache* GetBufferCache() const override { return m_pkRenderer->GetBufferCache(); }
    uint32_t GetMaxStreams() const override { return m_pkRenderer->GetDeviceCaps().MaxStreams; }
    bool GetSoftwareVertexProcessing() const override { return m_pkRenderer->GetSoftwareVertexProcessing(); }

private:
    NiDX9Renderer* m_pkRenderer;
};

// Stream 2 of a caller's source: one float pair per vertex of the shape.
class PairStream : public NiD3DExtraStreamSource
{
public:
    // Two floats make 8 bytes, and the array holds four such pairs, one for each corner of the
    // square. For other stream numbers GetData answers null.
    uint16_t GetSourceFormat(uint32_t) const override { return NiD3DSourceFormat::FLOAT2; }
    uint32_t GetElementSize(uint32_t) const override { return 8; }
    uint32_t GetStride(uint32_t) const override { return 8; }
    const void* GetData(uint32_t uiStream) const override { return uiStream == 2 ? m_afPairs : nullptr; }
    float m_afPairs[8] = {0.5f, -1.0f, 1.5f, -2.0f, 2.5f, -3.0f, 3.5f, -4.0f};
};

class ShaderTest : public ShaderFrameworkFixture
{
protected:
    void SetUp() override
    {
        ShaderFrameworkFixture::SetUp();
        m_kHost = RendererHost(m_spRenderer);
        NiDX9StreamDeclaration::RegisterConverters();
        // Sixteen different values, 1 to 16, so that a swapped or transposed element shows up in
        // the recorded calls.
        for (int i = 0; i < 16; i++)
            m_afWorldView[i] = float(i + 1);
        m_afTint[0] = 0.25f;
        m_afTint[1] = 0.5f;
        m_afTint[2] = 0.75f;
        m_afTint[3] = 1.0f;
        m_spVertexMap = new TestConstantMap(true);
        m_spVertexMap->Add("WorldView", NiD3DConstantKind::MATRIX4, 0, 4, m_afWorldView);
        m_spPixelMap = new TestConstantMap(false);
        m_spPixelMap->Add("Tint", NiD3DConstantKind::COLOR, 2, 1, m_afTint);
        GpuVertexShader* pkVS = nullptr;
        GpuPixelShader* pkPS = nullptr;
        m_spRenderer->GetD3DDevice()->CreateVertexShader("vs", 2, &pkVS);
        m_spRenderer->GetD3DDevice()->CreatePixelShader("ps", 2, &pkPS);
        m_spVertex = new NiD3DVertexProgram;
        m_spVertex->SetRenderer(m_spRenderer);
        m_spVertex->SetVertexShader(pkVS);
        m_spPixel = new NiD3DPixelProgram;
        m_spPixel->SetRenderer(m_spRenderer);
        m_spPixel->SetPixelShader(pkPS);
        pkVS->Release();
        pkPS->Release();
    }
    void TearDown() override
    {
        // The data must leave the group while the renderer still exists, so this runs before the
        // base TearDown. The shapes are needed to reach their data, so m_kShapes is cleared after
        // the loop.
        for (const RefPtr<NiTriShape>& spShape : m_kShapes)
            m_spRenderer->GetObjectGroup()->RemoveGeometryData(spShape->GetModelData());
        m_kShapes.clear();
        m_spVertex = nullptr;
        m_spPixel = nullptr;
        m_spVertexMap = nullptr;
        m_spPixelMap = nullptr;
        NiD3DVertexConverters::DestroyTable();
        ShaderFrameworkFixture::TearDown();
    }

    // Pass 0: two stages, a render-state set and both programs with their
    // maps; pass 1: one stage and a set. The shader's own set is around them.
    void BuildPasses(NiD3DShader& kShader)
    {
        // Removing the old passes first lets a test call this repeatedly on one shader, which the
        // allocation test does.
        kShader.RemoveAllPasses();
        NiD3DShaderPass* pkFirst = NiD3DShaderPass::Create();
        NiD3DStageUnit* pkStage = NiD3DStageUnit::Create();
        pkStage->SetStageState(GpuTSS::COLOROP, GpuTexOp::MODULATE);
        pkStage->SetStageState(GpuTSS::COLORARG1, GpuTA::TEXTURE);
        pkStage->SetFilterMode(NiTexturingProperty::FILTER_BILERP);
        pkFirst->SetStage(0, pkStage);
        // The pass has taken its own reference, so this leaves it as the owner and pkStage can be
        // used for the next stage. Render-state sets are handed over without such a release.
        pkStage->DecRefCount();
        pkStage = NiD3DStageUnit::Create();
        pkStage->SetStageState(GpuTSS::COLOROP, GpuTexOp::SELECTARG2);
        pkStage->SetTexCoordIndex(1);
        pkFirst->SetStage(1, pkStage);
        pkStage->DecRefCount();
        NiD3DRenderStateSet* pkSet = NiD3DRenderStateSet::Create();
        // The last argument decides whether the old value is saved for restoring: alpha blending
        // set here stays, depth writing is put back after the pass. Pass 1 sets blending with
        // true, and the NextPass test depends on that.
        pkSet->SetRenderState(GpuRS::ALPHABLENDENABLE, 0, false);
        pkSet->SetRenderState(GpuRS::ZWRITEENABLE, 0, true);
        pkFirst->SetRenderStateSet(pkSet);
        pkFirst->SetVertexProgram(m_spVertex);
        pkFirst->SetVertexConstantMap(m_spVertexMap);
        pkFirst->SetPixelProgram(m_spPixel);
        pkFirst->SetPixelConstantMap(m_spPixelMap);
        kShader.SetPass(0, pkFirst);
        pkFirst->DecRefCount();

        NiD3DShaderPass* pkSecond = NiD3DShaderPass::Create();
        pkStage = NiD3DStageUnit::Create();
        pkStage->SetStageState(GpuTSS::COLOROP, GpuTexOp::SELECTARG1);
        pkSecond->SetStage(0, pkStage);
        pkStage->DecRefCount();
        pkSet = NiD3DRenderStateSet::Create();
        pkSet->SetRenderState(GpuRS::ALPHABLENDENABLE, 1, true);
        pkSecond->SetRenderStateSet(pkSet);
        kShader.SetPass(1, pkSecond);
        pkSecond->DecRefCount();
    }
    RefPtr<NiD3DShader> MakeShader()
    {
        RefPtr<NiD3DShader> spShader = new NiD3DShader;
        NiD3DRenderStateSet* pkSet = NiD3DRenderStateSet::Create();
        pkSet->SetRenderState(GpuRS::CULLMODE, GpuCull::NONE, true);
        spShader->SetRenderStateSet(pkSet);
        BuildPasses(*spShader);
        return spShader;
    }

    // The renderer's sequence for one unskinned geometry.
    void Draw(NiD3DShaderInterface& kShader, NiGeometry& kGeometry, const NiPropertySet* pkState = nullptr)
    {
        const Transform& kWorld = kGeometry.GetWorldTransform();
        const SphereBound& kBound = kGeometry.GetWorldBound();
        // Nonzero means the shader refuses to draw, for example -1 when it is not initialized, and
        // then no later call of the sequence is made.
        if (kShader.PrepareRender(&kGeometry, nullptr, nullptr, pkState, nullptr, kWorld, kBound) != 0)
            return;
        kShader.UpdateRender(&kGeometry, nullptr, nullptr, pkState, nullptr, kWorld, kBound);
        // A do loop runs at least once, so a shader with no passes is kept out here; FinishRender
        // still runs and undoes the shader's own state set.
        if (kShader.FirstPass())
        {
            do
            {
                kShader.SetupPass(&kGeometry, nullptr, nullptr, pkState, nullptr, kWorld, kBound);
                kShader.SetupTransforms(&kGeometry, nullptr, nullptr, nullptr, pkState, nullptr, kWorld, kBound);
                // Has to come before SetupPrograms, which takes the returned record. With a null
                // record nothing is drawn, but SetupPrograms and FinishPass still run, so the
                // pass's steps stay paired.
                NiDX9GeometryBufferData* pkData = kShader.PrepareGeometry(&kGeometry, nullptr, nullptr, pkState);
                kShader.SetupPrograms(&kGeometry, nullptr, nullptr, pkData, pkState, nullptr, kWorld, kBound);
                Cache().Commit(State());
                if (pkData)
                    m_spRenderer->GetD3DDevice()->DrawIndexedPrimitive(GpuPrim::TRIANGLELIST, 0, 0,
                                                                       pkData->m_uiVertexCount, 0,
                                                                       pkData->m_uiTriangleCount);
                // NextPass then restores the pass's saved states and returns how many passes are
                // left: for two passes 1, then 0, which ends the loop.
                kShader.FinishPass(&kGeometry, nullptr, nullptr, pkData, pkState, nullptr, kWorld, kBound);
            } while (kShader.NextPass());
        }
        kShader.FinishRender(&kGeometry, nullptr, nullptr, pkState, nullptr, kWorld, kBound);
    }
    // Shapes whose data leave the renderer's buffer group at the end of the test.
    NiTriShape* MakeShape(uint16_t usConsistency)
    {
        m_kShapes.emplace_back(MakeAttachedShape(*m_spRenderer, usConsistency));
        return m_kShapes.back();
    }
    // One stream: the position, then extra stream 2 as two floats (stride 20).
    NiDX9StreamDeclaration* MakeExtraStreamDeclaration()
    {
        NiDX9StreamDeclaration* pkDecl = NiDX9StreamDeclaration::Create(&m_kHost, 2, 1);
        // A FLOAT3 position fills bytes 0 to 11 and the FLOAT2 pair bytes 12 to 19 of a vertex,
        // which gives the stride of 20 that PackedStream insists on.
        pkDecl->SetEntryForParameter(0, 0, NiD3DStreamDeclaration::PARAM_POSITION, GpuDeclType::FLOAT3, 0);
        // The parameter carries the stream number: EXTRA_STREAM_BIT marks it as a caller's stream,
        // and the 2 is the number for which PairStream's GetData has an array.
        pkDecl->SetEntry(0, 1, 1, int32_t(NiD3DStreamDeclaration::EXTRA_STREAM_BIT | 2), GpuDeclType::FLOAT2,
                         GpuDeclUsage::TEXCOORD, 0, 0);
        return pkDecl;
    }
    // A state whose renderer-specific property hands out kSource.
    static NiPropertySet* StateWithSource(const NiD3DExtraStreamSource& kSource)
    {
        NiPropertySet* pkState = new NiPropertySet;
        RefPtr<NiRendererSpecificProperty> spProperty = new NiRendererSpecificProperty;
        // Hands over the source by address, so it has to outlive the state. A later change to its
        // floats shows up in the next packing of mutable data.
        spProperty->SetData(new NiD3DExtraStreamData(&kSource));
        pkState->SetProperty(spProperty);
        return pkState;
    }
    // Stream 0 of the shape's record as packed: the square's corners, each
    // followed by its pair of the source, or zeros where nothing wrote one.
    static std::vector<uint8_t> PackedStream(const NiGeometry& kShape)
    {
        const auto* pkRecord = static_cast<NiDX9GeometryBufferData*>(kShape.GetModelData()->GetRendererData());
        // A record not packed as expected gives an empty vector, so the comparison in the test
        // fails instead of reading through a null pointer.
        if (!pkRecord || !pkRecord->m_ppkChunks || !pkRecord->m_ppkChunks[0] || pkRecord->m_puiStrides[0] != 20)
            return {};
        const NiDX9BufferChunk* pkChunk = pkRecord->m_ppkChunks[0];
        // The chunk may begin inside a larger buffer, hence its offset; four vertices of 20 bytes
        // make 80.
        return BufferBytes(pkChunk->m_pkBuffer, pkChunk->m_uiOffset, 4 * 20);
    }
    static std::vector<uint8_t> ExpectedStream(const PairStream* pkSource)
    {
        const float afCorners[4][3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
        std::vector<uint8_t> kBytes;
        for (int v = 0; v < 4; v++)
        {
            AppendBytes(kBytes, afCorners[v]);
            // Vertex 1, for example, is 1, 0, 0 followed by 1.5 and -2.0; without a source the
            // last two are zero.
            const float afPair[2] = {pkSource ? pkSource->m_afPairs[2 * v] : 0.0f,
                                     pkSource ? pkSource->m_afPairs[2 * v + 1] : 0.0f};
            AppendBytes(kBytes, afPair);
        }
        return kBytes;
    }
    size_t Count(const char* pcPrefix) { return Log().LinesStartingWith(pcPrefix).size(); }
    size_t Locks()
    {
        size_t uLocks = 0;
        for (const std::string& kLine : Log().GetLines())
            uLocks += kLine.find(".Lock(") != std::string::npos;
        return uLocks;
    }

    RendererHost m_kHost{nullptr};
    std::vector<RefPtr<NiTriShape>> m_kShapes;
    float m_afWorldView[16];
    float m_afTint[4];
    RefPtr<TestConstantMap> m_spVertexMap, m_spPixelMap;
    RefPtr<NiD3DVertexProgram> m_spVertex;
    RefPtr<NiD3DPixelProgram> m_spPixel;
};

TEST_F(ShaderTest, ATwoPassShaderDrawsThroughTheSequence)
{
    RefPtr<NiD3DShader> spShader = MakeShader();
    ASSERT_TRUE(spShader->Initialize(m_spRenderer));
    RefPtr<NiTriShape> spShape = MakeShape(NiGeometryData::CONSISTENCY_STATIC);
    // The values the saved states go back to.
    State().SetRenderState(GpuRS::CULLMODE, GpuCull::CCW);
    State().SetRenderState(GpuRS::ZWRITEENABLE, 1);
    Log().Clear();
    Draw(*spShader, *spShape);
    EXPECT_EQ(Renumbered(Calls()), ReadTranscript("shader_two_passes.txt"));
    // Pass 1 has no constant map, so there is a single call. After the last pass the index stands
    // at 2, one past the end.
    EXPECT_EQ(m_spVertexMap->m_kCalls, std::vector<std::string>{"pass 0 marker 0"});
    EXPECT_EQ(spShader->GetCurrentPassIndex(), 2u);

    // Static data with its buffers is bound again without packing.
    Log().Clear();
    Draw(*spShader, *spShape);
    EXPECT_EQ(Count("CreateVertexBuffer"), 0u);
    EXPECT_EQ(Count("CreateIndexBuffer"), 0u);
    EXPECT_EQ(Locks(), 0u);
    EXPECT_EQ(Count("DrawIndexedPrimitive"), 2u);
    EXPECT_EQ(Count("SetStreamSource("), 2u);
}

TEST_F(ShaderTest, MutableDataIsPackedOnPassZeroEveryFrame)
{
    RefPtr<NiD3DShader> spShader = MakeShader();
    spShader->Initialize(m_spRenderer);
    RefPtr<NiTriShape> spShape = MakeShape(NiGeometryData::CONSISTENCY_MUTABLE);
    // The first frame creates the buffers, and the second is the one measured. Its two passes give
    // two locks, one for vertices and one for indices, not four.
    Draw(*spShader, *spShape);
    Log().Clear();
    Draw(*spShader, *spShape);
    // Mutable data counts as all dirty: vertices and indices are written
    // again, once per frame (pass 0 only).
    EXPECT_EQ(Locks(), 2u);
}

TEST_F(ShaderTest, TheRendererSpecificPropertysSourceFillsTheExtraStreamEntries)
{
    PairStream kSource;
    RefPtr<NiD3DShader> spShader = MakeShader();
    spShader->SetDeclaration(MakeExtraStreamDeclaration());
    ASSERT_TRUE(spShader->Initialize(m_spRenderer));
    struct Case
    {
        const char* m_pcName;
        bool m_bProperty;
        uint16_t m_usConsistency;
    };
    // The source is shared by the cases, and its values change in the last one alone, so the
    // earlier cases see the original floats.
    for (const Case& kCase : {Case{"static, with the property", true, NiGeometryData::CONSISTENCY_STATIC},
                              Case{"static, without", false, NiGeometryData::CONSISTENCY_STATIC},
                              Case{"mutable, with the property", true, NiGeometryData::CONSISTENCY_MUTABLE}})
    {
        SCOPED_TRACE(kCase.m_pcName);
        RefPtr<NiTriShape> spShape = MakeShape(kCase.m_usConsistency);
        NiPropertySetPtr spState = kCase.m_bProperty ? StateWithSource(kSource) : new NiPropertySet;
        Draw(*spShader, *spShape, spState);
        EXPECT_EQ(PackedStream(*spShape), ExpectedStream(kCase.m_bProperty ? &kSource : nullptr));
        if (kCase.m_usConsistency != NiGeometryData::CONSISTENCY_MUTABLE)
            continue;
        // Mutable data take the source's current values every frame.
        kSource.m_afPairs[3] = 7.0f;
        // Element 3 is the second float of vertex 1, bytes 36 to 39 of the packed stream, and must
        // now read 7 instead of -2.
        Draw(*spShader, *spShape, spState);
        EXPECT_EQ(PackedStream(*spShape), ExpectedStream(&kSource));
    }
}

TEST_F(ShaderTest, PrecachedGeometryPacksItsPropertysExtraStreamWhenTheQueueIsFlushed)
{
    PairStream kSource;
    RefPtr<NiD3DShader> spShader = MakeShader();
    spShader->SetDeclaration(MakeExtraStreamDeclaration());
    ASSERT_TRUE(spShader->Initialize(m_spRenderer));
    for (bool bProperty : {true, false})
    {
        SCOPED_TRACE(bProperty ? "with the property" : "without");
        // Precaching adds the data to the group itself.
        RefPtr<NiTriShape> spShape = MakeSquare(NiGeometryData::CONSISTENCY_STATIC);
        // No Draw happens here, so the packing has to learn of the declaration from the shape's
        // own shader and of the source from its properties.
        spShape->SetShader(spShader);
        NiPropertySetPtr spState = bProperty ? StateWithSource(kSource) : new NiPropertySet;
        spShape->UpdatePropertiesDownward(spState);
        ASSERT_TRUE(m_spRenderer->PrecacheGeometry(spShape));
        m_spRenderer->FlushPendingGeometry();
        EXPECT_EQ(PackedStream(*spShape), ExpectedStream(bProperty ? &kSource : nullptr));
        // This shape was not made with MakeShape, so TearDown does not know it and its data have
        // to leave the group here.
        m_spRenderer->GetObjectGroup()->RemoveGeometryData(spShape->GetModelData());
        spShape->SetShader(nullptr);
    }
}

TEST_F(ShaderTest, AnUninitializedShaderDrawsNothingAndAShaderWithoutPassesStillFinishes)
{
    RefPtr<NiD3DShader> spShader = MakeShader();
    RefPtr<NiTriShape> spShape = MakeShape(NiGeometryData::CONSISTENCY_STATIC);
    EXPECT_FALSE(spShader->Initialize(nullptr));
    EXPECT_EQ(spShader->PrepareRender(spShape, nullptr, nullptr, nullptr, nullptr, spShape->GetWorldTransform(),
                                      spShape->GetWorldBound()),
              -1);

    spShader->Initialize(m_spRenderer);
    spShader->RemoveAllPasses();
    // Culling goes from CCW (3) to NONE (1) and back; state 22 is the cull mode. With no passes
    // left, those two calls are the whole log.
    State().SetRenderState(GpuRS::CULLMODE, GpuCull::CCW);
    Log().Clear();
    Draw(*spShader, *spShape);
    EXPECT_EQ(Count("DrawIndexedPrimitive"), 0u);
    // The shader's own set was applied and undone.
    EXPECT_EQ(Calls(), (std::vector<std::string>{"SetRenderState(22, 1)", "SetRenderState(22, 3)"}));

    // Device loss makes it refuse to draw until the reset.
    BuildPasses(*spShader);
    // The first pass uses m_spVertex itself, not a copy, so the loss can be seen from outside: the
    // program has given up its device shader.
    spShader->HandleDeviceLost();
    EXPECT_FALSE(spShader->IsInitialized());
    EXPECT_EQ(m_spVertex->GetVertexShader(), nullptr);
    spShader->HandleDeviceReset();
    EXPECT_TRUE(spShader->IsInitialized());
}

TEST_F(ShaderTest, NextPassOnTheLastPassKeepsItAfterUndoingItsSet)
{
    RefPtr<NiD3DShader> spShader = MakeShader();
    spShader->Initialize(m_spRenderer);
    // The return values count the passes still to run, the current one included: 2 here, then 1,
    // then 0.
    EXPECT_EQ(spShader->FirstPass(), 2u);
    EXPECT_EQ(spShader->GetCurrentPass(), spShader->GetPass(0));
    EXPECT_EQ(spShader->NextPass(), 1u);
    NiD3DShaderPass* pkLast = spShader->GetCurrentPass();
    EXPECT_EQ(pkLast, spShader->GetPass(1));
    State().SetRenderState(GpuRS::ALPHABLENDENABLE, 0);
    // Blending goes from 0 to 1 with the old value saved. NextPass must restore it even though
    // there is no pass to go on to, and the current pass stays the last one.
    pkLast->ApplyStates(nullptr, nullptr, nullptr, nullptr, nullptr, Transform(), SphereBound());
    EXPECT_EQ(State().GetRenderState(GpuRS::ALPHABLENDENABLE), 1u);
    EXPECT_EQ(spShader->NextPass(), 0u);
    EXPECT_EQ(spShader->GetCurrentPass(), pkLast);
    EXPECT_EQ(State().GetRenderState(GpuRS::ALPHABLENDENABLE), 0u);
    EXPECT_TRUE(spShader->AnyPassHasVertexProgram());
    EXPECT_FALSE(spShader->AllPassesHaveVertexProgram());
    EXPECT_TRUE(spShader->AnyPassHasPixelProgram());
}

TEST_F(ShaderTest, SetupGeometryRaisesFlagsAndListsExtraDataBindings)
{
    RefPtr<NiD3DShader> spShader = MakeShader();
    RefPtr<NiTriShape> spShape = MakeShape(NiGeometryData::CONSISTENCY_STATIC);
    // Under the mask 0x18C0 the flags go from 0x0840 to 0x1880: 0x0080 and 0x1000 are raised,
    // 0x0040 is cleared and 0x0800 is left as it was.
    spShape->SetFlags(uint16_t(0x0800 | 0x0040));
    spShader->SetGeometryFlagRequest(1, true);
    spShader->SetGeometryFlagRequest(3, true);
    // No bindings at all: an older record goes and none comes.
    spShape->AddExtraDataNamed(NiSCMExtraData::GetSCMName(), new NiSCMExtraData(1, 1));
    EXPECT_TRUE(spShader->SetupGeometry(spShape));
    EXPECT_EQ(spShape->GetFlags() & 0x18C0, 0x0800 | 0x0080 | 0x1000);
    EXPECT_EQ(spShape->GetExtraData(NiSCMExtraData::GetSCMName()), nullptr);

    // A shader-wide entry bound to extra data is listed once per pass with
    // 255 in bits 16-23; a pass's entry once, without.
    RefPtr<TestConstantMap> spWide = new TestConstantMap(true);
    // Register word 0x01000005 with 255 put in bits 16 to 23 becomes the 0x01FF0005 checked below.
    // The final argument 3 ties the entry to extra data; Tint and WorldView lack it and are not
    // counted.
    spWide->Add("Wind", NiD3DConstantKind::POINT4, 0x01000005, 1, nullptr, 3);
    // The shape has no datum of this name. The entry still counts towards capacity, 2 entries x 2
    // passes = 4, but is not listed, so 1 x 2 = 2 are used.
    spWide->Add("Missing", NiD3DConstantKind::POINT4, 6, 1, nullptr, 3);
    spShader->SetVertexConstantMap(spWide);
    m_spPixelMap->Add("Glow", NiD3DConstantKind::FLOAT, 9, 1, nullptr, 3);
    NiFloatExtraData* pkWind = new NiFloatExtraData(2.0f);
    NiFloatExtraData* pkGlow = new NiFloatExtraData(3.0f);
    spShape->AddExtraDataNamed(CQSID("Wind"), pkWind);
    spShape->AddExtraDataNamed(CQSID("Glow"), pkGlow);
    EXPECT_TRUE(spShader->SetupGeometry(spShape));
    NiSCMExtraData* pkRecord = DynamicCast<NiSCMExtraData>(spShape->GetExtraData(NiSCMExtraData::GetSCMName()));
    ASSERT_NE(pkRecord, nullptr);
    // Vertex capacity: two bound shader-wide entries x two passes.
    EXPECT_EQ(pkRecord->GetCapacity(0), 4u);
    EXPECT_EQ(pkRecord->GetCapacity(1), 1u);
    ASSERT_EQ(pkRecord->GetUsed(0), 2u);
    EXPECT_EQ(pkRecord->GetTable(0)[0].m_uiRegister, 0x01FF0005u);
    EXPECT_EQ(pkRecord->GetTable(0)[1].m_pSource, pkWind);
    ASSERT_EQ(pkRecord->GetUsed(1), 1u);
    EXPECT_EQ(pkRecord->GetTable(1)[0].m_uiRegister, 9u);
    EXPECT_EQ(pkRecord->GetTable(1)[0].m_pSource, pkGlow);
    // The request for bit 0x800 being false never clears it.
    EXPECT_NE(spShape->GetFlags() & 0x0800, 0);

    // Position 2 is the end of the vertex table, as if both entries had been read; SetupPrograms
    // has to bring it back to 0.
    pkRecord->SetReadPosition(0, 2);
    spShader->Initialize(m_spRenderer);
    spShader->FirstPass();
    spShader->SetupPrograms(spShape, nullptr, nullptr, nullptr, nullptr, nullptr, Transform(), SphereBound());
    EXPECT_EQ(pkRecord->GetReadPosition(0), 0u);
    // The shader-wide map runs after the pass's maps, with marker 1.
    EXPECT_EQ(spWide->m_kCalls, std::vector<std::string>{"pass 0 marker 1"});
}

// Serves as the registry that a dying shader talks to. FindShader needs both name and number to
// match, and RemoveShader just notes the request, so the entries stay and a destroyed shader's
// pointer remains in the list.
class RecordingRegistry : public NiShaderRegistry
{
public:
    NiShader* FindShader(const char* pcName, uint32_t uiImplementation) override
    {
        for (auto& k : m_kEntries)
            if (k.m_kName == pcName && k.m_uiImplementation == uiImplementation)
                return k.m_pkShader;
        return nullptr;
    }
    bool RemoveShader(const char* pcName, uint32_t uiImplementation) override
    {
        m_kRemoved.push_back(std::string(pcName) + "/" + std::to_string(uiImplementation));
        return true;
    }
    struct Entry
    {
        std::string m_kName;
        uint32_t m_uiImplementation;
        NiShader* m_pkShader;
    };
    std::vector<Entry> m_kEntries;
    std::vector<std::string> m_kRemoved;
};

TEST_F(ShaderTest, DestructionLeavesOnlyTheRegistryEntriesOfThisShader)
{
    // Nothing passes this object to the shaders; constructing it is enough for a shader's
    // destructor to find it.
    RecordingRegistry kRegistry;
    NiD3DShader* pkOther = new NiD3DShader;
    pkOther->IncRefCount();
    NiD3DShader* pkShader = new NiD3DShader;
    pkShader->SetName("Water");
    pkShader->SetImplementation(2);
    // As a default implementation the shader may also be registered under 0, so being the default
    // is not enough to remove that entry: the pointer found there has to be this shader.
    pkShader->SetDefaultImplementation(true);
    kRegistry.m_kEntries = {{"Water", 2, pkShader}, {"Water", 0, pkOther}};
    pkShader->IncRefCount();
    pkShader->DecRefCount();
    // The registry holds another shader as implementation 0: that entry stays.
    EXPECT_EQ(kRegistry.m_kRemoved, std::vector<std::string>{"Water/2"});
    pkOther->DecRefCount();
}

TEST_F(ShaderTest, RebuildingAndApplyingPassesAllocatesNothingAfterWarmUp)
{
    RefPtr<NiD3DShader> spShader = MakeShader();
    spShader->Initialize(m_spRenderer);
    RefPtr<NiTriShape> spShape = MakeShape(NiGeometryData::CONSISTENCY_STATIC);
    for (int i = 0; i < 3; i++)
    {
        BuildPasses(*spShader);
        Draw(*spShader, *spShape);
    }
    Log().SetRecording(false);
    CountingAllocator kCounter(g_Allocator);
    CQAllocator* pkSaved = g_Allocator;
    g_Allocator = &kCounter;
    // A pass more than the pools hold makes them grow: the counter sees it.
    NiD3DShaderPass* pkExtra[9];
    // Without this step a final count of 0 could also mean that nobody calls the counter.
    for (NiD3DShaderPass*& rpkPass : pkExtra)
        rpkPass = NiD3DShaderPass::Create();
    for (NiD3DShaderPass* pkPass : pkExtra)
        pkPass->DecRefCount();
    // An ASSERT would return early on failure and leave g_Allocator pointing at a local object, so
    // this has to be an EXPECT.
    EXPECT_GT(kCounter.m_uAllocations, 0u);
    kCounter.m_uAllocations = 0;
    for (int i = 0; i < 10; i++)
    {
        BuildPasses(*spShader);
        Draw(*spShader, *spShape);
    }
    g_Allocator = pkSaved;
    Log().SetRecording(true);
    EXPECT_EQ(kCounter.m_uAllocations, 0u);
}

TEST_F(ShaderTest, TheTimeSyncControllerWritesTheTimeIntoItsGeometry)
{
    RefPtr<NiTriShape> spShape = MakeShape(NiGeometryData::CONSISTENCY_STATIC);
    RefPtr<NiD3DTimeSyncController> spController = new NiD3DTimeSyncController;
    EXPECT_TRUE(IsKindOf(spController, &NiD3DController::ms_Type));
    // The key range spans all finite floats, so no ordinary time falls outside it.
    EXPECT_EQ(spController->GetBeginKeyTime(), -FLT_MAX);
    EXPECT_EQ(spController->GetEndKeyTime(), FLT_MAX);
    RefPtr<NiNode> spNode = new NiNode;
    EXPECT_FALSE(spController->AcceptsTarget(spNode));
    EXPECT_TRUE(spController->AcceptsTarget(spShape));

    // Setting the target puts a float datum on the geometry, starting at 0, and the controller
    // keeps hold of it for its updates.
    spController->SetTarget(spShape);
    NiFloatExtraData* pkTime =
        DynamicCast<NiFloatExtraData>(spShape->GetExtraData(NiD3DTimeSyncController::GetTimeDataName()));
    ASSERT_NE(pkTime, nullptr);
    EXPECT_EQ(spController->GetTimeData(), pkTime);
    EXPECT_EQ(pkTime->GetValue(), 0.0f);
    spController->SetActive(true);
    spController->Update(2.5f);
    EXPECT_EQ(pkTime->GetValue(), 2.5f);
    // The same time again is skipped; an inactive controller writes nothing.
    pkTime->SetValue(9.0f);
    // The 9 is a marker: a write by the controller would replace it with 2.5 here, or with 4 after
    // it is made inactive.
    spController->Update(2.5f);
    EXPECT_EQ(pkTime->GetValue(), 9.0f);
    spController->SetActive(false);
    spController->Update(4.0f);
    EXPECT_EQ(pkTime->GetValue(), 9.0f);

    // A second controller finds the datum that is there.
    RefPtr<NiD3DTimeSyncController> spSecond = new NiD3DTimeSyncController;
    spSecond->SetTarget(spShape);
    EXPECT_EQ(spSecond->GetTimeData(), pkTime);
    spController->SetTarget(nullptr);
    spSecond->SetTarget(nullptr);
}
}
