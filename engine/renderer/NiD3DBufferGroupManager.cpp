/*
 * Keeps the list of buffer groups and moves geometry in and out of them. Geometry is attached
 * either whole, with one record on the data, or by skin partition, with a record on each
 * partition. Removal tries the partitions first and falls back to the whole data. Data attached
 * whole are also remembered in a locked set, which the destructor empties before it deletes the
 * groups. A group that becomes empty through removal gives up its buffers but stays listed until
 * it is destroyed.
 */
#include "engine/renderer/NiD3DBufferGroupManager.h"

#include <algorithm>

#include "engine/renderer/NiDX9DynamicBufferGroup.h"
#include "engine/renderer/NiDX9GeometryBufferData.h"
#include "engine/renderer/NiDX9ObjectBufferGroup.h"
#include "engine/renderer/NiDX9SharedBufferGroup.h"
#include "engine/scene/NiGeometryData.h"
#include "engine/scene/NiSkinInstance.h"
#include "engine/scene/NiSkinPartition.h"
#include "platform/gpu/GpuDevice.h"

NiD3DBufferGroupManager* NiD3DBufferGroupManager::ms_pkInstance = nullptr;

NiD3DBufferGroupManager* NiD3DBufferGroupManager::Create(GpuDevice* pkDevice)
{
    return new NiD3DBufferGroupManager(pkDevice);
}

NiD3DBufferGroupManager::NiD3DBufferGroupManager(GpuDevice* pkDevice) : m_pkDevice(pkDevice)
{
    // The device may be null; the destructor makes the same test before it releases.
    if (m_pkDevice)
        m_pkDevice->AddRef();
    // A manager created later replaces this one in both places.
    ms_pkInstance = this;
    SetManager(this);
}

NiD3DBufferGroupManager::~NiD3DBufferGroupManager()
{
    // Records of data still alive go while their groups exist; the data are
    // left without one, as when they are released.
    std::unordered_set<NiGeometryData*> kAttached;
    {
        // The set is swapped out under the lock, so the detaching below runs without holding it.
        std::lock_guard<std::mutex> kLock(m_kAttachedLock);
        kAttached.swap(m_kAttached);
    }
    for (NiGeometryData* pkData : kAttached)
    {
        auto* pkRecord = static_cast<NiDX9GeometryBufferData*>(pkData->GetRendererData());
        if (pkRecord && pkRecord->m_pkGroup)
            pkRecord->m_pkGroup->RemoveGeometryData(pkData);
    }
    // Groups go only after the loop above, which still calls into them through the records.
    for (NiDX9BufferGroup* pkGroup : m_kGroups)
        delete pkGroup;
    m_kGroups.clear();
    // The pools belong to the class and not to one group, so they are freed after the last group
    // here is deleted.
    NiDX9BufferGroup::FreePools();
    // Released after the groups, which were given this device when they were listed.
    if (m_pkDevice)
        m_pkDevice->Release();
    // Cleared only if still pointing here, so a manager created since then keeps its registration.
    if (ms_pkInstance == this)
        ms_pkInstance = nullptr;
    if (GetManager() == this)
        SetManager(nullptr);
}

void* NiD3DBufferGroupManager::CreateGroup(uint32_t uiKind, uint32_t uiValue)
{
    NiDX9BufferGroup* pkGroup = nullptr;
    if (uiKind == GROUP_SHARED)
        pkGroup = new NiDX9SharedBufferGroup(uiValue);
    else if (uiKind == GROUP_OBJECT)
        pkGroup = NiDX9ObjectBufferGroup::Create(uiValue);
    else if (uiKind == GROUP_DYNAMIC)
        pkGroup = NiDX9DynamicBufferGroup::Create(uiValue);
    else
        return nullptr;
    // Create may hand back a group that is already listed. A second entry would make the
    // destructor delete it twice.
    if (std::find(m_kGroups.begin(), m_kGroups.end(), pkGroup) == m_kGroups.end())
    {
        m_kGroups.push_back(pkGroup);
        pkGroup->SetDevice(m_pkDevice);
    }
    return pkGroup;
}

bool NiD3DBufferGroupManager::DestroyGroup(void* pvGroup)
{
    NiDX9BufferGroup* pkGroup = static_cast<NiDX9BufferGroup*>(pvGroup);
    // The count is read before the list is searched, so the pointer must refer to a live group
    // even if it is not one of ours.
    if (!pkGroup || pkGroup->GetRefCount() != 0)
        return false;
    // Removal changes the order: destroying A in A, B, C leaves C, B. Indices used with GetGroup
    // do not stay valid across it.
    auto kFound = std::find(m_kGroups.begin(), m_kGroups.end(), pkGroup);
    if (kFound == m_kGroups.end())
        return false;   // not ours to delete
    *kFound = m_kGroups.back();
    m_kGroups.pop_back();
    delete pkGroup;
    return true;
}

bool NiD3DBufferGroupManager::IsGroupEmpty(void* pvGroup) const
{
    return !pvGroup || static_cast<NiDX9BufferGroup*>(pvGroup)->GetRefCount() == 0;
}

void NiD3DBufferGroupManager::ReleaseIfEmpty(NiDX9BufferGroup* pkGroup)
{
    if (pkGroup && pkGroup->GetRefCount() == 0)
        pkGroup->ReleaseBuffers();
}

bool NiD3DBufferGroupManager::AddGeometry(void* pvGroup, NiGeometryData* pkData)
{
    // With no skin given, the data are attached whole whatever the partition setting is.
    return AddGeometry(static_cast<NiDX9BufferGroup*>(pvGroup), pkData, nullptr, 0, m_bUsePartitions);
}

bool NiD3DBufferGroupManager::AddGeometry(NiDX9BufferGroup* pkGroup, NiGeometryData* pkData, NiSkinInstance* pkSkin,
                                          uint32_t uiValue, bool bUsePartitions)
{
    if (!pkGroup || !pkData)
        return false;
    NiSkinPartition* pkSkinPartition = pkSkin ? pkSkin->GetSkinPartition() : nullptr;
    if (bUsePartitions && pkSkinPartition && pkSkinPartition->GetPartitionCount())
    {
        NiSkinPartition::Partition* pkPartitions = pkSkinPartition->GetPartitions();
        // The first partition stands for the rest, because the loop below attaches them together.
        if (pkPartitions[0].m_pkRendererData)
            return false;
        for (uint32_t p = 0; p < pkSkinPartition->GetPartitionCount(); p++)
            pkGroup->AddPartition(pkData, &pkPartitions[p], uiValue);
        return true;
    }
    // Data that already have a record are refused, so they must be removed from their group before
    // joining another.
    if (pkData->GetRendererData())
        return false;
    pkGroup->AddGeometryData(pkData, uiValue);
    // Has to follow the attachment, since KeepGeometry ignores data without a record.
    KeepGeometry(pkData);
    return true;
}

void NiD3DBufferGroupManager::KeepGeometry(NiGeometryData* pkData)
{
    if (!pkData || !pkData->GetRendererData())
        return;
    std::lock_guard<std::mutex> kLock(m_kAttachedLock);
    m_kAttached.insert(pkData);
}

bool NiD3DBufferGroupManager::RemoveGeometry(NiGeometryData* pkData) { return RemoveGeometry(pkData, nullptr); }

bool NiD3DBufferGroupManager::RemoveGeometry(NiGeometryData* pkData, NiSkinInstance* pkSkin)
{
    // Forgotten ahead of every return, so the destructor cannot follow the pointer after the
    // caller has released the data.
    if (pkData)
    {
        std::lock_guard<std::mutex> kLock(m_kAttachedLock);
        m_kAttached.erase(pkData);
    }
    NiSkinPartition* pkSkinPartition = pkSkin ? pkSkin->GetSkinPartition() : nullptr;
    if (pkSkinPartition)
    {
        NiSkinPartition::Partition* pkPartitions = pkSkinPartition->GetPartitions();
        const uint32_t uiCount = pkSkinPartition->GetPartitionCount();
        // Noted before the loop, because the records it is read from are detached there.
        NiDX9BufferGroup* pkFirstGroup =
            uiCount && pkPartitions[0].m_pkRendererData
                ? static_cast<NiDX9GeometryBufferData*>(pkPartitions[0].m_pkRendererData)->m_pkGroup
                : nullptr;
        bool bDetached = false;
        for (uint32_t p = 0; p < uiCount; p++)
        {
            auto* pkRecord = static_cast<NiDX9GeometryBufferData*>(pkPartitions[p].m_pkRendererData);
            // Partitions without a record or group are passed over, so a partly attached skin can
            // still be removed.
            if (!pkRecord || !pkRecord->m_pkGroup)
                continue;
            pkRecord->m_pkGroup->RemovePartition(&pkPartitions[p]);
            bDetached = true;
        }
        if (bDetached)
        {
            ReleaseIfEmpty(pkFirstGroup);
            return true;
        }
        // Data attached whole despite their partitions are detached below.
    }
    // Returns false when nothing was attached, so a repeated removal does no harm.
    if (!pkData || !pkData->GetRendererData())
        return false;
    // Read before the removal, as the group is needed afterwards for the empty check.
    NiDX9BufferGroup* pkGroup = static_cast<NiDX9GeometryBufferData*>(pkData->GetRendererData())->m_pkGroup;
    if (!pkGroup)
        return false;
    pkGroup->RemoveGeometryData(pkData);
    ReleaseIfEmpty(pkGroup);
    return true;
}
