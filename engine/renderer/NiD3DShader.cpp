/*
 * Runs the per-draw protocol of a multi-pass shader and owns what the passes share. SetupGeometry
 * readies a geometry beforehand by setting its flag bits and attaching a record of the extra data
 * that the constant maps read. A draw then goes from PrepareRender through FirstPass, the Setup
 * and PrepareGeometry steps of each pass, and NextPass until it returns 0, to FinishRender, which
 * takes back the shader's render states. The current pass index ties these together: work needed
 * once for a draw is done only while it is 0, so FirstPass has to come before the steps. Renderer,
 * device and device state all come from the shared binding.
 */
#include "engine/renderer/NiD3DShader.h"

#include "engine/renderer/NiD3DDrawPacking.h"
#include "engine/renderer/NiD3DExtraStreamData.h"
#include "engine/renderer/NiD3DProgram.h"
#include "engine/renderer/NiD3DRenderStateSet.h"
#include "engine/renderer/NiD3DShaderConstantMap.h"
#include "engine/renderer/NiD3DShaderPass.h"
#include "engine/renderer/NiDX9DeviceState.h"
#include "engine/renderer/NiDX9FVFPacking.h"
#include "engine/renderer/NiDX9GeometryBufferData.h"
#include "engine/renderer/NiDX9LightManager.h"
#include "engine/renderer/NiDX9Renderer.h"
#include "engine/renderer/NiDX9StreamDeclaration.h"
#include "engine/renderer/NiDX9BufferCache.h"
#include "engine/renderer/NiDX9BufferChunk.h"
#include "engine/scene/NiContainers.h"
#include "engine/scene/NiGeometry.h"
#include "engine/scene/NiPropertySet.h"
#include "engine/scene/NiSCMExtraData.h"
#include "engine/scene/NiShaderRegistry.h"
#include "engine/scene/NiSkinInstance.h"
#include "engine/scene/NiTexturingProperty.h"
#include "engine/scene/NiTransform.h"
#include "engine/scene/NiTriShapeData.h"
#include "engine/scene/NiTriStripsData.h"
#include "engine/scene/NiVertexColorProperty.h"
#include "platform/gpu/GpuDevice.h"

constinit const NiTypeRecord NiD3DShader::ms_Type = {"NiD3DShader", &NiD3DShaderInterface::ms_Type};

namespace
{
constexpr uint32_t PASS_ARRAY_GROWTH = 2;
// The low twelve bits of the geometry data's dirty flags. PrepareGeometry reads and clears only
// these, so the top four bits of the 16-bit field survive a repack.
constexpr uint16_t REVISION_MASK = 0x0FFF;
constexpr uint32_t ALL_DIRTY = 0x0FFF;
// The value 255 in bits 16 to 23 of a register word, which BindExtraData puts there to mark an
// entry as belonging to the whole shader and not to one pass.
constexpr uint32_t SHADER_WIDE_REGISTER = 255u << 16;

// Replaces a counted reference held in a member or array slot; a null object just releases. The
// slot must hold null or a counted pointer beforehand, never raw memory.
template <class T>
void Hold(T*& rpHeld, T* pObject)
{
    if (rpHeld == pObject)
        return;
    // The new object is counted and stored before the old one is released. If the release destroys
    // the old object, and that in turn drops a reference to the new one, the new one still lives
    // and the slot already points to it.
    if (pObject)
        pObject->IncRefCount();
    T* pOld = rpHeld;
    rpHeld = pObject;
    if (pOld)
        pOld->DecRefCount();
}

// The device's world matrix of an engine transform (row vectors: the rows
// are the rotation's columns, scaled, and the translation).
GpuMatrix WorldMatrix(const Transform& kWorld)
{
    GpuMatrix kMatrix;
    // Row and column swap places here: m[0][1] is rotation entry (1, 0) times the scale. The scale
    // applies to the rotation part only; the translation goes into row 3 unscaled.
    for (int r = 0; r < 3; r++)
        for (int c = 0; c < 3; c++)
            kMatrix.m[r][c] = kWorld.m_Rotate.GetEntry(c, r) * kWorld.m_fScale;
    kMatrix.m[3][0] = kWorld.m_Translate.x;
    kMatrix.m[3][1] = kWorld.m_Translate.y;
    kMatrix.m[3][2] = kWorld.m_Translate.z;
    kMatrix.m[3][3] = 1.0f;
    return kMatrix;
}
}

NiD3DShader::NiD3DShader()
{
    m_ppkPasses = static_cast<NiD3DShaderPass**>(NiContainerAlloc(sizeof(NiD3DShaderPass*) * PASS_ARRAY_GROWTH));
    // The allocation is raw storage, and SetPass tests a slot's old value and releases it, so each
    // slot has to start as null.
    for (uint32_t i = 0; i < PASS_ARRAY_GROWTH; i++)
        m_ppkPasses[i] = nullptr;
    m_uiPassArrayCapacity = PASS_ARRAY_GROWTH;
}

NiD3DShader::~NiD3DShader()
{
    // Unregistering comes first, while the name and the passes are still intact, so that a lookup
    // can't return a shader that is half torn down. A shader without a name skips the registry.
    NiShaderRegistry* pkRegistry = NiShaderRegistry::GetRegistry();
    if (pkRegistry && m_pcName && m_pcName[0])
    {
        // Only the registry's own entries for this very shader go.
        if (pkRegistry->FindShader(m_pcName, m_uiImplementation) == this)
            pkRegistry->RemoveShader(m_pcName, m_uiImplementation);
        // A default implementation may also be entered under number 0, so that entry is looked up
        // separately and goes only if it is this shader.
        if (m_bDefaultImplementation && pkRegistry->FindShader(m_pcName, 0) == this)
            pkRegistry->RemoveShader(m_pcName, 0);
    }
    m_bInitialized = false;
    NiD3DRenderStateSet::Release(m_pkRenderStates);
    m_pkRenderStates = nullptr;
    // This drops the references in the slots and the current pass, so it must run before the array
    // itself is freed. Called from a destructor, the virtual call runs this class's version, not
    // an override.
    RemoveAllPasses();
    NiContainerFree(m_ppkPasses);
    m_ppkPasses = nullptr;
    Hold<NiD3DShaderConstantMap>(m_pkVertexConstantMap, nullptr);
    Hold<NiD3DShaderConstantMap>(m_pkPixelConstantMap, nullptr);
    Hold<NiD3DStreamDeclaration>(m_pkDeclaration, nullptr);
}

void NiD3DShader::SetGeometryFlagRequest(uint32_t uiRequest, bool bSet)
{
    if (uiRequest < 4)
        m_abGeometryFlagRequests[uiRequest] = bSet;
}

void NiD3DShader::SetRenderStateSet(NiD3DRenderStateSet* pkSet)
{
    // Setting the same set again must do nothing: the release below would otherwise give back the
    // very set that is then stored.
    if (pkSet == m_pkRenderStates)
        return;
    NiD3DRenderStateSet::Release(m_pkRenderStates);
    m_pkRenderStates = pkSet;
}

void NiD3DShader::SetPixelConstantMap(NiD3DShaderConstantMap* pkMap) { Hold(m_pkPixelConstantMap, pkMap); }

void NiD3DShader::SetVertexConstantMap(NiD3DShaderConstantMap* pkMap) { Hold(m_pkVertexConstantMap, pkMap); }

void NiD3DShader::SetDeclaration(NiD3DStreamDeclaration* pkDeclaration) { Hold(m_pkDeclaration, pkDeclaration); }

void NiD3DShader::SetCurrentPass(NiD3DShaderPass* pkPass) { Hold(m_pkCurrentPass, pkPass); }

// Stores, replaces or clears one pass. The pass count is the number of filled slots, while the
// array size is the highest slot ever filled plus one, so filling slots 0 and 2 gives a count of 2
// and a size of 3. FirstPass and NextPass walk by the count, so passes have to fill the slots from
// 0 without gaps to be visited in full.
void NiD3DShader::SetPass(uint32_t uiIndex, NiD3DShaderPass* pkPass)
{
    if (uiIndex >= m_uiPassArrayCapacity)
    {
        // A slot beyond the capacity is empty already, so clearing it needs no growth.
        if (!pkPass)
            return;
        uint32_t uiCapacity = m_uiPassArrayCapacity;
        // Capacity rises in steps of two until the index fits: from 2, index 5 leads through 4 to
        // 6.
        while (uiCapacity <= uiIndex)
            uiCapacity += PASS_ARRAY_GROWTH;
        NiD3DShaderPass** ppkPasses =
            static_cast<NiD3DShaderPass**>(NiContainerAlloc(sizeof(NiD3DShaderPass*) * uiCapacity));
        // The pointers move with the references they carry, so no count changes; only the new tail
        // is nulled.
        for (uint32_t i = 0; i < uiCapacity; i++)
            ppkPasses[i] = i < m_uiPassArrayCapacity ? m_ppkPasses[i] : nullptr;
        NiContainerFree(m_ppkPasses);
        m_ppkPasses = ppkPasses;
        m_uiPassArrayCapacity = uiCapacity;
    }
    NiD3DShaderPass*& rpkSlot = m_ppkPasses[uiIndex];
    // A filled slot is taken off the count first and added again below if the new pass is not
    // null. Replacing a pass therefore leaves the count as it was, and clearing one lowers it by
    // one.
    if (rpkSlot)
        m_uiPassCount--;
    Hold(rpkSlot, pkPass);
    if (pkPass)
    {
        m_uiPassCount++;
        if (uiIndex >= m_uiPassArraySize)
            m_uiPassArraySize = uiIndex + 1;
    }
}

// Empties the pass list but keeps the array and its capacity, so the shader can be filled again.
// The current pass has a reference of its own and must be dropped as well, or the last pass used
// would outlive the list.
void NiD3DShader::RemoveAllPasses()
{
    for (uint32_t i = 0; i < m_uiPassArraySize; i++)
        Hold<NiD3DShaderPass>(m_ppkPasses[i], nullptr);
    m_uiPassArraySize = 0;
    SetCurrentPass(nullptr);
    m_uiPassCount = 0;
    m_uiCurrentPass = 0;
}

// Serves two rounds of SetupGeometry: with a null record it only counts, and with a record it also
// adds the sources. An entry counts even when the geometry has no extra data under its key, so the
// count is an upper bound on what is added.
uint32_t NiD3DShader::BindExtraData(NiD3DShaderConstantMap* pkMap, NiGeometry& kGeometry, NiSCMExtraData* pkRecord,
                                    uint32_t uiTable, bool bShaderWide)
{
    if (!pkMap)
        return 0;
    uint32_t uiBound = 0;
    const uint32_t uiEntries = pkMap->GetEntryCount();
    for (uint32_t i = 0; i < uiEntries; i++)
    {
        const NiD3DShaderConstantMapEntry* pkEntry = pkMap->GetEntry(i);
        if (!pkEntry || !pkEntry->IsBoundToExtraData())
            continue;
        uiBound++;
        if (!pkRecord)
            continue;
        NiExtraData* pkSource = kGeometry.GetExtraData(pkEntry->m_kKey);
        if (pkSource)
        {
            // A shader-wide entry has bits 16 to 23 replaced by 255 and keeps the rest, so
            // 0x00020005 becomes 0x00FF0005. An entry of a pass keeps its register word unchanged.
            const uint32_t uiRegister =
                bShaderWide ? (pkEntry->m_uiShaderRegister & ~(0xFFu << 16)) | SHADER_WIDE_REGISTER
                            : pkEntry->m_uiShaderRegister;
            pkRecord->AddEntry(uiTable, uiRegister, pkSource);
        }
    }
    return uiBound;
}

// Must run again when the passes, the constant maps or the geometry's extra data change, because
// the record it attaches is a snapshot of the bindings at this moment.
bool NiD3DShader::SetupGeometry(NiGeometry* pkGeometry)
{
    if (!pkGeometry)
        return false;
    uint16_t usFlags = pkGeometry->GetFlags();
    const uint16_t ausBits[4] = {GEOMETRY_FLAG_0, GEOMETRY_FLAG_1, GEOMETRY_FLAG_2, GEOMETRY_FLAG_3};
    // A request that is not set clears its bit, except for 0x0800, which stays as found. With only
    // request 0 set, flags of 0x0880 become 0x0840: 0x0040 is raised, 0x0080 goes and 0x0800
    // stays.
    for (uint32_t i = 0; i < 4; i++)
    {
        if (m_abGeometryFlagRequests[i])
            usFlags |= ausBits[i];
        else if (ausBits[i] != GEOMETRY_FLAG_2)
            usFlags &= uint16_t(~ausBits[i]);
    }
    pkGeometry->SetFlags(usFlags);

    const CQSID kName = NiSCMExtraData::GetSCMName();
    // An earlier record goes first, before any early return, so that a geometry set up for another
    // shader doesn't keep stale bindings.
    pkGeometry->RemoveExtraData(kName);

    enum : uint32_t
    {
        VERTEX_TABLE = 0,
        PIXEL_TABLE = 1,
    };
    // Shader-wide entries are counted once for each pass because the filling loop below adds them
    // once for each pass. Three shader-wide entries and two passes with one and two entries of
    // their own need 3 * 2 + 1 + 2 = 9 places.
    uint32_t uiVertex = BindExtraData(m_pkVertexConstantMap, *pkGeometry, nullptr, VERTEX_TABLE, true) * m_uiPassCount;
    uint32_t uiPixel = BindExtraData(m_pkPixelConstantMap, *pkGeometry, nullptr, PIXEL_TABLE, true) * m_uiPassCount;
    for (uint32_t i = 0; i < m_uiPassArraySize; i++)
    {
        if (NiD3DShaderPass* pkPass = m_ppkPasses[i])
        {
            uiVertex += BindExtraData(pkPass->GetVertexConstantMap(), *pkGeometry, nullptr, VERTEX_TABLE, false);
            uiPixel += BindExtraData(pkPass->GetPixelConstantMap(), *pkGeometry, nullptr, PIXEL_TABLE, false);
        }
    }
    // Without bound entries no record is attached, and SetupPrograms copes with finding none.
    if (uiVertex == 0 && uiPixel == 0)
        return true;

    NiSCMExtraData* pkRecord = new NiSCMExtraData(uiVertex, uiPixel);
    for (uint32_t i = 0; i < m_uiPassArraySize; i++)
    {
        NiD3DShaderPass* pkPass = m_ppkPasses[i];
        if (!pkPass)
            continue;
        BindExtraData(m_pkPixelConstantMap, *pkGeometry, pkRecord, PIXEL_TABLE, true);
        BindExtraData(m_pkVertexConstantMap, *pkGeometry, pkRecord, VERTEX_TABLE, true);
        BindExtraData(pkPass->GetPixelConstantMap(), *pkGeometry, pkRecord, PIXEL_TABLE, false);
        BindExtraData(pkPass->GetVertexConstantMap(), *pkGeometry, pkRecord, VERTEX_TABLE, false);
    }
    // The record goes in under the name that SetupPrograms uses to find it at draw time.
    pkGeometry->AddExtraDataNamed(kName, pkRecord);
    return true;
}

bool NiD3DShader::Initialize(NiDX9Renderer* pkRenderer)
{
    if (!pkRenderer)
        return false;
    return NiD3DShaderInterface::Initialize(pkRenderer);
}

// Sets the state that holds for the whole draw, before any pass. It returns -1 when the shader is
// not initialized, which is also the case between HandleDeviceLost and a successful
// HandleDeviceReset.
int32_t NiD3DShader::PrepareRender(NiGeometry*, NiSkinInstance*, NiDX9GeometryBufferData*,
                                   const NiPropertySet* pkState, const NiEffectSet* pkEffects, const Transform&,
                                   const SphereBound&)
{
    if (!m_bInitialized)
        return -1;
    NiDX9DeviceState* pkDeviceState = m_kBinding.m_pkDeviceState;
    if (m_bUsesPropertyState && pkDeviceState && pkState)
        pkDeviceState->ApplyProperties(*pkState);
    NiDX9LightManager* pkLights = m_kBinding.m_pkRenderer ? m_kBinding.m_pkRenderer->GetLightManager() : nullptr;
    if (m_bUsesLights && pkLights)
    {
        // Both properties are optional: a missing property state or entry is passed to the light
        // manager as null.
        const NiTexturingProperty* pkTexturing =
            pkState ? static_cast<const NiTexturingProperty*>(pkState->GetProperty(NiProperty::TEXTURING)) : nullptr;
        const NiVertexColorProperty* pkVertexColor =
            pkState ? static_cast<const NiVertexColorProperty*>(pkState->GetProperty(NiProperty::VERTEX_COLOR))
                    : nullptr;
        pkLights->SetLightingState(pkTexturing, pkVertexColor, pkEffects);
    }
    // The shader's own states come after the property states, so where both touch the same state
    // the shader's value is the one left standing. FinishRender restores them.
    if (m_pkRenderStates && pkDeviceState)
        m_pkRenderStates->Apply(*pkDeviceState);
    return 0;
}

int32_t NiD3DShader::SetupPass(NiGeometry* pkGeometry, NiSkinInstance* pkSkin, NiDX9GeometryBufferData* pkRendererData,
                               const NiPropertySet* pkState, const NiEffectSet* pkEffects, const Transform& kWorld,
                               const SphereBound& kBound)
{
    // A shader without passes has nothing to apply, and that counts as success. What the pass
    // applies here is undone by NextPass, which calls RestoreStates on the same pass.
    if (!m_pkCurrentPass)
        return 0;
    return int32_t(m_pkCurrentPass->ApplyStates(pkGeometry, pkSkin, pkRendererData, pkState, pkEffects, kWorld, kBound));
}

// Takes one of two routes: a skin partition loads bone matrices, anything else a single world
// matrix. Without a device state neither runs.
int32_t NiD3DShader::SetupTransforms(NiGeometry*, NiSkinInstance* pkSkin, NiSkinPartition::Partition* pkPartition,
                                     NiDX9GeometryBufferData*, const NiPropertySet*, const NiEffectSet*,
                                     const Transform& kWorld, const SphereBound&)
{
    NiDX9DeviceState* pkDeviceState = m_kBinding.m_pkDeviceState;
    if (!pkDeviceState)
        return 0;
    if (pkPartition)
    {
        // World-space blend matrices, computed once and loaded every pass.
        NiDX9Renderer* pkRenderer = m_kBinding.m_pkRenderer;
        if (pkRenderer && m_uiCurrentPass == 0)
            pkRenderer->ComputeBoneMatrices(pkSkin, kWorld, false, 4, true, pkPartition->m_pusPaletteBones,
                                            pkPartition->m_usPaletteSize);
        // The weight count and the matrices are set on every pass, since each partition has its
        // own palette and another one may have been loaded in between.
        pkDeviceState->SetBonesPerVertex(pkPartition->m_usWeightsPerVertex);
        if (pkRenderer)
            pkRenderer->SetBoneWorldMatrices(pkSkin, pkPartition->m_pusPaletteBones, pkPartition->m_usPaletteSize);
        return 0;
    }
    // Without a partition the world matrix and the weight count of 0 stay the same for all passes,
    // so the first pass sets them and later passes rely on them still being there.
    if (m_uiCurrentPass == 0)
    {
        pkDeviceState->SetBonesPerVertex(0);
        if (m_kBinding.m_pkD3DDevice)
        {
            const GpuMatrix kMatrix = WorldMatrix(kWorld);
            m_kBinding.m_pkD3DDevice->SetTransform(GpuTS::WORLD, &kMatrix);
        }
    }
    return 0;
}

int32_t NiD3DShader::SetupPrograms(NiGeometry* pkGeometry, NiSkinInstance* pkSkin,
                                   NiSkinPartition::Partition* pkPartition, NiDX9GeometryBufferData* pkRendererData,
                                   const NiPropertySet* pkState, const NiEffectSet* pkEffects, const Transform& kWorld,
                                   const SphereBound& kBound)
{
    if (pkGeometry)
    {
        // Extra data is looked up by name alone, so the type is checked before the cast result is
        // used. The read positions go back to the start on every call, before the constant maps
        // run below.
        NiSCMExtraData* pkRecord =
            static_cast<NiSCMExtraData*>(pkGeometry->GetExtraData(NiSCMExtraData::GetSCMName()));
        if (pkRecord && IsKindOf(pkRecord, &NiSCMExtraData::ms_Type))
            pkRecord->ResetReadPositions();
    }
    if (!m_pkCurrentPass)
        return 0;
    // The pass's own programs and constants go first, and its result is the one returned. The
    // shader-wide maps follow, each only if the pass has a program of that kind, because the
    // constants are set against that program.
    const int32_t iResult = int32_t(m_pkCurrentPass->ApplyPrograms(pkGeometry, pkSkin, pkPartition, pkRendererData,
                                                                   pkState, pkEffects, kWorld, kBound, m_uiCurrentPass));
    if (m_pkPixelConstantMap && m_pkCurrentPass->GetPixelProgram())
        m_pkPixelConstantMap->SetConstants(m_pkCurrentPass->GetPixelProgram(), pkGeometry, pkSkin, pkPartition,
                                           pkRendererData, pkState, pkEffects, kWorld, kBound, m_uiCurrentPass, 1);
    if (m_pkVertexConstantMap && m_pkCurrentPass->GetVertexProgram())
        m_pkVertexConstantMap->SetConstants(m_pkCurrentPass->GetVertexProgram(), pkGeometry, pkSkin, pkPartition,
                                            pkRendererData, pkState, pkEffects, kWorld, kBound, m_uiCurrentPass, 1);
    // The vertex declaration serves all passes and is set on the first only. If none can be built,
    // the device state keeps the one it has.
    if (m_uiCurrentPass == 0 && m_pkDeclaration && m_kBinding.m_pkDeviceState)
    {
        if (GpuVertexDeclaration* pkDecl = m_pkDeclaration->BuildDeclaration())
            m_kBinding.m_pkDeviceState->SetDeclaration(pkDecl);
    }
    return iResult;
}

namespace
{
// Points the device at the record's vertex streams and index buffer. A stream without a chunk or
// buffer is bound as null with stride 0, so that no buffer of an earlier draw stays on that slot,
// and the stride array is read only for streams that have a buffer.
void BindRecord(GpuDevice& kDevice, const NiDX9GeometryBufferData& kRecord)
{
    for (uint32_t s = 0; s < kRecord.GetStreamCount(); s++)
    {
        NiDX9BufferChunk* pkChunk = kRecord.m_ppkChunks ? kRecord.m_ppkChunks[s] : nullptr;
        GpuBuffer* pkBuffer = pkChunk ? pkChunk->m_pkBuffer : nullptr;
        kDevice.SetStreamSource(s, pkBuffer, 0, pkBuffer ? kRecord.m_puiStrides[s] : 0);
        // A frequency of 1 is Direct3D's ordinary, non-instanced setting, which undoes any
        // instancing divider left on the stream.
        kDevice.SetStreamSourceFreq(s, 1);
    }
    kDevice.SetIndices(kRecord.m_pkIndexBuffer);
}
}

// Brings the vertex buffers up to date if needed, binds them and returns the record used, or null
// when there is nothing to draw from. The record comes from the partition or the data itself; the
// one passed in is ignored.
NiDX9GeometryBufferData* NiD3DShader::PrepareGeometry(NiGeometry* pkGeometry, NiSkinPartition::Partition* pkPartition,
                                                      NiDX9GeometryBufferData*, const NiPropertySet* pkState)
{
    NiDX9Renderer* pkRenderer = m_kBinding.m_pkRenderer;
    GpuDevice* pkDevice = m_kBinding.m_pkD3DDevice;
    NiGeometryData* pkData = pkGeometry ? pkGeometry->GetModelData() : nullptr;
    if (!pkData || !pkRenderer || !pkDevice)
        return nullptr;
    NiDX9GeometryBufferData* pkRecord =
        static_cast<NiDX9GeometryBufferData*>(pkPartition ? pkPartition->m_pkRendererData : pkData->GetRendererData());
    if (!pkRecord)
        return nullptr;

    const bool bMutable = pkData->GetConsistency() == NiGeometryData::CONSISTENCY_MUTABLE;
    // Later passes repack only mutable partitions; static data with buffers never.
    bool bPack = m_uiCurrentPass == 0 || (bMutable && pkPartition);
    // Static data is packed once: as soon as its streams are ready it is not packed again,
    // whatever its dirty bits say.
    if (bPack && pkRecord->AreStreamsReady() && pkData->GetConsistency() == NiGeometryData::CONSISTENCY_STATIC)
        bPack = false;

    if (bPack)
    {
        NiSkinInstance* pkSkin = pkGeometry->GetSkinInstance();
        uint32_t uiDirty = pkData->GetDirtyFlags() & REVISION_MASK;
        // A skin's positions and normals once in each frame; the renderer
        // stores the frame when all of its partitions have been prepared.
        if (pkSkin && pkRenderer->GetBufferCache() &&
            uint32_t(pkSkin->GetRendererMarker()) != pkRenderer->GetBufferCache()->GetFrame())
            uiDirty |= NiDX9FVFPacking::FIELD_POSITIONS | NiDX9FVFPacking::FIELD_NORMALS;
        // Mutable data may have changed without setting its dirty bits, so all fields count as
        // changed.
        if (bMutable)
            uiDirty = ALL_DIRTY;
        // The dirty bits are cleared only after a successful pack, so a failed one is tried again
        // on the next draw. Clearing turns 0x3005 into 0x3000.
        const bool bPacked = NiD3DDrawPacking::PackRecord(*pkRenderer, m_pkDeclaration, *pkData, pkSkin, pkPartition,
                                                          NiD3DExtraStreamData::Find(pkState), *pkRecord, uiDirty);
        // Partitions leave the revision bits to the end of the pass: every
        // partition of the data must see them.
        if (bPacked && !pkPartition)
            pkData->SetDirtyFlags(uint16_t(pkData->GetDirtyFlags() & ~REVISION_MASK));
    }
    if (pkPartition && !pkRecord->AreStreamsReady())
        return nullptr;

    // Binding happens on every pass, even when nothing was packed, because other partitions may
    // have bound their own buffers since.
    BindRecord(*pkDevice, *pkRecord);
    return pkRecord;
}

int32_t NiD3DShader::FinishRender(NiGeometry*, NiSkinInstance*, NiDX9GeometryBufferData*, const NiPropertySet*,
                                  const NiEffectSet*, const Transform&, const SphereBound&)
{
    // Mirrors the Apply in PrepareRender under the same condition. The render-state set must
    // therefore not be exchanged between the two calls, or Restore would run on a set that was
    // never applied.
    if (m_pkRenderStates && m_kBinding.m_pkDeviceState)
        m_pkRenderStates->Restore(*m_kBinding.m_pkDeviceState);
    return 0;
}

// Starts the walk and returns the number of passes. With an empty list the current pass becomes
// null and the result is 0.
uint32_t NiD3DShader::FirstPass()
{
    m_uiCurrentPass = 0;
    SetCurrentPass(m_uiPassArraySize ? m_ppkPasses[0] : nullptr);
    return m_uiPassCount;
}

// Returns how many passes remain, counting the one it has just made current. For three passes
// FirstPass gives 3 and the calls to NextPass give 2, 1 and 0.
uint32_t NiD3DShader::NextPass()
{
    // The pass being left is restored under its own index, so this has to come before the
    // increment.
    if (m_pkCurrentPass)
        m_pkCurrentPass->RestoreStates(m_uiCurrentPass);
    m_uiCurrentPass++;
    if (m_uiCurrentPass >= m_uiPassCount)
    {
        // The index stops at the count, and the last pass stays current until the walk starts
        // again or the passes are removed.
        m_uiCurrentPass = m_uiPassCount;
        return 0;
    }
    SetCurrentPass(GetPass(m_uiCurrentPass));
    return m_uiPassCount - m_uiCurrentPass;
}

// Releases the programs' device objects but keeps passes and programs, so HandleDeviceReset can
// rebuild from them. Clearing the flag makes PrepareRender refuse draws meanwhile.
void NiD3DShader::HandleDeviceLost()
{
    for (uint32_t i = 0; i < m_uiPassArraySize; i++)
    {
        NiD3DShaderPass* pkPass = m_ppkPasses[i];
        if (!pkPass)
            continue;
        if (NiD3DPixelProgram* pkPixel = pkPass->GetPixelProgram())
            pkPixel->ReleaseDeviceObjects();
        if (NiD3DVertexProgram* pkVertex = pkPass->GetVertexProgram())
            pkVertex->ReleaseDeviceObjects();
    }
    m_bInitialized = false;
}

void NiD3DShader::HandleDeviceReset()
{
    // Without a bound renderer nothing is rebuilt, and the shader stays uninitialized.
    if (!m_kBinding.m_pkRenderer)
        return;
    for (uint32_t i = 0; i < m_uiPassArraySize; i++)
    {
        NiD3DShaderPass* pkPass = m_ppkPasses[i];
        if (!pkPass)
            continue;
        if (NiD3DPixelProgram* pkPixel = pkPass->GetPixelProgram())
            pkPixel->RecreateDeviceObjects();
        if (NiD3DVertexProgram* pkVertex = pkPass->GetVertexProgram())
            pkVertex->RecreateDeviceObjects();
    }
    m_bInitialized = true;
}

// Empty slots don't count in these four queries. A shader without passes answers true to both
// "all" questions and false to both "any" questions.
bool NiD3DShader::AllPassesHaveVertexProgram()
{
    for (uint32_t i = 0; i < m_uiPassArraySize; i++)
        if (m_ppkPasses[i] && !m_ppkPasses[i]->GetVertexProgram())
            return false;
    return true;
}

bool NiD3DShader::AnyPassHasVertexProgram()
{
    for (uint32_t i = 0; i < m_uiPassArraySize; i++)
        if (m_ppkPasses[i] && m_ppkPasses[i]->GetVertexProgram())
            return true;
    return false;
}

bool NiD3DShader::AllPassesHavePixelProgram()
{
    for (uint32_t i = 0; i < m_uiPassArraySize; i++)
        if (m_ppkPasses[i] && !m_ppkPasses[i]->GetPixelProgram())
            return false;
    return true;
}

bool NiD3DShader::AnyPassHasPixelProgram()
{
    for (uint32_t i = 0; i < m_uiPassArraySize; i++)
        if (m_ppkPasses[i] && m_ppkPasses[i]->GetPixelProgram())
            return true;
    return false;
}
