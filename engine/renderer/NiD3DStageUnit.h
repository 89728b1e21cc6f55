#pragma once
// What one texture unit does in one pass: the texture it samples (its own or
// a map of the drawn object's texturing property), its stage and sampler
// states and an optional texture-coordinate transform. Stages and their
// state groups are pooled and reference-counted; the last release returns
// both to their pools.
#include <cstdint>

#include "engine/renderer/NiD3DPoolEntry.h"
#include "engine/renderer/NiD3DRendererBinding.h"
#include "engine/scene/NiRefPtr.h"
#include "platform/gpu/GpuRecords.h"
#include "platform/gpu/GpuTypes.h"

class NiTexture;
class NiTextureEffect;
class NiTexturingProperty;

// The stage and sampler states of one stage: each state may hold an earlier
// value or a newly set value, the newly set one winning when applied. Flag
// masks say which are held, so clearing and applying touch only those. A
// newly set value drops the earlier one and an earlier value never replaces
// a newly set one, so each state keeps one value and the counts are the
// masks' bit counts.
class NiD3DTextureStageGroup : public CQHeapObject, public NiD3DPoolEntry
{
public:
    enum : uint32_t
    {
        STAGE_STATES = 33,     // device stage states 0-32
        SAMPLER_STATES = 14,   // entry i is device sampler state i + 1
    };

    // Indices at or above the count are ignored. A newly set value replaces
    // an earlier one.
    void SetStageState(uint32_t uiState, uint32_t uiValue)
    {
        if (uiState < STAGE_STATES)
            SetNew(m_auiStage, m_uiNewStageMask, m_uiEarlierStageMask, uiState, uiValue);
    }
    void SetEarlierStageState(uint32_t uiState, uint32_t uiValue)
    {
        if (uiState < STAGE_STATES)
            SetEarlier(m_auiStage, m_uiNewStageMask, m_uiEarlierStageMask, uiState, uiValue);
    }
    // uiState is the device sampler state (1-14).
    void SetSamplerState(uint32_t uiState, uint32_t uiValue)
    {
        if (uiState - 1 < SAMPLER_STATES)
            SetNew(m_auiSampler, m_uiNewSamplerMask, m_uiEarlierSamplerMask, uiState - 1, uiValue);
    }
    void SetEarlierSamplerState(uint32_t uiState, uint32_t uiValue)
    {
        if (uiState - 1 < SAMPLER_STATES)
            SetEarlier(m_auiSampler, m_uiNewSamplerMask, m_uiEarlierSamplerMask, uiState - 1, uiValue);
    }
    // The value that applies: newly set, else earlier; false for neither.
    bool GetStageState(uint32_t uiState, uint32_t& uiValue) const;
    bool GetSamplerState(uint32_t uiState, uint32_t& uiValue) const;
    // Bit i: stage state i (sampler entry i) holds a value.
    uint64_t GetStageMask() const { return m_uiNewStageMask | m_uiEarlierStageMask; }
    uint32_t GetSamplerMask() const { return m_uiNewSamplerMask | m_uiEarlierSamplerMask; }
    // The held values by state (sampler entry); meaningful where the mask
    // bit is set.
    const uint32_t* GetStageValues() const { return m_auiStage; }
    const uint32_t* GetSamplerValues() const { return m_auiSampler; }
    void Clear()
    {
        m_uiEarlierStageMask = m_uiNewStageMask = 0;
        m_uiEarlierSamplerMask = m_uiNewSamplerMask = 0;
    }

    uint32_t GetNewStageCount() const { return uint32_t(__builtin_popcountll(m_uiNewStageMask)); }
    uint32_t GetEarlierStageCount() const { return uint32_t(__builtin_popcountll(m_uiEarlierStageMask)); }
    uint32_t GetNewSamplerCount() const { return uint32_t(__builtin_popcount(m_uiNewSamplerMask)); }
    uint32_t GetEarlierSamplerCount() const { return uint32_t(__builtin_popcount(m_uiEarlierSamplerMask)); }

private:
    template <class Mask>
    static void SetNew(uint32_t* puiValues, Mask& ruiNewMask, Mask& ruiEarlierMask, uint32_t uiIndex,
                       uint32_t uiValue)
    {
        const Mask uiBit = Mask(1) << uiIndex;
        ruiEarlierMask &= ~uiBit;
        ruiNewMask |= uiBit;
        puiValues[uiIndex] = uiValue;
    }
    template <class Mask>
    static void SetEarlier(uint32_t* puiValues, Mask uiNewMask, Mask& ruiEarlierMask, uint32_t uiIndex,
                           uint32_t uiValue)
    {
        const Mask uiBit = Mask(1) << uiIndex;
        // A newly set value stays in charge.
        if (uiNewMask & uiBit)
            return;
        ruiEarlierMask |= uiBit;
        puiValues[uiIndex] = uiValue;
    }

    uint32_t m_auiStage[STAGE_STATES] = {};
    uint32_t m_auiSampler[SAMPLER_STATES] = {};
    uint64_t m_uiEarlierStageMask = 0;
    uint64_t m_uiNewStageMask = 0;
    uint32_t m_uiEarlierSamplerMask = 0;
    uint32_t m_uiNewSamplerMask = 0;
};

class NiD3DStageUnit : public CQHeapObject, public NiD3DPoolEntry
{
public:
    // Map selectors.
    enum : uint32_t
    {
        MAP_OWN = 0,
        MAP_BASE = 0x200000,     // to 0x700000: the first six maps
        MAP_SLOT_MASK = 0xF00000,
        MAP_SHADER = 0x1000000,
        MAP_DECAL = 0x2000000,
        MAP_INDEX_MASK = 0xFFFF,
        // The map's own coordinate set replaces the low half of the stage's.
        MAP_USE_MAP_TEXCOORD = 0x10000000,
    };
    // Transform modes: the source in bits 28-31, a generator 1-6 below.
    enum : uint32_t
    {
        TRANSFORM_SOURCE_MASK = 0xF0000000,
        TRANSFORM_EFFECT = 0x10000000,
        TRANSFORM_OWN = 0x20000000,
        TRANSFORM_GENERATOR_MASK = 0x0FFFFFFF,
    };

    NiD3DStageUnit();
    ~NiD3DStageUnit();
    NiD3DStageUnit(const NiD3DStageUnit&) = delete;
    NiD3DStageUnit& operator=(const NiD3DStageUnit&) = delete;

    // A stage from the pool with its state group; the caller holds one reference.
    static NiD3DStageUnit* Create();
    static void CreatePools();
    static void DestroyPools();
    // The renderer that stages act on (null detaches).
    static void SetRenderer(NiDX9Renderer* pkRenderer) { ms_kBinding.Bind(pkRenderer); }
    static const NiD3DRendererBinding& GetBinding() { return ms_kBinding; }

    void IncRefCount() { m_uiRefCount++; }
    // The last reference returns the stage to its pool.
    void DecRefCount()
    {
        if (--m_uiRefCount == 0)
            Release();
    }
    uint32_t GetRefCount() const { return m_uiRefCount; }

    // A stage made with new takes its state group from the pool here.
    void SetStageState(uint32_t uiState, uint32_t uiValue) { States().SetStageState(uiState, uiValue); }
    void SetSamplerState(uint32_t uiState, uint32_t uiValue) { States().SetSamplerState(uiState, uiValue); }
    void SetClampMode(uint32_t uiMode)
    {
        if (uiMode >= 6)
            return;
        SetSamplerState(GpuSamp::ADDRESSU, ms_aauiClamps[uiMode][0]);
        SetSamplerState(GpuSamp::ADDRESSV, ms_aauiClamps[uiMode][1]);
    }
    void SetFilterMode(uint32_t uiMode)
    {
        if (uiMode >= 6)
            return;
        SetSamplerState(GpuSamp::MINFILTER, ms_aauiFilters[uiMode][0]);
        SetSamplerState(GpuSamp::MAGFILTER, ms_aauiFilters[uiMode][1]);
        SetSamplerState(GpuSamp::MIPFILTER, ms_aauiFilters[uiMode][2]);
    }
    NiD3DTextureStageGroup* GetStateGroup() const { return m_pkStates; }

    // Sets the states, binds the texture and its transform; true.
    bool Apply(const NiTexturingProperty* pkTexturing);
    // Switches off every blend stage from uiFirst on and unbinds the
    // textures of the samplers beyond them.
    static void DisableStagesFrom(uint32_t uiFirst);

    uint32_t GetStage() const { return m_uiStage; }
    void SetStage(uint32_t uiStage) { m_uiStage = uiStage; }
    NiTexture* GetTexture() const { return m_spTexture; }
    void SetTexture(NiTexture* pkTexture);
    uint32_t GetMapSelector() const { return m_uiMapSelector; }
    void SetMapSelector(uint32_t uiSelector) { m_uiMapSelector = uiSelector; }
    uint32_t GetTexCoordIndex() const { return m_uiTexCoordIndex; }
    void SetTexCoordIndex(uint32_t uiIndex, uint8_t ucFlag = 0)
    {
        m_uiTexCoordIndex = uiIndex;
        m_ucTexCoordFlag = ucFlag;
    }
    uint32_t GetTransformMode() const { return m_uiTransformMode; }
    void SetTransformMode(uint32_t uiMode) { m_uiTransformMode = uiMode; }
    NiTextureEffect* GetTextureEffect() const { return m_spTextureEffect; }
    void SetTextureEffect(NiTextureEffect* pkEffect);
    const GpuMatrix& GetTransform() const { return m_kTransform; }
    void SetTransform(const GpuMatrix& kMatrix) { m_kTransform = kMatrix; }
    bool GetUseTransform() const { return m_bUseTransform; }
    void SetUseTransform(bool bUse) { m_bUseTransform = bUse; }
    bool IsInUse() const { return m_bInUse; }
    bool IsPooled() const { return m_bPooled; }

    // The table rows: minification, magnification and mip filters; U and V addressing.
    static const uint32_t ms_aauiFilters[6][3];
    static const uint32_t ms_aauiClamps[6][2];
    // The matrix a generator makes from the source matrix and the camera-to-world
    // matrix; false for generators outside 1-6.
    static bool ComputeGeneratedMatrix(uint32_t uiGenerator, const GpuMatrix& kSource, const GpuMatrix& kCameraToWorld,
                                       GpuMatrix& kResult);

private:
    NiD3DTextureStageGroup& States()
    {
        if (!m_pkStates)
            TakeStates();
        return *m_pkStates;
    }
    void TakeStates();
    void Release();
    void ApplyTexture(const NiTexturingProperty* pkTexturing);
    void ApplyTransform();
    // Empties the stage for the pool.
    void Reset();

    uint32_t m_uiStage = 0;
    RefPtr<NiTexture> m_spTexture;
    uint32_t m_uiMapSelector = 0;
    NiD3DTextureStageGroup* m_pkStates = nullptr;
    uint32_t m_uiTexCoordIndex = 0;
    uint8_t m_ucTexCoordFlag = 0;
    uint32_t m_uiTransformMode = 0;
    RefPtr<NiTextureEffect> m_spTextureEffect;
    GpuMatrix m_kTransform;
    bool m_bUseTransform = false;
    bool m_bInUse = false;
    bool m_bPooled = false;
    uint32_t m_uiRefCount = 0;

    static NiD3DRendererBinding ms_kBinding;
};

using NiD3DStageUnitPtr = RefPtr<NiD3DStageUnit>;
