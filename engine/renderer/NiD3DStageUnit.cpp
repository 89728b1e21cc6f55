/*
 * Turns what a texture stage holds into device calls and recycles stages and their state groups
 * through two process-wide pools. Create takes a stage and a group and hands over one reference;
 * the last DecRefCount ends in Release, which empties the stage before giving it back. Apply runs
 * in a fixed order: the group's states first, then the texture and coordinate index, then the
 * coordinate transform, so later steps can override the group. Everything goes through the shared
 * renderer binding, which has to be set before Apply can do anything.
 */
#include "engine/renderer/NiD3DStageUnit.h"

#include "engine/renderer/NiD3DObjectPool.h"
#include "engine/renderer/NiDX9DeviceState.h"
#include "engine/renderer/NiDX9Renderer.h"
#include "engine/scene/NiTexture.h"
#include "engine/scene/NiTextureEffect.h"
#include "engine/scene/NiTexturingProperty.h"
#include "platform/gpu/GpuDevice.h"

// One binding serves all stages, so SetRenderer redirects existing stages as well as new ones.
NiD3DRendererBinding NiD3DStageUnit::ms_kBinding;

namespace
{
// Both stay null until CreatePools, which Create and TakeStates call on demand.
NiD3DObjectPool<NiD3DStageUnit>* s_pkStagePool = nullptr;
NiD3DObjectPool<NiD3DTextureStageGroup>* s_pkGroupPool = nullptr;

// Device filter and addressing values.
constexpr uint32_t NONE = 0, POINT = 1, LINEAR = 2;
constexpr uint32_t WRAP = 1, MIRROR = 2, CLAMP = 3, MIRRORONCE = 5;
constexpr uint32_t TTFF_DISABLE = 0;

// The generated texture matrix is set from here, so the device sees a
// matrix that outlives the call.
GpuMatrix s_kGeneratedMatrix;
}

// The filter mode is the row number, so the row order is part of the interface. Mode 5, for
// example, filters linearly within a level but picks the nearest mip level.
const uint32_t NiD3DStageUnit::ms_aauiFilters[6][3] = {{POINT, POINT, NONE},   {LINEAR, LINEAR, NONE},
                                                       {LINEAR, LINEAR, LINEAR}, {POINT, POINT, POINT},
                                                       {POINT, POINT, LINEAR}, {LINEAR, LINEAR, POINT}};
// Indexed by clamp mode, U before V: mode 1 clamps U and wraps V, mode 2 does the reverse.
const uint32_t NiD3DStageUnit::ms_aauiClamps[6][2] = {{CLAMP, CLAMP}, {CLAMP, WRAP},   {WRAP, CLAMP},
                                                      {WRAP, WRAP},   {MIRROR, MIRROR}, {MIRRORONCE, MIRRORONCE}};

// State groups.

bool NiD3DTextureStageGroup::GetStageState(uint32_t uiState, uint32_t& uiValue) const
{
    // The range test has to come first, because shifting a 64-bit mask by 64 or more is undefined.
    // On false, uiValue is left untouched.
    if (uiState >= STAGE_STATES || !((GetStageMask() >> uiState) & 1))
        return false;
    uiValue = m_auiStage[uiState];
    return true;
}

bool NiD3DTextureStageGroup::GetSamplerState(uint32_t uiState, uint32_t& uiValue) const
{
    // State 0 wraps to 0xFFFFFFFF and fails the same upper-bound test as state 15, which becomes
    // 14; states 1 to 14 map to entries 0 to 13.
    const uint32_t uiIndex = uiState - 1;
    if (uiIndex >= SAMPLER_STATES || !((GetSamplerMask() >> uiIndex) & 1))
        return false;
    uiValue = m_auiSampler[uiIndex];
    return true;
}

// Stages.

NiD3DStageUnit::NiD3DStageUnit() = default;

// Does not return the state group; Release has already done that through Reset by the time it
// deletes a stage.
NiD3DStageUnit::~NiD3DStageUnit() = default;

void NiD3DStageUnit::CreatePools()
{
    // Each pool is tested separately, so a repeated call keeps the pools that exist.
    if (!s_pkStagePool)
        s_pkStagePool = new NiD3DObjectPool<NiD3DStageUnit>(8);
    if (!s_pkGroupPool)
        s_pkGroupPool = new NiD3DObjectPool<NiD3DTextureStageGroup>(8);
}

void NiD3DStageUnit::DestroyPools()
{
    delete s_pkStagePool;
    s_pkStagePool = nullptr;
    delete s_pkGroupPool;
    s_pkGroupPool = nullptr;
}

NiD3DStageUnit* NiD3DStageUnit::Create()
{
    if (!s_pkStagePool || !s_pkGroupPool)
        CreatePools();
    NiD3DStageUnit* pkStage = s_pkStagePool->Take();
    pkStage->m_pkStates = s_pkGroupPool->Take();
    pkStage->m_bInUse = true;
    pkStage->m_bPooled = true;
    // The count goes from 0 to 1 here, and this is the reference the caller must drop.
    pkStage->IncRefCount();
    return pkStage;
}

void NiD3DStageUnit::TakeStates()
{
    if (!s_pkGroupPool)
        CreatePools();
    // Reset gives this group back, whether the stage itself came from the pool or from new.
    m_pkStates = s_pkGroupPool->Take();
}

void NiD3DStageUnit::Reset()
{
    m_spTexture = nullptr;
    if (m_pkStates)
    {
        // Clears the masks but not the stored values, which is enough because a value counts only
        // while its bit is set. Done before Put so that the next taker gets an empty group.
        m_pkStates->Clear();
        if (s_pkGroupPool)
            s_pkGroupPool->Put(m_pkStates);
        m_pkStates = nullptr;
    }
    m_spTextureEffect = nullptr;
    m_uiStage = 0;
    m_uiMapSelector = 0;
    m_uiTexCoordIndex = 0;
    m_ucTexCoordFlag = 0;
    m_uiTransformMode = 0;
    m_kTransform = GpuMatrix();
    m_bUseTransform = false;
    // m_bPooled is deliberately kept: Release reads it after this call to choose between the pool
    // and delete.
    m_bInUse = false;
}

void NiD3DStageUnit::Release()
{
    // Drops the texture and effect references now, so an idle stage in the pool keeps neither
    // alive.
    Reset();
    if (!m_bPooled)
        delete this;
    else if (s_pkStagePool)
        s_pkStagePool->Put(this);
}

void NiD3DStageUnit::SetTexture(NiTexture* pkTexture) { m_spTexture = pkTexture; }

void NiD3DStageUnit::SetTextureEffect(NiTextureEffect* pkEffect) { m_spTextureEffect = pkEffect; }

bool NiD3DStageUnit::Apply(const NiTexturingProperty* pkTexturing)
{
    NiDX9DeviceState* pkState = ms_kBinding.m_pkDeviceState;
    if (!pkState)
        return false;
    // Null for a stage made with new on which no state was ever set.
    if (const NiD3DTextureStageGroup* pkStates = m_pkStates)
    {
        // Lowest state first; only the states that hold a value.
        if (m_uiStage < NiDX9Renderer::GetMaxTextureBlendStages())
            pkState->SetStageStates(m_uiStage, pkStates->GetStageMask(), pkStates->GetStageValues());
        // Engine sampler index i is device sampler state i + 1.
        pkState->SetSamplerStates(m_uiStage, pkStates->GetSamplerMask(), pkStates->GetSamplerValues());
    }
    if (m_uiMapSelector == MAP_OWN && !m_spTexture)
    {
        // No texture of its own: the coordinate index, and nothing bound.
        pkState->SetStageState(m_uiStage, GpuTSS::TEXCOORDINDEX, m_uiTexCoordIndex, m_ucTexCoordFlag != 0);
        pkState->SetTexture(m_uiStage, nullptr);
        return true;
    }
    // Has to follow the group's states: it may overwrite the coordinate index and switch off the
    // mip filter they set.
    ApplyTexture(pkTexturing);
    return true;
}

void NiD3DStageUnit::ApplyTexture(const NiTexturingProperty* pkTexturing)
{
    NiDX9DeviceState* pkState = ms_kBinding.m_pkDeviceState;
    NiTexture* pkTexture = nullptr;
    if (m_uiMapSelector == MAP_OWN)
    {
        pkTexture = m_spTexture;
        pkState->SetStageState(m_uiStage, GpuTSS::TEXCOORDINDEX, m_uiTexCoordIndex, m_ucTexCoordFlag != 0);
    }
    else
    {
        const NiTexturingProperty::Map* pkMap = nullptr;
        const uint32_t uiIndex = m_uiMapSelector & MAP_INDEX_MASK;
        if (pkTexturing)
        {
            // The shader bit is tested before the decal bit, so it wins if both are set. Without a
            // texturing property no map is found and null gets bound below.
            if (m_uiMapSelector & MAP_SHADER)
                pkMap = pkTexturing->GetShaderMap(uiIndex);
            else if (m_uiMapSelector & MAP_DECAL)
                pkMap = uiIndex < pkTexturing->GetDecalCount()
                            ? pkTexturing->GetMap(NiTexturingProperty::DECAL_BASE + uiIndex)
                            : nullptr;
            else
            {
                // The slot nibble is biased by two: 0x200000 gives slot 2 and map 0, 0x700000
                // gives slot 7 and map 5. Other slots select no map.
                const uint32_t uiSlot = (m_uiMapSelector & MAP_SLOT_MASK) >> 20;
                if (uiSlot >= 2 && uiSlot <= 7)
                    pkMap = pkTexturing->GetMap(uiSlot - 2);
            }
        }
        if (pkMap)
        {
            pkTexture = pkMap->GetTexture();
            // The high half, where Direct3D keeps the coordinate generation mode, survives: stage
            // index 0x20001 with map set 3 becomes 0x20003.
            if (m_uiMapSelector & MAP_USE_MAP_TEXCOORD)
                pkState->SetStageState(m_uiStage, GpuTSS::TEXCOORDINDEX,
                                       (m_uiTexCoordIndex & 0xFFFF0000u) | pkMap->m_uiTexCoord,
                                       m_ucTexCoordFlag != 0);
        }
    }

    GpuBaseTexture* pkD3DTexture = nullptr;
    // Starts true so that the mip filter stays as set when there is no provider to ask.
    bool bHasLevels = true;
    NiDX9TextureProvider* pkProvider =
        pkTexture && ms_kBinding.m_pkRenderer ? ms_kBinding.m_pkRenderer->GetTextureProvider() : nullptr;
    if (pkProvider)
    {
        bool bCreated = false;
        pkD3DTexture = pkProvider->GetD3DTexture(pkTexture, bCreated, bHasLevels);
    }
    // Also called with null, so a texture from an earlier draw does not stay bound.
    pkState->SetTexture(m_uiStage, pkD3DTexture);
    if (!pkTexture)
        return;
    // A texture without mip levels overrides the group's mip filter. The index is one lower than
    // the device state, as in the group's arrays.
    if (!bHasLevels)
        pkState->SetSamplerState(m_uiStage, GpuSamp::MIPFILTER - 1, NONE);
    ApplyTransform();
}

bool NiD3DStageUnit::ComputeGeneratedMatrix(uint32_t uiGenerator, const GpuMatrix& kSource,
                                            const GpuMatrix& kCameraToWorld, GpuMatrix& kResult)
{
    // The result is cleared before the sources are read, so kResult must not be the same object as
    // kSource or kCameraToWorld.
    kResult = GpuMatrix();
    switch (uiGenerator)
    {
    case 3:
        // Generator 3 is fixed and ignores both input matrices. For a row vector (x, y, z, 1) it
        // maps z to U and y to V, each halved and shifted by 0.5, taking -1..1 to 0..1.
        kResult.m[1][1] = 0.5f;
        kResult.m[2][0] = 0.5f;
        kResult.m[3][0] = 0.5f;
        kResult.m[3][1] = 0.5f;
        return true;
    case 1:
    case 2:
    case 4:
    case 5:
    case 6: break;
    default: return false;
    }
    // Rotation rows times the source's rotation; the translation row either
    // carries the camera location through the source or is the source's own.
    const bool bFull = uiGenerator == 1 || uiGenerator == 6;
    // Generators 2, 4 and 5 stop before row 3, so the camera's position has no effect on them.
    for (int r = 0; r < 4; r++)
    {
        if (r == 3 && !bFull)
            break;
        for (int c = 0; c < 3; c++)
        {
            float fSum = 0.0f;
            for (int k = 0; k < 3; k++)
                fSum += kCameraToWorld.m[r][k] * kSource.m[k][c];
            kResult.m[r][c] = fSum;
        }
    }
    // With an unrotated source translated by 1 in x and a camera at x = 10, generators 1 and 6
    // give 11 here, the others 1.
    for (int c = 0; c < 3; c++)
        kResult.m[3][c] = (bFull ? kResult.m[3][c] : 0.0f) + kSource.m[3][c];
    kResult.m[3][3] = kSource.m[3][3];
    return true;
}

void NiD3DStageUnit::ApplyTransform()
{
    NiDX9DeviceState* pkState = ms_kBinding.m_pkDeviceState;
    GpuDevice* pkDevice = ms_kBinding.m_pkD3DDevice;
    if (!m_bUseTransform)
    {
        // The flags are written only when the transform is off. When it is on, the device keeps
        // what the state group supplied.
        pkState->SetStageState(m_uiStage, GpuTSS::TEXTURETRANSFORMFLAGS, TTFF_DISABLE);
        return;
    }
    if (!pkDevice)
        return;
    const uint32_t uiTransform = GpuTS::TEXTURE0 + m_uiStage;
    const uint32_t uiSource = m_uiTransformMode & TRANSFORM_SOURCE_MASK;
    // Without a source the stage's own matrix goes out unchanged and any generator bits are
    // ignored: mode 0x00000003 generates nothing, while 0x20000003 runs generator 3.
    if (uiSource == 0)
    {
        pkDevice->SetTransform(uiTransform, &m_kTransform);
        return;
    }
    GpuMatrix kEffectMatrix;
    const GpuMatrix* pkMatrix = nullptr;
    if (uiSource == TRANSFORM_OWN)
        pkMatrix = &m_kTransform;
    else if (uiSource == TRANSFORM_EFFECT && m_spTextureEffect)
    {
        // The effect's model projection as a device matrix (rows are the
        // columns of the engine's column-vector rotation).
        const Matrix3& kRotation = m_spTextureEffect->GetModelProjectionMatrix();
        const Point3& kTranslate = m_spTextureEffect->GetModelProjectionTranslation();
        for (int r = 0; r < 3; r++)
            for (int c = 0; c < 3; c++)
                kEffectMatrix.m[r][c] = kRotation.GetEntry(c, r);
        kEffectMatrix.m[3][0] = kTranslate.x;
        kEffectMatrix.m[3][1] = kTranslate.y;
        kEffectMatrix.m[3][2] = kTranslate.z;
        kEffectMatrix.m[3][3] = 1.0f;
        pkMatrix = &kEffectMatrix;
    }
    // Reached with null for an unknown source or an effect source with no effect set; the device's
    // matrix is then left alone.
    if (!pkMatrix)
        return;
    const uint32_t uiGenerator = m_uiTransformMode & TRANSFORM_GENERATOR_MASK;
    if (uiGenerator == 0)
    {
        pkDevice->SetTransform(uiTransform, pkMatrix);
        return;
    }
    const GpuMatrix kIdentity = [] {
        GpuMatrix k;
        for (int i = 0; i < 4; i++)
            k.m[i][i] = 1.0f;
        return k;
    }();
    // Without a renderer, camera space is treated as world space.
    const GpuMatrix& kCameraToWorld =
        ms_kBinding.m_pkRenderer ? ms_kBinding.m_pkRenderer->GetInverseViewMatrix() : kIdentity;
    if (ComputeGeneratedMatrix(uiGenerator, *pkMatrix, kCameraToWorld, s_kGeneratedMatrix))
        pkDevice->SetTransform(uiTransform, &s_kGeneratedMatrix);
}

void NiD3DStageUnit::DisableStagesFrom(uint32_t uiFirst)
{
    // Does nothing while no renderer is bound.
    if (NiDX9DeviceState* pkState = ms_kBinding.m_pkDeviceState)
        pkState->DisableStages(uiFirst, NiDX9Renderer::GetMaxTextureBlendStages(), NiDX9Renderer::GetMaxSamplers());
}
