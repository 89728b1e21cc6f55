/*
 * Turns preferences, and where given a source layout, into an ordered list of table slots and
 * returns the first usable one. ChooseTextureFormat starts from the source kind and also asks the
 * converter; FindClosestTextureFormat has only the preferences and takes the first filled slot.
 * The lists are bare indices into NiTextureFormatSlots, so that array's order and the lists must
 * change together.
 */
#include "engine/renderer/NiDX9PixelFormat.h"

#include <initializer_list>

#include "platform/gpu/GpuFormatInfo.h"
#include "platform/gpu/GpuTypes.h"

namespace
{
enum : uint32_t
{
    PREF_16BIT = 1,
    PREF_32BIT = 2,
    PREF_COMPRESSED = 3,
    PREF_BUMP = 4,
    PREF_DEFAULT = 6,
    ALPHA_ONE_BIT = 1,
    ALPHA_SMOOTH = 2,
};

// Slots to try, in order; at most 14 of them.
class SlotList
{
public:
    SlotList& Add(std::initializer_list<uint32_t> kSlots)
    {
        for (uint32_t uiSlot : kSlots)
        {
            // Entries past the capacity are dropped silently. The longest list built here has
            // nine: a compressed preference on kind 0 or 2 adds three, four and two. Repeated
            // slots are kept and cost only another try.
            if (m_uiCount < NI_TEXTURE_FORMAT_SLOTS)
                m_auiSlots[m_uiCount++] = uiSlot;
        }
        return *this;
    }
    const uint32_t* begin() const { return m_auiSlots; }
    const uint32_t* end() const { return m_auiSlots + m_uiCount; }

private:
    uint32_t m_auiSlots[NI_TEXTURE_FORMAT_SLOTS] = {};
    uint32_t m_uiCount = 0;
};

// The alpha kinds' order after any compressed or DXT slots.
void AddAlphaSlots(SlotList& kList, const NiDX9FormatPrefs& kPrefs)
{
    // Any preference but one-bit takes the smooth order. Compressed with smooth alpha gives 9, 10,
    // 8, 5, 4, 3, that is DXT3, DXT5, DXT1, A8R8G8B8, A4R4G4B4, A1R5G5B5.
    bool bOneBit = kPrefs.m_uiAlpha == ALPHA_ONE_BIT;
    if (kPrefs.m_uiPixelLayout == PREF_COMPRESSED)
        kList.Add(bOneBit ? std::initializer_list<uint32_t>{8, 9, 10} : std::initializer_list<uint32_t>{9, 10, 8});
    if (kPrefs.m_uiPixelLayout == PREF_16BIT)
        kList.Add(bOneBit ? std::initializer_list<uint32_t>{3, 4, 5} : std::initializer_list<uint32_t>{4, 5, 3});
    else
        kList.Add({5}).Add(bOneBit ? std::initializer_list<uint32_t>{3, 4} : std::initializer_list<uint32_t>{4, 3});
}

bool ChooseSlots(const NiDX9TextureLayout& kSource, const NiDX9FormatPrefs& kPrefs, SlotList& kList)
{
    uint32_t uiPixel = kPrefs.m_uiPixelLayout;
    bool bExplicitDepth = uiPixel == PREF_16BIT || uiPixel == PREF_32BIT;
    // Tested before the switch, so a bump preference decides the list for every source kind, even
    // one the switch would reject.
    if (uiPixel == PREF_BUMP)
    {
        bool bLuminance = kSource.m_uiKind == 1 || kSource.m_uiKind == 9;
        kList.Add(bLuminance ? std::initializer_list<uint32_t>{13, 12, 11} : std::initializer_list<uint32_t>{11, 13, 12});
        return true;
    }
    switch (kSource.m_uiKind)
    {
    case 0:
    case 2:
        if (uiPixel == PREF_COMPRESSED)
            kList.Add({8, 9, 10});
        // Both orders try the formats of the wanted depth first and then the other depth; the
        // 16-bit alpha formats in slots 3 and 4 come last either way.
        kList.Add(uiPixel == PREF_16BIT ? std::initializer_list<uint32_t>{1, 0, 2, 5}
                                        : std::initializer_list<uint32_t>{2, 5, 1, 0});
        kList.Add({3, 4});
        return true;
    case 4:
    case 5:
    case 6:
        // A DXT source keeps its own format unless 16 or 32 bits are asked for. Kind 5 with the
        // default layout and smooth alpha gives 9, 5, 4, 3.
        if (!bExplicitDepth)
            kList.Add({kSource.m_uiKind == 4 ? 8u : kSource.m_uiKind == 5 ? 9u : 10u});
        AddAlphaSlots(kList, kPrefs);
        return true;
    case 1:
    case 3:
        AddAlphaSlots(kList, kPrefs);
        return true;
    case 8:
        kList.Add({11, 13, 12});
        return true;
    case 9:
        kList.Add({12, 13, 11});
        return true;
    default:
        return false;
    }
}

// The closest-format lists for the 16-bit and 32-bit preferences by alpha
// preference 0-2, each ending at END.
constexpr uint8_t END = 0xFF;
const uint8_t kClosest[2][3][7] = {
    {{1, 0, 2, 5, 3, 4, END}, {3, 4, 5, END}, {4, 5, END}},
    {{2, 5, 1, 0, 3, 4, END}, {5, 3, 4, END}, {5, 4, END}},
};

void AddClosestSlots(SlotList& kList, uint32_t uiPixel, uint32_t uiAlpha)
{
    // Keeps both indices inside kClosest: a bump preference of 4 would otherwise read row 3 of 2.
    // The list then stays as it was, and an empty one makes the search return null.
    if ((uiPixel != PREF_16BIT && uiPixel != PREF_32BIT) || uiAlpha > ALPHA_SMOOTH)
        return;
    for (const uint8_t* pSlot = kClosest[uiPixel - PREF_16BIT][uiAlpha]; *pSlot != END; pSlot++)
        kList.Add({*pSlot});
}
}

const uint32_t NiTextureFormatSlots[NI_TEXTURE_FORMAT_SLOTS] = {
    GpuFmt::X1R5G5B5, GpuFmt::R5G6B5, GpuFmt::X8R8G8B8, GpuFmt::A1R5G5B5, GpuFmt::A4R4G4B4,
    GpuFmt::A8R8G8B8, GpuFmt::UNKNOWN, GpuFmt::UNKNOWN, GpuFmt::DXT1,   GpuFmt::DXT3,
    GpuFmt::DXT5,     GpuFmt::V8U8,    GpuFmt::L6V5U5,  GpuFmt::X8L8V8U8,
};

const char* D3DFormatName(uint32_t uiFormat) { return GpuFormatName(uiFormat); }

int32_t D3DFormatBits(uint32_t uiFormat) { return GpuFormatBits(uiFormat); }

const NiDX9TextureLayout* ChooseTextureFormat(const NiDX9TextureFormatTable& kTable,
                                              const NiDX9TextureLayout& kSource, const NiDX9FormatPrefs& kPrefs,
                                              NiDX9CanConvertFn pfnCanConvert, void* pContext)
{
    SlotList kList;
    if (kSource.m_uiSecond != 0 || !ChooseSlots(kSource, kPrefs, kList))
        return nullptr;
    for (uint32_t uiSlot : kList)
    {
        const NiDX9TextureLayout* pLayout = kTable.m_apSlots[uiSlot];
        if (pLayout && (!pfnCanConvert || pfnCanConvert(pContext, kSource, *pLayout)))
            return pLayout;
    }
    return nullptr;
}

const NiDX9TextureLayout* FindClosestTextureFormat(const NiDX9FormatPrefs& kPrefs,
                                                   const NiDX9TextureFormatTable& kTable)
{
    uint32_t uiPixel = kPrefs.m_uiPixelLayout == PREF_DEFAULT ? PREF_32BIT : kPrefs.m_uiPixelLayout;
    uint32_t uiAlpha = kPrefs.m_uiAlpha;
    SlotList kList;
    // Falls through the next two steps as well: layout 0 with one-bit alpha tries 7, then 8, then
    // the 16-bit list 3, 4, 5.
    if (uiPixel == 0)
    {
        kList.Add({uiAlpha == ALPHA_ONE_BIT || uiAlpha == ALPHA_SMOOTH ? 7u : 6u});
        uiPixel = PREF_COMPRESSED;
    }
    if (uiPixel == PREF_COMPRESSED)
    {
        if (uiAlpha == 0 || uiAlpha == ALPHA_ONE_BIT)
            kList.Add({8});
        else if (uiAlpha == ALPHA_SMOOTH)
            kList.Add({9});
        // After the one DXT slot the search goes on with the 16-bit list, so smooth alpha gives 9,
        // 4, 5.
        uiPixel = PREF_16BIT;
    }
    AddClosestSlots(kList, uiPixel, uiAlpha);
    for (uint32_t uiSlot : kList)
    {
        if (kTable.m_apSlots[uiSlot])
            return kTable.m_apSlots[uiSlot];
    }
    return nullptr;
}
