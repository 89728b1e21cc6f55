// Drawing of geometry through shaders: shapes and strips (skinned in
// hardware by partition or in software through the dynamic group),
// batches, particles, lines and screen objects; deferred packing of queued
// geometry, one lock per shared block; the release of static geometry's
// CPU arrays after upload.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "engine/renderer/NiD3DBufferGroupManager.h"
#include "engine/renderer/NiD3DDrawPacking.h"
#include "engine/renderer/NiD3DDeviceState.h"
#include "engine/renderer/NiD3DExtraStreamData.h"
#include "engine/renderer/NiD3DPartitionArrays.h"
#include "engine/renderer/NiD3DShaderInterface.h"
#include "engine/renderer/NiD3DVertexConverters.h"
#include "engine/renderer/NiDX9BufferBlock.h"
#include "engine/renderer/NiDX9BufferCache.h"
#include "engine/renderer/NiDX9BufferChunk.h"
#include "engine/renderer/NiDX9BufferGroup.h"
#include "engine/renderer/NiDX9DeviceState.h"
#include "engine/renderer/NiDX9FVFPacking.h"
#include "engine/renderer/NiDX9GeometryBufferData.h"
#include "engine/renderer/NiDX9LightManager.h"
#include "engine/renderer/NiDX9Renderer.h"
#include "engine/renderer/NiDX9ShaderConstantCache.h"
#include "engine/renderer/NiDX9StreamDeclaration.h"
#include "engine/scene/NiAlphaProperty.h"
#include "engine/scene/NiBound.h"
#include "engine/scene/NiLight.h"
#include "engine/scene/NiLines.h"
#include "engine/scene/NiLinesData.h"
#include "engine/scene/NiParticles.h"
#include "engine/scene/NiParticlesData.h"
#include "engine/scene/NiPoint2.h"
#include "engine/scene/NiPropertySet.h"
#include "engine/scene/NiScreenPolygon.h"
#include "engine/scene/NiScreenTexture.h"
#include "engine/scene/NiSkinInstance.h"
#include "engine/scene/NiSkinPartition.h"
#include "engine/scene/NiTexturingProperty.h"
#include "engine/scene/NiTriShape.h"
#include "engine/scene/NiTriShapeData.h"
#include "engine/scene/NiTriStrips.h"
#include "engine/scene/NiTriStripsData.h"
#include "engine/scene/NiVertexColorProperty.h"
#include "engine/scene/NiZBufferProperty.h"
#include "engine/scene/particle/NiPSysData.h"
#include "engine/scene/particle/NiParticleInfo.h"
#include "engine/scene/particle/NiPSysPartSpawnModifier.h"
#include "engine/scene/particle/NiParticleSystem.h"
#include "platform/gpu/GpuDevice.h"
#include "platform/gpu/GpuResource.h"

namespace
{
// The twelve low bits of a geometry's dirty flags. Handed to the packers it asks for the fields
// these bits name to be written, and "flags & ~ALL_DIRTY" marks the data as uploaded while the
// upper four bits survive.
constexpr uint16_t ALL_DIRTY = 0x0FFF;
constexpr uint32_t PARTICLE_FVF = 0x152;   // XYZ | NORMAL | DIFFUSE | TEX1
// 12 bytes of position, 12 of normal, 4 of colour and 8 of texture coordinates. StoreVertex writes
// at exactly these offsets (0, 12, 24, 28), so the stride, PARTICLE_FVF and that function have to
// change together.
constexpr uint32_t PARTICLE_STRIDE = 36;
// Bit 24 of a record's m_uiID. The screen drawing code keeps the low 23 bits of the ID and sets or
// clears this one anew at each draw.
constexpr uint32_t ID_TEXTURED = 0x01000000;

// A checked downcast: walks the class records from the object's own type towards the root and
// casts only when NiD3DShaderInterface is met on the way. A null shader, or a shader of another
// family, gives null, which callers take as "no usable shader".
NiD3DShaderInterface* AsShaderInterface(NiShader* pkShader)
{
    if (!pkShader)
        return nullptr;
    for (const NiTypeRecord* pkRecord = pkShader->GetClassRecord(); pkRecord; pkRecord = pkRecord->m_pBaseRecord)
    {
        if (pkRecord == &NiD3DShaderInterface::ms_Type)
            return static_cast<NiD3DShaderInterface*>(pkShader);
    }
    return nullptr;
}

// Folds "no skin", "no partition object" and "partition object with zero entries" into null, so a
// caller with a non-null result may read GetPartitions()[0] without a further test.
NiSkinPartition* PartitionOf(const NiSkinInstance* pkSkin)
{
    NiSkinPartition* pkPartition = pkSkin ? pkSkin->GetSkinPartition() : nullptr;
    return pkPartition && pkPartition->GetPartitionCount() ? pkPartition : nullptr;
}

// The renderer data pointer is cast without a check, so whatever is stored there has to be a
// NiDX9GeometryBufferData. Null data and data without a record both give null.
NiDX9GeometryBufferData* RecordOf(const NiGeometryData* pkData)
{
    return pkData ? static_cast<NiDX9GeometryBufferData*>(pkData->GetRendererData()) : nullptr;
}

// Counts the active triangles of triangle-based data; other kinds of data, and null, give 0.
uint32_t ActiveTriangles(const NiGeometryData* pkData)
{
    const NiTriBasedGeomData* pkTris = DynamicCast<NiTriBasedGeomData>(pkData);
    return pkTris ? pkTris->GetActiveTriangleCount() : 0;
}

uint32_t PackedColor(const ColorA& kColor)
{
    return NiD3DVertexConverters::PackColor(kColor.r, kColor.g, kColor.b, kColor.a);
}

// Writes one particle vertex of PARTICLE_STRIDE bytes in the PARTICLE_FVF order. The bytes go
// through memcpy, so pucDest needs no particular alignment.
void StoreVertex(uint8_t* pucDest, const Point3& kPosition, const Point3& kNormal, uint32_t uiColor, float fU,
                 float fV)
{
    const float afValues[6] = {kPosition.x, kPosition.y, kPosition.z, kNormal.x, kNormal.y, kNormal.z};
    memcpy(pucDest, afValues, 24);
    memcpy(pucDest + 24, &uiColor, 4);
    const float afUV[2] = {fU, fV};
    memcpy(pucDest + 28, afUV, 8);
}

// A value brought into [0, uiSize); unchanged for a size of 0.
int32_t Wrap(int32_t iValue, uint32_t uiSize)
{
    if (uiSize == 0)
        return iValue;
    const int32_t iSize = int32_t(uiSize);
    // The C++ remainder takes the sign of the dividend, hence the correction below: -10 in a size
    // of 640 gives -10, then 630, while 650 gives 10 at once.
    int32_t iWrapped = iValue % iSize;
    if (iWrapped < 0)
        iWrapped += iSize;
    return iWrapped;
}
}

// One object of an open batch.
struct NiDX9BatchNode
{
    // These three are plain pointers. The object, its partition array and its records must stay in
    // place from the moment they are queued until EndBatchWithCallback has run.
    NiGeometry* m_pkGeometry;
    // Null for an object drawn as a whole. A hardware-skinned object gets one node per partition
    // instead.
    NiSkinPartition::Partition* m_pkPartition;
    NiDX9GeometryBufferData* m_pkRecord;
};

// One stream of a buffer record waiting to be packed.
struct NiDX9PendingUpdate
{
    // Plain pointers again: ReleaseGeometryData, ReleaseSkinPartitionData and
    // ReleaseSkinInstanceData take matching entries out of the queue, so that a flush does not
    // reach released data.
    NiGeometryData* m_pkData;
    NiSkinInstance* m_pkSkin;
    NiSkinPartition::Partition* m_pkPartition;
    // May be null, in which case PackUpdate packs by fixed vertex format.
    NiD3DStreamDeclaration* m_pkDeclaration;
    NiDX9GeometryBufferData* m_pkRecord;
    // Stream 0 has extra duties: its entry also uploads the indices in PackUpdate and triggers the
    // release of the CPU arrays in ReleaseUploadedArrays, so both happen once per record.
    uint32_t m_uiStream;
    const NiD3DExtraStreamSource* m_pkExtra;   // the property's source when queued
};

// The drawing side's private state, kept out of the header. Draw() makes it at first need and
// ReleaseDrawState() tears it down; functions that merely ask or release test m_pkDraw instead, so
// a renderer that has drawn nothing does not allocate it.
struct NiDX9DrawState
{
    // Batch.
    std::vector<NiDX9BatchNode> m_kBatch;   // kept between batches: no allocation per batch
    // Neither set is held by the batch: the caller of BeginBatch keeps both alive until the batch
    // has ended.
    NiPropertySet* m_pkBatchProperties = nullptr;
    NiEffectSet* m_pkBatchEffects = nullptr;
    // Taken from the first non-null object handed to the batch and used for all of them;
    // EndBatchWithCallback clears it so that the next batch chooses afresh.
    RefPtr<NiShader> m_spBatchShader;
    bool m_bBatching = false;

    // Pending packing, in queuing order.
    std::vector<NiDX9PendingUpdate> m_kPending;

    RefPtr<NiShader> m_spDefaultShader;

    // Screen textures: their records and the shared work arrays.
    std::unordered_map<const NiScreenTexture*, NiDX9GeometryBufferData*> m_kScreenTextures;
    // These arrays are shared by all screen textures and grow without shrinking. Their contents
    // are valid just for the texture being prepared.
    std::vector<Point2> m_kScreenPositions;
    std::vector<ColorA> m_kScreenColors;
    std::vector<Point2> m_kScreenTextures2;
    // The index pattern depends on the rectangle number alone, so it is written when the array
    // grows and any shorter prefix of it serves a texture with fewer rectangles.
    std::vector<uint16_t> m_kScreenIndices;
    NiPropertySetPtr m_spScreenProperties;
    // What the shared set answered for texturing before any screen texture put its own property
    // in; it goes back after each draw that finds it non-null.
    RefPtr<NiProperty> m_spDefaultTexturing;

    // Skin instances holding bone matrices and skin partitions holding
    // records of this renderer.
    std::unordered_set<NiSkinInstance*> m_kSkins;
    // Plain pointers to both kinds of owner, so an owner has to be taken out before it dies; the
    // release functions for skins and partitions do that.
    std::unordered_set<NiSkinPartition*> m_kPartitions;

    static NiD3DShaderInterface* ShaderOf(NiShader* pkShader) { return AsShaderInterface(pkShader); }
};

// Creates the state on first use. The reference stays good until ReleaseDrawState deletes the
// object.
NiDX9DrawState& NiDX9Renderer::Draw()
{
    if (!m_pkDraw)
        m_pkDraw = new NiDX9DrawState;
    return *m_pkDraw;
}

// Undoes everything the drawing state has left on other objects, then deletes it. The order
// matters: the release of partitions below still uses m_pkDraw for its queue and its set, so the
// deletion comes last.
void NiDX9Renderer::ReleaseDrawState()
{
    if (!m_pkDraw)
        return;
    // Their owners may outlive the renderer: nothing of it stays with them.
    const std::vector<NiSkinPartition*> kPartitions(m_pkDraw->m_kPartitions.begin(), m_pkDraw->m_kPartitions.end());
    // The loop runs over a copy because ReleaseSkinPartitionData erases the partition from
    // m_kPartitions, which would invalidate an iterator over the set itself.
    for (NiSkinPartition* pkPartition : kPartitions)
        ReleaseSkinPartitionData(pkPartition);
    // Calls FreeBoneMatrices directly: ReleaseSkinInstanceData would erase from m_kSkins under
    // this loop.
    for (NiSkinInstance* pkSkin : m_pkDraw->m_kSkins)
        FreeBoneMatrices(pkSkin);
    for (auto& kEntry : m_pkDraw->m_kScreenTextures)
    {
        // A record that belongs to a group is given up through the group; one without a group is
        // deleted here. The other release functions for screen objects follow the same rule.
        if (kEntry.second->m_pkGroup)
            kEntry.second->m_pkGroup->DetachRecord(kEntry.second);
        else
            delete kEntry.second;
    }
    delete m_pkDraw;
    m_pkDraw = nullptr;
}

// Either argument may be null, and entering the same object again changes nothing because both
// collections are sets. PrecacheGeometry calls this with the rendering lock already taken, so that
// lock must allow a second entry by the same thread.
void NiDX9Renderer::KeepSkinData(NiSkinInstance* pkSkin, NiSkinPartition* pkPartition)
{
    CritSectionLock kLock(GetRenderingLock());
    NiDX9DrawState& kDraw = Draw();
    if (pkSkin)
        kDraw.m_kSkins.insert(pkSkin);
    if (pkPartition)
        kDraw.m_kPartitions.insert(pkPartition);
}

// Does not create the drawing state, so it can be const. The result is null until SetDefaultShader
// has been given a shader, and the drawing functions then return without drawing if they need it.
NiD3DShaderInterface* NiDX9Renderer::GetDefaultShader() const
{
    return m_pkDraw ? AsShaderInterface(m_pkDraw->m_spDefaultShader) : nullptr;
}

void NiDX9Renderer::SetDefaultShader(NiD3DShaderInterface* pkShader)
{
    Draw().m_spDefaultShader = pkShader;
}

bool NiDX9Renderer::IsBatching() const
{
    return m_pkDraw && m_pkDraw->m_bBatching;
}

// Counts queued streams, not objects: a record with two packed streams adds two, and a skinned
// object adds the streams of each of its partitions.
uint32_t NiDX9Renderer::GetPendingUpdateCount() const
{
    return m_pkDraw ? uint32_t(m_pkDraw->m_kPending.size()) : 0u;
}

// ---------------------------------------------------------------------------
// Transforms

void NiDX9Renderer::SetModelTransform(const Transform& kWorld, bool bSetOnDevice)
{
    // Builds the row-vector world matrix: rotation entry (i, j) times the scale lands in row j,
    // column i, and the translation fills the fourth row. With scale 2, a rotation entry (0, 1) of
    // 0.5 becomes m[1][0] = 1.0.
    const Matrix3& kR = kWorld.m_Rotate;
    const float fS = kWorld.m_fScale;
    m_kWorld = GpuMatrix();
    for (int j = 0; j < 3; j++)
    {
        for (int i = 0; i < 3; i++)
            m_kWorld.m[j][i] = kR.GetEntry(i, j) * fS;
    }
    m_kWorld.m[3][0] = kWorld.m_Translate.x;
    m_kWorld.m[3][1] = kWorld.m_Translate.y;
    m_kWorld.m[3][2] = kWorld.m_Translate.z;
    m_kWorld.m[3][3] = 1.0f;
    // The renderer's own copy in m_kWorld is set in either case; callers that feed shaders through
    // constants can leave the device transform alone.
    if (bSetOnDevice && m_pkD3DDevice9)
        m_pkD3DDevice9->SetTransform(GpuTS::WORLD, &m_kWorld);
    if (m_pkDeviceState)
        m_pkDeviceState->UpdateNormalization(kWorld);
    // Camera right and up as row vectors through the scaled rotation.
    auto ToModel = [&](const Point3& kV) {
        // Takes the dot product of the vector with each row of the matrix. Those rows are the
        // rotation's columns times the scale, so the vector is turned back into model space but
        // comes out scaled: a unit vector has length 2 under a scale of 2. DrawParticleQuads
        // divides that factor out again.
        return Point3(m_kWorld.m[0][0] * kV.x + m_kWorld.m[0][1] * kV.y + m_kWorld.m[0][2] * kV.z,
                      m_kWorld.m[1][0] * kV.x + m_kWorld.m[1][1] * kV.y + m_kWorld.m[1][2] * kV.z,
                      m_kWorld.m[2][0] * kV.x + m_kWorld.m[2][1] * kV.y + m_kWorld.m[2][2] * kV.z);
    };
    m_kModelCamRight = ToModel(m_kCamRight);
    m_kModelCamUp = ToModel(m_kCamUp);
}

// ---------------------------------------------------------------------------
// Skinning choice and groups

bool NiDX9Renderer::UseHardwareSkinning(NiShader* pkShader, NiGeometry* pkGeometry)
{
    // Decides between drawing by partitions (true) and drawing the data as a whole (false). The
    // tests run from facts already settled by earlier draws to capabilities of the device and the
    // shader, so the choice stays stable once records exist.
    NiGeometryData* pkData = pkGeometry ? pkGeometry->GetModelData() : nullptr;
    // Data that already carry a record of their own were set up for whole drawing and keep to it.
    if (!pkData || pkData->GetRendererData())
        return false;
    NiSkinPartition* pkPartition = PartitionOf(pkGeometry->GetSkinInstance());
    if (!pkPartition)
        return false;
    // A record on the first partition means that an earlier call chose partitions; the device flag
    // makes the same choice for every partitioned skin, whatever its shader.
    if (pkPartition->GetPartitions()[0].m_pkRendererData || (m_uiRendFlags & CAPS_HW_SKINNING))
        return true;
    // The fallback goes to the geometry's own shader and not to the default shader, so a
    // partitioned object without a renderer shader ends with false here.
    NiD3DShaderInterface* pkD3DShader = AsShaderInterface(pkShader ? pkShader : pkGeometry->GetShader());
    if (!pkD3DShader)
        return false;
    // The low word of a Direct3D shader version holds major and minor, so zero there means no
    // vertex shaders: 0xFFFE0300 is version 3.0 and passes, 0xFFFE0000 does not. All passes must
    // have a vertex program, because one record layout serves the whole object.
    if ((m_uiMaxVertexShaderVersion & 0xFFFF) != 0 && pkD3DShader->AllPassesHaveVertexProgram())
        return true;
    // With mixed processing the stream declaration decides: one that does not ask for software
    // processing can go to the hardware.
    if (m_bMixedVertexProcessing)
    {
        NiD3DStreamDeclaration* pkDeclaration = pkD3DShader->GetDeclaration();
        if (pkDeclaration && !pkDeclaration->GetSoftwareProcessing())
            return true;
    }
    return false;
}

namespace
{
// The dynamic group for mutable or software-skinned data, else the object group.
bool AttachToGroup(NiDX9Renderer& kRenderer, NiGeometry& kGeometry, bool bHardwareSkinned)
{
    // Makes sure the object has something to draw from: a record on its data, or records on its
    // partitions when skinned in hardware. Existing records are left as they are; false tells the
    // caller to skip the object.
    NiGeometryData* pkData = kGeometry.GetModelData();
    NiSkinInstance* pkSkin = kGeometry.GetSkinInstance();
    NiD3DBufferGroupManager* pkManager = kRenderer.GetBufferGroupManager();
    if (!pkManager)
        return false;
    const bool bSoftwareSkinned = pkSkin && !bHardwareSkinned;
    // The mark stays on the data after this draw. It also makes PrecacheGeometry leave the object
    // to be packed when drawn.
    if (bSoftwareSkinned)
        pkData->SetConsistency(NiGeometryData::CONSISTENCY_MUTABLE);
    const bool bDynamic = pkData->GetConsistency() == NiGeometryData::CONSISTENCY_MUTABLE || bSoftwareSkinned;
    NiDX9BufferGroup* pkGroup = bDynamic ? kRenderer.GetDynamicGroup() : kRenderer.GetObjectGroup();
    if (bHardwareSkinned)
    {
        NiSkinPartition* pkPartition = PartitionOf(pkSkin);
        // The first partition stands for all of them here, as it does in UseHardwareSkinning: its
        // record shows that the skin has been attached.
        if (pkPartition && !pkPartition->GetPartitions()[0].m_pkRendererData)
        {
            pkManager->AddGeometry(pkGroup, pkData, pkSkin, 0, true);
            // Enters the partition for ReleaseDrawState, since the partition object may be shared
            // and may live longer than the renderer.
            kRenderer.KeepSkinData(nullptr, pkPartition);
        }
        return pkPartition && pkPartition->GetPartitions()[0].m_pkRendererData;
    }
    // Here the skin is passed as null: a software-skinned object is attached like any other whole
    // geometry and differs in its group alone.
    if (!pkData->GetRendererData())
        pkManager->AddGeometry(pkGroup, pkData, nullptr, 0, false);
    return pkData->GetRendererData() != nullptr;
}

// Asked for the default shader only, which leaves such partitions out: with 3 blend matrices on
// the device, a partition of 4 weights per vertex is skipped.
bool NeedsTooManyBones(const NiSkinPartition::Partition& kEntry, uint32_t uiMaxBlend)
{
    return kEntry.m_usWeightsPerVertex > uiMaxBlend;
}
}

// ---------------------------------------------------------------------------
// The draw call of one record

namespace
{
// Issues the draw calls for a record whose streams, indices and shader state are already bound. It
// draws one call per strip when strip lengths are present, a single indexed call without them, and
// an unindexed call when the record has no index buffer or no indices.
void DrawRecord(GpuDevice& kDevice, const NiDX9GeometryBufferData& kRecord)
{
    const uint32_t uiType = kRecord.m_uiKind;
    if (kRecord.m_pkIndexBuffer && kRecord.m_uiIndexCount)
    {
        const uint32_t uiStrips = kRecord.m_pusStripLengths ? kRecord.m_uiStripCount : 1u;
        uint32_t uiStart = 0;
        for (uint32_t i = 0; i < uiStrips; i++)
        {
            // Strips lie one after another in the index buffer. Lengths 5, 2 and 4 give 3, 0 and 2
            // triangles, starting at indices 0, 5 and 7.
            uint32_t uiPrimitives = kRecord.m_uiTriangleCount;
            // The test keeps the unsigned subtraction from wrapping round for lengths 0 and 1.
            if (kRecord.m_pusStripLengths)
                uiPrimitives = kRecord.m_pusStripLengths[i] >= 2 ? kRecord.m_pusStripLengths[i] - 2u : 0u;
            // A strip without triangles gets no call, but the start index still moves past it
            // below.
            if (uiPrimitives)
                kDevice.DrawIndexedPrimitive(uiType, int32_t(kRecord.m_uiBaseVertexIndex), 0, kRecord.m_uiVertexCount,
                                             uiStart, uiPrimitives);
            uiStart += kRecord.m_pusStripLengths ? kRecord.m_pusStripLengths[i] : uiPrimitives + 2;
        }
    }
    else if (kRecord.m_uiTriangleCount)
        kDevice.DrawPrimitive(uiType, kRecord.m_uiBaseVertexIndex, kRecord.m_uiTriangleCount);
}

// Sends the shader constants gathered in the cache to the device. It has to come after
// SetupPrograms, and in a batch after the callback, and before the draw call that uses them.
// Without a device state or a cache it does nothing.
void CommitConstants(NiDX9Renderer& kRenderer)
{
    NiDX9DeviceState* pkState = kRenderer.GetDeviceState();
    if (pkState && pkState->GetShaderConstantCache())
        pkState->GetShaderConstantCache()->Commit(*pkState);
}

// Streams and indices of a record the shader did not bind itself.
void BindRecord(GpuDevice& kDevice, const NiDX9GeometryBufferData& kRecord)
{
    for (uint32_t s = 0; s < kRecord.GetStreamCount(); s++)
    {
        NiDX9BufferChunk* pkChunk = kRecord.m_ppkChunks[s];
        GpuBuffer* pkBuffer = pkChunk ? pkChunk->m_pkBuffer : nullptr;
        // A stream without a chunk is bound to null with stride 0, so no buffer of an earlier draw
        // remains there. The byte offset is 0 because DrawRecord passes the record's base vertex
        // index in the draw call.
        kDevice.SetStreamSource(s, pkBuffer, 0, pkBuffer ? kRecord.m_puiStrides[s] : 0);
    }
    kDevice.SetIndices(kRecord.m_pkIndexBuffer);
}

// Runs at the end of every object's or batch's sequence, including the ones that PrepareRender
// refused, so that shader tracking does not carry over into the next draw.
void ResetPerDraw(NiDX9Renderer& kRenderer)
{
    if (NiDX9DeviceState* pkState = kRenderer.GetDeviceState())
        pkState->ResetShaderTracking();
}

// Every partition of the skin has been prepared in this frame: its next
// draws in the frame repack only what the data's revision bits name.
void MarkSkinPrepared(NiDX9Renderer& kRenderer, NiSkinInstance* pkSkin)
{
    if (pkSkin && kRenderer.GetBufferCache())
        pkSkin->SetRendererMarker(int32_t(kRenderer.GetBufferCache()->GetFrame()));
}
}

// The render sequence of one object that is not drawn by partitions. The
// record's counts are refreshed from the data before drawing.
static void DrawThroughShader(NiDX9Renderer& kRenderer, NiD3DShaderInterface& kShader, NiGeometry* pkGeometry,
                              NiSkinInstance* pkSkin, NiDX9GeometryBufferData* pkRecord, const NiPropertySet* pkProps,
                              const NiEffectSet* pkEffects, const Transform& kWorld, const SphereBound& kBound)
{
    GpuDevice* pkDevice = kRenderer.GetD3DDevice();
    // A non-zero result means the shader cannot draw the object. None of the calls that follow,
    // FinishRender included, is made then.
    if (kShader.PrepareRender(pkGeometry, pkSkin, pkRecord, pkProps, pkEffects, kWorld, kBound) != 0)
    {
        ResetPerDraw(kRenderer);
        return;
    }
    kShader.UpdateRender(pkGeometry, pkSkin, pkRecord, pkProps, pkEffects, kWorld, kBound);
    NiGeometryData* pkData = pkGeometry ? pkGeometry->GetModelData() : nullptr;
    // FirstPass and NextPass return the number of passes left, or 0 when there is nothing more to
    // do, so a shader without passes goes straight to FinishRender.
    bool bMore = kShader.FirstPass() != 0;
    while (bMore)
    {
        kShader.SetupPass(pkGeometry, pkSkin, pkRecord, pkProps, pkEffects, kWorld, kBound);
        kShader.SetupTransforms(pkGeometry, pkSkin, nullptr, pkRecord, pkProps, pkEffects, kWorld, kBound);
        // The shader binds the buffers here and answers with the record to draw, which need not be
        // the one passed in. Null means it has bound nothing.
        NiDX9GeometryBufferData* pkDraw = kShader.PrepareGeometry(pkGeometry, nullptr, pkRecord, pkProps);
        // Particles, lines and screen objects come packed: their record is drawn.
        if (!pkDraw && !pkGeometry && pkRecord && pkDevice)
        {
            // The missing geometry is the sign for this case: DrawParticleQuads, DrawLines and
            // DrawScreenRecord pass null on purpose, after filling the record themselves.
            pkDraw = pkRecord;
            BindRecord(*pkDevice, *pkRecord);
        }
        kShader.SetupPrograms(pkGeometry, pkSkin, nullptr, pkDraw, pkProps, pkEffects, kWorld, kBound);
        CommitConstants(kRenderer);
        if (pkDraw && pkDevice)
        {
            // Counts are refreshed only in the data's own record. If the shader answered with
            // another one, that record's counts describe its own buffers and stay.
            if (pkData && pkDraw == RecordOf(pkData))
            {
                pkDraw->m_uiVertexCount = pkData->GetActiveVertexCount();
                // Data that are not triangle-based have no triangle count to ask for, so the
                // record keeps the one it has.
                if (IsKindOf(pkData, &NiTriBasedGeomData::ms_Type))
                    pkDraw->m_uiTriangleCount = ActiveTriangles(pkData);
            }
            DrawRecord(*pkDevice, *pkDraw);
        }
        // Called even when nothing was drawn, so each SetupPass is matched by a FinishPass.
        kShader.FinishPass(pkGeometry, pkSkin, nullptr, pkDraw, pkProps, pkEffects, kWorld, kBound);
        bMore = kShader.NextPass() != 0;
    }
    kShader.FinishRender(pkGeometry, pkSkin, pkRecord, pkProps, pkEffects, kWorld, kBound);
    ResetPerDraw(kRenderer);
}

// The same sequence as DrawThroughShader for a hardware-skinned object. The calls for the whole
// object get the first partition's record; transforms, geometry, programs and the draw itself
// repeat for each partition within a pass, because every partition has its own bone palette and
// buffers.
static void DrawPartitions(NiDX9Renderer& kRenderer, NiD3DShaderInterface& kShader, NiGeometry& kGeometry,
                           const NiPropertySet* pkProps, const NiEffectSet* pkEffects)
{
    NiSkinInstance* pkSkin = kGeometry.GetSkinInstance();
    NiSkinPartition* pkPartition = PartitionOf(pkSkin);
    NiGeometryData* pkData = kGeometry.GetModelData();
    GpuDevice* pkDevice = kRenderer.GetD3DDevice();
    // Checked before PrepareRender, so that a shader's sequence is not begun and then left without
    // FinishRender.
    if (!pkPartition || !pkDevice)
        return;
    NiSkinPartition::Partition* pkEntries = pkPartition->GetPartitions();
    const uint32_t uiEntries = pkPartition->GetPartitionCount();
    const Transform& kWorld = kGeometry.GetWorldTransform();
    const SphereBound& kBound = kGeometry.GetWorldBound();
    auto* pkFirst = static_cast<NiDX9GeometryBufferData*>(pkEntries[0].m_pkRendererData);
    const bool bDefault = &kShader == kRenderer.GetDefaultShader();
    const uint32_t uiMaxBlend = kRenderer.GetMaxVertexBlendMatrices();
    if (kShader.PrepareRender(&kGeometry, pkSkin, pkFirst, pkProps, pkEffects, kWorld, kBound) != 0)
    {
        ResetPerDraw(kRenderer);
        return;
    }
    kShader.UpdateRender(&kGeometry, pkSkin, pkFirst, pkProps, pkEffects, kWorld, kBound);
    bool bMore = kShader.FirstPass() != 0;
    bool bAbort = false;
    bool bFirstPass = true;
    while (bMore && !bAbort)
    {
        kShader.SetupPass(&kGeometry, pkSkin, pkFirst, pkProps, pkEffects, kWorld, kBound);
        for (uint32_t p = 0; p < uiEntries; p++)
        {
            NiSkinPartition::Partition& kEntry = pkEntries[p];
            // The default shader cannot blend that many bones, so such a partition stays undrawn
            // in every pass. Other shaders take all partitions.
            if (bDefault && NeedsTooManyBones(kEntry, uiMaxBlend))
                continue;
            auto* pkRecord = static_cast<NiDX9GeometryBufferData*>(kEntry.m_pkRendererData);
            kShader.SetupTransforms(&kGeometry, pkSkin, &kEntry, pkRecord, pkProps, pkEffects, kWorld, kBound);
            NiDX9GeometryBufferData* pkDraw = kShader.PrepareGeometry(&kGeometry, &kEntry, pkRecord, pkProps);
            // A partition that cannot be prepared ends the object's drawing: the remaining
            // partitions and passes are dropped, yet FinishRender still closes the sequence.
            if (!pkDraw)
            {
                bAbort = true;
                break;
            }
            kShader.SetupPrograms(&kGeometry, pkSkin, &kEntry, pkDraw, pkProps, pkEffects, kWorld, kBound);
            CommitConstants(kRenderer);
            DrawRecord(*pkDevice, *pkDraw);
            kShader.FinishPass(&kGeometry, pkSkin, &kEntry, pkDraw, pkProps, pkEffects, kWorld, kBound);
        }
        // Cleared after the loop over the partitions and not inside it: all partitions are packed
        // from the same data, and each must still see the bits that say what changed.
        if (pkData)
            pkData->SetDirtyFlags(uint16_t(pkData->GetDirtyFlags() & ~ALL_DIRTY));
        if (bFirstPass)
            MarkSkinPrepared(kRenderer, pkSkin);
        bFirstPass = false;
        if (!bAbort)
            bMore = kShader.NextPass() != 0;
    }
    kShader.FinishRender(&kGeometry, pkSkin, pkFirst, pkProps, pkEffects, kWorld, kBound);
    ResetPerDraw(kRenderer);
}

// ---------------------------------------------------------------------------
// Shapes and strips

static NiD3DShaderInterface* ShaderFor(NiDX9Renderer& kRenderer, NiGeometry* pkGeometry)
{
    // The geometry's own shader if it is one of this renderer's, else the default shader, which
    // may be null as well.
    NiD3DShaderInterface* pkShader = pkGeometry ? AsShaderInterface(pkGeometry->GetShader()) : nullptr;
    return pkShader ? pkShader : kRenderer.GetDefaultShader();
}

// A geometry draws with its own property and effect sets, which become the
// current sets, unless an override is in force.
static void UseOwnStates(NiDX9Renderer& kRenderer, NiGeometry& kGeometry)
{
    if (kRenderer.GetStateOverride())
        return;
    kRenderer.SetCurrentProperties(kGeometry.GetPropertySet());
    kRenderer.SetCurrentEffects(kGeometry.GetEffectSet());
}

static void DrawGeometry(NiDX9Renderer& kRenderer, NiGeometry* pkGeometry)
{
    NiGeometryData* pkData = pkGeometry ? pkGeometry->GetModelData() : nullptr;
    // Outside a frame, or without active vertices, the object is skipped before anything is
    // attached to it.
    if (!kRenderer.IsInScene() || !pkData || pkData->GetActiveVertexCount() == 0)
        return;
    // Asked before AttachToGroup, because the records which that function creates are themselves
    // part of the answer.
    const bool bHardware = kRenderer.UseHardwareSkinning(nullptr, pkGeometry);
    if (!AttachToGroup(kRenderer, *pkGeometry, bHardware))
        return;
    NiD3DShaderInterface* pkShader = ShaderFor(kRenderer, pkGeometry);
    if (!pkShader)
        return;
    // Has to come before the two reads below, which fetch the sets it has just made current, or
    // the override's sets if one is in force.
    UseOwnStates(kRenderer, *pkGeometry);
    const NiPropertySet* pkProps = kRenderer.GetCurrentProperties();
    const NiEffectSet* pkEffects = kRenderer.GetCurrentEffects();
    // A hardware-skinned object has its records on the partitions and not on its data, so the two
    // paths cannot be exchanged.
    if (bHardware)
        DrawPartitions(kRenderer, *pkShader, *pkGeometry, pkProps, pkEffects);
    else
        DrawThroughShader(kRenderer, *pkShader, pkGeometry, pkGeometry->GetSkinInstance(), RecordOf(pkData), pkProps,
                          pkEffects, pkGeometry->GetWorldTransform(), pkGeometry->GetWorldBound());
}

// Shapes and strips share one path; from here on they differ only in what their data and records
// hold.
void NiDX9Renderer::DrawShape(NiTriShape* pkShape) { DrawGeometry(*this, pkShape); }
void NiDX9Renderer::DrawTriStrips(NiTriStrips* pkStrips) { DrawGeometry(*this, pkStrips); }

// ---------------------------------------------------------------------------
// Batches

void NiDX9Renderer::BeginBatch(NiPropertySet* pkProperties, NiEffectSet* pkEffects)
{
    // Opens a batch by noting the sets that all its objects will be drawn with. The objects' own
    // property and effect sets are not consulted, unlike in DrawGeometry.
    NiDX9DrawState& kDraw = Draw();
    kDraw.m_pkBatchProperties = pkProperties;
    kDraw.m_pkBatchEffects = pkEffects;
    kDraw.m_bBatching = true;
}

// Queues one object without drawing it. Skinning choice and attachment are done now, exactly as in
// DrawGeometry, so the records exist when EndBatchWithCallback runs; the buffers are filled later,
// in PrepareGeometry.
static void BatchGeometry(NiDX9Renderer& kRenderer, NiDX9DrawState& kDraw, NiGeometry* pkGeometry)
{
    if (!pkGeometry)
        return;
    // Runs before the checks below, so the first object handed in chooses the shader even if it is
    // then left out for having no vertices.
    if (!kDraw.m_spBatchShader)
    {
        NiD3DShaderInterface* pkShader = ShaderFor(kRenderer, pkGeometry);
        kDraw.m_spBatchShader = pkShader;
    }
    NiGeometryData* pkData = pkGeometry->GetModelData();
    if (!kRenderer.IsInScene() || !pkData || pkData->GetActiveVertexCount() == 0)
        return;
    const bool bHardware = kRenderer.UseHardwareSkinning(nullptr, pkGeometry);
    if (!AttachToGroup(kRenderer, *pkGeometry, bHardware))
        return;
    if (!bHardware)
    {
        kDraw.m_kBatch.push_back({pkGeometry, nullptr, RecordOf(pkData)});
        return;
    }
    NiSkinPartition* pkPartition = PartitionOf(pkGeometry->GetSkinInstance());
    // No null test is needed: AttachToGroup answers true for hardware skinning only when the
    // partition object exists and has entries.
    for (uint32_t p = 0; p < pkPartition->GetPartitionCount(); p++)
    {
        NiSkinPartition::Partition& kEntry = pkPartition->GetPartitions()[p];
        kDraw.m_kBatch.push_back({pkGeometry, &kEntry, static_cast<NiDX9GeometryBufferData*>(kEntry.m_pkRendererData)});
    }
}

void NiDX9Renderer::BatchRenderShape(NiTriShape* pkShape) { BatchGeometry(*this, Draw(), pkShape); }
void NiDX9Renderer::BatchRenderStrips(NiTriStrips* pkStrips) { BatchGeometry(*this, Draw(), pkStrips); }

// Draws the queued objects pass by pass: the shader sets a pass up once, then every node goes
// through transforms, geometry, programs and draw call. This saves the per-object pass setup that
// DrawGeometry pays. The batch is emptied at the end whether or not anything could be drawn.
void NiDX9Renderer::EndBatchWithCallback(BatchCallback pfnCallback)
{
    NiDX9DrawState& kDraw = Draw();
    kDraw.m_bBatching = false;
    NiD3DShaderInterface* pkShader = AsShaderInterface(kDraw.m_spBatchShader);
    const NiPropertySet* pkProps = kDraw.m_pkBatchProperties;
    const NiEffectSet* pkEffects = kDraw.m_pkBatchEffects;
    if (!kDraw.m_kBatch.empty() && pkShader && m_pkD3DDevice9)
    {
        // The first node stands for the whole batch in the calls made once per batch or pass. This
        // reference and the loops below point into m_kBatch, so the callback must not queue
        // further objects: a growing vector could move its nodes.
        const NiDX9BatchNode& kFirst = kDraw.m_kBatch.front();
        NiSkinInstance* pkFirstSkin = kFirst.m_pkGeometry->GetSkinInstance();
        const bool bDefault = pkShader == GetDefaultShader();
        if (pkShader->PrepareRender(kFirst.m_pkGeometry, pkFirstSkin, kFirst.m_pkRecord, pkProps, pkEffects,
                                    kFirst.m_pkGeometry->GetWorldTransform(),
                                    kFirst.m_pkGeometry->GetWorldBound()) == 0)
        {
            pkShader->UpdateRender(kFirst.m_pkGeometry, pkFirstSkin, kFirst.m_pkRecord, pkProps, pkEffects,
                                   kFirst.m_pkGeometry->GetWorldTransform(), kFirst.m_pkGeometry->GetWorldBound());
            bool bMore = pkShader->FirstPass() != 0;
            bool bFirstPass = true;
            while (bMore)
            {
                pkShader->SetupPass(kFirst.m_pkGeometry, pkFirstSkin, kFirst.m_pkRecord, pkProps, pkEffects,
                                    kFirst.m_pkGeometry->GetWorldTransform(), kFirst.m_pkGeometry->GetWorldBound());
                for (const NiDX9BatchNode& kNode : kDraw.m_kBatch)
                {
                    // The same exception as in DrawPartitions, taken per node here since
                    // partitions are nodes of their own.
                    if (bDefault && kNode.m_pkPartition &&
                        NeedsTooManyBones(*kNode.m_pkPartition, m_uiMaxVertexBlendMatrices))
                        continue;
                    NiGeometry* pkGeometry = kNode.m_pkGeometry;
                    NiSkinInstance* pkSkin = pkGeometry->GetSkinInstance();
                    const Transform& kWorld = pkGeometry->GetWorldTransform();
                    const SphereBound& kBound = pkGeometry->GetWorldBound();
                    pkShader->SetupTransforms(pkGeometry, pkSkin, kNode.m_pkPartition, kNode.m_pkRecord, pkProps,
                                              pkEffects, kWorld, kBound);
                    NiDX9GeometryBufferData* pkDraw =
                        pkShader->PrepareGeometry(pkGeometry, kNode.m_pkPartition, kNode.m_pkRecord, pkProps);
                    pkShader->SetupPrograms(pkGeometry, pkSkin, kNode.m_pkPartition, pkDraw, pkProps, pkEffects,
                                            kWorld, kBound);
                    // Placed between SetupPrograms and the commit of the constants, so constants
                    // the callback puts in the cache still take effect for this object's draw.
                    if (pfnCallback)
                        pfnCallback(pkGeometry, this);
                    CommitConstants(*this);
                    // A node that cannot be prepared is passed over and the batch goes on, whereas
                    // DrawPartitions gives up the whole object.
                    if (pkDraw)
                    {
                        NiGeometryData* pkData = pkGeometry->GetModelData();
                        // A whole object's active counts may have changed since the last draw. A
                        // partition's record has counts of its own, smaller than those of the full
                        // data, so it must not be given these.
                        if (!kNode.m_pkPartition && pkData)
                        {
                            pkDraw->m_uiVertexCount = pkData->GetActiveVertexCount();
                            pkDraw->m_uiTriangleCount = ActiveTriangles(pkData);
                        }
                        DrawRecord(*m_pkD3DDevice9, *pkDraw);
                    }
                    pkShader->FinishPass(pkGeometry, pkSkin, kNode.m_pkPartition, pkDraw, pkProps, pkEffects, kWorld,
                                         kBound);
                }
                // After the first pass every partition node has been through preparation, so the
                // skins can be stamped with the current frame. Doing it inside the node loop would
                // stamp a skin while its later partitions still wait.
                for (size_t i = 0; bFirstPass && i < kDraw.m_kBatch.size(); i++)
                {
                    if (kDraw.m_kBatch[i].m_pkPartition)
                        MarkSkinPrepared(*this, kDraw.m_kBatch[i].m_pkGeometry->GetSkinInstance());
                }
                bFirstPass = false;
                bMore = pkShader->NextPass() != 0;
            }
            // The bits are cleared after the last pass, since several nodes may share one data
            // object: partitions of one skin, or the same geometry queued twice.
            for (const NiDX9BatchNode& kNode : kDraw.m_kBatch)
            {
                if (NiGeometryData* pkData = kNode.m_pkGeometry->GetModelData())
                    pkData->SetDirtyFlags(uint16_t(pkData->GetDirtyFlags() & ~ALL_DIRTY));
            }
            pkShader->FinishRender(kFirst.m_pkGeometry, pkFirstSkin, kFirst.m_pkRecord, pkProps, pkEffects,
                                   kFirst.m_pkGeometry->GetWorldTransform(), kFirst.m_pkGeometry->GetWorldBound());
        }
    }
    // From here the cleanup runs for all outcomes, an empty batch and a refusing shader included,
    // so nothing of this batch reaches the next one.
    kDraw.m_spBatchShader = nullptr;
    kDraw.m_pkBatchProperties = nullptr;
    kDraw.m_pkBatchEffects = nullptr;
    kDraw.m_kBatch.clear();
    ResetPerDraw(*this);
}

// ---------------------------------------------------------------------------
// Deferred packing

namespace
{
// The stream layout of a record before its chunks exist; false when the
// record cannot be laid out.
bool PrepareRecordStreams(NiDX9Renderer& kRenderer, const NiGeometryData& kData,
                          const NiSkinPartition::Partition* pkEntry, NiD3DStreamDeclaration* pkDeclaration,
                          NiDX9GeometryBufferData& kRecord)
{
    // Two ways to lay out the vertices: by the shader's stream declaration with one or more
    // streams, or, if there is none or it yields no stream, by a fixed vertex format in a single
    // stream. The record's vertex count must be set beforehand.
    uint32_t uiStreams = 0;
    GpuVertexDeclaration* pkDeviceDeclaration = nullptr;
    auto* pkDX9Declaration = static_cast<NiDX9StreamDeclaration*>(pkDeclaration);
    if (pkDX9Declaration && pkDX9Declaration->GetDeclaration(pkDeviceDeclaration, uiStreams) && uiStreams)
    {
        kRecord.ResizeStreams(uiStreams);
        // Format code and declaration exclude each other in a record: this branch zeroes the code,
        // the other one nulls the declaration.
        kRecord.m_uiFVF = 0;
        kRecord.m_pkVertexDeclaration = pkDeviceDeclaration;
        kRecord.m_bSoftwareVP = pkDeclaration->GetSoftwareProcessing();
        for (uint32_t s = 0; s < uiStreams; s++)
            kRecord.m_puiStrides[s] = pkDX9Declaration->GetStreamStride(s);
    }
    else
    {
        const uint32_t uiBones = pkEntry ? pkEntry->m_usWeightsPerVertex : 0u;
        // The fixed format path takes partitions of up to four weights per vertex; more need a
        // declaration.
        if (uiBones >= 5)
            return false;
        const NiDX9FVFPacking::Layout kLayout =
            NiDX9FVFPacking::ComputeFVFLayout(kData, uiBones, NiDX9Renderer::GetMaxTextureBlendStages());
        uiStreams = 1;
        kRecord.ResizeStreams(1);
        kRecord.m_uiFVF = kLayout.m_uiFVF;
        kRecord.m_pkVertexDeclaration = nullptr;
        kRecord.m_puiStrides[0] = kLayout.m_uiStride;
    }
    for (uint32_t s = 0; s < uiStreams; s++)
    {
        kRecord.SetStreamPair(s, NiDX9GeometryBufferData::MARK_DEFAULT, kRecord.m_uiVertexCount);
        // An existing chunk is kept, and a stream with stride 0 gets none. QueueStreams later
        // passes over streams without a chunk.
        if (kRecord.m_puiStrides[s] && !kRecord.m_ppkChunks[s] && !kRecord.AllocateStreamChunk(s))
            return false;
    }
    (void)kRenderer;
    return true;
}

// Adds one entry per stream that has a chunk, in stream order. Nothing is copied from the arrays
// yet, so the data must keep them until the flush.
void QueueStreams(std::vector<NiDX9PendingUpdate>& kPending, NiGeometryData* pkData, NiSkinInstance* pkSkin,
                  NiSkinPartition::Partition* pkEntry, NiD3DStreamDeclaration* pkDeclaration,
                  NiDX9GeometryBufferData* pkRecord, const NiD3DExtraStreamSource* pkExtra)
{
    for (uint32_t s = 0; s < pkRecord->GetStreamCount(); s++)
    {
        if (pkRecord->m_ppkChunks[s])
            kPending.push_back({pkData, pkSkin, pkEntry, pkDeclaration, pkRecord, s, pkExtra});
    }
}

// The number of 16-bit indices to upload. Strips of lengths 5 and 4 give 9, a list of 4 triangles
// gives 12, and a single strip of 4 triangles without a length array gives 6. Other kinds give 0,
// and PackUpdate then makes no index buffer.
uint32_t IndexCountOf(const NiDX9GeometryBufferData& kRecord)
{
    if (kRecord.m_pusStripLengths)
    {
        uint32_t uiSum = 0;
        for (uint32_t i = 0; i < kRecord.m_uiStripCount; i++)
            uiSum += kRecord.m_pusStripLengths[i];
        return uiSum;
    }
    if (kRecord.m_uiKind == NiDX9GeometryBufferData::KIND_TRIANGLES)
        return 3 * kRecord.m_uiTriangleCount;
    if (kRecord.m_uiKind == NiDX9GeometryBufferData::KIND_STRIPS)
        return kRecord.m_uiTriangleCount + 2;
    return 0;
}
}

// Prepares records and chunks now and leaves the copying to FlushPendingGeometry, so that many
// objects can be written under few locks. True means that the object is queued, already packed, or
// of a kind packed at draw time; false means that at least part of it could not be queued.
bool NiDX9Renderer::PrecacheGeometry(NiGeometry* pkGeometry)
{
    if (!pkGeometry || !IsKindOf(pkGeometry, &NiGeometry::ms_Type))
        return false;
    NiGeometryData* pkData = pkGeometry->GetModelData();
    if (!pkData || !m_pkGroupManager)
        return false;
    const bool bHardware = UseHardwareSkinning(nullptr, pkGeometry);
    NiSkinInstance* pkSkin = pkGeometry->GetSkinInstance();
    // Software skinning rewrites the vertices, so such data become mutable here just as in
    // AttachToGroup.
    if (pkSkin && !bHardware)
        pkData->SetConsistency(NiGeometryData::CONSISTENCY_MUTABLE);
    // Mutable data are packed when drawn, so there is nothing to do ahead of time and the answer
    // is success.
    if (pkData->GetConsistency() == NiGeometryData::CONSISTENCY_MUTABLE)
        return true;

    CritSectionLock kLock(GetRenderingLock());
    NiD3DShaderInterface* pkShader = AsShaderInterface(pkGeometry->GetShader());
    NiD3DStreamDeclaration* pkDeclaration = pkShader ? pkShader->GetDeclaration() : nullptr;
    const NiD3DExtraStreamSource* pkExtra = NiD3DExtraStreamData::Find(pkGeometry->GetPropertySet());
    // Static and other non-mutable data go into the object group; the mutable kind has left the
    // function above.
    m_pkGroupManager->AddGeometry(m_pkObjectGroup, pkData, bHardware ? pkSkin : nullptr, 0, bHardware);
    if (bHardware)
        KeepSkinData(nullptr, PartitionOf(pkSkin));
    std::vector<NiDX9PendingUpdate>& kPending = Draw().m_kPending;

    if (bHardware)
    {
        NiSkinPartition* pkPartition = PartitionOf(pkSkin);
        // UseHardwareSkinning may also say yes because of the shader's vertex programs alone.
        // Partitions are packed ahead only with the hardware skinning flag or mixed processing.
        if (!pkPartition || !((m_uiRendFlags & CAPS_HW_SKINNING) || m_bMixedVertexProcessing))
            return false;
        // One failing partition does not stop the others: they are queued as usual and the result
        // alone reports the gap.
        bool bAll = true;
        for (uint32_t p = 0; p < pkPartition->GetPartitionCount(); p++)
        {
            NiSkinPartition::Partition& kEntry = pkPartition->GetPartitions()[p];
            auto* pkRecord = static_cast<NiDX9GeometryBufferData*>(kEntry.m_pkRendererData);
            if (!pkRecord)
            {
                bAll = false;
                continue;
            }
            // Already packed by an earlier draw or flush. Queuing it again would repeat the
            // upload.
            if (pkRecord->AreStreamsReady())
                continue;
            NiD3DDrawPacking::SetDrawnLists(*pkRecord, *pkData, &kEntry);
            if (!PrepareRecordStreams(*this, *pkData, &kEntry, pkDeclaration, *pkRecord))
            {
                bAll = false;
                continue;
            }
            QueueStreams(kPending, pkData, pkSkin, &kEntry, pkDeclaration, pkRecord, pkExtra);
        }
        return bAll;
    }

    NiDX9GeometryBufferData* pkRecord = RecordOf(pkData);
    if (!pkRecord)
        return false;
    if (pkRecord->AreStreamsReady())
        return true;
    if (!NiD3DDrawPacking::SetDrawnLists(*pkRecord, *pkData, nullptr))
        return false;
    // Precached static data keep all their vertices.
    pkRecord->m_uiVertexCount = pkData->GetVertexCount();
    // Follows the vertex count set just above, because the chunks are sized by that count and
    // PackUpdate later writes that many vertices.
    if (!PrepareRecordStreams(*this, *pkData, nullptr, pkDeclaration, *pkRecord))
        return false;
    QueueStreams(kPending, pkData, nullptr, nullptr, pkDeclaration, pkRecord, pkExtra);
    return true;
}

namespace
{
// One record's stream written at a locked destination (or through its own
// lock when the destination is null); false on failure.
bool PackUpdate(NiDX9Renderer& kRenderer, const NiDX9PendingUpdate& kUpdate, void* pvDest)
{
    // The declaration's packer has the first try and the fixed format packer the second. Both get
    // the chunk that was allocated when the stream was queued.
    NiDX9BufferCache* pkCache = kRenderer.GetBufferCache();
    NiDX9GeometryBufferData& kRecord = *kUpdate.m_pkRecord;
    NiDX9BufferChunk* pkChunk = kRecord.m_ppkChunks[kUpdate.m_uiStream];
    NiD3DPartitionArrays kArrays;
    if (kUpdate.m_pkPartition)
    {
        // Gives the packers a view of the partition's arrays, tied to the record being written.
        kArrays = NiD3DPartitionArrays::From(*kUpdate.m_pkPartition);
        kArrays.m_pkRecord = &kRecord;
    }
    NiDX9BufferChunk* pkWritten = nullptr;
    if (auto* pkDeclaration = static_cast<NiDX9StreamDeclaration*>(kUpdate.m_pkDeclaration))
        pkWritten = pkDeclaration->PackStream(*kUpdate.m_pkData, kUpdate.m_pkSkin,
                                              kUpdate.m_pkPartition ? &kArrays : nullptr, kUpdate.m_pkExtra,
                                              ALL_DIRTY,
                                              pkChunk, kUpdate.m_uiStream, pvDest);
    // Reached without a declaration and also when the declaration could not pack the stream.
    if (!pkWritten && pkCache)
    {
        if (kUpdate.m_pkPartition)
            pkWritten = NiDX9FVFPacking::PackPartitionFVF(*pkCache, NiDX9Renderer::GetMaxTextureBlendStages(),
                                                          *kUpdate.m_pkData, kArrays, ALL_DIRTY, pkChunk, pvDest);
        else
            pkWritten = NiDX9FVFPacking::PackGeometryFVF(*pkCache, NiDX9Renderer::GetMaxTextureBlendStages(),
                                                         *kUpdate.m_pkData, nullptr, ALL_DIRTY, pkChunk, pvDest);
    }
    if (!pkWritten)
        return false;
    // Indices belong to the record and not to a stream, so they are uploaded along with stream 0
    // and not again for the others. The pointer is null if the record has no index list.
    if (kUpdate.m_uiStream == 0 && kRecord.m_pusIndices && kRenderer.GetIndexBufferManager())
    {
        const uint32_t uiCount = IndexCountOf(kRecord);
        const uint32_t uiUsage = kRecord.m_bSoftwareVP ? uint32_t(GpuUsage::SOFTWAREPROCESSING) : 0u;
        if (uiCount)
        {
            // The old buffer is passed in and the returned one takes its place in the record, so
            // the old pointer must not be used afterwards.
            kRecord.m_pkIndexBuffer = kRenderer.GetIndexBufferManager()->FillIndexBuffer(
                kRecord.m_pusIndices, uiCount, uiUsage, kRecord.m_pkIndexBuffer);
            // Without a buffer the counts drop to 0, which keeps DrawRecord off the indexed path.
            // Sizes are in bytes at 2 per index: 36 indices make 72 bytes.
            kRecord.m_uiIndexCount = kRecord.m_pkIndexBuffer ? uiCount : 0;
            kRecord.m_uiIndexBufferSize = kRecord.m_pkIndexBuffer ? 2 * uiCount : 0;
        }
    }
    return true;
}

// Static data give up their CPU arrays after upload, except those the keep
// flags name.
void ReleaseUploadedArrays(const NiDX9PendingUpdate& kUpdate)
{
    // Runs after FlushPendingGeometry has packed its whole queue, so other streams and partitions
    // of the same data have read the arrays by then.
    NiGeometryData* pkData = kUpdate.m_pkData;
    // Only static data give up arrays, and only for stream 0, so a record with several streams
    // goes through this once.
    if (pkData->GetConsistency() != NiGeometryData::CONSISTENCY_STATIC || kUpdate.m_uiStream != 0)
        return;
    pkData->SetDirtyFlags(uint16_t(pkData->GetDirtyFlags() & ~ALL_DIRTY));
    // Keep bits as used here: 0x01 positions, 0x02 normals, 0x04 colours, 0x08 texture sets, 0x10
    // the triangle or strip index list. Keep flags of 0x11 leave positions and indices in memory
    // and drop the rest.
    const uint8_t ucKeep = pkData->GetKeepFlags();
    const bool bKeepTextures = (ucKeep & 0x08) != 0;
    // The vertex count is handed back unchanged although arrays go, because drawing still reads
    // its counts from the data.
    pkData->Replace(pkData->GetVertexCount(), (ucKeep & 0x01) ? pkData->GetVertices() : nullptr,
                    (ucKeep & 0x02) ? pkData->GetNormals() : nullptr, (ucKeep & 0x04) ? pkData->GetColors() : nullptr,
                    bKeepTextures ? pkData->GetTextures() : nullptr, bKeepTextures ? pkData->GetTextureSets() : 0,
                    pkData->GetNBTMethod());
    if (kUpdate.m_pkPartition)
        return;   // the skin partition's own arrays stay: other instances draw from them
    if (!(ucKeep & 0x10))
    {
        // A strip object passes its strip count and lengths back and leaves out the index lists:
        // DrawRecord still needs the lengths to step from strip to strip.
        if (NiTriShapeData* pkShape = DynamicCast<NiTriShapeData>(pkData))
            pkShape->ReleaseTriList();
        else if (NiTriStripsData* pkStrips = DynamicCast<NiTriStripsData>(pkData))
            pkStrips->ReplaceStrips(pkStrips->GetStripCount(), pkStrips->GetStripLengths());
        // The list it pointed to has just been released. Null also keeps PackUpdate from filling
        // the index buffer from it again.
        kUpdate.m_pkRecord->m_pusIndices = nullptr;
    }
}
}

void NiDX9Renderer::FlushPendingGeometry()
{
    // Writes everything PrecacheGeometry has queued, grouping the entries by buffer block so that
    // each block is locked once. Entries that fail are dropped from the queue but keep their CPU
    // arrays, so a later draw can still pack them.
    if (!m_pkDraw)
        return;
    CritSectionLock kLock(GetRenderingLock());
    std::vector<NiDX9PendingUpdate> kPending;
    // Takes the whole queue and leaves an empty one behind; whatever is queued later waits for the
    // next flush.
    kPending.swap(m_pkDraw->m_kPending);
    if (kPending.empty())
        return;
    // Two separate marks: kDone says an entry has been dealt with, successfully or not, and
    // kPacked says its bytes have arrived. Only the second allows its arrays to be released.
    std::vector<bool> kDone(kPending.size(), false);
    std::vector<bool> kPacked(kPending.size(), false);
    for (size_t i = 0; i < kPending.size(); i++)
    {
        if (kDone[i])
            continue;
        NiDX9BufferChunk* pkFirst = kPending[i].m_pkRecord->m_ppkChunks[kPending[i].m_uiStream];
        NiDX9BufferBlock* pkBlock = pkFirst ? pkFirst->m_pkBlock : nullptr;
        // A chunk outside any shared block is not grouped; its packer gets a null destination and
        // locks the buffer itself.
        if (!pkBlock)
        {
            kDone[i] = true;
            if (kPending[i].m_uiStream == 0)
                kPacked[i] = PackUpdate(*this, kPending[i], nullptr);
            continue;
        }
        // Every record in this block: one lock over the range they cover.
        uint32_t uiLow = UINT32_MAX, uiHigh = 0, uiFlags = 0;
        // Collects all entries of this block, the current one included, starting from i since
        // earlier ones are done. Chunks at offset 256 with 128 bytes and at 512 with 64 give a low
        // of 256 and a high of 576, so one lock of 320 bytes.
        std::vector<size_t> kMembers;
        for (size_t j = i; j < kPending.size(); j++)
        {
            NiDX9BufferChunk* pkChunk = kPending[j].m_pkRecord->m_ppkChunks[kPending[j].m_uiStream];
            if (kDone[j] || !pkChunk || pkChunk->m_pkBlock != pkBlock)
                continue;
            kDone[j] = true;
            kMembers.push_back(j);
            uiLow = std::min(uiLow, pkChunk->m_uiOffset);
            uiHigh = std::max(uiHigh, pkChunk->m_uiOffset + pkChunk->m_uiSize);
            // One lock serves all members, so it carries the union of the flags that their chunks
            // ask for.
            uiFlags |= pkChunk->m_uiLockFlags;
        }
        // Leaving here, or after a failed lock below, keeps kPacked false for all members, and so
        // their arrays stay.
        if (uiLow >= uiHigh || !m_pkBufferCache)
            continue;
        auto* pucBase =
            static_cast<uint8_t*>(m_pkBufferCache->LockBuffer(pkBlock->m_pkBuffer, uiLow, uiHigh - uiLow, uiFlags));
        if (!pucBase)
            continue;
        for (size_t j : kMembers)
        {
            const NiDX9PendingUpdate& kUpdate = kPending[j];
            NiDX9BufferChunk* pkChunk = kUpdate.m_pkRecord->m_ppkChunks[kUpdate.m_uiStream];
            // The locked pointer stands for offset uiLow and not for the start of the buffer,
            // hence the subtraction: in the example above the second chunk is written at pucBase +
            // 256.
            kPacked[j] = PackUpdate(*this, kUpdate, pucBase + (pkChunk->m_uiOffset - uiLow));
        }
        // If the unlock fails, nothing written under this lock counts as uploaded, whatever the
        // packers answered.
        if (!m_pkBufferCache->UnlockBuffer(pkBlock->m_pkBuffer))
        {
            for (size_t j : kMembers)
                kPacked[j] = false;
        }
    }
    // Arrays whose upload failed stay: they are the only copy.
    for (size_t i = 0; i < kPending.size(); i++)
    {
        if (kPacked[i])
            ReleaseUploadedArrays(kPending[i]);
    }
}

// ---------------------------------------------------------------------------
// Particles

static void DrawParticleQuads(NiDX9Renderer& kRenderer, NiParticles* pkParticles, bool bShaderPath)
{
    // Turns each active particle into a quad facing the camera and draws them all as one triangle
    // list. The vertices are rebuilt at every call, because they depend on the camera. bShaderPath
    // switches on the particles' own shader, their own normals and the distance scaling.
    NiParticlesData* pkData = pkParticles ? DynamicCast<NiParticlesData>(pkParticles->GetModelData()) : nullptr;
    if (!kRenderer.IsInScene() || !pkData || pkData->GetActiveVertexCount() == 0)
        return;
    NiDX9BufferGroup* pkGroup = kRenderer.GetDynamicGroup();
    NiDX9BufferCache* pkCache = kRenderer.GetBufferCache();
    NiDX9IndexBufferManager* pkIndices = kRenderer.GetIndexBufferManager();
    if (!pkGroup || !pkCache || !pkIndices)
        return;
    if (!pkData->GetRendererData())
        kRenderer.GetBufferGroupManager()->AddGeometry(pkGroup, pkData, nullptr, 0, false);
    NiDX9GeometryBufferData* pkRecord = RecordOf(pkData);
    if (!pkRecord)
        return;
    // Without the shader path the particles' own shader is ignored, even if they have one.
    NiD3DShaderInterface* pkShader =
        bShaderPath ? ShaderFor(kRenderer, pkParticles) : kRenderer.GetDefaultShader();
    if (!pkShader)
        return;

    // Particles below the spawn threshold of a trail-shedding system collapse.
    uint16_t usThreshold = 0;
    const ParticleInfo* pkInfo = nullptr;
    if (NiParticleSystem* pkSystem = DynamicCast<NiParticleSystem>(pkParticles))
    {
        NiPSysData* pkPSys = DynamicCast<NiPSysData>(pkData);
        // Both are needed, particle system data and a spawning modifier. Otherwise pkInfo stays
        // null and no particle is collapsed.
        if (pkPSys && pkSystem->FindModifier(&NiPSysPartSpawnModifier::ms_Type))
        {
            usThreshold = pkPSys->GetSpawnThreshold();
            pkInfo = pkPSys->GetParticleInfo();
        }
    }

    const uint32_t uiParticles = pkData->GetActiveVertexCount();
    const uint32_t uiVertices = 4 * uiParticles;
    // One shared index buffer serves all particle objects, since the index pattern of a row of
    // quads is the same for each of them.
    GpuBuffer* pkQuads = pkIndices->GetQuadIndexBuffer(uiParticles);
    if (!pkQuads)
        return;
    // The record takes a reference of its own, because ReleaseIndexBuffer gives one back later.
    // The old buffer goes first, and an unchanged one is left alone so that references do not pile
    // up.
    if (pkRecord->m_pkIndexBuffer != pkQuads)
    {
        pkRecord->ReleaseIndexBuffer();
        pkQuads->AddRef();
        pkRecord->m_pkIndexBuffer = pkQuads;
    }
    // Each quad is 4 vertices, 2 triangles and 6 indices of 2 bytes: 10 particles make 40
    // vertices, 20 triangles, 60 indices and 120 bytes.
    pkRecord->m_uiIndexCount = 6 * uiParticles;
    pkRecord->m_uiIndexBufferSize = 12 * uiParticles;
    pkRecord->m_uiKind = NiDX9GeometryBufferData::KIND_TRIANGLES;
    pkRecord->m_uiVertexCount = uiVertices;
    pkRecord->m_uiTriangleCount = 2 * uiParticles;
    pkRecord->m_uiStripCount = 1;
    pkRecord->m_pusStripLengths = nullptr;
    pkRecord->m_pusIndices = nullptr;
    pkRecord->m_uiFVF = PARTICLE_FVF;
    pkRecord->m_pkVertexDeclaration = nullptr;
    pkRecord->ResizeStreams(1);
    pkRecord->m_puiStrides[0] = PARTICLE_STRIDE;
    pkRecord->SetStreamPair(0, NiDX9GeometryBufferData::MARK_DEFAULT, uiVertices);
    // Asks for chunk space at every draw, as the vertices are written anew each time; pkChunk must
    // therefore be read after this call.
    if (!pkRecord->AllocateStreamChunk(0))
        return;
    NiDX9BufferChunk* pkChunk = pkRecord->m_ppkChunks[0];
    auto* pucDest = static_cast<uint8_t*>(
        pkCache->LockBuffer(pkChunk->m_pkBuffer, pkChunk->m_uiOffset, uiVertices * PARTICLE_STRIDE,
                            pkChunk->m_uiLockFlags));
    if (!pucDest)
        return;

    const Transform& kWorld = pkParticles->GetWorldTransform();
    // Has to precede the reads of R and U below: it recomputes the camera's right and up vectors
    // for this object's model space.
    kRenderer.SetModelTransform(kWorld, true);
    // R and U carry the world scale, and the world matrix will scale the quad once more. Dividing
    // by it here leaves the scale in just once; a scale of 0 is replaced by 1 to avoid the
    // division.
    const float fK = kWorld.m_fScale != 0.0f ? 1.0f / kWorld.m_fScale : 1.0f;
    const Point3& R = kRenderer.GetModelCameraRight();
    const Point3& U = kRenderer.GetModelCameraUp();
    // The two half diagonals of a quad. For R = (1, 0, 0), U = (0, 1, 0) and size 2, the corners
    // lie at (-2, -2), (2, -2), (2, 2) and (-2, 2) from the centre, so the size is half the edge
    // length.
    const Point3 kA = (U - R) * fK;
    const Point3 kB = (R + U) * fK;
    const Point3 kFacing = R.Cross(U);
    const Point3* pkCenters = pkData->GetVertices();
    const float* pfRadii = pkData->GetRadii();
    const float* pfSizes = pkData->GetSizes();
    const ColorA* pkColors = pkData->GetColors();
    const Point3* pkNormals = pkData->GetNormals();
    const GpuMatrix& kInvView = kRenderer.GetInverseViewMatrix();
    // The fourth row of the inverse view matrix is the camera's position in world space.
    const Point3 kEye(kInvView.m[3][0], kInvView.m[3][1], kInvView.m[3][2]);
    const bool bScaling = bShaderPath && pkParticles->GetDistanceScaling();
    for (uint32_t i = 0; i < uiParticles; i++)
    {
        const Point3 kP = pkCenters ? pkCenters[i] : Point3(0.0f, 0.0f, 0.0f);
        // A missing radius or size array counts as 1 for every particle; with both present they
        // multiply, so radius 3 and size 0.5 give 1.5.
        float fSize = (pfRadii ? pfRadii[i] : 1.0f) * (pfSizes ? pfSizes[i] : 1.0f);
        if (bScaling)
        {
            // The distance is measured in world space, so the particle's centre goes through the
            // object's transform first. The vertices themselves stay in model space.
            const Point3 kWorldP = kWorld.m_Translate + kWorld.m_Rotate * kP * kWorld.m_fScale;
            const Point3 kToEye = kWorldP - kEye;
            fSize *= pkParticles->GetDistanceSizeFactor(std::sqrt(kToEye.Dot(kToEye)));
        }
        const uint32_t uiColor = pkColors ? PackedColor(pkColors[i]) : 0xFFFFFFFFu;
        // Particles without usable normals share one that is perpendicular to the quads.
        const Point3& kNormal = bShaderPath && pkNormals ? pkNormals[i] : kFacing;
        uint8_t* pucQuad = pucDest + size_t(i) * 4 * PARTICLE_STRIDE;
        StoreVertex(pucQuad, kP - kB * fSize, kNormal, uiColor, 0.0f, 1.0f);
        // All four corners become copies of the first, so both triangles have no area and draw
        // nothing. The quad still takes its place in the buffer, which keeps the shared index
        // pattern and the counts above valid.
        if (pkInfo && pkInfo[i].m_usGeneration < usThreshold)
        {
            for (uint32_t v = 1; v < 4; v++)
                memcpy(pucQuad + v * PARTICLE_STRIDE, pucQuad, PARTICLE_STRIDE);
            continue;
        }
        StoreVertex(pucQuad + PARTICLE_STRIDE, kP - kA * fSize, kNormal, uiColor, 1.0f, 1.0f);
        StoreVertex(pucQuad + 2 * PARTICLE_STRIDE, kP + kB * fSize, kNormal, uiColor, 1.0f, 0.0f);
        StoreVertex(pucQuad + 3 * PARTICLE_STRIDE, kP + kA * fSize, kNormal, uiColor, 0.0f, 0.0f);
    }
    // Leaves before the dirty flags are cleared, so the data do not pass for uploaded after a
    // failure.
    if (!pkCache->UnlockBuffer(pkChunk->m_pkBuffer))
        return;
    pkData->SetDirtyFlags(uint16_t(pkData->GetDirtyFlags() & ~ALL_DIRTY));
    UseOwnStates(kRenderer, *pkParticles);
    // The null geometry tells DrawThroughShader to bind and draw pkRecord as it was packed here.
    DrawThroughShader(kRenderer, *pkShader, nullptr, nullptr, pkRecord, kRenderer.GetCurrentProperties(),
                      kRenderer.GetCurrentEffects(), kWorld, pkParticles->GetWorldBound());
}

void NiDX9Renderer::DrawParticles(NiParticles* pkParticles) { DrawParticleQuads(*this, pkParticles, false); }
void NiDX9Renderer::DrawParticlesScaled(NiParticles* pkParticles) { DrawParticleQuads(*this, pkParticles, true); }

// ---------------------------------------------------------------------------
// Lines

void NiDX9Renderer::DrawLines(NiLines* pkLines)
{
    // Lines are drawn with the default shader; a shader set on the object is not looked at. The
    // vertices are written at each call, whether or not the data changed.
    NiLinesData* pkData = pkLines ? DynamicCast<NiLinesData>(pkLines->GetModelData()) : nullptr;
    if (!m_bInScene || !pkData || pkData->GetActiveVertexCount() == 0 || !m_pkIndexManager || !m_pkBufferCache)
        return;
    NiD3DShaderInterface* pkShader = GetDefaultShader();
    if (!pkShader)
        return;
    if (!pkData->GetRendererData())
    {
        // The group is picked when the record is made and stays with it, so a later change of
        // consistency does not move the record.
        NiDX9BufferGroup* pkGroup =
            pkData->GetConsistency() == NiGeometryData::CONSISTENCY_MUTABLE ? m_pkDynamicGroup : m_pkObjectGroup;
        pkData->SetRendererData(pkGroup->AttachNewRecord(GpuPrim::LINELIST, 0));
        // Makes the data known to the group manager, since the record was attached directly and
        // not through AddGeometry.
        if (m_pkGroupManager)
            m_pkGroupManager->KeepGeometry(pkData);
    }
    NiDX9GeometryBufferData* pkRecord = RecordOf(pkData);
    const uint32_t uiVertices = pkData->GetActiveVertexCount();
    const uint8_t* pucFlags = pkData->GetFlags();
    // A plain bool array, because the index manager wants a pointer to bool and std::vector<bool>
    // cannot give one. Without a flag array every entry is false.
    std::unique_ptr<bool[]> pbConnect(new bool[uiVertices]);
    for (uint32_t i = 0; i < uiVertices; i++)
        pbConnect[i] = pucFlags && pucFlags[i] != 0;
    uint32_t uiIndexCount = 0;
    GpuBuffer* pkIndices = m_pkIndexManager->GetLineIndexBuffer(uiVertices, pbConnect.get(), uiIndexCount);
    // No connected vertices means no indices and nothing to draw.
    if (!pkIndices || uiIndexCount == 0)
        return;
    if (pkRecord->m_pkIndexBuffer != pkIndices)
    {
        pkRecord->ReleaseIndexBuffer();
        pkIndices->AddRef();
        pkRecord->m_pkIndexBuffer = pkIndices;
    }
    pkRecord->m_uiIndexCount = uiIndexCount;
    pkRecord->m_uiIndexBufferSize = 2 * uiIndexCount;

    const ColorA* pkColors = pkData->GetColors();
    const Point2* pkTextures = pkData->GetTextures();
    // The vertex grows with the arrays present: 12 bytes for the position alone, 16 with colour,
    // 20 with texture coordinates, 24 with both. The write loop below has to follow the same
    // order.
    uint32_t uiFVF = GpuFVF::XYZ, uiStride = 12;
    if (pkColors)
    {
        uiFVF |= GpuFVF::DIFFUSE;
        uiStride += 4;
    }
    if (pkTextures)
    {
        uiFVF |= GpuFVF::TEX1;
        uiStride += 8;
    }
    pkRecord->m_uiKind = GpuPrim::LINELIST;
    pkRecord->m_uiFVF = uiFVF;
    pkRecord->m_pkVertexDeclaration = nullptr;
    pkRecord->m_uiVertexCount = uiVertices;
    // A line list takes two indices per line, so the primitive count is half the index count: 8
    // indices draw 4 lines.
    pkRecord->m_uiTriangleCount = uiIndexCount / 2;
    pkRecord->m_uiStripCount = 1;
    pkRecord->m_pusStripLengths = nullptr;
    pkRecord->ResizeStreams(1);
    pkRecord->m_puiStrides[0] = uiStride;
    pkRecord->SetStreamPair(0, NiDX9GeometryBufferData::MARK_DEFAULT, uiVertices);
    NiDX9BufferChunk* pkChunk = pkRecord->m_ppkChunks[0];
    // In the object group a chunk that is large enough is written over in place. A dynamic group's
    // space is not kept from draw to draw, so it is asked for again each time.
    const bool bFits = pkChunk && pkChunk->m_uiSize >= uiVertices * uiStride;
    if (!bFits || pkRecord->m_pkGroup->IsDynamic())
    {
        if (!pkRecord->AllocateStreamChunk(0))
            return;
        pkChunk = pkRecord->m_ppkChunks[0];
    }
    auto* pucDest = static_cast<uint8_t*>(
        m_pkBufferCache->LockBuffer(pkChunk->m_pkBuffer, pkChunk->m_uiOffset, uiVertices * uiStride,
                                    pkChunk->m_uiLockFlags));
    if (!pucDest)
        return;
    const Point3* pkPositions = pkData->GetVertices();
    for (uint32_t i = 0; i < uiVertices; i++)
    {
        uint8_t* pucVertex = pucDest + size_t(i) * uiStride;
        const Point3 kP = pkPositions ? pkPositions[i] : Point3(0.0f, 0.0f, 0.0f);
        const float afXYZ[3] = {kP.x, kP.y, kP.z};
        memcpy(pucVertex, afXYZ, 12);
        // Moves past the fields written so far: the texture coordinates go to byte 16 after a
        // colour and to byte 12 without one.
        uint32_t uiOffset = 12;
        if (pkColors)
        {
            const uint32_t uiColor = PackedColor(pkColors[i]);
            memcpy(pucVertex + uiOffset, &uiColor, 4);
            uiOffset += 4;
        }
        if (pkTextures)
            memcpy(pucVertex + uiOffset, &pkTextures[i], 8);
    }
    if (!m_pkBufferCache->UnlockBuffer(pkChunk->m_pkBuffer))
        return;
    UseOwnStates(*this, *pkLines);
    DrawThroughShader(*this, *pkShader, nullptr, nullptr, pkRecord, GetCurrentProperties(), GetCurrentEffects(),
                      pkLines->GetWorldTransform(), pkLines->GetWorldBound());
}

// ---------------------------------------------------------------------------
// Screen polygons

namespace
{
// Ready and ordinary records keep their chunk; others start over with every
// field.
uint32_t ScreenFieldMask(NiDX9GeometryBufferData& kRecord, bool bReady, uint32_t uiAll, uint32_t uiDirty)
{
    // Returns the bits of the fields to be packed. A record that is not ready gives up its old
    // chunk and starts at vertex 0, so all fields have to be written.
    if (!bReady)
    {
        if (kRecord.GetStreamCount() && kRecord.m_pkGroup)
            kRecord.m_pkGroup->ReleaseChunk(&kRecord, 0);
        kRecord.m_uiBaseVertexIndex = 0;
        return uiAll;
    }
    // The contents of a dynamic chunk cannot be relied on from the last draw, so the fields that
    // did not change have to be written too.
    if (kRecord.m_pkGroup && kRecord.m_pkGroup->IsDynamic())
        return uiAll;
    return uiDirty;
}

// Screen vertices have no object behind them, so the shader gets an identity world transform, an
// empty bound and null geometry, with whatever property and effect sets are current.
void DrawScreenRecord(NiDX9Renderer& kRenderer, NiD3DShaderInterface& kShader, NiDX9GeometryBufferData* pkRecord)
{
    Transform kIdentity;
    kIdentity.MakeIdentity();
    const SphereBound kBound;
    DrawThroughShader(kRenderer, kShader, nullptr, nullptr, pkRecord, kRenderer.GetCurrentProperties(),
                      kRenderer.GetCurrentEffects(), kIdentity, kBound);
}
}

void NiDX9Renderer::DrawScreenPolygon(NiScreenPolygon* pkPolygon)
{
    if (!m_bInScene || !pkPolygon || pkPolygon->GetVertexCount() == 0 || !m_pkObjectGroup || !m_pkBufferCache)
        return;
    NiD3DShaderInterface* pkShader = GetDefaultShader();
    if (!pkShader)
        return;
    // The record is made at the first draw and stays on the polygon until ReleaseScreenPolygonData
    // takes it off.
    if (!pkPolygon->GetRendererData())
        pkPolygon->SetRendererData(m_pkObjectGroup->AttachNewRecord(NiDX9GeometryBufferData::KIND_SCREEN_POLYGON, 0));
    auto* pkRecord = static_cast<NiDX9GeometryBufferData*>(pkPolygon->GetRendererData());

    // Read before the record is touched: ResizeStreams and ScreenFieldMask below may change what
    // it would answer.
    const bool bReady = pkRecord->AreStreamsReady();
    // Keeps the low 23 bits of the ID and sets the texture bit anew, so a polygon that gained or
    // lost its texture coordinates is told apart from before: 0x01000005 without them becomes
    // 0x00000005.
    pkRecord->m_uiID = (pkRecord->m_uiID & 0x007FFFFF) | (pkPolygon->GetTextures() ? ID_TEXTURED : 0u);
    pkRecord->ResizeStreams(1);
    // 7 covers all three field bits of a polygon; a ready record in the object group packs just
    // what the polygon's own flags name.
    const uint32_t uiMask = ScreenFieldMask(*pkRecord, bReady, 7, pkPolygon->GetPolygonFlags());
    const uint32_t uiVertices = pkPolygon->GetVertexCount();
    pkRecord->m_uiVertexCount = uiVertices;
    // A fan of n vertices has n - 2 triangles, so 4 vertices give 2. The test stops the unsigned
    // count from wrapping for a single vertex.
    pkRecord->m_uiTriangleCount = uiVertices >= 2 ? uiVertices - 2 : 0;
    pkRecord->m_uiStripCount = 1;
    pkRecord->m_pusStripLengths = nullptr;
    pkRecord->m_pusIndices = nullptr;
    pkRecord->m_uiKind = NiDX9GeometryBufferData::KIND_SCREEN_POLYGON;
    if (uiMask)
    {
        // The change flags are cleared only after a successful pack, so a failed one is tried
        // again at the next draw.
        if (NiDX9FVFPacking::PackScreenPolygon(*pkRecord, *m_pkBufferCache, uiVertices, pkPolygon->GetVertices(),
                                               pkPolygon->GetColors(), pkPolygon->GetTextures(), m_fNearDepth,
                                               m_fDepthRange, uiMask, pkRecord->m_ppkChunks[0]))
            pkPolygon->SetPolygonFlags(0);
    }
    // Fans draw without indices.
    pkRecord->ReleaseIndexBuffer();
    pkRecord->m_uiIndexCount = 0;

    // The polygon's vertices are laid out for the screen camera, so view and projection are
    // swapped for this one draw and the scene camera is put back below; otherwise the objects
    // drawn next would use the screen's matrices.
    m_pkD3DDevice9->SetTransform(GpuTS::VIEW, &m_kScreenView);
    m_pkD3DDevice9->SetTransform(GpuTS::PROJECTION, &m_kScreenProj);
    DrawScreenRecord(*this, *pkShader, pkRecord);
    m_pkD3DDevice9->SetTransform(GpuTS::VIEW, &m_kD3DView);
    m_pkD3DDevice9->SetTransform(GpuTS::PROJECTION, &m_kD3DProj);
}

void NiDX9Renderer::ReleaseScreenPolygonData(NiScreenPolygon* pkPolygon)
{
    // Accepts null and a polygon that has no record yet. The pointer on the polygon is cleared at
    // the end, so a later draw attaches a fresh record instead of using the old one.
    auto* pkRecord = pkPolygon ? static_cast<NiDX9GeometryBufferData*>(pkPolygon->GetRendererData()) : nullptr;
    if (!pkRecord)
        return;
    if (pkRecord->m_pkGroup)
        pkRecord->m_pkGroup->DetachRecord(pkRecord);
    else
        delete pkRecord;
    pkPolygon->SetRendererData(nullptr);
}

// ---------------------------------------------------------------------------
// Screen textures

namespace
{
// Positions of every rectangle, wrapped into the target, half a pixel up
// and left so that texels land on pixels.
void FillScreenRects(const NiScreenTexture& kTexture, uint32_t uiTargetWidth, uint32_t uiTargetHeight,
                     float fTextureWidth, float fTextureHeight, Point2* pkPositions, ColorA* pkColors,
                     Point2* pkTextures)
{
    for (uint32_t r = 0; r < kTexture.GetScreenRectCount(); r++)
    {
        const NiScreenTexture::ScreenRect& kRect = kTexture.GetScreenRect(r);
        // Only the top left corner is wrapped. With a target width of 640, a left edge of -10 and
        // a width of 32, the rectangle runs from 629.5 to 661.5.
        const float fX0 = float(Wrap(kRect.m_sPixLeft, uiTargetWidth)) - 0.5f;
        const float fY0 = float(Wrap(kRect.m_sPixTop, uiTargetHeight)) - 0.5f;
        const float fX1 = fX0 + float(kRect.m_usPixWidth);
        const float fY1 = fY0 + float(kRect.m_usPixHeight);
        // Texel positions are divided by the texture size: a left edge of 64 in a texture 256 wide
        // gives 0.25. An unknown size of 0 gives coordinate 0 instead of a division by zero.
        const float fU0 = fTextureWidth > 0.0f ? float(kRect.m_usTexLeft) / fTextureWidth : 0.0f;
        const float fV0 = fTextureHeight > 0.0f ? float(kRect.m_usTexTop) / fTextureHeight : 0.0f;
        // The size on the screen also serves as the size in the texture, so one texel covers one
        // pixel: 32 pixels of a 256 wide texture, starting at 0.25, end at 0.375.
        const float fU1 = fTextureWidth > 0.0f ? fU0 + float(kRect.m_usPixWidth) / fTextureWidth : 0.0f;
        const float fV1 = fTextureHeight > 0.0f ? fV0 + float(kRect.m_usPixHeight) / fTextureHeight : 0.0f;
        const uint32_t v = 4 * r;
        // Corner order is top left, bottom left, top right, bottom right. The index pattern in
        // PrepareScreenTexture counts on it.
        pkPositions[v] = Point2(fX0, fY0);
        pkPositions[v + 1] = Point2(fX0, fY1);
        pkPositions[v + 2] = Point2(fX1, fY0);
        pkPositions[v + 3] = Point2(fX1, fY1);
        pkTextures[v] = Point2(fU0, fV0);
        pkTextures[v + 1] = Point2(fU0, fV1);
        pkTextures[v + 2] = Point2(fU1, fV0);
        pkTextures[v + 3] = Point2(fU1, fV1);
        for (uint32_t c = 0; c < 4; c++)
            pkColors[v + c] = kRect.m_kColor;
    }
}
}

// The record's vertices (and indices when the rectangles changed); false
// when nothing can be drawn.
static bool PrepareScreenTexture(NiDX9Renderer& kRenderer, NiDX9DrawState& kDraw, NiScreenTexture& kTexture,
                                 NiDX9GeometryBufferData& kRecord)
{
    NiDX9BufferCache* pkCache = kRenderer.GetBufferCache();
    // Taken before the record is changed, since the early return below needs the state in which
    // the last draw left it.
    const bool bReady = kRecord.AreStreamsReady();
    kRecord.m_uiID = (kRecord.m_uiID & 0x007FFFFF) | ID_TEXTURED;
    kRecord.ResizeStreams(1);
    // 0xF asks for everything: the packer's three vertex fields plus bit 0x8, which stands for the
    // indices.
    uint32_t uiMask = ScreenFieldMask(kRecord, bReady, 0xF, kTexture.GetChangeFlags());
    // Indices have 16 bits, so at most 16383 rectangles are drawn; their 65532 vertices end at
    // index 65531.
    const uint32_t uiRects = std::min<uint32_t>(kTexture.GetScreenRectCount(), 0xFFFF / 4);
    const uint32_t uiVertices = 4 * uiRects;
    kRecord.m_uiVertexCount = uiVertices;
    kRecord.m_uiTriangleCount = 2 * uiRects;
    kRecord.m_uiStripCount = 1;
    kRecord.m_pusStripLengths = nullptr;
    kRecord.m_pusIndices = nullptr;
    kRecord.m_uiKind = NiDX9GeometryBufferData::KIND_TRIANGLES;
    // uiMask has already taken the flags over, so changes made from here on count for the next
    // draw.
    kTexture.SetChangeFlags(0);
    // With nothing changed the buffers of the last draw are used again, provided they are complete
    // and have indices for all rectangles.
    if (!uiMask || !pkCache)
        return bReady && kRecord.m_uiIndexCount >= 6 * uiRects;

    // The work arrays always hold every rectangle before they are written.
    if (kDraw.m_kScreenPositions.size() < uiVertices)
    {
        kDraw.m_kScreenPositions.assign(uiVertices, Point2());
        kDraw.m_kScreenColors.assign(uiVertices, ColorA());
        kDraw.m_kScreenTextures2.assign(uiVertices, Point2());
    }
    NiDX9BufferChunk* pkChunk = kRecord.m_ppkChunks[0];
    // The packer will need a larger chunk, which holds none of the old fields, so all of them are
    // asked for. A chunk of 480 bytes at stride 24 holds 20 vertices, too few for 6 rectangles
    // with 24.
    if (pkChunk && kRecord.m_puiStrides[0] && pkChunk->m_uiSize / kRecord.m_puiStrides[0] < uiVertices)
        uiMask = 0xF;
    float fWidth = 0.0f, fHeight = 0.0f;
    // The base texture's size turns texels into coordinates. Without a texturing property or a
    // base texture it stays 0, and FillScreenRects writes zero coordinates.
    if (NiTexturingProperty* pkTexturing = kTexture.GetTexturingProperty())
    {
        if (NiTexture* pkBase = pkTexturing->GetBaseTexture())
        {
            fWidth = float(pkBase->GetWidth());
            fHeight = float(pkBase->GetHeight());
        }
    }
    FillScreenRects(kTexture, kRenderer.GetTargetWidth(), kRenderer.GetTargetHeight(), fWidth, fHeight,
                    kDraw.m_kScreenPositions.data(), kDraw.m_kScreenColors.data(), kDraw.m_kScreenTextures2.data());
    // The packer's field bits: 1 positions, 2 texture coordinates, 4 colours.
    if (!NiDX9FVFPacking::PackScreenVertices(kRecord, *pkCache, uiVertices, kDraw.m_kScreenPositions.data(),
                                             kDraw.m_kScreenColors.data(), kDraw.m_kScreenTextures2.data(), uiMask,
                                             kRecord.m_ppkChunks[0]))
        return false;
    // Bit 0x8 is not the packer's but this function's: it forces new indices. Without it the old
    // index buffer is enough as long as it covers all rectangles, even if it holds more.
    if (!(uiMask & 0x8) && kRecord.m_uiIndexCount >= 6 * uiRects)
        return true;

    const uint32_t uiIndices = 6 * uiRects;
    // Two triangles per rectangle that share the diagonal from bottom left to top right: 0, 1, 2
    // and 2, 1, 3 for the first, 4, 5, 6 and 6, 5, 7 for the second.
    if (kDraw.m_kScreenIndices.size() < uiIndices)
    {
        kDraw.m_kScreenIndices.resize(uiIndices);
        for (uint32_t q = 0, i = 0; q < uiVertices; q += 4, i += 6)
        {
            const uint16_t usQ = uint16_t(q);
            const uint16_t ausQuad[6] = {usQ, uint16_t(usQ + 1), uint16_t(usQ + 2), uint16_t(usQ + 2),
                                         uint16_t(usQ + 1), uint16_t(usQ + 3)};
            memcpy(&kDraw.m_kScreenIndices[i], ausQuad, sizeof(ausQuad));
        }
    }
    NiDX9IndexBufferManager* pkManager = kRenderer.GetIndexBufferManager();
    if (!pkManager || !uiIndices)
        return false;
    const uint32_t uiUsage = kRecord.m_bSoftwareVP ? uint32_t(GpuUsage::SOFTWAREPROCESSING) : 0u;
    kRecord.m_pkIndexBuffer =
        pkManager->FillIndexBuffer(kDraw.m_kScreenIndices.data(), uiIndices, uiUsage, kRecord.m_pkIndexBuffer);
    // Zero counts after a failure make the tests above fail at the next draw, so the indices are
    // built again then.
    kRecord.m_uiIndexCount = kRecord.m_pkIndexBuffer ? uiIndices : 0;
    kRecord.m_uiIndexBufferSize = kRecord.m_pkIndexBuffer ? 2 * uiIndices : 0;
    return kRecord.m_pkIndexBuffer != nullptr;
}

void NiDX9Renderer::DrawScreenTexture(NiScreenTexture* pkTexture)
{
    if (!m_bInScene || !pkTexture || pkTexture->GetScreenRectCount() == 0 || !m_pkObjectGroup)
        return;
    NiD3DShaderInterface* pkShader = GetDefaultShader();
    if (!pkShader)
        return;
    NiDX9DrawState& kDraw = Draw();
    // One property set serves all screen textures and is built at the first draw: unlit vertex
    // colours as emissive, blending by source alpha, and neither depth test nor depth write, so
    // the texture lies over the scene.
    if (!kDraw.m_spScreenProperties)
    {
        kDraw.m_spScreenProperties = new NiPropertySet;
        NiVertexColorProperty* pkVertexColor = new NiVertexColorProperty;
        pkVertexColor->SetSourceMode(NiVertexColorProperty::SOURCE_EMISSIVE);
        pkVertexColor->SetLightingMode(NiVertexColorProperty::LIGHTING_E);
        kDraw.m_spScreenProperties->SetProperty(pkVertexColor);
        NiAlphaProperty* pkAlpha = new NiAlphaProperty;
        // Clears both blend factor fields before setting them, since the new factors are or-ed in
        // and would otherwise mix with the property's defaults.
        pkAlpha->SetFlags(uint16_t(
            (pkAlpha->GetFlags() & ~(NiAlphaProperty::SRC_BLEND_MASK | NiAlphaProperty::DEST_BLEND_MASK)) |
            NiAlphaProperty::ALPHA_BLEND_MASK | (NiAlphaProperty::ALPHA_SRCALPHA << NiAlphaProperty::SRC_BLEND_POS) |
            (NiAlphaProperty::ALPHA_INVSRCALPHA << NiAlphaProperty::DEST_BLEND_POS)));
        kDraw.m_spScreenProperties->SetProperty(pkAlpha);
        NiZBufferProperty* pkDepth = new NiZBufferProperty;
        pkDepth->SetFlags(uint16_t(pkDepth->GetFlags() & ~(NiZBufferProperty::ZTEST_MASK |
                                                           NiZBufferProperty::ZWRITE_MASK)));
        kDraw.m_spScreenProperties->SetProperty(pkDepth);
        // Remembered before any screen texture has put its own texturing property into the set.
        kDraw.m_spDefaultTexturing = kDraw.m_spScreenProperties->GetProperty(NiProperty::TEXTURING);
    }
    // The lookup inserts a null entry for a texture seen for the first time, and the reference
    // lets the new record be stored straight into it. References to the map's elements stay valid
    // when it grows.
    NiDX9GeometryBufferData*& rpkRecord = kDraw.m_kScreenTextures[pkTexture];
    if (!rpkRecord)
        rpkRecord = m_pkObjectGroup->AttachNewRecord(NiDX9GeometryBufferData::KIND_TRIANGLES, 0);
    if (!PrepareScreenTexture(*this, kDraw, *pkTexture, *rpkRecord))
        return;

    // The current sets belong to whatever is being drawn around this call, so they are saved here
    // and put back at the end.
    NiPropertySet* pkPreviousProps = m_pkCurrProp;
    NiEffectSet* pkPreviousEffects = m_pkCurrEffects;
    if (NiTexturingProperty* pkTexturing = pkTexture->GetTexturingProperty())
        kDraw.m_spScreenProperties->SetProperty(pkTexturing);
    // Set directly and not through UseOwnStates, so a state override in force does not change how
    // screen textures look.
    m_pkCurrProp = kDraw.m_spScreenProperties;
    m_pkCurrEffects = nullptr;
    DrawScreenRecord(*this, *pkShader, rpkRecord);
    // Takes this texture's property out of the shared set, so the next screen texture without one
    // does not inherit it.
    if (kDraw.m_spDefaultTexturing)
        kDraw.m_spScreenProperties->SetProperty(kDraw.m_spDefaultTexturing);
    m_pkCurrProp = pkPreviousProps;
    m_pkCurrEffects = pkPreviousEffects;
}

NiDX9GeometryBufferData* NiDX9Renderer::GetScreenTextureData(const NiScreenTexture* pkTexture) const
{
    if (!m_pkDraw)
        return nullptr;
    // Uses find and not the index operator, which would enter a null record for an unknown
    // texture.
    auto kFound = m_pkDraw->m_kScreenTextures.find(pkTexture);
    return kFound == m_pkDraw->m_kScreenTextures.end() ? nullptr : kFound->second;
}

void NiDX9Renderer::ReleaseScreenTextureData(NiScreenTexture* pkTexture)
{
    if (!m_pkDraw || !pkTexture)
        return;
    // The map is keyed by address, so the entry has to go before another texture can come to lie
    // at the same place and find a foreign record.
    auto kFound = m_pkDraw->m_kScreenTextures.find(pkTexture);
    if (kFound == m_pkDraw->m_kScreenTextures.end())
        return;
    // The record is fetched before the erase, which makes kFound invalid.
    NiDX9GeometryBufferData* pkRecord = kFound->second;
    m_pkDraw->m_kScreenTextures.erase(kFound);
    if (pkRecord->m_pkGroup)
        pkRecord->m_pkGroup->DetachRecord(pkRecord);
    else
        delete pkRecord;
}

// ---------------------------------------------------------------------------
// Release of renderer data

namespace
{
// Queued packing of released data must not reach them at the next flush.
template <typename Test>
void DropPending(NiDX9DrawState* pkDraw, Test kTest)
{
    // Removes the matching entries and keeps the order of the rest. It takes no lock itself; its
    // callers hold the rendering lock, which FlushPendingGeometry takes as well.
    if (!pkDraw)
        return;
    auto& kPending = pkDraw->m_kPending;
    kPending.erase(std::remove_if(kPending.begin(), kPending.end(), kTest), kPending.end());
}
}

void NiDX9Renderer::ReleaseGeometryData(NiGeometryData* pkData)
{
    if (!pkData)
        return;
    CritSectionLock kLock(GetRenderingLock());
    // Dropped before the records go, because queued entries point both to the data and to the
    // records the manager is about to remove.
    DropPending(m_pkDraw, [pkData](const NiDX9PendingUpdate& k) { return k.m_pkData == pkData; });
    if (m_pkGroupManager)
        m_pkGroupManager->RemoveGeometry(pkData);
}

void NiDX9Renderer::ReleaseMaterial(NiMaterialProperty*) {}

// Of the dynamic effects only lights have something to release here; for other kinds, and without
// a light manager, the call does nothing.
void NiDX9Renderer::ReleaseEffectData(NiDynamicEffect* pkEffect)
{
    if (NiLight* pkLight = DynamicCast<NiLight>(pkEffect); pkLight && m_pkLightManager)
        m_pkLightManager->ReleaseLight(pkLight);
}

void NiDX9Renderer::ReleaseSkinPartitionData(NiSkinPartition* pkPartition)
{
    if (!pkPartition)
        return;
    CritSectionLock kLock(GetRenderingLock());
    NiSkinPartition::Partition* pkEntries = pkPartition->GetPartitions();
    const uint32_t uiCount = pkPartition->GetPartitionCount();
    DropPending(m_pkDraw, [&](const NiDX9PendingUpdate& k) {
        // Entries point to single partitions, so membership is tested by address: the pointer has
        // to lie within this object's array of uiCount elements.
        return k.m_pkPartition && k.m_pkPartition >= pkEntries && k.m_pkPartition < pkEntries + uiCount;
    });
    // Because of this erase, ReleaseDrawState must not iterate over the set itself while calling
    // this function.
    if (m_pkDraw)
        m_pkDraw->m_kPartitions.erase(pkPartition);
    for (uint32_t p = 0; p < uiCount; p++)
    {
        auto* pkRecord = static_cast<NiDX9GeometryBufferData*>(pkEntries[p].m_pkRendererData);
        // Partitions without a record, or with one outside any group, are left as they are.
        if (pkRecord && pkRecord->m_pkGroup)
            pkRecord->m_pkGroup->RemovePartition(&pkEntries[p]);
    }
}

void NiDX9Renderer::ReleaseSkinInstanceData(NiSkinInstance* pkSkin)
{
    if (!pkSkin)
        return;
    CritSectionLock kLock(GetRenderingLock());
    // Only skinned entries name a skin; those queued for whole geometry carry null and stay.
    DropPending(m_pkDraw, [pkSkin](const NiDX9PendingUpdate& k) { return k.m_pkSkin == pkSkin; });
    // Taken off the list as well, so that ReleaseDrawState does not come back to a skin instance
    // that may be gone by then.
    if (m_pkDraw)
        m_pkDraw->m_kSkins.erase(pkSkin);
    FreeBoneMatrices(pkSkin);
}
