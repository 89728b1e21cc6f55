/*
 * Writes one rendering pass to the device state: shaders with their constants, render states and
 * texture stages. A caller takes a pass from the pool, fills it through the setters and SetStage,
 * and then ApplyStates and ApplyPrograms send it to the device state that all passes share through
 * ms_kBinding. RestoreStates later asks the same render-state set to undo its part. Programs and
 * constant maps are held by reference count, while the render-state set has the pass as its single
 * owner. Without a bound device state these methods do nothing and return 0.
 */
#include "engine/renderer/NiD3DShaderPass.h"

#include "engine/renderer/NiD3DObjectPool.h"
#include "engine/renderer/NiD3DProgram.h"
#include "engine/renderer/NiD3DRenderStateSet.h"
#include "engine/renderer/NiD3DShaderConstantMap.h"
#include "engine/renderer/NiDX9DeviceState.h"
#include "engine/renderer/NiDX9GeometryBufferData.h"
#include "engine/renderer/NiDX9Renderer.h"
#include "engine/scene/NiGeometry.h"
#include "engine/scene/NiGeometryData.h"
#include "engine/scene/NiPropertySet.h"
#include "engine/scene/NiTexturingProperty.h"
#include "platform/gpu/GpuTypes.h"

NiD3DRendererBinding NiD3DShaderPass::ms_kBinding;

namespace
{
NiD3DObjectPool<NiD3DShaderPass>* s_pkPassPool = nullptr;

constexpr uint32_t TTFF_PROJECTED = 0x100;

// Replaces a held object; null just drops the old one. The new object gains its reference and the
// field changes before the old one is released, so code run by that release already finds the new
// value.
template <class T>
void Hold(T*& rpHeld, T* pObject)
{
    if (rpHeld == pObject)
        return;
    if (pObject)
        pObject->IncRefCount();
    T* pOld = rpHeld;
    rpHeld = pObject;
    if (pOld)
        pOld->DecRefCount();
}
}

NiD3DShaderPass::NiD3DShaderPass() { m_acName[0] = 0; }

NiD3DShaderPass::~NiD3DShaderPass() { Empty(); }

void NiD3DShaderPass::CreatePools()
{
    if (!s_pkPassPool)
        s_pkPassPool = new NiD3DObjectPool<NiD3DShaderPass>(8);
    NiD3DStageUnit::CreatePools();
}

void NiD3DShaderPass::DestroyPools()
{
    delete s_pkPassPool;
    s_pkPassPool = nullptr;
    NiD3DStageUnit::DestroyPools();
}

// A pass goes back to the pool with a count of 0, so the increment gives the caller exactly one
// reference to give back through DecRefCount.
NiD3DShaderPass* NiD3DShaderPass::Create()
{
    if (!s_pkPassPool)
        CreatePools();
    NiD3DShaderPass* pkPass = s_pkPassPool->Take();
    pkPass->IncRefCount();
    pkPass->m_bPooled = true;
    return pkPass;
}

void NiD3DShaderPass::Empty()
{
    Hold<NiD3DPixelProgram>(m_pkPixelProgram, nullptr);
    Hold<NiD3DVertexProgram>(m_pkVertexProgram, nullptr);
    Hold<NiD3DShaderConstantMap>(m_pkPixelConstantMap, nullptr);
    Hold<NiD3DShaderConstantMap>(m_pkVertexConstantMap, nullptr);
    NiD3DRenderStateSet::Release(m_pkRenderStates);
    m_pkRenderStates = nullptr;
    // Slots from m_uiStageArraySize on have not been filled since the last Empty, so this reaches
    // every stage held.
    for (uint32_t i = 0; i < m_uiStageArraySize; i++)
        m_aspStages[i] = nullptr;
    m_uiStageArraySize = 0;
    m_uiStageCount = m_uiSetStageCount = m_uiTexturedStageCount = 0;
    m_bSoftwareVP = false;
}

// Runs when the count reaches 0. The destructor empties a deleted pass, but a pooled one lives on
// and must be emptied here, or its programs and stages would stay referenced while it waits.
void NiD3DShaderPass::Release()
{
    if (!m_bPooled)
    {
        delete this;
        return;
    }
    Empty();
    if (s_pkPassPool)
        s_pkPassPool->Put(this);
}

// Stores or clears a slot and keeps the counts in step. m_uiStageCount grows only when the slot
// right after the counted run is filled: filling 0, 1 and 3 gives a stage count of 2, a set count
// of 3 and an array size of 4.
uint32_t NiD3DShaderPass::SetStage(uint32_t uiIndex, NiD3DStageUnit* pkStage)
{
    if (uiIndex >= NiDX9Renderer::GetMaxSamplers())
        return 1;
    const uint32_t uiCapacity = NiDX9Renderer::GetMaxTextureBlendStages();
    if (uiIndex >= uiCapacity || uiIndex >= MAX_STAGES)
        return 0;
    // The old stage leaves the counts first, so that replacing it does not count the slot twice.
    if (NiD3DStageUnit* pkOld = m_aspStages[uiIndex])
    {
        m_uiSetStageCount--;
        if (pkOld->GetTexture())
            m_uiTexturedStageCount--;
    }
    m_aspStages[uiIndex] = pkStage;
    if (!pkStage)
    {
        if (m_uiStageCount && uiIndex == m_uiStageCount - 1)
            m_uiStageCount--;
        return 0;
    }
    if (uiIndex >= m_uiStageArraySize)
        m_uiStageArraySize = uiIndex + 1;
    pkStage->SetStage(uiIndex);
    if (uiIndex == m_uiStageCount)
        m_uiStageCount++;
    m_uiSetStageCount++;
    if (pkStage->GetTexture())
        m_uiTexturedStageCount++;
    return 0;
}

// Selects programs or fixed-function processing. A missing program is set as null explicitly,
// because the device would otherwise keep the shader of an earlier draw.
uint32_t NiD3DShaderPass::ApplyPrograms(NiGeometry* pkGeometry, NiSkinInstance* pkSkin,
                                        NiSkinPartition::Partition* pkPartition, NiDX9GeometryBufferData* pkRendererData,
                                        const NiPropertySet* pkState, const NiEffectSet* pkEffects,
                                        const Transform& kWorld, const SphereBound& kBound, uint32_t uiPass)
{
    NiDX9DeviceState* pkDeviceState = ms_kBinding.m_pkDeviceState;
    if (!pkDeviceState)
        return 0;
    if (m_pkPixelProgram)
    {
        pkDeviceState->SetPixelShader(m_pkPixelProgram->GetPixelShader());
        if (m_pkPixelConstantMap)
            m_pkPixelConstantMap->SetConstants(m_pkPixelProgram, pkGeometry, pkSkin, pkPartition, pkRendererData,
                                               pkState, pkEffects, kWorld, kBound, uiPass, 0);
    }
    else
    {
        pkDeviceState->SetPixelShader(nullptr);
    }

    if (m_pkVertexProgram)
    {
        pkDeviceState->SetVertexShader(m_pkVertexProgram->GetVertexShader());
        if (m_pkVertexConstantMap)
            m_pkVertexConstantMap->SetConstants(m_pkVertexProgram, pkGeometry, pkSkin, pkPartition, pkRendererData,
                                                pkState, pkEffects, kWorld, kBound, uiPass, 0);
        // Programs read their coordinates by stage; only projection survives.
        const uint32_t uiStages = NiDX9Renderer::GetMaxTextureBlendStages();
        for (uint32_t i = 0; i < uiStages; i++)
        {
            pkDeviceState->SetStageState(i, GpuTSS::TEXCOORDINDEX, i);
            uint32_t uiFlags = 0;
            NiD3DStageUnit* pkStage = i < m_uiSetStageCount ? GetStage(i) : nullptr;
            NiD3DTextureStageGroup* pkGroup = pkStage ? pkStage->GetStateGroup() : nullptr;
            uint32_t uiValue = 0;
            // Only the Direct3D projection bit is carried over: a stored 0x103 (three coordinates,
            // projected) is written as 0x100, a stored 3 as 0.
            if (pkGroup && pkGroup->GetStageState(GpuTSS::TEXTURETRANSFORMFLAGS, uiValue) && (uiValue & TTFF_PROJECTED))
                uiFlags = TTFF_PROJECTED;
            pkDeviceState->SetStageState(i, GpuTSS::TEXTURETRANSFORMFLAGS, uiFlags);
        }
        return 0;
    }

    pkDeviceState->SetVertexShader(nullptr);
    // Fixed-function drawing takes the vertex layout from a buffer record: the one passed in, else
    // the partition's. The geometry's model data is asked only when there is no partition.
    NiDX9GeometryBufferData* pkInput = pkRendererData;
    if (!pkInput && pkPartition)
        pkInput = static_cast<NiDX9GeometryBufferData*>(pkPartition->m_pkRendererData);
    if (!pkInput && !pkPartition && pkGeometry && pkGeometry->GetModelData())
        pkInput = static_cast<NiDX9GeometryBufferData*>(pkGeometry->GetModelData()->GetRendererData());
    if (pkInput)
    {
        if (pkInput->m_uiFVF)
            pkDeviceState->SetFVF(pkInput->m_uiFVF);
        else
            pkDeviceState->SetDeclaration(pkInput->m_pkVertexDeclaration);
    }
    return 0;
}

uint32_t NiD3DShaderPass::ApplyStates(NiGeometry*, NiSkinInstance*, NiDX9GeometryBufferData*,
                                      const NiPropertySet* pkState, const NiEffectSet*, const Transform&,
                                      const SphereBound&)
{
    NiDX9DeviceState* pkDeviceState = ms_kBinding.m_pkDeviceState;
    if (!pkDeviceState)
        return 0;
    // With a vertex program its own setting decides; m_bSoftwareVP counts only without one.
    pkDeviceState->SetSoftwareVertexProcessing(m_pkVertexProgram ? m_pkVertexProgram->GetSoftwareVertexProcessing()
                                                                 : m_bSoftwareVP);
    if (m_pkRenderStates)
        m_pkRenderStates->Apply(*pkDeviceState);

    const NiTexturingProperty* pkTexturing =
        pkState ? static_cast<const NiTexturingProperty*>(pkState->GetProperty(NiProperty::TEXTURING)) : nullptr;
    uint32_t uiResult = 0;
    uint32_t uiApplied = 0;
    // Stages are applied from 0 up to the first empty slot. With 0, 1 and 3 filled, 0 and 1 are
    // applied and disabling starts at 2, so 3 is not applied.
    while (uiApplied < m_uiStageArraySize && m_aspStages[uiApplied])
    {
        uiResult = m_aspStages[uiApplied]->Apply(pkTexturing) ? 1 : 0;
        uiApplied++;
    }
    if (uiApplied < NiDX9Renderer::GetMaxSamplers())
        NiD3DStageUnit::DisableStagesFrom(uiApplied);
    return uiResult;
}

// Works on the set held now, so replacing the set between ApplyStates and this call would leave
// the old set's states unrestored.
uint32_t NiD3DShaderPass::RestoreStates(uint32_t)
{
    if (m_pkRenderStates && ms_kBinding.m_pkDeviceState)
        m_pkRenderStates->Restore(*ms_kBinding.m_pkDeviceState);
    return 0;
}

// Takes the set over without a reference count. The early return matters: releasing the set
// already held would return it to its pool while the pass still points at it.
void NiD3DShaderPass::SetRenderStateSet(NiD3DRenderStateSet* pkSet)
{
    if (pkSet == m_pkRenderStates)
        return;
    NiD3DRenderStateSet::Release(m_pkRenderStates);
    m_pkRenderStates = pkSet;
}

NiD3DPixelProgram* NiD3DShaderPass::GetPixelProgram() const { return m_pkPixelProgram; }

void NiD3DShaderPass::SetPixelProgram(NiD3DPixelProgram* pkProgram) { Hold(m_pkPixelProgram, pkProgram); }

NiD3DVertexProgram* NiD3DShaderPass::GetVertexProgram() const { return m_pkVertexProgram; }

void NiD3DShaderPass::SetVertexProgram(NiD3DVertexProgram* pkProgram) { Hold(m_pkVertexProgram, pkProgram); }

NiD3DShaderConstantMap* NiD3DShaderPass::GetPixelConstantMap() const { return m_pkPixelConstantMap; }

void NiD3DShaderPass::SetPixelConstantMap(NiD3DShaderConstantMap* pkMap) { Hold(m_pkPixelConstantMap, pkMap); }

NiD3DShaderConstantMap* NiD3DShaderPass::GetVertexConstantMap() const { return m_pkVertexConstantMap; }

void NiD3DShaderPass::SetVertexConstantMap(NiD3DShaderConstantMap* pkMap) { Hold(m_pkVertexConstantMap, pkMap); }
