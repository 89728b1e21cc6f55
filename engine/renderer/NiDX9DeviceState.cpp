/*
 * Keeps a copy of the device's vertex input and sampler states so that repeated settings need not
 * reach the device. Setters compare with the current value, optionally move it to a saved slot,
 * then update the copy and the device together; the Restore methods feed the saved slot back
 * through the same setters. An FVF code and a declaration exclude each other, and one flag tells
 * which is in use. State set on the device directly would leave this copy stale. Material releases
 * arrive through a static hook that forwards to the newest state.
 */
#include "engine/renderer/NiDX9DeviceState.h"

#include "engine/renderer/NiDX9DeviceStateHost.h"
#include "engine/renderer/NiDX9ShaderConstantCache.h"
#include "engine/scene/NiMaterialProperty.h"
#include "platform/gpu/GpuDevice.h"

namespace
{
// The saved FVF after a reset: nothing saved yet.
constexpr uint32_t FVF_NOTHING_SAVED = 1;
// The state whose tracker material releases go through; one per renderer.
NiDX9DeviceState* s_pLiveState = nullptr;
}

// The position is the engine's sampler index, so the order of entries matters: index 4, for
// example, is MAGFILTER.
const uint32_t NiDX9DeviceState::ms_auiSamplerMap[SAMPLER_STATE_COUNT] = {
    GpuSamp::ADDRESSU,      GpuSamp::ADDRESSV,    GpuSamp::ADDRESSW,      GpuSamp::BORDERCOLOR,
    GpuSamp::MAGFILTER,     GpuSamp::MINFILTER,   GpuSamp::MIPFILTER,     GpuSamp::MIPMAPLODBIAS,
    GpuSamp::MAXMIPLEVEL,   GpuSamp::MAXANISOTROPY, GpuSamp::SRGBTEXTURE, GpuSamp::ELEMENTINDEX,
    GpuSamp::DMAPOFFSET,    0, 0, 0, 0};

NiDX9DeviceState::NiDX9DeviceState(const GpuCaps& kCaps, NiDX9DeviceStateHost* pHost)
    : NiD3DDeviceState(pHost), m_kCaps(kCaps)
{
    // The smaller of the device's blend stages and the cache's own limit, so the count never
    // exceeds STAGE_COUNT.
    m_uiStageCount = kCaps.MaxTextureBlendStages < STAGE_COUNT ? kCaps.MaxTextureBlendStages : STAGE_COUNT;
}

NiDX9DeviceState* NiDX9DeviceState::Create(const GpuCaps& kCaps, NiDX9DeviceStateHost* pHost, bool bFlag80)
{
    NiDX9DeviceState* pState = new NiDX9DeviceState(kCaps, pHost);
    pState->m_uiFlags |= FLAG_CREATED;
    pState->ReadCaps();
    pState->SetRenderStateDefault(GpuRS::ZENABLE, GpuZB::ENABLE);
    if (bFlag80)
        pState->m_uiFlags |= FLAG_CREATION_80;
    pState->m_uiFlags |= FLAG_CAPS_READ;
    pState->m_bDepth16 = pHost->GetDepth16();
    // The constant cache is given the host's device here, so the host must already have its device
    // when Create is called.
    pState->m_pkConstantCache = new NiDX9ShaderConstantCache(kCaps, pHost->GetD3DDevice(), pHost->GetBehaviorFlags());
    pState->m_pkConstantCache->IncRefCount();
    s_pLiveState = pState;
    NiMaterialProperty::ms_pfnReleaseMaterial = &ReleaseMaterialHook;
    return pState;
}

// Only the live state clears the pointer; an older state destroyed after a newer one was created
// leaves the newer one in place.
NiDX9DeviceState::~NiDX9DeviceState()
{
    // The hook stays: blocks outlive the state and are still freed with
    // their properties.
    if (s_pLiveState == this)
        s_pLiveState = nullptr;
}

// A live state releases the block through its tracker, which may still refer to it. Without one
// there is no tracking to undo and the block is freed directly.
void NiDX9DeviceState::ReleaseMaterialHook(NiMaterialProperty* pMaterial)
{
    if (s_pLiveState)
        s_pLiveState->ReleaseMaterialBlock(pMaterial);
    else if (pMaterial)
        NiDX9MaterialTracker::FreeBlock(*pMaterial);
}

void NiDX9DeviceState::ReleaseMaterialBlock(NiMaterialProperty* pMaterial) { m_kMaterialTracker.ReleaseBlock(pMaterial); }

void NiDX9DeviceState::ReadCaps()
{
    // Clears as well as sets, so reading the caps again leaves no flag behind from an earlier
    // read.
    auto SetFlag = [this](uint32_t uiFlag, bool bOn) {
        m_uiFlags = bOn ? (m_uiFlags | uiFlag) : (m_uiFlags & ~uiFlag);
    };
    constexpr uint32_t TABLE_FOG = GpuRasterCaps::FOGTABLE | GpuRasterCaps::WFOG;
    // Both bits are required: a device with FOGTABLE but not WFOG does not get the flag.
    SetFlag(FLAG_TABLE_FOG, (m_kCaps.RasterCaps & TABLE_FOG) == TABLE_FOG);
    SetFlag(FLAG_WBUFFER, (m_kCaps.RasterCaps & GpuRasterCaps::WBUFFER) != 0);
    SetFlag(FLAG_BORDER_ADDRESS, (m_kCaps.TextureAddressCaps & GpuAddressCaps::BORDER) != 0);
    uint32_t uiBehavior = m_pHost->GetBehaviorFlags();
    // A mixed device starts with hardware processing and can be switched later. A purely software
    // device starts true and stays so, because the switch acts only on mixed devices.
    m_bSoftwareVertexProcessing = (uiBehavior & GpuCreate::SOFTWARE_VERTEXPROCESSING) &&
                                  !(uiBehavior & GpuCreate::MIXED_VERTEXPROCESSING);
}

// The value is the raw 32-bit render state. Direct3D 9 reads it as the bits of a float, so a bias
// of 1.0 is passed as 0x3F800000.
uint32_t NiDX9DeviceState::GetDepthBias() const { return GetRenderState(GpuRS::DEPTHBIAS); }

void NiDX9DeviceState::SetDepthBias(uint32_t uiBias) { SetRenderState(GpuRS::DEPTHBIAS, uiBias); }

void NiDX9DeviceState::ResetShaderTracking()
{
    // Current values go back to 0 and null, so the next valid FVF or declaration is sent even if
    // it equals the one before the reset. The saved slots get a marker of their own, which makes a
    // restore before any save do nothing.
    m_bDeclarationInUse = false;
    m_uiCurrentFVF = 0;
    m_uiSavedFVF = FVF_NOTHING_SAVED;
    m_pCurrentDeclaration = nullptr;
    m_pSavedDeclaration = NothingSaved<GpuVertexDeclaration>();
    NiD3DDeviceState::ResetShaderTracking();
}

void NiDX9DeviceState::SaveVertexInput()
{
    m_uiSavedFVF = m_uiCurrentFVF;
    m_pSavedDeclaration = m_pCurrentDeclaration;
}

void NiDX9DeviceState::RestoreVertexInput()
{
    // Either half may do nothing, since the setters ignore a code of 0 and a null declaration. The
    // declaration goes last, so when both act it is the one left in use.
    RestoreFVF();
    RestoreDeclaration();
}

void NiDX9DeviceState::SetVertexShader(GpuVertexShader* pShader, bool bSave)
{
    SetTracked(m_pCurrentVertexShader, m_pSavedVertexShader, pShader, bSave,
               [this](GpuVertexShader* p) { m_pD3DDevice->SetVertexShader(p); });
}

void NiDX9DeviceState::RestoreVertexShader()
{
    // The marker is distinct from null, so a saved null shader is still restored. The setter is
    // called without save, which leaves the saved slot as it was.
    if (m_pSavedVertexShader != NothingSaved<GpuVertexShader>())
        SetVertexShader(m_pSavedVertexShader);
}

void NiDX9DeviceState::ClearVertexShader(GpuVertexShader* pShader)
{
    ClearTracked(m_pCurrentVertexShader, m_pSavedVertexShader, pShader,
                 [this](GpuVertexShader* p) { m_pD3DDevice->SetVertexShader(p); });
}

void NiDX9DeviceState::SetFVF(uint32_t uiFVF, bool bSave)
{
    // An equal code is skipped only while an FVF is in use. After FVF A and then a declaration,
    // setting A again must reach the device, because the declaration has replaced it there.
    if (uiFVF == 0 || (!m_bDeclarationInUse && uiFVF == m_uiCurrentFVF))
        return;
    m_bDeclarationInUse = false;
    if (bSave)
        m_uiSavedFVF = m_uiCurrentFVF;
    m_uiCurrentFVF = uiFVF;
    m_pD3DDevice->SetFVF(uiFVF);
}

void NiDX9DeviceState::RestoreFVF()
{
    if (m_uiSavedFVF != FVF_NOTHING_SAVED)
        SetFVF(m_uiSavedFVF);
}

void NiDX9DeviceState::ClearFVF(uint32_t uiFVF)
{
    if (uiFVF == 0 || m_bDeclarationInUse)
        return;
    if (uiFVF == m_uiCurrentFVF)
    {
        m_uiCurrentFVF = GpuFVF::XYZ;
        m_pD3DDevice->SetFVF(GpuFVF::XYZ);
    }
    // The saved slot is changed too, or a later restore would bring the cleared code back.
    if (uiFVF == m_uiSavedFVF)
        m_uiSavedFVF = GpuFVF::XYZ;
}

void NiDX9DeviceState::SetDeclaration(GpuVertexDeclaration* pDecl, bool bSave)
{
    // The mirror of SetFVF: the same declaration is sent again if an FVF was set in between.
    if (!pDecl || (m_bDeclarationInUse && pDecl == m_pCurrentDeclaration))
        return;
    m_bDeclarationInUse = true;
    if (bSave)
        m_pSavedDeclaration = m_pCurrentDeclaration;
    m_pCurrentDeclaration = pDecl;
    m_pD3DDevice->SetVertexDeclaration(pDecl);
}

void NiDX9DeviceState::RestoreDeclaration()
{
    if (m_pSavedDeclaration != NothingSaved<GpuVertexDeclaration>())
        SetDeclaration(m_pSavedDeclaration);
}

void NiDX9DeviceState::ClearDeclaration(GpuVertexDeclaration* pDecl)
{
    if (!pDecl || !m_bDeclarationInUse)
        return;
    ClearTracked(m_pCurrentDeclaration, m_pSavedDeclaration, pDecl,
                 [this](GpuVertexDeclaration* p) { m_pD3DDevice->SetVertexDeclaration(p); });
}

// The inline callers have already checked the ranges and that the value differs. Nothing is
// checked again here, so a new caller must do the same.
void NiDX9DeviceState::SendSamplerState(StatePair& kPair, uint32_t uiSampler, uint32_t uiIndex, uint32_t uiValue,
                                        bool bSave)
{
    // Must come before the new value is stored, or the old one would be lost.
    if (bSave)
        kPair.m_uiSaved = kPair.m_uiCurrent;
    kPair.m_uiCurrent = uiValue;
    if (ms_auiSamplerMap[uiIndex] != 0)
        m_pD3DDevice->SetSamplerState(uiSampler, ms_auiSamplerMap[uiIndex], uiValue);
}

uint32_t NiDX9DeviceState::GetSamplerState(uint32_t uiSampler, uint32_t uiIndex) const
{
    if (uiSampler >= STAGE_COUNT || uiIndex >= SAMPLER_STATE_COUNT)
        return UNSET;
    return m_aakSamplerStates[uiSampler][uiIndex].m_uiCurrent;
}

uint32_t NiDX9DeviceState::GetSavedSamplerState(uint32_t uiSampler, uint32_t uiIndex) const
{
    if (uiSampler >= STAGE_COUNT || uiIndex >= SAMPLER_STATE_COUNT)
        return UNSET;
    return m_aakSamplerStates[uiSampler][uiIndex].m_uiSaved;
}

void NiDX9DeviceState::RestoreSamplerState(uint32_t uiSampler, uint32_t uiIndex)
{
    // Going through the setter means that a state already at its saved value causes no device
    // call.
    if (uiSampler < STAGE_COUNT && uiIndex < SAMPLER_STATE_COUNT)
        SetSamplerState(uiSampler, uiIndex, m_aakSamplerStates[uiSampler][uiIndex].m_uiSaved);
}

void NiDX9DeviceState::ChangeSoftwareVertexProcessing(bool bOn)
{
    if (!(m_pHost->GetBehaviorFlags() & GpuCreate::MIXED_VERTEXPROCESSING))
        return;
    m_bSoftwareVertexProcessing = bOn;
    m_pD3DDevice->SetSoftwareVertexProcessing(bOn);
    // The current shader is cleared after the switch, so callers have to set a vertex shader again
    // before drawing with one.
    ClearVertexShader(m_pCurrentVertexShader);
}

void NiDX9DeviceState::InitializeDefaults()
{
    ResetDeviceStates();
    // The default material is current but not sent; the changed flag makes
    // the next ApplyMaterial send whatever it is given.
    if (auto* pDefault = static_cast<NiMaterialProperty*>(NiProperty::GetDefault(NiProperty::MATERIAL)))
        m_kMaterialTracker.TrackMaterial(*pDefault);
    // Set even when there is no default material, so the first material after a reset is sent in
    // either case.
    m_bMaterialChanged = true;
    SetInitialRenderStates(true);
    ResetFogColor();
}
