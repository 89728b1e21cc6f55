/*
 * Drives fixed-function lighting from scene lights and supplies 16-bit index buffers. For
 * lighting, SetLightingState picks the material sources and the lighting switch, then calls
 * ApplyLights when the effect set or vertex colour mode differs from the last one applied;
 * BeginFrameLights forces that again for the next draw. Each non-ambient light gets a record that
 * is owned here and reachable from the light's renderer data, so records and lights must be
 * unlinked together. The index buffer manager keeps one shared quad buffer and one shared line
 * buffer that grow on demand, and also fills buffers owned by callers.
 */
#include "engine/renderer/NiDX9LightManager.h"

#include <algorithm>
#include <cstring>

#include "engine/renderer/NiDX9DeviceState.h"
#include "engine/scene/NiDirectionalLight.h"
#include "engine/scene/NiEffectSet.h"
#include "engine/scene/NiLight.h"
#include "engine/scene/NiPointLight.h"
#include "engine/scene/NiSpotLight.h"
#include "engine/scene/NiTexturingProperty.h"
#include "engine/scene/NiVertexColorProperty.h"
#include "platform/gpu/GpuDevice.h"

namespace
{
constexpr float PI = 3.14159265358979323846f;
// Lights dimmer than this are left off.
constexpr float MIN_DIMMER = 0.01f;

GpuColorValue Scaled(const Color& kColor, float fScale)
{
    return {kColor.r * fScale, kColor.g * fScale, kColor.b * fScale, 0.0f};
}

GpuVector3 ToVector(const Point3& k) { return {k.x, k.y, k.z}; }

uint32_t Channel(float f)
{
    // Negative (and not-a-number) sums give 0.
    if (!(f > 0.0f))
        return 0;
    const float fScaled = f * 255.0f;
    // The bound is checked before the cast, because converting an out-of-range float to an integer
    // is undefined. The fraction is dropped, so 0.5 gives 127.
    return fScaled >= 255.0f ? 255u : uint32_t(fScaled);
}
}

NiDX9LightManager::NiDX9LightManager(NiDX9DeviceState* pkDeviceState, GpuDevice* pkDevice)
    : m_pkDevice(pkDevice), m_pkDeviceState(pkDeviceState)
{
    // The device is held for this object's lifetime and released in the destructor; the device
    // state is used without a reference.
    if (m_pkDevice)
        m_pkDevice->AddRef();
    ResetLightStates();
}

NiDX9LightManager::~NiDX9LightManager()
{
    for (LightRecord* pkRecord : m_kRecords)
    {
        // Lights can outlive this manager, so their pointer is cleared before the record it refers
        // to is deleted.
        if (pkRecord->m_pkLight)
            pkRecord->m_pkLight->SetRendererData(nullptr);
        delete pkRecord;
    }
    if (m_pkDevice)
        m_pkDevice->Release();
}

void NiDX9LightManager::SetMaterialSources(uint32_t uiEmissive, uint32_t uiAmbient, uint32_t uiDiffuse)
{
    m_pkDeviceState->SetRenderState(GpuRS::EMISSIVEMATERIALSOURCE, uiEmissive);
    m_pkDeviceState->SetRenderState(GpuRS::AMBIENTMATERIALSOURCE, uiAmbient);
    m_pkDeviceState->SetRenderState(GpuRS::DIFFUSEMATERIALSOURCE, uiDiffuse);
}

void NiDX9LightManager::ResetLightStates()
{
    if (m_pkDeviceState)
    {
        m_pkDeviceState->SetRenderState(GpuRS::AMBIENT, 0);
        m_pkDeviceState->SetRenderState(GpuRS::LIGHTING, 0);
        SetMaterialSources(0, 0, 0);
    }
    m_pkLastEffects = nullptr;
    // Null is also a possible effect set argument, so a null m_pkLastEffects cannot say that
    // nothing was applied; this flag does, and it forces the next lit SetLightingState to call
    // ApplyLights.
    m_bEffectsApplied = false;
    m_bLastVertexColorLighting = false;
    m_bVertexColorLighting = false;
    // The cached mode has to agree with the material sources just written, since SetLightingState
    // skips the device when the mode is unchanged.
    m_uiSourceMode = 0;
}

void NiDX9LightManager::Disable(LightRecord& kRecord)
{
    // The device is called only if the light is on. The record stays in m_kEnabled, because
    // callers run this while walking that list and remove the entry themselves.
    if (kRecord.m_bEnabled && m_pkDevice)
        m_pkDevice->LightEnable(kRecord.m_uiIndex, false);
    kRecord.m_bEnabled = false;
}

void NiDX9LightManager::BeginFrameLights()
{
    for (LightRecord* pkRecord : m_kEnabled)
        Disable(*pkRecord);
    // Only the enabled list is emptied. The records stay, so an unchanged light is switched on
    // again later without being converted and sent anew.
    m_kEnabled.clear();
    m_pkLastEffects = nullptr;
    m_bEffectsApplied = false;
}

bool NiDX9LightManager::ConvertLight(const NiLight& kLight, GpuLight& kOut)
{
    kOut = GpuLight();
    switch (kLight.GetEffectType())
    {
    case NiDynamicEffect::DIR_LIGHT:
        kOut.Type = GpuLightType::DIRECTIONAL;
        kOut.Direction = ToVector(static_cast<const NiDirectionalLight&>(kLight).GetWorldDirection());
        break;
    case NiDynamicEffect::POINT_LIGHT:
    case NiDynamicEffect::SPOT_LIGHT:
    {
        // Spot lights take the point light path for position and attenuation, then replace the
        // type and add their cone.
        const NiPointLight& kPoint = static_cast<const NiPointLight&>(kLight);
        kOut.Type = GpuLightType::POINT;
        kOut.Position = ToVector(kLight.GetWorldTranslate());
        kOut.Attenuation0 = kPoint.GetConstantAttenuation();
        kOut.Attenuation1 = kPoint.GetLinearAttenuation();
        kOut.Attenuation2 = kPoint.GetQuadraticAttenuation();
        if (kLight.GetEffectType() == NiDynamicEffect::SPOT_LIGHT)
        {
            const NiSpotLight& kSpot = static_cast<const NiSpotLight&>(kLight);
            kOut.Type = GpuLightType::SPOT;
            kOut.Direction = ToVector(kSpot.GetWorldDirection());
            // A zero inner angle makes the falloff start at the axis of the cone. The outer angle
            // is given as a half angle, so 45 degrees becomes a full cone of PI / 2.
            kOut.Theta = 0.0f;
            // The outer angle in degrees, doubled, in radians.
            kOut.Phi = kSpot.GetSpotAngle() * PI / 90.0f;
            kOut.Falloff = kSpot.GetSpotExponent();
        }
        break;
    }
    default:
        return false;
    }
    // The dimmer is multiplied into the colours, so changing it reaches the device only when the
    // light's revision ID changes too.
    const float fDimmer = kLight.GetDimmer();
    kOut.Ambient = Scaled(kLight.GetAmbientColor(), fDimmer);
    kOut.Diffuse = Scaled(kLight.GetDiffuseColor(), fDimmer);
    kOut.Specular = Scaled(kLight.GetSpecularColor(), fDimmer);
    return true;
}

uint32_t NiDX9LightManager::AmbientColor(float fRed, float fGreen, float fBlue)
{
    // Packed as alpha, red, green, blue with alpha full: (1, 0.5, 0) gives 0xFFFF7F00.
    return 0xFF000000u | Channel(fRed) << 16 | Channel(fGreen) << 8 | Channel(fBlue);
}

void NiDX9LightManager::SetLightingState(const NiTexturingProperty* pkTexturing,
                                         const NiVertexColorProperty* pkVertexColor, const NiEffectSet* pkEffects)
{
    m_uiApplyMode = pkTexturing ? pkTexturing->GetApplyMode() : 0;
    const NiTexturingProperty::Map* pkBase = pkTexturing ? pkTexturing->GetBaseMap() : nullptr;
    // A textured object with apply mode 0 is drawn unlit. Returning here leaves the cached sources
    // and enabled lights as they are, ready for the next lit object.
    if (pkBase && pkBase->GetTexture() && m_uiApplyMode == 0)
    {
        m_pkDeviceState->SetRenderState(GpuRS::LIGHTING, 0);
        return;
    }
    const uint32_t uiSource = pkVertexColor ? uint32_t(pkVertexColor->GetSourceMode()) : 0u;
    const bool bLightingOn = !pkVertexColor || pkVertexColor->GetLightingMode() == NiVertexColorProperty::LIGHTING_E_A_D;
    if (bLightingOn)
    {
        if (uiSource != m_uiSourceMode)
        {
            // Mode 1 takes the emissive colour from the vertices, mode 2 the ambient and diffuse
            // colours; other modes use the material throughout.
            if (uiSource == 1)
                SetMaterialSources(GpuMCS::COLOR1, GpuMCS::MATERIAL, GpuMCS::MATERIAL);
            else if (uiSource == 2)
                SetMaterialSources(GpuMCS::MATERIAL, GpuMCS::COLOR1, GpuMCS::COLOR1);
            else
                SetMaterialSources(GpuMCS::MATERIAL, GpuMCS::MATERIAL, GpuMCS::MATERIAL);
            m_uiSourceMode = uiSource;
        }
        m_bVertexColorLighting = true;
    }
    else if (uiSource == 0 || uiSource == 2)
    {
        m_bVertexColorLighting = false;
        // Only mode 1 has to be undone here, so that vertex colours stop feeding the emissive
        // term. Sources left by mode 2 stay in place, and the cached mode with them.
        if (m_uiSourceMode == 1)
        {
            SetMaterialSources(0, 0, 0);
            m_uiSourceMode = 0;
        }
    }
    else
    {
        // Vertex colours as emissive with lighting not requested need no lights at all, so the
        // pass is switched off without touching the enabled set.
        m_pkDeviceState->SetRenderState(GpuRS::LIGHTING, 0);
        return;
    }
    m_pkDeviceState->SetRenderState(GpuRS::LIGHTING, 1);
    // Sets are compared by pointer, so edits inside the same set are picked up only after
    // BeginFrameLights or ResetLightStates clears m_bEffectsApplied.
    if (!m_bEffectsApplied || pkEffects != m_pkLastEffects || m_bVertexColorLighting != m_bLastVertexColorLighting)
    {
        ApplyLights(pkEffects);
        m_pkLastEffects = pkEffects;
        m_bLastVertexColorLighting = m_bVertexColorLighting;
        m_bEffectsApplied = true;
    }
}

void NiDX9LightManager::ApplyLights(const NiEffectSet* pkEffects)
{
    // Enabled lights are first marked stale, the loop clears the mark on those still in use, and
    // the rest are turned off afterwards. A light present in both the old and new set thus stays
    // on without a device call.
    for (LightRecord* pkRecord : m_kEnabled)
        pkRecord->m_bStale = true;
    float afAmbient[3] = {0.0f, 0.0f, 0.0f};
    for (auto* pkNode = pkEffects ? pkEffects->GetLights().GetHeadNode() : nullptr; pkNode; pkNode = pkNode->m_pNext)
    {
        NiDynamicEffect* pkEffect = pkNode->m_pElement;
        if (!pkEffect || !pkEffect->IsLight() || !pkEffect->GetSwitch())
            continue;
        NiLight* pkLight = static_cast<NiLight*>(pkEffect);
        const float fDimmer = pkLight->GetDimmer();
        // Written as a negated comparison so that a not-a-number dimmer is skipped as well.
        if (!(fDimmer >= MIN_DIMMER))
            continue;
        if (pkLight->GetEffectType() == NiDynamicEffect::AMBIENT_LIGHT)
        {
            const Color& kAmbient = pkLight->GetAmbientColor();
            // Ambient lights get no record or device slot; their dimmed colours add up into the
            // single AMBIENT state set at the end.
            afAmbient[0] += fDimmer * kAmbient.r;
            afAmbient[1] += fDimmer * kAmbient.g;
            afAmbient[2] += fDimmer * kAmbient.b;
            continue;
        }
        LightRecord* pkRecord = static_cast<LightRecord*>(pkLight->GetRendererData());
        if (!pkRecord)
        {
            // Made the first time a light is applied. The device index is read once here, so the
            // record keeps that slot for its whole life.
            pkRecord = new LightRecord;
            pkRecord->m_pkLight = pkLight;
            pkRecord->m_uiIndex = pkLight->GetIndex();
            pkLight->SetRendererData(pkRecord);
            m_kRecords.push_back(pkRecord);
        }
        // Conversion and upload happen only when the revision differs, which makes reapplying an
        // unchanged light cheap.
        if (pkRecord->m_uiRevision != pkLight->GetRevisionID())
        {
            ConvertLight(*pkLight, pkRecord->m_kLight);
            pkRecord->m_uiRevision = pkLight->GetRevisionID();
            if (m_pkDevice)
                m_pkDevice->SetLight(pkRecord->m_uiIndex, &pkRecord->m_kLight);
        }
        if (!pkRecord->m_bEnabled)
        {
            if (m_pkDevice)
                m_pkDevice->LightEnable(pkRecord->m_uiIndex, true);
            pkRecord->m_bEnabled = true;
            m_kEnabled.push_back(pkRecord);
        }
        pkRecord->m_bStale = false;
    }
    // Turned off before being erased, since the erase drops the pointers; Disable leaves the stale
    // mark set, and the erase relies on it.
    for (LightRecord* pkRecord : m_kEnabled)
        if (pkRecord->m_bStale)
            Disable(*pkRecord);
    m_kEnabled.erase(std::remove_if(m_kEnabled.begin(), m_kEnabled.end(),
                                    [](const LightRecord* pk) { return pk->m_bStale; }),
                     m_kEnabled.end());
    for (LightRecord* pkRecord : m_kEnabled)
        pkRecord->m_bStale = false;
    // Written even when the set has no ambient light, so the sum from the previous set does not
    // linger.
    m_pkDeviceState->SetRenderState(GpuRS::AMBIENT, AmbientColor(afAmbient[0], afAmbient[1], afAmbient[2]));
}

void NiDX9LightManager::Forget(LightRecord* pkRecord)
{
    // The light is turned off and taken out of m_kEnabled before the delete, or that list would
    // keep a dangling pointer. m_kRecords is left to the callers, which drop the record from it
    // beforehand.
    Disable(*pkRecord);
    m_kEnabled.erase(std::remove(m_kEnabled.begin(), m_kEnabled.end(), pkRecord), m_kEnabled.end());
    if (pkRecord->m_pkLight)
        pkRecord->m_pkLight->SetRendererData(nullptr);
    delete pkRecord;
}

void NiDX9LightManager::ReleaseLight(NiLight* pkLight)
{
    LightRecord* pkRecord = pkLight ? static_cast<LightRecord*>(pkLight->GetRendererData()) : nullptr;
    if (!pkRecord)
        return;
    m_kRecords.erase(std::remove(m_kRecords.begin(), m_kRecords.end(), pkRecord), m_kRecords.end());
    Forget(pkRecord);
}

void NiDX9LightManager::ReleaseDeviceLights()
{
    std::vector<LightRecord*> kRecords;
    // Swapping empties the member list first, so it does not hold deleted records while the loop
    // runs.
    kRecords.swap(m_kRecords);
    for (LightRecord* pkRecord : kRecords)
        Forget(pkRecord);
    m_kEnabled.clear();
}

// ---- index buffers

NiDX9IndexBufferManager::NiDX9IndexBufferManager(GpuDevice* pkDevice) : m_pkDevice(pkDevice)
{
    if (m_pkDevice)
        m_pkDevice->AddRef();
}

NiDX9IndexBufferManager::~NiDX9IndexBufferManager()
{
    ReleaseDeviceBuffers();
    if (m_pkDevice)
    {
        // The device may still have one of these buffers bound, so the binding is cleared while
        // the device reference is still held.
        m_pkDevice->SetIndices(nullptr);
        m_pkDevice->Release();
    }
}

void NiDX9IndexBufferManager::ReleaseDeviceBuffers()
{
    if (m_pkQuads)
        m_pkQuads->Release();
    if (m_pkLines)
        m_pkLines->Release();
    m_pkQuads = m_pkLines = nullptr;
    // The sizes are cleared with the pointers, so the next request creates a buffer instead of
    // relying on a stale capacity.
    m_uiQuadBytes = m_uiLineBytes = 0;
}

GpuBuffer* NiDX9IndexBufferManager::FillIndexBuffer(const uint16_t* pusIndices, uint32_t uiCount, uint32_t uiUsage,
                                                    GpuBuffer* pkExisting)
{
    // Computed in 64 bits, because doubling a count of 0x80000000 would wrap to 0 in 32.
    const uint64_t uBytes = uint64_t(uiCount) * 2;
    if (!m_pkDevice || !pusIndices || uiCount == 0 || uBytes > 0xFFFFFFFFu)
    {
        // Ownership of pkExisting passes to this call: it is either returned or released, on
        // failure too. The caller must replace its pointer with the result.
        if (pkExisting)
            pkExisting->Release();
        return nullptr;
    }
    GpuBuffer* pkBuffer = pkExisting;
    GpuBufferDesc kDesc;
    // The old buffer is reused only if its format, type, usage and pool match and it is at least
    // large enough; a larger one is kept as it is.
    if (pkBuffer && (GpuFailed(pkBuffer->GetDesc(&kDesc)) || kDesc.Format != GpuFmt::INDEX16 ||
                     kDesc.Type != GpuRType::INDEXBUFFER || kDesc.Usage != uiUsage || kDesc.Pool != GpuPool::MANAGED ||
                     kDesc.Size < uBytes))
    {
        pkBuffer->Release();
        pkBuffer = nullptr;
    }
    if (!pkBuffer && (GpuFailed(m_pkDevice->CreateIndexBuffer(uint32_t(uBytes), uiUsage, GpuFmt::INDEX16,
                                                              GpuPool::MANAGED, &pkBuffer)) ||
                      !pkBuffer))
        return nullptr;
    void* pvData = nullptr;
    if (GpuFailed(pkBuffer->Lock(0, 0, &pvData, 0)) || !pvData)
    {
        pkBuffer->Unlock();
        pkBuffer->Release();
        return nullptr;
    }
    memcpy(pvData, pusIndices, size_t(uBytes));
    pkBuffer->Unlock();
    return pkBuffer;
}

GpuBuffer* NiDX9IndexBufferManager::MakeBuffer(GpuBuffer*& pkShared, uint32_t& uiSharedBytes, uint32_t uiBytes)
{
    // The result is the shared pointer without an added reference, so it stays owned by the
    // manager. A larger request releases it and puts a new buffer in its place.
    if (pkShared && uiSharedBytes >= uiBytes)
        return pkShared;
    if (pkShared)
        pkShared->Release();
    pkShared = nullptr;
    uiSharedBytes = 0;
    if (!m_pkDevice || GpuFailed(m_pkDevice->CreateIndexBuffer(uiBytes, GpuUsage::WRITEONLY, GpuFmt::INDEX16,
                                                                GpuPool::MANAGED, &pkShared)))
    {
        pkShared = nullptr;
        return nullptr;
    }
    uiSharedBytes = uiBytes;
    return pkShared;
}

GpuBuffer* NiDX9IndexBufferManager::GetQuadIndexBuffer(uint32_t uiQuads)
{
    // 16-bit indices reach 16384 quads.
    if (uiQuads == 0 || uiQuads > 0x4000)
        return nullptr;
    // Six 2-byte indices for the two triangles of a quad.
    const uint32_t uiBytes = uiQuads * 12;
    // The pattern for a quad does not depend on the total, so a buffer filled for 100 quads
    // already begins with the indices for 10 and needs no refill.
    if (m_pkQuads && m_uiQuadBytes >= uiBytes)
        return m_pkQuads;
    GpuBuffer* pkBuffer = MakeBuffer(m_pkQuads, m_uiQuadBytes, uiBytes);
    void* pvData = nullptr;
    if (!pkBuffer || GpuFailed(pkBuffer->Lock(0, 0, &pvData, 0)) || !pvData)
    {
        if (pkBuffer)
        {
            pkBuffer->Unlock();
            // pkBuffer is the same pointer as m_pkQuads, so this drops the manager's reference and
            // the member is cleared below. Left in place, the unfilled buffer would pass the size
            // test on the next call and be returned as ready.
            pkBuffer->Release();
        }
        m_pkQuads = nullptr;
        m_uiQuadBytes = 0;
        return nullptr;
    }
    uint16_t* pus = static_cast<uint16_t*>(pvData);
    for (uint32_t q = 0; q < uiQuads; q++, pus += 6)
    {
        // Quad 2 gives 8, 9, 10 and 8, 10, 11. The last allowed quad, 16383, ends at index 65535,
        // the top of the 16-bit range.
        const uint16_t us = uint16_t(4 * q);
        pus[0] = us;
        pus[1] = uint16_t(us + 1);
        pus[2] = uint16_t(us + 2);
        pus[3] = us;
        pus[4] = uint16_t(us + 2);
        pus[5] = uint16_t(us + 3);
    }
    pkBuffer->Unlock();
    return pkBuffer;
}

GpuBuffer* NiDX9IndexBufferManager::GetLineIndexBuffer(uint32_t uiVertices, const bool* pbConnect,
                                                       uint32_t& uiIndexCount)
{
    uiIndexCount = 0;
    if (uiVertices == 0 || uiVertices > 0x10000 || !pbConnect)
        return nullptr;
    // Each vertex starts at most one line of two 2-byte indices, so 4 bytes per vertex suffice,
    // with one line to spare. Unlike the quads, the contents depend on pbConnect and are rewritten
    // by each successful call, so an earlier result is overwritten.
    GpuBuffer* pkBuffer = MakeBuffer(m_pkLines, m_uiLineBytes, (uiVertices + 1) * 4);
    void* pvData = nullptr;
    if (!pkBuffer || GpuFailed(pkBuffer->Lock(0, 0, &pvData, 0)) || !pvData)
    {
        if (pkBuffer)
            pkBuffer->Unlock();
        // The shared buffer is kept after a failed lock, since its contents are not reused and the
        // next call fills it anew.
        return nullptr;
    }
    uint16_t* pus = static_cast<uint16_t*>(pvData);
    // Flag i joins vertex i to i + 1. Four vertices with flags 1, 1, 0, 1 give 0, 1, 1, 2 here and
    // 3, 0 from the closing step, so uiIndexCount ends at 6.
    for (uint32_t i = 0; i + 1 < uiVertices; i++)
        if (pbConnect[i])
        {
            pus[uiIndexCount++] = uint16_t(i);
            pus[uiIndexCount++] = uint16_t(i + 1);
        }
    // The last vertex has no successor, so its flag closes the line back to vertex 0.
    if (pbConnect[uiVertices - 1])
    {
        pus[uiIndexCount++] = uint16_t(uiVertices - 1);
        pus[uiIndexCount++] = 0;
    }
    pkBuffer->Unlock();
    return pkBuffer;
}
