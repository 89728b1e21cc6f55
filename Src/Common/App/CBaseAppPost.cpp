// The post-processing chain of CBaseApp: the chains of the bloom modes, the
// depth-of-field target, and the chain operations other subsystems call.
#include "Src/Common/App/CBaseApp.h"

#include <cstring>

#include "Src/Common/App/BaseAppHelpers.h"
#include "Src/Common/Map/BaseMap.h"
#include "Src/Common/Map/IMapHost.h"
#include "Src/Common/Models/IMapScene.h"
#include "Src/Common/Render/CPostProcessEffect.h"
#include "Src/Common/Render/ShadowMap.h"
#include "engine/renderer/NiD3DXEffectShaderLib.h"
#include "engine/renderer/NiDX9RenderedTexture.h"
#include "engine/renderer/NiDX9Renderer.h"
#include "engine/renderer/NiDX9TextureData.h"
#include "engine/scene/NiRenderedCubeMap.h"
#include "engine/scene/NiRenderedTexture.h"
#include "library/foundation/CQLog.h"
#include "library/foundation/CQScalarVariants.h"
#include "platform/gpu/GpuDevice.h"
#include "platform/gpu/GpuResource.h"

namespace
{
// Keeps one linked chain of post effects that reads the off-screen scene texture, and rebuilds it
// when the bloom mode, the brightness switch or the device changes. The tables below list the
// effects of each mode; SetOffscreenTarget turns the target on and has BuildModeChain make them,
// or turns it off and deletes the chain. Other effects can be put before or after that chain and
// taken out again by group name. The chain is owned through m_pPostChain, and an effect without a
// group name belongs to the nearest named one before it.
struct TChainEffect
{
    const char* pszShader;
    const char* pszGroup;
};

const TChainEffect s_akBrightness[] = {{"PostBrightness", "Brightness"}};
const TChainEffect s_akBloom[] = {{"PostBloomDownSample4x", "Bloom"},
                                  {"PostBloomGlowH", nullptr},
                                  {"PostBloomGlowV", nullptr},
                                  {"PostBloomCombine4x", nullptr}};
// No entry here has a group name, so RemovePostEffects cannot find this chain by name.
const TChainEffect s_akDOF20[] = {{"PostBloomCombine4xDOF20H", nullptr},
                                  {"PostBloomCombine4xDOF20V", nullptr},
                                  {"PostBloomCombine4xDOF20", nullptr}};
const TChainEffect s_akDOF30[] = {{"PostBloomDownSample4x", "Bloom"},
                                  {"PostBloomGlowH", nullptr},
                                  {"PostBloomGlowV", nullptr},
                                  {"PostBloomCombine4xDOF30", nullptr}};
const TChainEffect s_akUpFilter[] = {{"PostBloomDownSample4x", "Bloom"},
                                     {"PostBloomGlowH", nullptr},
                                     {"PostBloomGlowV", nullptr},
                                     {"PostUpFilter4x", nullptr}};

// An effect without a name never matches, and the test for it comes before its text is read.
bool SameGroup(const CPostProcessEffect* pEffect, const char* pszGroup)
{
    return pEffect->HasGroupName() && strcmp(pEffect->GetGroupName().GetText(), pszGroup) == 0;
}
}

// A missing setting counts as 1. The callers turn the chain on for exactly 1, so any other value
// keeps it off.
int CBaseApp::ReadPostprocessSetting()
{
    int_ value(1);
    return GetConfigValue("postprocess", value) ? CQVariant::ToInt(value) : 1;
}

// Looks the shader up first, so that a missing effect gives a logged null instead of an effect
// that cannot draw. The caller owns the result.
CPostProcessEffect* CBaseApp::CreatePostEffect(const char* pszShader, const char* pszGroup, CPostProcessEffect* pNext)
{
    NiD3DXEffectShaderLib* pkLibrary = NiD3DXEffectShaderLib::GetEffectShaderLibrary();
    if (!pkLibrary || !pkLibrary->GetEffect(pszShader)) {
        LogPrintf("WARN", "post effect \"%s\" left out: no effect file holds it\n", pszShader);
        return nullptr;
    }
    return new CPostProcessEffect(pszShader, pszGroup, pNext);
}

// Makes the effects of the current mode, links them and hands them to SetPostChain. False means
// that no effect was made, either because mode 0 has no brightness effect or because no shader was
// found; SetOffscreenTarget then turns the target off again.
bool CBaseApp::BuildModeChain()
{
    const TChainEffect* pkEffects = nullptr;
    size_t uCount = 0;
    const auto Use = [&](const auto& akTable) {
        pkEffects = akTable;
        uCount = sizeof(akTable) / sizeof(akTable[0]);
    };
    if (m_iBloomMode == 0) {
        if (m_bBrightnessEffect)
            Use(s_akBrightness);
    } else if (m_iBloomMode == 1) {
        Use(s_akBloom);
    } else if (m_iBloomMode == 2) {
        Use(s_akDOF20);
    } else if (m_iBloomMode == 3) {
        Use(s_akDOF30);
    } else {
        Use(s_akUpFilter);
    }
    // Only modes 2 and 3 keep the depth-of-field target; every other mode lets it go.
    if (m_iBloomMode == 2 || m_iBloomMode == 3)
        CreateDOFTarget();
    else
        m_spDOFTarget = nullptr;

    // An effect that cannot be made is left out; the name of a left-out
    // group head passes to the next member of its group that is made.
    CPostProcessEffect* apMade[4] = {};
    size_t uMade = 0;
    const char* pszPendingGroup = nullptr;
    for (size_t i = 0; i < uCount; ++i) {
        if (pkEffects[i].pszGroup)
            pszPendingGroup = pkEffects[i].pszGroup;
        // If PostBloomDownSample4x is missing, for example, PostBloomGlowH is made with the name
        // "Bloom". The pending name is cleared only after a success, so it survives several
        // failures in a row.
        CPostProcessEffect* pEffect = CreatePostEffect(pkEffects[i].pszShader, pszPendingGroup, nullptr);
        if (!pEffect)
            continue;
        pszPendingGroup = nullptr;
        // The array has four places because the longest table has four entries; a longer table
        // needs a larger array.
        apMade[uMade++] = pEffect;
    }
    // Linking waits until all effects are made, so left-out ones leave no gap. With i + 1 < uMade
    // the loop also does nothing for zero or one effect.
    for (size_t i = 0; i + 1 < uMade; ++i)
        apMade[i]->SetNext(apMade[i + 1]);
    CPostProcessEffect* pFirst = uMade ? apMade[0] : nullptr;
    SetEffectGroupHead(pFirst, pFirst);
    if (!pFirst)
        return false;
    CPostProcessEffect::Build(pFirst, GetOffscreenTexture());
    SetPostChain(pFirst);
    return true;
}

// A call that asks for the present state does nothing, so a rebuild takes a call with false and
// then one with true. The old chain goes first, because its effects were built on the texture that
// the base call replaces.
void CBaseApp::SetOffscreenTarget(bool bEnable)
{
    if (bEnable == IsOffscreenEnabled() || !m_spRenderer)
        return;
    ClearPostChain();
    CNiApp::SetOffscreenTarget(bEnable);
    // Without any effect the off-screen target has no use, so it is switched off again and the
    // frame is drawn directly.
    if (bEnable && GetOffscreenTexture() && !BuildModeChain()) {
        CNiApp::SetOffscreenTarget(false);
        return;
    }
    CreateScreenTexture(false);
}

// Lets go of device resources on a loss or before a reset, and makes them again after the reset.
void CBaseApp::OnDeviceEvent(int iKind)
{
    // A loss can be followed by a before-reset event. The second one finds the target already off
    // and skips this block, which leaves the restore flag set for the reset.
    if ((iKind == DEVICE_LOST || iKind == DEVICE_BEFORE_RESET) && IsOffscreenEnabled()) {
        m_bRestorePostChain = true;
        ClearPostChain();
        m_spDOFTarget = nullptr;
        CNiApp::SetOffscreenTarget(false);
        m_spScreenTexture = nullptr;
    } else if (iKind == DEVICE_RESET && m_bRestorePostChain) {
        m_bRestorePostChain = false;
        SetOffscreenTarget(true);
    }
    if (iKind == DEVICE_LOST || iKind == DEVICE_BEFORE_RESET) {
        m_spEnvironmentCubeMap = nullptr;
        // The shadow map's targets live in the device's own memory, which a
        // reset needs empty; the current map attaches a new one after it.
        DestroyShadowMap(CurrentShadowMap());
    } else if (iKind == DEVICE_RESET && !CurrentShadowMap()) {
        IMapHost* pHost = IMapHost::GetCurrent();
        if (BaseMap* pMap = pHost ? pHost->GetCurrentMap() : nullptr)
            pMap->AttachShadowMap();
    }
    CNiApp::OnDeviceEvent(iKind);
}

// The water is told after the base call, because the screen texture it uses may have been replaced
// or dropped.
void CBaseApp::CreateScreenTexture(bool bCreate)
{
    CNiApp::CreateScreenTexture(bCreate);
    if (IMapScene* pScene = GetMapScene())
        pScene->RefreshWaterScreenTexture();
}

NiRenderedTexture* CBaseApp::GetDOFTarget() const
{
    return m_spDOFTarget;
}

void CBaseApp::CreateDOFTarget()
{
    GpuTexture* pkOffscreen = D3DTextureOf(GetOffscreenTexture());
    GpuDevice* pkDevice = m_spRenderer ? m_spRenderer->GetD3DDevice() : nullptr;
    if (!pkOffscreen || !pkDevice)
        return;
    const uint32_t uiWidth = m_spRenderer->GetTargetWidth();
    const uint32_t uiHeight = m_spRenderer->GetTargetHeight();
    // A target of the right size is kept, so repeated calls cost no new texture.
    if (m_spDOFTarget && m_spDOFTarget->GetWidth() == uiWidth && m_spDOFTarget->GetHeight() == uiHeight)
        return;
    m_spDOFTarget = nullptr;
    GpuSurfaceDesc kDesc;
    // The copy takes its format from the off-screen texture, so it can hold the same pixels.
    if (GpuFailed(pkOffscreen->GetLevelDesc(0, &kDesc)))
        return;
    GpuTexture* pkTexture = nullptr;
    if (GpuFailed(pkDevice->CreateTexture(uiWidth, uiHeight, 0, GpuUsage::RENDERTARGET, kDesc.Format, GpuPool::DEFAULT,
                                          &pkTexture)))
        return;
    NiDX9RenderedTexture* pkTarget = NiDX9RenderedTexture::Create(pkTexture, m_spRenderer);
    if (!pkTarget) {
        // With no wrapper made, the raw texture's reference still belongs to this method and would
        // leak without the release.
        pkTexture->Release();
        return;
    }
    m_spDOFTarget = pkTarget;
}

// Copies whatever is bound as render target 0 at the time of the call, so the scene has to be
// drawn before it.
void CBaseApp::CopyToDOFTarget()
{
    GpuDevice* pkDevice = m_spRenderer ? m_spRenderer->GetD3DDevice() : nullptr;
    GpuTexture* pkTarget = D3DTextureOf(m_spDOFTarget);
    if (!pkDevice || !pkTarget)
        return;
    GpuSurface* pkSource = nullptr;
    GpuSurface* pkDest = nullptr;
    if (!GpuFailed(pkDevice->GetRenderTarget(0, &pkSource)) && !GpuFailed(pkTarget->GetSurfaceLevel(0, &pkDest)))
        pkDevice->StretchRect(pkSource, nullptr, pkDest, nullptr, GpuTexFilter::POINT);
    // Both getters add a reference. If the first fails the second is not called, so each pointer
    // is tested by itself.
    if (pkSource)
        pkSource->Release();
    if (pkDest)
        pkDest->Release();
}

void CBaseApp::ClearPostChain()
{
    CPostProcessEffect* pChain = m_pPostChain;
    // The member is emptied before the deletion, so nothing that runs meanwhile finds a chain
    // being destroyed.
    m_pPostChain = nullptr;
    CPostProcessEffect::DeleteChain(pChain);
}

void CBaseApp::SetPostChain(CPostProcessEffect* pChain)
{
    // Passing the chain already held must not delete it, hence the comparison.
    if (pChain != m_pPostChain)
        ClearPostChain();
    m_pPostChain = pChain;
}

// Takes ownership of pChain and puts it in front of the present chain. With no chain yet, it turns
// the target on and makes pChain the whole chain; if there is no texture to read, pChain is
// deleted, so the caller must not use it afterwards.
void CBaseApp::AddPostEffects(CPostProcessEffect* pChain)
{
    if (!pChain)
        return;
    if (m_pPostChain) {
        CPostProcessEffect::Build(pChain, GetOffscreenTexture());
        CPostProcessEffect::Attach(m_pPostChain, CPostProcessEffect::Last(pChain));
        m_pPostChain = pChain;
        return;
    }
    // The shell's target alone: the chain of the bloom mode stays out.
    if (!IsOffscreenEnabled())
        CNiApp::SetOffscreenTarget(true);
    if (!GetOffscreenTexture()) {
        CPostProcessEffect::DeleteChain(pChain);
        return;
    }
    CPostProcessEffect::Build(pChain, GetOffscreenTexture());
    SetPostChain(pChain);
}

// Puts the effects behind the last one present. An empty chain is left to AddPostEffects, which
// also provides the target.
void CBaseApp::AppendPostEffects(CPostProcessEffect* pChain)
{
    if (!m_pPostChain) {
        AddPostEffects(pChain);
        return;
    }
    if (pChain)
        CPostProcessEffect::Attach(pChain, CPostProcessEffect::Last(m_pPostChain));
}

// Cuts out the first group of that name: its head and the unnamed effects behind it, up to the
// next named one. For A, unnamed, B, removing A takes the first two and leaves B as the head.
void CBaseApp::RemovePostEffects(const char* pszGroup)
{
    if (!pszGroup)
        return;
    CPostProcessEffect* pBefore = nullptr;
    CPostProcessEffect* pGroup = m_pPostChain;
    while (pGroup && !SameGroup(pGroup, pszGroup)) {
        pBefore = pGroup;
        pGroup = pGroup->GetNext();
    }
    if (!pGroup)
        return;
    CPostProcessEffect* pLast = pGroup;
    while (pLast->GetNext() && !pLast->GetNext()->HasGroupName())
        pLast = pLast->GetNext();
    CPostProcessEffect* pRest = pLast->GetNext();
    // The group is cut loose before its deletion, which would otherwise run on into the effects
    // that stay.
    pLast->SetNext(nullptr);
    if (pBefore) {
        if (pRest)
            CPostProcessEffect::Attach(pRest, pBefore);
        else
            pBefore->SetNext(nullptr);
    } else {
        m_pPostChain = pRest;
        // The new head reads the scene image.
        if (pRest)
            pRest->SetBaseTexture(GetOffscreenTexture());
    }
    CPostProcessEffect::DeleteChain(pGroup);
    // With the last effect gone the off-screen target is given up as well.
    if (!m_pPostChain)
        SetOffscreenTarget(false);
}

void CBaseApp::SetBloomMode(int iMode, float fStrength)
{
    // The strength is stored before the comparison, so it can change without a rebuild of the
    // chain.
    m_fBloomStrength = fStrength;
    if (iMode == m_iBloomMode)
        return;
    m_iBloomMode = iMode;
    // Turning off first is what forces the rebuild, since turning on an enabled target would
    // return at once.
    SetOffscreenTarget(false);
    if (iMode != 0 && ReadPostprocessSetting() == 1)
        SetOffscreenTarget(true);
}

void CBaseApp::SetBrightnessEffect(bool bOn)
{
    if (bOn == m_bBrightnessEffect)
        return;
    m_bBrightnessEffect = bOn;
    SetOffscreenTarget(false);
    // Mode 0 without brightness has no effects, so the target stays off.
    if (!(m_iBloomMode == 0 && !bOn) && ReadPostprocessSetting() == 1)
        SetOffscreenTarget(true);
}
