/*
 * Answers adapter and device queries from the scripts in m_kAdapters. Each public query first
 * writes its log line, so rejected calls are recorded too, then finds the adapter, then searches
 * that adapter's rules or modes. A scripted failure from the log is taken only once the arguments
 * and any rule have passed, so a call refused earlier leaves the failure waiting for the next one.
 * CreateDevice follows the same path, then fills in the presentation parameters and hands them to
 * a new GpuRecordingDevice together with this system.
 */
#include "platform/gpu/GpuRecordingSystem.h"

#include "platform/gpu/GpuRecordingDevice.h"

namespace
{
// The wildcard works on the rule side only: a query that passes 0xFFFFFFFF itself matches just the
// rules holding GPU_ANY in that field.
bool Matches(uint32_t uiRule, uint32_t uiValue) { return uiRule == GPU_ANY || uiRule == uiValue; }
}

// Returns null for an index past the end, which the callers turn into an error or a count of 0.
// The pointer goes into the vector, so it must not be kept across AddAdapter, which may move the
// elements.
const GpuAdapterScript* GpuRecordingSystem::Adapter(uint32_t uiAdapter) const
{
    return uiAdapter < m_kAdapters.size() ? &m_kAdapters[uiAdapter] : nullptr;
}

// Returns null for an unknown adapter, for a device type other than HAL or REF, and for caps whose
// DeviceType is still 0. An adapter script that fills in only kHalCaps therefore has no REF
// device.
const GpuCaps* GpuRecordingSystem::Caps(uint32_t uiAdapter, uint32_t uiDevType) const
{
    const GpuAdapterScript* pAdapter = Adapter(uiAdapter);
    if (!pAdapter)
        return nullptr;
    const GpuCaps* pCaps = nullptr;
    if (uiDevType == GpuDevType::HAL)
        pCaps = &pAdapter->kHalCaps;
    else if (uiDevType == GpuDevType::REF)
        pCaps = &pAdapter->kRefCaps;
    return pCaps && pCaps->DeviceType != 0 ? pCaps : nullptr;
}

uint32_t GpuRecordingSystem::GetAdapterCount()
{
    m_kLog.Add("GetAdapterCount()");
    return uint32_t(m_kAdapters.size());
}

GpuResult GpuRecordingSystem::GetAdapterIdentifier(uint32_t uiAdapter, uint32_t uiFlags,
                                                   GpuAdapterIdentifier* pIdentifier)
{
    m_kLog.Add("GetAdapterIdentifier(%u, %u)", uiAdapter, uiFlags);
    const GpuAdapterScript* pAdapter = Adapter(uiAdapter);
    if (!pAdapter || !pIdentifier)
        return GpuErr::INVALIDCALL;
    *pIdentifier = pAdapter->kIdentifier;
    // The identifier is already written by now, so a scripted failure comes back with the output
    // filled. GetAdapterDisplayMode does the same.
    return m_kLog.TakeFailure("GetAdapterIdentifier");
}

uint32_t GpuRecordingSystem::GetAdapterModeCount(uint32_t uiAdapter, uint32_t uiFormat)
{
    m_kLog.Add("GetAdapterModeCount(%u, %u)", uiAdapter, uiFormat);
    const GpuAdapterScript* pAdapter = Adapter(uiAdapter);
    if (!pAdapter)
        return 0;
    uint32_t uiCount = 0;
    // The comparison adds 1 or 0, giving the count of valid uiMode values that EnumAdapterModes
    // takes for this format.
    for (const GpuDisplayMode& kMode : pAdapter->kModes)
        uiCount += kMode.Format == uiFormat;
    return uiCount;
}

GpuResult GpuRecordingSystem::EnumAdapterModes(uint32_t uiAdapter, uint32_t uiFormat, uint32_t uiMode,
                                               GpuDisplayMode* pMode)
{
    m_kLog.Add("EnumAdapterModes(%u, %u, %u)", uiAdapter, uiFormat, uiMode);
    const GpuAdapterScript* pAdapter = Adapter(uiAdapter);
    if (!pAdapter || !pMode)
        return GpuErr::INVALIDCALL;
    // Taken before the search, so a uiMode that is out of range still uses up one scripted
    // failure.
    GpuResult hr = m_kLog.TakeFailure("EnumAdapterModes");
    if (GpuFailed(hr))
        return hr;
    // uiIndex counts only the modes of the wanted format. With modes of formats X, Y, X, asking
    // for X with uiMode 1 yields the third entry, and uiMode 2 ends in INVALIDCALL.
    uint32_t uiIndex = 0;
    for (const GpuDisplayMode& kMode : pAdapter->kModes)
    {
        if (kMode.Format != uiFormat)
            continue;
        if (uiIndex++ == uiMode)
        {
            *pMode = kMode;
            return GpuErr::OK;
        }
    }
    return GpuErr::INVALIDCALL;
}

GpuResult GpuRecordingSystem::GetAdapterDisplayMode(uint32_t uiAdapter, GpuDisplayMode* pMode)
{
    m_kLog.Add("GetAdapterDisplayMode(%u)", uiAdapter);
    const GpuAdapterScript* pAdapter = Adapter(uiAdapter);
    if (!pAdapter || !pMode)
        return GpuErr::INVALIDCALL;
    *pMode = pAdapter->kDesktopMode;
    return m_kLog.TakeFailure("GetAdapterDisplayMode");
}

GpuResult GpuRecordingSystem::CheckDeviceType(uint32_t uiAdapter, uint32_t uiDevType, uint32_t uiAdapterFormat,
                                              uint32_t uiBackBufferFormat, bool bWindowed)
{
    m_kLog.Add("CheckDeviceType(%u, %u, %u, %u, %d)", uiAdapter, uiDevType, uiAdapterFormat, uiBackBufferFormat,
               int(bWindowed));
    const GpuAdapterScript* pAdapter = Adapter(uiAdapter);
    if (!pAdapter)
        return GpuErr::INVALIDCALL;
    // One accepting rule is enough, and rules can only accept: an empty list refuses everything
    // with NOTAVAILABLE. bWindowed converts to 0 or 1 for the comparison with uiWindowed.
    for (const GpuAdapterScript::DeviceTypeRule& kRule : pAdapter->kDeviceTypes)
    {
        if (Matches(kRule.uiDevType, uiDevType) && Matches(kRule.uiAdapterFormat, uiAdapterFormat) &&
            Matches(kRule.uiBackBufferFormat, uiBackBufferFormat) && Matches(kRule.uiWindowed, bWindowed))
            return m_kLog.TakeFailure("CheckDeviceType");
    }
    return GpuErr::NOTAVAILABLE;
}

GpuResult GpuRecordingSystem::CheckDeviceFormat(uint32_t uiAdapter, uint32_t uiDevType, uint32_t uiAdapterFormat,
                                                uint32_t uiUsage, uint32_t uiResourceType, uint32_t uiCheckFormat)
{
    m_kLog.Add("CheckDeviceFormat(%u, %u, %u, %u, %u, %u)", uiAdapter, uiDevType, uiAdapterFormat, uiUsage,
               uiResourceType, uiCheckFormat);
    const GpuAdapterScript* pAdapter = Adapter(uiAdapter);
    if (!pAdapter)
        return GpuErr::INVALIDCALL;
    // Usage is compared as a whole value, not bit by bit: a rule for usage 1 does not accept a
    // query for usage 3. Each usage combination needs its own rule or GPU_ANY.
    for (const GpuAdapterScript::FormatRule& kRule : pAdapter->kFormats)
    {
        if (Matches(kRule.uiDevType, uiDevType) && Matches(kRule.uiAdapterFormat, uiAdapterFormat) &&
            Matches(kRule.uiUsage, uiUsage) && Matches(kRule.uiResourceType, uiResourceType) &&
            Matches(kRule.uiFormat, uiCheckFormat))
            return m_kLog.TakeFailure("CheckDeviceFormat");
    }
    return GpuErr::NOTAVAILABLE;
}

GpuResult GpuRecordingSystem::CheckDeviceMultiSampleType(uint32_t uiAdapter, uint32_t uiDevType,
                                                         uint32_t uiSurfaceFormat, bool bWindowed,
                                                         uint32_t uiMultisample, uint32_t* puiQualityLevels)
{
    m_kLog.Add("CheckDeviceMultiSampleType(%u, %u, %u, %d, %u)", uiAdapter, uiDevType, uiSurfaceFormat,
               int(bWindowed), uiMultisample);
    const GpuAdapterScript* pAdapter = Adapter(uiAdapter);
    // The limit of 16 also keeps the shift in the rule test below the 32 bits of the mask.
    if (!pAdapter || uiMultisample > 16)
        return GpuErr::INVALIDCALL;
    // Cleared up front so that a NOTAVAILABLE answer reports 0 levels. An INVALIDCALL above leaves
    // the caller's value untouched.
    if (puiQualityLevels)
        *puiQualityLevels = 0;
    // No multisampling is accepted without a rule and reports one quality level. It has to be
    // answered before the loop, which handles only types that have a mask bit.
    if (uiMultisample == GpuMultisample::NONE)
    {
        if (puiQualityLevels)
            *puiQualityLevels = 1;
        return m_kLog.TakeFailure("CheckDeviceMultiSampleType");
    }
    for (const GpuAdapterScript::MultisampleRule& kRule : pAdapter->kMultisamples)
    {
        // Type 4 tests bit 3, so a mask of 0x0A (bits 1 and 3) accepts types 2 and 4. The first
        // matching rule decides the quality levels, so a narrow rule must come before a broad one.
        if (Matches(kRule.uiDevType, uiDevType) && Matches(kRule.uiFormat, uiSurfaceFormat) &&
            Matches(kRule.uiWindowed, bWindowed) && (kRule.uiTypeMask >> (uiMultisample - 1) & 1))
        {
            if (puiQualityLevels)
                *puiQualityLevels = kRule.uiQualityLevels;
            return m_kLog.TakeFailure("CheckDeviceMultiSampleType");
        }
    }
    return GpuErr::NOTAVAILABLE;
}

GpuResult GpuRecordingSystem::CheckDepthStencilMatch(uint32_t uiAdapter, uint32_t uiDevType,
                                                     uint32_t uiAdapterFormat, uint32_t uiRenderTargetFormat,
                                                     uint32_t uiDepthStencilFormat)
{
    m_kLog.Add("CheckDepthStencilMatch(%u, %u, %u, %u, %u)", uiAdapter, uiDevType, uiAdapterFormat,
               uiRenderTargetFormat, uiDepthStencilFormat);
    const GpuAdapterScript* pAdapter = Adapter(uiAdapter);
    if (!pAdapter)
        return GpuErr::INVALIDCALL;
    // All four fields must match within the same rule; two rules that each match in part do not
    // add up to an acceptance.
    for (const GpuAdapterScript::DepthMatchRule& kRule : pAdapter->kDepthMatches)
    {
        if (Matches(kRule.uiDevType, uiDevType) && Matches(kRule.uiAdapterFormat, uiAdapterFormat) &&
            Matches(kRule.uiRenderTargetFormat, uiRenderTargetFormat) &&
            Matches(kRule.uiDepthFormat, uiDepthStencilFormat))
            return m_kLog.TakeFailure("CheckDepthStencilMatch");
    }
    return GpuErr::NOTAVAILABLE;
}

GpuResult GpuRecordingSystem::GetDeviceCaps(uint32_t uiAdapter, uint32_t uiDevType, GpuCaps* pCaps)
{
    m_kLog.Add("GetDeviceCaps(%u, %u)", uiAdapter, uiDevType);
    const GpuCaps* pScripted = Caps(uiAdapter, uiDevType);
    // Unlike the other queries, an unknown adapter or a null output gives NOTAVAILABLE here.
    if (!pScripted || !pCaps)
        return GpuErr::NOTAVAILABLE;
    // Checked before the copy, so on a scripted failure the caller's caps stay unchanged.
    GpuResult hr = m_kLog.TakeFailure("GetDeviceCaps");
    if (GpuFailed(hr))
        return hr;
    *pCaps = *pScripted;
    return GpuErr::OK;
}

// pParams is both input and output: the defaults chosen below are written back to the caller. The
// log line is made first and so shows the values as requested, with zeros standing in for a null
// pParams.
GpuResult GpuRecordingSystem::CreateDevice(uint32_t uiAdapter, uint32_t uiDevType, void* hFocusWindow,
                                           uint32_t uiBehaviorFlags, GpuPresentParams* pParams,
                                           GpuDevice** ppDevice)
{
    m_kLog.Add("CreateDevice(%u, %u, %s, 0x%X, %u, %u, %u, %u, %d)", uiAdapter, uiDevType,
               hFocusWindow ? "window" : "null", uiBehaviorFlags, pParams ? pParams->BackBufferWidth : 0,
               pParams ? pParams->BackBufferHeight : 0, pParams ? pParams->BackBufferFormat : 0,
               pParams ? pParams->MultiSampleType : 0, pParams ? int(pParams->Windowed) : 0);
    if (!ppDevice || !pParams)
        return GpuErr::INVALIDCALL;
    *ppDevice = nullptr;
    const GpuCaps* pCaps = Caps(uiAdapter, uiDevType);
    if (!pCaps)
        return GpuErr::NOTAVAILABLE;
    // Nothing in pParams has changed yet, so a caller can retry after a scripted failure with its
    // original request.
    GpuResult hr = m_kLog.TakeFailure("CreateDevice");
    if (GpuFailed(hr))
        return hr;
    // Indexing needs no check of its own, as Caps has already returned non-null for this adapter.
    const GpuAdapterScript& kAdapter = m_kAdapters[uiAdapter];
    if (pParams->BackBufferCount == 0)
        pParams->BackBufferCount = 1;
    // Both sizes must be 0 for the window size to apply: 0 x 0 becomes 800 x 600 with the script's
    // defaults, while 0 x 480 or a full-screen 0 x 0 is left alone.
    if (pParams->Windowed && pParams->BackBufferWidth == 0 && pParams->BackBufferHeight == 0)
    {
        pParams->BackBufferWidth = kAdapter.uiWindowWidth;
        pParams->BackBufferHeight = kAdapter.uiWindowHeight;
    }
    if (pParams->BackBufferFormat == GpuFmt::UNKNOWN)
        pParams->BackBufferFormat = kAdapter.kDesktopMode.Format;
    *ppDevice = new GpuRecordingDevice(this, *pCaps, *pParams, uiBehaviorFlags);
    return GpuErr::OK;
}
