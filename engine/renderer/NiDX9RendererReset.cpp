// Device loss, reset and mode change.
#include <cstdio>

#include "engine/renderer/NiD3DShaderInterface.h"
#include "engine/renderer/NiDX9BufferCache.h"
#include "engine/renderer/NiDX9BufferGroup.h"
#include "engine/renderer/NiDX9DeviceState.h"
#include "engine/renderer/NiDX9LightManager.h"
#include "engine/renderer/NiDX9RenderedCubeMapData.h"
#include "engine/renderer/NiDX9Renderer.h"
#include "engine/scene/NiRenderedCubeMap.h"
#include "engine/scene/NiSourceTexture.h"
#include "engine/scene/NiSystem.h"
#include "platform/gpu/GpuDevice.h"
#include "platform/os/OSDebug.h"

namespace
{
// Grows the array by exactly one element per call: with a count of 2 it allocates room for 3 and
// puts the item at index 2. The block moves every time, so a pointer into the old array, such as
// one from FindRendered, is dead after this.
template <class T>
void Append(T*& pkArray, uint32_t& uiCount, const T& kItem)
{
    T* pkNew = static_cast<T*>(QAllocObject(sizeof(T) * (uiCount + 1)));
    for (uint32_t i = 0; i < uiCount; i++)
        pkNew[i] = pkArray[i];
    // Copied before the old block is freed, so the item may itself live in that block.
    pkNew[uiCount] = kItem;
    if (pkArray)
        QFreeObject(pkArray);
    pkArray = pkNew;
    uiCount++;
}

bool IsCubeMap(const NiRenderedTexture* pkTexture)
{
    return DynamicCast<NiRenderedCubeMap>(pkTexture) != nullptr;
}

// Whether the texture still exists: a texture may die while its data is
// given up for a reset, and then nothing tells the renderer.
bool IsLiveTexture(const NiTexture* pkTexture)
{
    CritSectionLock kLock(NiTexture::GetListLock());
    for (NiTexture* pkLive = NiTexture::GetListHead(); pkLive; pkLive = pkLive->GetListNext())
    {
        // Compares addresses only and never reads through pkTexture, which may already point to a
        // destroyed texture.
        if (pkLive == pkTexture)
            return true;
    }
    return false;
}
}

void NiDX9Renderer::AddResetNotificationFunc(ResetNotifyFn pfnNotify, void* pvData)
{
    Append(m_pkResetNotify, m_uiResetNotifyCount, ResetNotify{pfnNotify, pvData});
}

void NiDX9Renderer::AddLostDeviceNotificationFunc(LostNotifyFn pfnNotify, void* pvData)
{
    Append(m_pkLostNotify, m_uiLostNotifyCount, LostNotify{pfnNotify, pvData});
}

void NiDX9Renderer::RemoveAllNotificationFuncs()
{
    if (m_pkResetNotify)
        QFreeObject(m_pkResetNotify);
    if (m_pkLostNotify)
        QFreeObject(m_pkLostNotify);
    m_pkResetNotify = nullptr;
    m_pkLostNotify = nullptr;
    m_uiResetNotifyCount = 0;
    m_uiLostNotifyCount = 0;
}

void NiDX9Renderer::RegisterD3DShader(NiD3DShaderInterface* pkShader)
{
    // Listed twice, a shader would hear of every reset twice.
    if (pkShader && !m_kD3DShaders.Find(pkShader))
        m_kD3DShaders.AddHead(pkShader);
}

// Unbinds the shader and takes it off the list without telling it of a device loss; PurgeD3DShader
// does that first and then comes here.
void NiDX9Renderer::ReleaseD3DShader(NiD3DShaderInterface* pkShader)
{
    if (!pkShader)
        return;
    pkShader->BindRenderer(nullptr);
    m_kD3DShaders.Remove(pkShader);
}

void NiDX9Renderer::PurgeD3DShader(NiD3DShaderInterface* pkShader)
{
    if (!pkShader)
        return;
    pkShader->HandleDeviceLost();
    ReleaseD3DShader(pkShader);
}

void NiDX9Renderer::PurgeAllD3DShaders()
{
    // Ends because each purge removes the head from the list.
    while (NiD3DShaderInterface* pkShader = m_kD3DShaders.GetHead())
        PurgeD3DShader(pkShader);
}

void NiDX9Renderer::TellShaders(void (NiD3DShaderInterface::*pfnCall)())
{
    for (auto* pkNode = m_kD3DShaders.GetHeadNode(); pkNode;)
    {
        NiD3DShaderInterface* pkShader = pkNode->m_pElement;
        // Step on before the call, so that a shader may take itself off the list while it is being
        // told.
        pkNode = pkNode->m_pNext;
        (pkShader->*pfnCall)();
    }
}

// Returns true when the caller may go on drawing. A device ready for reset is rebuilt at once
// through Recreate, and a failure there leaves the lost flag set; a device still lost only gives
// false, and the caller has to ask again later.
bool NiDX9Renderer::HandleDeviceLoss()
{
    if (!m_pkD3DDevice9)
        return false;
    const GpuResult hr = m_pkD3DDevice9->TestCooperativeLevel();
    if (hr == GpuErr::DEVICENOTRESET)
    {
        const bool bReset = Recreate();
        m_bDeviceLost = !bReset;
        return bReset;
    }
    if (hr == GpuErr::DEVICELOST)
    {
        // The flag limits the callbacks to one round per loss, however often this is polled. A
        // successful Recreate clears it for the next loss.
        if (!m_bDeviceLost)
        {
            m_bDeviceLost = true;
            for (uint32_t i = 0; i < m_uiLostNotifyCount; i++)
            {
                // A callback that returns false keeps the later ones from being told.
                if (!m_pkLostNotify[i].m_pfnNotify(m_pkLostNotify[i].m_pvData))
                    break;
            }
        }
        return false;
    }
    return true;
}

// The entry returned lies inside the array, so it is good only until the next append or removal.
NiDX9Renderer::RenderedEntry* NiDX9Renderer::FindRendered(const NiTexture* pkTexture) const
{
    for (uint32_t i = 0; i < m_uiRenderedTextureCount; i++)
    {
        if (static_cast<const NiTexture*>(m_pkRenderedTextures[i].m_pkTexture) == pkTexture)
            return &m_pkRenderedTextures[i];
    }
    return nullptr;
}

void NiDX9Renderer::AddRenderedTexture(NiRenderedTexture* pkTexture, NiDX9RenderedTextureData* pkData)
{
    if (RenderedEntry* pkEntry = FindRendered(pkTexture))
    {
        // Entries that gave up their data for a reset are filled again here, in place, so the
        // array neither moves nor grows while RecreateRenderedTextures walks it.
        pkEntry->m_pkData = pkData;
        return;
    }
    Append(m_pkRenderedTextures, m_uiRenderedTextureCount, RenderedEntry{pkTexture, pkData});
}

void NiDX9Renderer::RemoveRenderedTexture(const NiTexture* pkTexture)
{
    RenderedEntry* pkEntry = FindRendered(pkTexture);
    // An entry given up for a reset (null data) stays until new data comes.
    if (!pkEntry || !pkEntry->m_pkData)
        return;
    const uint32_t uiIndex = uint32_t(pkEntry - m_pkRenderedTextures);
    // Closes the gap and keeps the order: removing index 1 of 4 moves 2 to 1 and 3 to 2, leaving a
    // count of 3.
    for (uint32_t i = uiIndex + 1; i < m_uiRenderedTextureCount; i++)
        m_pkRenderedTextures[i - 1] = m_pkRenderedTextures[i];
    m_uiRenderedTextureCount--;
}

void NiDX9Renderer::RemoveRenderedCubeMap(NiRenderedCubeMap* pkCubeMap)
{
    RemoveRenderedTexture(pkCubeMap);
}

void NiDX9Renderer::ReleaseRenderedTexturesForReset()
{
    for (uint32_t i = 0; i < m_uiRenderedTextureCount; i++)
    {
        RenderedEntry& kEntry = m_pkRenderedTextures[i];
        // Plain textures may ask to keep their data over a reset; cube maps give it up whatever
        // that setting says.
        if (!kEntry.m_pkData || (!IsCubeMap(kEntry.m_pkTexture) && kEntry.m_pkData->GetRetainOverReset()))
            continue;
        // Null first, so that the data's destructor keeps the entry.
        kEntry.m_pkData = nullptr;
        kEntry.m_pkTexture->SetRendererData(nullptr);
    }
}

// Gives new data to each entry that ReleaseRenderedTexturesForReset emptied and drops entries
// whose texture has died since.
void NiDX9Renderer::RecreateRenderedTextures()
{
    for (uint32_t i = 0; i < m_uiRenderedTextureCount;)
    {
        RenderedEntry& kEntry = m_pkRenderedTextures[i];
        if (kEntry.m_pkData)
        {
            i++;
            continue;
        }
        if (!IsLiveTexture(kEntry.m_pkTexture))
        {
            for (uint32_t j = i + 1; j < m_uiRenderedTextureCount; j++)
                m_pkRenderedTextures[j - 1] = m_pkRenderedTextures[j];
            // The index stays put here, because the next entry has just slid into this slot.
            m_uiRenderedTextureCount--;
            continue;
        }
        NiRenderedTexture* pkTexture = kEntry.m_pkTexture;
        // Advance before creating, so a failed creation is not retried in this pass. Its entry
        // keeps null data and gets another try after the next reset.
        i++;
        if (NiRenderedCubeMap* pkCube = DynamicCast<NiRenderedCubeMap>(pkTexture))
            CreateRenderedCubeMapData(pkCube);
        else
            CreateRenderedTextureData(pkTexture);
    }
}

// Resets the device with the default target's present parameters. Direct3D 9 refuses a reset while
// default-pool resources exist, so device objects are given up first, then the device is reset,
// then they are rebuilt. A false return can come from any stage, so what was released may still be
// missing.
bool NiDX9Renderer::Recreate()
{
    if (!m_pkD3DDevice9 || !m_pkDefaultTarget)
        return false;
    // A device still drawing into a rendered texture keeps that texture's
    // surfaces alive through the reset, which then fails: go back first.
    if (m_pkCurrentTarget != m_pkDefaultTarget)
        SetRenderTarget(nullptr);
    if (m_pkLightManager)
        m_pkLightManager->ReleaseDeviceLights();
    if (m_pkIndexManager)
        m_pkIndexManager->ReleaseDeviceBuffers();
    if (m_pkBufferCache)
        m_pkBufferCache->FlushDeviceBuffers();
    SwitchOffTargets();
    m_pkDefaultTarget->ReleaseForReset();
    ReleaseRenderedTexturesForReset();
    TellShaders(&NiD3DShaderInterface::HandleSharedDeviceLost);
    if (m_pkDynamicGroup)
        m_pkDynamicGroup->ReleaseBuffers();
    // Counted once, so a callback added during the reset does not get the closing call without
    // having had the opening one.
    const uint32_t uiNotifyCount = m_uiResetNotifyCount;
    for (uint32_t i = 0; i < uiNotifyCount; i++)
    {
        // True means the reset is about to happen and false, further down, that it is done. A
        // callback that returns false stops the whole operation.
        if (!m_pkResetNotify[i].m_pfnNotify(true, m_pkResetNotify[i].m_pvData))
            return false;
    }
    if (m_pkDeviceState)
    {
        // The cache's bound textures hold device objects that must not survive the reset.
        m_pkDeviceState->ClearTextures();
    }
    // A reference, not a copy: Direct3D may write the back buffer values it settled on into this
    // structure, and they then land in the default target.
    GpuPresentParams& kParams = m_pkDefaultTarget->GetPresentParams();
    const GpuResult hr = m_pkD3DDevice9->Reset(&kParams);
    if (GpuFailed(hr))
    {
        char acText[96];
        snprintf(acText, sizeof(acText), "NiDX9Renderer::Recreate(): m_pkD3DDevice9->Reset() FAILED! Result: %d\r\n",
                 hr);
        OSDebugOutput(acText);
        return false;
    }
    // Counts successful resets only, since a failed one has already returned.
    m_uiResetCount++;
    // Drops the video memory copies of managed resources; Direct3D reloads them from system memory
    // when they are next used.
    m_pkD3DDevice9->EvictManagedResources();
    m_pkDefaultTarget->Restore(m_pkD3DDevice9);
    m_pkCurrentTarget = m_pkDefaultTarget;
    if (!InitFormatsAndDefaults())
        return false;
    RecreateRenderedTextures();
    TellShaders(&NiD3DShaderInterface::HandleSharedDeviceReset);
    if (m_pkDeviceState)
        m_pkDeviceState->InitializeDefaults();
    if (m_pkLightManager)
        m_pkLightManager->ResetLightStates();
    for (uint32_t i = 0; i < uiNotifyCount; i++)
    {
        if (!m_pkResetNotify[i].m_pfnNotify(false, m_pkResetNotify[i].m_pvData))
            return false;
    }
    return true;
}

// Switches the display settings by rewriting the default target's present parameters and resetting
// the device. CHANGE_OK means the new mode is active, CHANGE_RESTORED that it failed but the old
// one came back, CHANGE_FAILED that neither worked or that no reset was tried.
uint32_t NiDX9Renderer::ChangeMode(uint32_t uiWidth, uint32_t uiHeight, uint32_t uiUseFlags, void* hDeviceWindow,
                                   uint32_t uiFrameBufferFormat, uint32_t uiDepthStencilFormat,
                                   uint32_t uiPresentInterval, uint32_t uiSwapEffect, uint32_t uiFrameBufferMode)
{
    if (!m_pkDefaultTarget)
        return CHANGE_FAILED;
    GpuPresentParams& kParams = m_pkDefaultTarget->GetPresentParams();
    // SelectFormats writes straight into the live parameters, so the old set must be copied before
    // it runs.
    const GpuPresentParams kSaved = kParams;
    if (!SelectFormats(hDeviceWindow, uiWidth, uiHeight, uiUseFlags, uiFrameBufferMode, uiDepthStencilFormat, 1,
                       uiSwapEffect, uiPresentInterval, uiFrameBufferFormat, kParams))
    {
        kParams = kSaved;
        return CHANGE_FAILED;
    }
    // A null window keeps the one already in use.
    if (hDeviceWindow)
        kParams.hDeviceWindow = hDeviceWindow;
    else
        kParams.hDeviceWindow = kSaved.hDeviceWindow;
    if (Recreate())
        return CHANGE_OK;
    // The reset to the new mode failed, so put the old parameters back and reset once more with
    // those.
    m_pkDefaultTarget->GetPresentParams() = kSaved;
    return Recreate() ? CHANGE_RESTORED : CHANGE_FAILED;
}

// Rebuilds a source texture's data under new preferences. The lock is held across the whole
// exchange and taken again by CreateSourceTextureData on the same thread, so it has to be
// re-entrant.
bool NiDX9Renderer::RefreshTextureData(NiSourceTexture* pkTexture, const TexturePrefs& kPrefs)
{
    CritSectionLock kLock(GetTextureDataLock());
    if (!pkTexture)
        return false;
    // Must come first: CreateSourceTextureData returns early when the texture still has data, and
    // the new preferences would then have no effect.
    pkTexture->SetRendererData(nullptr);
    pkTexture->SetPrefs(kPrefs);
    return CreateSourceTextureData(pkTexture);
}
