#pragma once
// The scene's lights as device lights: a record per light converted when its
// revision moves, lights enabled per effect set and all disabled at the start
// of a frame, the ambient lights summed into the ambient render state, and
// the material sources that vertex colours drive.
#include <cstdint>
#include <vector>

#include "engine/scene/NiObject.h"
#include "platform/gpu/GpuRecords.h"

class GpuBuffer;
class GpuDevice;
class NiDX9DeviceState;
class NiEffectSet;
class NiLight;
class NiTexturingProperty;
class NiVertexColorProperty;

class NiDX9LightManager : public NiRefObject
{
public:
    struct LightRecord
    {
        GpuLight m_kLight;
        uint32_t m_uiRevision = 0;
        uint32_t m_uiIndex = 0;
        bool m_bStale = false;
        bool m_bEnabled = false;
        NiLight* m_pkLight = nullptr;
    };

    NiDX9LightManager(NiDX9DeviceState* pkDeviceState, GpuDevice* pkDevice);
    ~NiDX9LightManager() override;
    NiDX9LightManager(const NiDX9LightManager&) = delete;
    NiDX9LightManager& operator=(const NiDX9LightManager&) = delete;

    void ResetLightStates();
    void BeginFrameLights();
    // Either property may be null (treated as no base map, and as vertex
    // colours that light nothing).
    void SetLightingState(const NiTexturingProperty* pkTexturing, const NiVertexColorProperty* pkVertexColor,
                          const NiEffectSet* pkEffects);
    void ReleaseLight(NiLight* pkLight);
    void ReleaseDeviceLights();

    // The device light of a light; false when the type has none (ambient).
    static bool ConvertLight(const NiLight& kLight, GpuLight& kOut);
    // 0xFF000000 | R << 16 | G << 8 | B; each channel of the sum x 255
    // truncated into 0-255 (a negative channel counts as 0).
    static uint32_t AmbientColor(float fRed, float fGreen, float fBlue);

    uint32_t GetEnabledCount() const { return uint32_t(m_kEnabled.size()); }
    uint32_t GetApplyMode() const { return m_uiApplyMode; }

private:
    void ApplyLights(const NiEffectSet* pkEffects);
    void SetMaterialSources(uint32_t uiEmissive, uint32_t uiAmbient, uint32_t uiDiffuse);
    void Disable(LightRecord& kRecord);
    void Forget(LightRecord* pkRecord);

    // Records in the order they were made; enabled ones in the order enabled.
    std::vector<LightRecord*> m_kRecords;
    std::vector<LightRecord*> m_kEnabled;
    GpuDevice* m_pkDevice;
    NiDX9DeviceState* m_pkDeviceState;
    const NiEffectSet* m_pkLastEffects = nullptr;
    bool m_bEffectsApplied = false;
    bool m_bLastVertexColorLighting = false;
    bool m_bVertexColorLighting = false;
    uint32_t m_uiSourceMode = 0;
    uint32_t m_uiApplyMode = 0;
};

// The shared quad and line index buffers, and 16-bit index buffers filled
// for geometry.
class NiDX9IndexBufferManager : public NiRefObject
{
public:
    explicit NiDX9IndexBufferManager(GpuDevice* pkDevice);
    ~NiDX9IndexBufferManager() override;
    NiDX9IndexBufferManager(const NiDX9IndexBufferManager&) = delete;
    NiDX9IndexBufferManager& operator=(const NiDX9IndexBufferManager&) = delete;

    // The existing buffer when it fits (16-bit, managed, same usage, large
    // enough), else a new one; the indices are copied in. Null on failure
    // (a buffer that was given is then released).
    GpuBuffer* FillIndexBuffer(const uint16_t* pusIndices, uint32_t uiCount, uint32_t uiUsage,
                               GpuBuffer* pkExisting);
    // Two triangles per quad: 4q, 4q+1, 4q+2, 4q, 4q+2, 4q+3. Not held for
    // the caller; null when it cannot be made.
    GpuBuffer* GetQuadIndexBuffer(uint32_t uiQuads);
    // A pair (i, i+1) for each vertex below the last whose connect flag is
    // set, and (last, 0) when the last one's is.
    GpuBuffer* GetLineIndexBuffer(uint32_t uiVertices, const bool* pbConnect, uint32_t& uiIndexCount);
    void ReleaseDeviceBuffers();

private:
    GpuBuffer* MakeBuffer(GpuBuffer*& pkShared, uint32_t& uiSharedBytes, uint32_t uiBytes);

    GpuDevice* m_pkDevice;
    GpuBuffer* m_pkQuads = nullptr;
    uint32_t m_uiQuadBytes = 0;
    GpuBuffer* m_pkLines = nullptr;
    uint32_t m_uiLineBytes = 0;
};
