/*
 * Finds out which display formats a device type supports and answers format queries from the
 * result. Build reads the caps, walks the modes of each display format and keeps one description
 * per usable format. The Find methods then search that list in the order it was built, so they
 * return null or 0 until Build has succeeded. The descriptions are owned here and deleted with the
 * object.
 */
#include "engine/renderer/NiDX9DeviceDesc.h"

#include "engine/renderer/NiDX9AdapterDesc.h"
#include "engine/renderer/NiDX9FormatDesc.h"
#include "engine/renderer/NiDX9PixelFormat.h"
#include "platform/gpu/GpuSystem.h"
#include "platform/gpu/GpuTypes.h"

NiDX9DeviceDesc::~NiDX9DeviceDesc()
{
    for (NiDX9FormatDesc* pFormat : m_kFormats)
        delete pFormat;
}

void NiDX9DeviceDesc::Build(GpuSystem* pSystem, uint32_t uiAdapter, uint32_t uiDevType, uint32_t uiDesktopFormat)
{
    m_eDevType = uiDevType;
    if (GpuFailed(pSystem->GetDeviceCaps(uiAdapter, uiDevType, &m_kCaps)))
    {
        m_kCaps.DeviceType = 0;
        m_bCanRenderWindowed = false;
        return;
    }
    for (uint32_t uiFormat : NiDX9AdapterDesc::GetDisplayFormats())
    {
        uint32_t uiModes = pSystem->GetAdapterModeCount(uiAdapter, uiFormat);
        for (uint32_t uiMode = 0; uiMode < uiModes; uiMode++)
        {
            GpuDisplayMode kMode;
            if (GpuFailed(pSystem->EnumAdapterModes(uiAdapter, uiFormat, uiMode, &kMode)))
                continue;
            // Full screen needs the mode's format as both display and back buffer. In a window the
            // display keeps the desktop format and the mode's format is tried only as the back
            // buffer.
            bool bFullscreen =
                !GpuFailed(pSystem->CheckDeviceType(uiAdapter, uiDevType, kMode.Format, kMode.Format, false));
            bool bWindowed =
                !GpuFailed(pSystem->CheckDeviceType(uiAdapter, uiDevType, uiDesktopFormat, kMode.Format, true));
            // Modes that differ only in size or refresh rate share a format, so the lookup stops a
            // second description of it.
            if ((bFullscreen || bWindowed) && !FindFormatDesc(kMode.Format))
            {
                NiDX9FormatDesc* pFormat = new NiDX9FormatDesc;
                pFormat->Build(pSystem, uiAdapter, uiDevType, kMode.Format, bWindowed, bFullscreen);
                m_kFormats.push_back(pFormat);
            }
        }
    }
    const NiDX9FormatDesc* pDesktop = FindFormatDesc(uiDesktopFormat);
    m_bCanRenderWindowed = pDesktop && pDesktop->GetWindowed();
}

const NiDX9FormatDesc* NiDX9DeviceDesc::FindFormatDesc(uint32_t uiAdapterFormat) const
{
    for (const NiDX9FormatDesc* pFormat : m_kFormats)
    {
        if (pFormat->GetAdapterFormat() == uiAdapterFormat)
            return pFormat;
    }
    return nullptr;
}

uint32_t NiDX9DeviceDesc::FindDisplayFormat(int32_t iBits, bool bWindowed) const
{
    for (const NiDX9FormatDesc* pFormat : m_kFormats)
    {
        // The bit count matters only for full screen; a windowed search takes the first windowed
        // format whatever its depth.
        bool bFits = bWindowed ? pFormat->GetWindowed()
                               : pFormat->GetFullscreen() && D3DFormatBits(pFormat->GetAdapterFormat()) == iBits;
        if (bFits)
            return DisplayFormatIndex(pFormat->GetAdapterFormat());
    }
    return 0;
}

uint32_t NiDX9DeviceDesc::FindDepthFormat(uint32_t uiStencilRequest, uint32_t uiAdapterFormat,
                                          uint32_t uiBackBufferFormat, uint32_t uiDepthBits) const
{
    const NiDX9FormatDesc* pFormat = FindFormatDesc(uiAdapterFormat);
    if (!pFormat)
        return 0;
    NiDepthStencilBits kWanted = {uiDepthBits, 0};
    // At 16 depth bits the stencil bit is taken out of the depth, 15 + 1 = 16. Request 2 ignores
    // the depth asked for and wants 24 + 8 = 32 bits.
    if (uiStencilRequest == 1)
        kWanted = uiDepthBits <= 16 ? NiDepthStencilBits{15, 1} : NiDepthStencilBits{24, 1};
    else if (uiStencilRequest != 0)
        kWanted = {24, 8};
    return pFormat->BestDepthFormat(uiBackBufferFormat, kWanted.m_uiDepth, kWanted.m_uiStencil);
}
