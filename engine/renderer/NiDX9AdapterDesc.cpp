/*
 * Builds the picture of one adapter from the graphics system: its identifier, its display modes
 * and two device descriptions. The adapter formats to enumerate sit in one list shared by all
 * descriptions, so it must be filled before Build runs; later changes to it do not reach adapters
 * already built. Build walks that list, folds modes that differ only in refresh rate into one
 * entry, and then builds the HAL and reference descriptions from the desktop format. FindMode
 * searches the merged modes.
 */
#include "engine/renderer/NiDX9AdapterDesc.h"

#include "engine/renderer/NiDX9ModeDesc.h"
#include "engine/renderer/NiDX9PixelFormat.h"
#include "platform/gpu/GpuSystem.h"
#include "platform/gpu/GpuTypes.h"

namespace
{
NiDX9AdapterDesc::DisplayFormatList& DisplayFormats()
{
    // Local to the function, so the list is constructed on first use and can be filled even during
    // static initialisation.
    static NiDX9AdapterDesc::DisplayFormatList s_kFormats;
    return s_kFormats;
}
}

const NiDX9AdapterDesc::DisplayFormatList& NiDX9AdapterDesc::GetDisplayFormats() { return DisplayFormats(); }

void NiDX9AdapterDesc::AddDisplayFormat(uint32_t uiFormat)
{
    for (uint32_t uiListed : DisplayFormats())
    {
        // A format listed twice would be enumerated twice, and each refresh rate would then be
        // stored twice in its mode.
        if (uiListed == uiFormat)
            return;
    }
    DisplayFormats().push_back(uiFormat);
}

void NiDX9AdapterDesc::ClearDisplayFormats() { DisplayFormats().clear(); }

void NiDX9AdapterDesc::AddDefaultDisplayFormats()
{
    AddDisplayFormat(GpuFmt::X8R8G8B8);
    AddDisplayFormat(GpuFmt::R5G6B5);
    AddDisplayFormat(GpuFmt::X1R5G5B5);
}

NiDX9AdapterDesc::NiDX9AdapterDesc() { m_kModes.reserve(32); }

NiDX9AdapterDesc::~NiDX9AdapterDesc()
{
    // The modes are owned here; pointers given out by GetMode and FindMode die with the
    // description.
    for (NiDX9ModeDesc* pMode : m_kModes)
        delete pMode;
}

// Meant for a new description: modes and rates are appended to what is there, and nothing is
// cleared first.
void NiDX9AdapterDesc::Build(GpuSystem* pSystem, uint32_t uiOrdinal)
{
    m_uiOrdinal = uiOrdinal;
    pSystem->GetAdapterIdentifier(uiOrdinal, 0, &m_kIdentifier);
    for (uint32_t uiFormat : GetDisplayFormats())
    {
        uint32_t uiModes = pSystem->GetAdapterModeCount(uiOrdinal, uiFormat);
        for (uint32_t i = 0; i < uiModes; i++)
        {
            GpuDisplayMode kMode;
            // A mode that cannot be read is skipped, and the rest are still enumerated.
            if (GpuFailed(pSystem->EnumAdapterModes(uiOrdinal, uiFormat, i, &kMode)))
                continue;
            // Width, height and format identify a mode. 1024x768 in one format at 60 and at 75 Hz
            // arrives as two modes and becomes one entry with two rates.
            NiDX9ModeDesc* pSame = nullptr;
            for (NiDX9ModeDesc* pMode : m_kModes)
            {
                if (pMode->m_uiWidth == kMode.Width && pMode->m_uiHeight == kMode.Height &&
                    pMode->m_eFormat == kMode.Format)
                {
                    pSame = pMode;
                    break;
                }
            }
            if (!pSame)
            {
                pSame = new NiDX9ModeDesc;
                pSame->m_uiWidth = kMode.Width;
                pSame->m_uiHeight = kMode.Height;
                pSame->m_iBitsPerPixel = D3DFormatBits(kMode.Format);
                pSame->m_eFormat = kMode.Format;
                // Growth is in steps of 16 beyond the 32 reserved by the constructor, so the 33rd
                // mode raises the reservation to at least 48.
                if (m_kModes.size() == m_kModes.capacity())
                    m_kModes.reserve(m_kModes.size() + 16);
                m_kModes.push_back(pSame);
            }
            pSame->m_kRefreshRates.push_back(kMode.RefreshRate);
        }
    }
    GpuDisplayMode kDesktop;
    // Without a readable desktop mode both device descriptions are still built, for the UNKNOWN
    // format.
    if (GpuFailed(pSystem->GetAdapterDisplayMode(uiOrdinal, &kDesktop)))
        kDesktop.Format = GpuFmt::UNKNOWN;
    m_kHAL.Build(pSystem, uiOrdinal, GpuDevType::HAL, kDesktop.Format);
    m_kREF.Build(pSystem, uiOrdinal, GpuDevType::REF, kDesktop.Format);
}

const NiDX9ModeDesc* NiDX9AdapterDesc::FindMode(uint32_t uiWidth, uint32_t uiHeight, uint32_t uiFormat,
                                                uint32_t* puiRefreshRate) const
{
    const NiDX9ModeDesc* pFound = nullptr;
    for (const NiDX9ModeDesc* pMode : m_kModes)
    {
        if (pMode->m_uiWidth == uiWidth && pMode->m_uiHeight == uiHeight && pMode->m_eFormat == uiFormat)
            pFound = pMode;
    }
    // The rate is both input and output: the wanted rate goes in, the nearest one the mode has
    // comes out. It stays untouched when no mode matches.
    if (pFound && puiRefreshRate)
        *puiRefreshRate = pFound->NearestRefreshRate(*puiRefreshRate);
    return pFound;
}
