#pragma once
// The renderer's owner of buffer groups: creates them by kind, attaches
// geometry data (or their skin partitions), screen textures and screen
// polygons to a group, detaches them, and destroys groups nothing uses.
#include <cstdint>
#include <mutex>
#include <unordered_set>
#include <vector>

#include "engine/scene/NiRenderer.h"

class GpuDevice;
class NiDX9BufferGroup;
class NiSkinInstance;

class NiD3DBufferGroupManager : public RendererGroupManager
{
public:
    enum : uint32_t
    {
        GROUP_SHARED = 0,
        GROUP_OBJECT = 1,
        GROUP_DYNAMIC = 2,
    };

    // Takes a reference on the device and becomes the engine-wide manager.
    static NiD3DBufferGroupManager* Create(GpuDevice* pkDevice);
    // Every group deleted and the group record pools freed.
    ~NiD3DBufferGroupManager() override;

    // Kind 0 a new shared group, 1 the object group, 2 the dynamic group;
    // null for other kinds. A new group is listed and given the device.
    void* CreateGroup(uint32_t uiKind, uint32_t uiValue) override;
    // False for null and for a group with records; the last listed group
    // takes the destroyed one's place.
    bool DestroyGroup(void* pvGroup) override;
    bool IsGroupEmpty(void* pvGroup) const override;
    bool AddGeometry(void* pvGroup, NiGeometryData* pkData) override;
    bool AddGeometry(NiDX9BufferGroup* pkGroup, NiGeometryData* pkData, NiSkinInstance* pkSkin, uint32_t uiValue,
                     bool bUsePartitions);
    bool RemoveGeometry(NiGeometryData* pkData) override;
    bool RemoveGeometry(NiGeometryData* pkData, NiSkinInstance* pkSkin);
    // Data given a record outside AddGeometry; the manager detaches it at
    // the latest when it is destroyed.
    void KeepGeometry(NiGeometryData* pkData);

    void SetUsePartitions(bool bUse) { m_bUsePartitions = bUse; }
    bool GetUsePartitions() const { return m_bUsePartitions; }
    uint32_t GetGroupCount() const { return uint32_t(m_kGroups.size()); }
    NiDX9BufferGroup* GetGroup(uint32_t uiIndex) const { return m_kGroups[uiIndex]; }
    GpuDevice* GetDevice() const { return m_pkDevice; }
    static NiD3DBufferGroupManager* GetInstance() { return ms_pkInstance; }

private:
    explicit NiD3DBufferGroupManager(GpuDevice* pkDevice);
    // The group releases its buffers once its last record has left.
    static void ReleaseIfEmpty(NiDX9BufferGroup* pkGroup);

    std::vector<NiDX9BufferGroup*> m_kGroups;
    GpuDevice* m_pkDevice;   // held
    bool m_bUsePartitions = false;
    // Data holding a record of a group: data may outlive the renderer (the
    // model cache's), so their records are detached before the groups go.
    std::unordered_set<NiGeometryData*> m_kAttached;
    std::mutex m_kAttachedLock;
    static NiD3DBufferGroupManager* ms_pkInstance;
};
