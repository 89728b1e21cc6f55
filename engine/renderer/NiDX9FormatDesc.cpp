/*
 * Asks the device, for one adapter format, which back-buffer formats can be rendered to, which
 * depth formats go with them, and which multisample types colour and depth share. Build fills the
 * table slot by slot, and the lookups then read it through GetDepthRecord without calling the
 * device again. Two numberings tie the parts together: a back buffer's slot is its format number
 * minus 20, and a depth format is known by its position in NiDepthFormats. Build has to run first,
 * because until then the lookups find no record and answer null, 0 or false.
 */
#include "engine/renderer/NiDX9FormatDesc.h"

#include "platform/gpu/GpuSystem.h"
#include "platform/gpu/GpuTypes.h"

namespace
{
// The eleven back-buffer formats are treated as the consecutive numbers 20 to 30, so adding or
// subtracting this base converts between slot and format.
constexpr uint32_t FIRST_BACK_BUFFER_FORMAT = GpuFmt::R8G8B8;   // 20
constexpr uint32_t MULTISAMPLE_TYPES = 16;

// The operands are unsigned, so the smaller is taken from the larger to avoid wrapping: 16 and 24
// give 8 in either order.
uint32_t Distance(uint32_t uiA, uint32_t uiB) { return uiA > uiB ? uiA - uiB : uiB - uiA; }
}

// The position in this list is the index into the stored depth entries. BestDepthFormat also lets
// a later format win a tie, so reordering the list changes its picks.
const uint32_t NiDepthFormats[NI_DEPTH_FORMAT_COUNT] = {
    GpuFmt::D16_LOCKABLE, GpuFmt::D32,  GpuFmt::D15S1, GpuFmt::D24S8, GpuFmt::D24X8, GpuFmt::D24X4S4,
    GpuFmt::D32F_LOCKABLE, GpuFmt::D24FS8, GpuFmt::D16, GpuFmt::DF16, GpuFmt::DF24,
};

NiDepthStencilBits DepthStencilBits(uint32_t uiFormat)
{
    switch (uiFormat)
    {
    case GpuFmt::D16_LOCKABLE: return {16, 0};
    case GpuFmt::D32: return {32, 0};
    case GpuFmt::D15S1: return {15, 1};
    case GpuFmt::D24S8: return {24, 8};
    case GpuFmt::D24X8: return {24, 0};
    case GpuFmt::D24X4S4: return {24, 4};
    case GpuFmt::D16: return {16, 0};
    case GpuFmt::DF16: return {16, 0};
    case GpuFmt::DF24: return {24, 0};
    // D32F_LOCKABLE and D24FS8 are in the list but have no case above, so they come here and count
    // as 0 depth and 0 stencil bits in BestDepthFormat.
    default: return {0, 0};
    }
}

uint32_t DepthFormatIndex(uint32_t uiFormat)
{
    for (uint32_t i = 0; i < NI_DEPTH_FORMAT_COUNT; i++)
    {
        if (NiDepthFormats[i] == uiFormat)
            return i;
    }
    return NI_DEPTH_FORMAT_COUNT;
}

uint32_t DisplayFormatIndex(uint32_t uiFormat)
{
    // A format below 20 wraps to a huge unsigned value, so the one comparison that follows rejects
    // both ends: 22 gives index 3, while 19 and 31 give 0.
    uint32_t uiIndex = uiFormat - FIRST_BACK_BUFFER_FORMAT;
    return uiIndex < NI_BACK_BUFFER_FORMAT_COUNT ? uiIndex + 1 : 0;
}

void NiDX9FormatDesc::Build(GpuSystem* pSystem, uint32_t uiAdapter, uint32_t uiDevType, uint32_t uiAdapterFormat,
                            bool bWindowed, bool bFullscreen)
{
    m_eAdapterFormat = uiAdapterFormat;
    m_bWindowed = bWindowed;
    m_bFullscreen = bFullscreen;
    const bool abHalf[2] = {bWindowed, bFullscreen};
    for (uint32_t uiSlot = 0; uiSlot < NI_BACK_BUFFER_FORMAT_COUNT; uiSlot++)
    {
        uint32_t uiBackBuffer = FIRST_BACK_BUFFER_FORMAT + uiSlot;
        if (GpuFailed(pSystem->CheckDeviceFormat(uiAdapter, uiDevType, uiAdapterFormat, GpuUsage::RENDERTARGET,
                                                 GpuRType::SURFACE, uiBackBuffer)))
            continue;
        // Half 0 asks windowed, half 1 full screen.
        uint32_t auiColorMask[2] = {0, 0};
        for (uint32_t uiHalf = 0; uiHalf < 2; uiHalf++)
        {
            if (!abHalf[uiHalf])
                continue;
            for (uint32_t uiType = 1; uiType <= MULTISAMPLE_TYPES; uiType++)
            {
                // Bit k-1 stands for type k, so type 2 sets bit 1. These masks limit the depth
                // queries below.
                if (!GpuFailed(pSystem->CheckDeviceMultiSampleType(uiAdapter, uiDevType, uiBackBuffer, uiHalf == 0,
                                                                   uiType, nullptr)))
                    auiColorMask[uiHalf] |= 1u << (uiType - 1);
            }
        }
        // The record is built locally and stored only if some depth format turns out usable;
        // otherwise the slot stays without a record and GetDepthRecord returns null for it.
        DepthRecord kRecord = {};
        bool bAnyUsable = false;
        for (uint32_t uiDepth = 0; uiDepth < NI_DEPTH_FORMAT_COUNT; uiDepth++)
        {
            uint32_t uiDepthFormat = NiDepthFormats[uiDepth];
            // A depth format must both exist as a depth-stencil surface under this adapter format
            // and be accepted together with this back buffer.
            if (GpuFailed(pSystem->CheckDeviceFormat(uiAdapter, uiDevType, uiAdapterFormat, GpuUsage::DEPTHSTENCIL,
                                                     GpuRType::SURFACE, uiDepthFormat)) ||
                GpuFailed(pSystem->CheckDepthStencilMatch(uiAdapter, uiDevType, uiAdapterFormat, uiBackBuffer,
                                                          uiDepthFormat)))
                continue;
            for (uint32_t uiHalf = 0; uiHalf < 2; uiHalf++)
            {
                DepthEntry& kEntry = kRecord.m_akEntries[uiHalf][uiDepth];
                kEntry.m_ucUsable = abHalf[uiHalf];
                bAnyUsable |= abHalf[uiHalf];
                for (uint32_t uiType = 1; uiType <= MULTISAMPLE_TYPES; uiType++)
                {
                    // Depth is asked only about types the colour format passed, so the stored mask
                    // is the intersection: colour types 2 and 4 with a depth format that supports
                    // only 2 leave 0b0010.
                    if (!(auiColorMask[uiHalf] >> (uiType - 1) & 1))
                        continue;
                    uint32_t uiQualities = 0;
                    if (GpuFailed(pSystem->CheckDeviceMultiSampleType(uiAdapter, uiDevType, uiDepthFormat,
                                                                      uiHalf == 0, uiType, &uiQualities)))
                        continue;
                    kEntry.m_usMultisampleMask |= uint16_t(1u << (uiType - 1));
                    // The quality count is stored in 8 bits, so larger counts are capped at 255
                    // instead of wrapping.
                    if (uiType == GpuMultisample::NONMASKABLE)
                        kEntry.m_ucQualityLevels = uint8_t(uiQualities < 255 ? uiQualities : 255);
                }
            }
        }
        if (bAnyUsable)
        {
            m_abHasRecord[uiSlot] = true;
            m_akRecords[uiSlot] = kRecord;
        }
    }
}

const NiDX9FormatDesc::DepthRecord* NiDX9FormatDesc::GetDepthRecord(uint32_t uiBackBufferFormat) const
{
    uint32_t uiIndex = DisplayFormatIndex(uiBackBufferFormat);
    // DisplayFormatIndex is 1-based with 0 for an unknown format, hence the test before
    // subtracting 1.
    return uiIndex && m_abHasRecord[uiIndex - 1] ? &m_akRecords[uiIndex - 1] : nullptr;
}

uint32_t NiDX9FormatDesc::BestDepthFormat(uint32_t uiBackBufferFormat, uint32_t uiDepthBits,
                                          uint32_t uiStencilBits) const
{
    const DepthRecord* pRecord = GetDepthRecord(uiBackBufferFormat);
    if (!pRecord)
        return 0;
    uint32_t uiChoice = 0;
    NiDepthStencilBits kChoice = {0, 0};
    for (uint32_t uiDepth = 0; uiDepth < NI_DEPTH_FORMAT_COUNT; uiDepth++)
    {
        // Half 1 is full screen. A description built for windowed use only has no usable entry
        // here, and the result is 0.
        if (!pRecord->m_akEntries[1][uiDepth].m_ucUsable)
            continue;
        NiDepthStencilBits kCandidate = DepthStencilBits(NiDepthFormats[uiDepth]);
        // Both distances must be no worse than the current choice. For 24/8 with the whole list
        // usable, D16_LOCKABLE is taken first, D32 ties with it and replaces it, D24S8 then
        // matches exactly and nothing later displaces it. For 16/0 with only D24S8 usable the
        // result is 0, since the stencil distance would grow from 0 to 8.
        if (Distance(kCandidate.m_uiDepth, uiDepthBits) <= Distance(kChoice.m_uiDepth, uiDepthBits) &&
            Distance(kCandidate.m_uiStencil, uiStencilBits) <= Distance(kChoice.m_uiStencil, uiStencilBits))
        {
            uiChoice = NiDepthFormats[uiDepth];
            kChoice = kCandidate;
        }
    }
    return uiChoice;
}

bool NiDX9FormatDesc::IsDepthFormatUsable(uint32_t uiColorFormat, bool bWindowed, uint32_t uiDepthFormat) const
{
    const DepthRecord* pRecord = GetDepthRecord(uiColorFormat);
    uint32_t uiDepth = DepthFormatIndex(uiDepthFormat);
    // DepthFormatIndex returns 11 for an unknown format, which would index past the entries.
    if (!pRecord || uiDepth >= NI_DEPTH_FORMAT_COUNT)
        return false;
    return pRecord->m_akEntries[bWindowed ? 0 : 1][uiDepth].m_ucUsable != 0;
}

bool NiDX9FormatDesc::SupportsMultisample(uint32_t uiBackBufferFormat, bool bWindowed, uint32_t uiMultisample) const
{
    const DepthRecord* pRecord = GetDepthRecord(uiBackBufferFormat);
    if (!pRecord || uiMultisample < 1 || uiMultisample > MULTISAMPLE_TYPES)
        return false;
    // D24S8 is in the list, so this index is in range. If that format was not usable with the back
    // buffer, its mask is 0 and the answer is false.
    const DepthEntry& kEntry = pRecord->m_akEntries[bWindowed ? 0 : 1][DepthFormatIndex(GpuFmt::D24S8)];
    return (kEntry.m_usMultisampleMask >> (uiMultisample - 1) & 1) != 0;
}
