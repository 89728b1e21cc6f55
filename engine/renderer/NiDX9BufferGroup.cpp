/*
 * Joins renderer records to geometry data and skin partitions and takes them away again. Adding
 * builds an id from the data, makes a record that points back at its group and stores it in the
 * owner's renderer-data field; removing returns the streams, frees the record and clears that
 * field. Both paths keep the count of attached records in step. Chunk records come from one pool
 * shared by all groups, so FreePools belongs after the last chunk has been given back.
 */
#include "engine/renderer/NiDX9BufferGroup.h"

#include "engine/renderer/NiDX9BufferBlockList.h"
#include "engine/renderer/NiDX9BufferChunk.h"
#include "engine/renderer/NiDX9GeometryBufferData.h"
#include "engine/renderer/NiDX9RecordPool.h"
#include "engine/scene/NiGeometryData.h"
#include "engine/scene/NiTriStripsData.h"
#include "platform/gpu/GpuDevice.h"

namespace
{
NiDX9RecordPool<NiDX9BufferChunk> g_kChunkPool;
}

NiDX9BufferChunk* NiDX9BufferGroup::TakeChunk() { return g_kChunkPool.Take(); }

void NiDX9BufferGroup::GiveChunk(NiDX9BufferChunk* pkChunk) { g_kChunkPool.Give(pkChunk); }

void NiDX9BufferGroup::FreePools()
{
    g_kChunkPool.FreeAll();
    NiDX9BufferBlockList::FreeBlockPool();
}

NiDX9BufferGroup::~NiDX9BufferGroup()
{
    if (m_pkDevice)
        m_pkDevice->Release();
}

void NiDX9BufferGroup::SetDevice(GpuDevice* pkDevice)
{
    // The new device is referenced before the old one is released, so setting the same device
    // again cannot drop its last reference in between.
    if (pkDevice)
        pkDevice->AddRef();
    if (m_pkDevice)
        m_pkDevice->Release();
    m_pkDevice = pkDevice;
}

uint32_t NiDX9BufferGroup::DataID(const NiGeometryData& kData, uint32_t uiValue) const
{
    // Value bits outside the mask are dropped, so two values that differ only there give the same
    // id.
    uint32_t uiID = (uiValue & NiDX9GeometryBufferData::ID_VALUE_MASK) |
                    uint32_t(kData.GetTextureSets()) << NiDX9GeometryBufferData::ID_TEXTURE_SET_SHIFT;
    if (kData.GetNormals())
        uiID |= NiDX9GeometryBufferData::ID_HAS_NORMALS;
    return uiID;
}

NiDX9GeometryBufferData* NiDX9BufferGroup::AttachNewRecord(uint32_t uiKind, uint32_t uiID)
{
    NiDX9GeometryBufferData* pkRecord = new NiDX9GeometryBufferData;
    pkRecord->m_uiKind = uiKind;
    pkRecord->m_uiID = uiID | m_uiIdentifierBits;
    pkRecord->m_pkGroup = this;
    m_uiRefCount.fetch_add(1);
    return pkRecord;
}

void NiDX9BufferGroup::DetachRecord(NiDX9GeometryBufferData* pkRecord)
{
    // Chunks go back while the record still names its group.
    pkRecord->FreeStreams();
    pkRecord->ReleaseIndexBuffer();
    pkRecord->m_pkGroup = nullptr;
    // Reaching zero triggers nothing here; GetRefCount is how a caller sees that the last record
    // has left.
    m_uiRefCount.fetch_sub(1);
    delete pkRecord;
}

void NiDX9BufferGroup::AddGeometryData(NiGeometryData* pkData, uint32_t uiValue)
{
    // A second add would overwrite the pointer to the first record and leave the count one too
    // high.
    if (!pkData || pkData->GetRendererData())
        return;
    const uint32_t uiKind = IsKindOf(pkData, &NiTriStripsData::ms_Type) ? NiDX9GeometryBufferData::KIND_STRIPS
                                                                 : NiDX9GeometryBufferData::KIND_TRIANGLES;
    pkData->SetRendererData(AttachNewRecord(uiKind, DataID(*pkData, uiValue)));
}

void NiDX9BufferGroup::RemoveGeometryData(NiGeometryData* pkData)
{
    if (!pkData || !pkData->GetRendererData())
        return;
    DetachRecord(static_cast<NiDX9GeometryBufferData*>(pkData->GetRendererData()));
    // The record is already deleted, so the field must be cleared: a later remove then returns
    // early and a later add makes a new record.
    pkData->SetRendererData(nullptr);
}

void NiDX9BufferGroup::AddPartition(NiGeometryData* pkData, NiSkinPartition::Partition* pkPartition, uint32_t uiValue)
{
    if (!pkData || !pkPartition || pkPartition->m_pkRendererData)
        return;
    const uint32_t uiKind =
        pkPartition->m_usStripCount ? NiDX9GeometryBufferData::KIND_STRIPS : NiDX9GeometryBufferData::KIND_TRIANGLES;
    pkPartition->m_pkRendererData = AttachNewRecord(uiKind, DataID(*pkData, uiValue));
}

void NiDX9BufferGroup::RemovePartition(NiSkinPartition::Partition* pkPartition)
{
    if (!pkPartition || !pkPartition->m_pkRendererData)
        return;
    DetachRecord(static_cast<NiDX9GeometryBufferData*>(pkPartition->m_pkRendererData));
    pkPartition->m_pkRendererData = nullptr;
}
