/*
 * Builds small two-coloured check images on request and keeps them in a static cache indexed by
 * the low bits of the code. A request picks the slot, and an empty slot is filled by choosing two
 * colours, packing them for the current layout and writing the blocks. Changing the layout empties
 * the cache, so later requests build new images.
 */
#include "engine/scene/NiTexturePlaceholder.h"

#include "engine/scene/NiPixelData.h"

namespace
{
constexpr uint32_t CODE_FLAG = 0x80000000;
constexpr uint32_t SLOT_COUNT = 7;
constexpr uint32_t EDGE = 8;

struct Rgba
{
    float r, g, b, a;
};

NiPixelLayout s_kLayout = NiPixelLayout::RGBA32;
// Each cached image holds one reference.
NiPixelData* s_apCache[SLOT_COUNT] = {};

// Colours A (off the diagonal blocks) and B (on them) of a code.
void CodeColors(uint32_t uiCode, Rgba& kA, Rgba& kB)
{
    switch (uiCode)
    {
    case 0x80000001: kA = {1, 1, 0, 1}; kB = {0, 0, 1, 1}; return;
    case 0x80000002: kA = {1, 0, 0, 1}; kB = {0, 1, 0, 1}; return;
    case 0x80000003: kA = {1, 1, 0, 1}; kB = {0, 1, 1, 1}; return;
    case 0x80000004: kA = {1, 1, 0, 1}; kB = {1, 0, 0, 1}; return;
    case 0x80000006: kA = {0, 1, 1, 1}; kB = {0, 1, 1, 1}; return;
    default: kA = {1, 0, 1, 1}; kB = {1, 0, 1, 1}; return;
    }
}

// Components here are 0 or 1, giving 0 or 255; the mask then cuts off bits that would spill out of
// a narrower channel.
uint32_t PackColor(const NiPixelLayout& kLayout, const Rgba& kColor)
{
    const float afChannel[4] = {kColor.r, kColor.g, kColor.b, kColor.a};
    uint32_t uiPixel = 0;
    for (uint32_t i = 0; i < 4; i++)
    {
        uint32_t uiValue = (uint32_t)(afChannel[i] * 255.0f);
        uiPixel |= (uiValue << kLayout.GetChannelShift(i)) & kLayout.m_auiMask[i];
    }
    return uiPixel;
}

NiPixelData* MakeImage(uint32_t uiCode)
{
    NiPixelData* pkData = NiPixelData::Create(EDGE, EDGE, s_kLayout, 1);
    if (!pkData)
        return nullptr;
    Rgba kA, kB;
    CodeColors(uiCode, kA, kB);
    const uint32_t auiPixel[2] = {PackColor(s_kLayout, kA), PackColor(s_kLayout, kB)};
    const uint32_t uiBytes = pkData->GetBytesPerPixel();
    uint8_t* pucOut = pkData->GetPixels(0);
    for (uint32_t uiRow = 0; uiRow < EDGE; uiRow++)
    {
        for (uint32_t uiColumn = 0; uiColumn < EDGE; uiColumn++)
        {
            // Blocks are 4 x 4: row 1, column 5 gives 0 and 1, so colour A; row 5, column 6 gives
            // 1 and 1, so colour B.
            const uint32_t uiPixel = auiPixel[uiRow / 4 == uiColumn / 4 ? 1 : 0];
            // Writes the lowest byte first whatever the byte order of the host.
            for (uint32_t b = 0; b < uiBytes && b < 4; b++)
                *pucOut++ = (uint8_t)(uiPixel >> (8 * b));
        }
    }
    return pkData;
}
} // namespace

NiPlaceholderProvider GetTextureErrorImage = GetPlaceholderPixelData;

NiPixelData* GetPlaceholderPixelData(NiTexture*, uint32_t uiCode)
{
    // 0x80000004 becomes slot 4; 0x80000007 becomes 7 and is refused.
    const uint32_t uiSlot = uiCode & ~CODE_FLAG;
    if (uiSlot >= SLOT_COUNT)
        return nullptr;
    if (!s_apCache[uiSlot])
    {
        // A failed creation leaves the slot null, so the next request tries again.
        s_apCache[uiSlot] = MakeImage(uiCode);
        if (s_apCache[uiSlot])
            s_apCache[uiSlot]->IncRefCount();
    }
    return s_apCache[uiSlot];
}

void SetPlaceholderLayout(const NiPixelLayout& kLayout)
{
    s_kLayout = kLayout;
    // Cached pixels were packed for the previous layout and would otherwise still be handed out.
    ReleasePlaceholders();
}

const NiPixelLayout& GetPlaceholderLayout()
{
    return s_kLayout;
}

void ReleasePlaceholders()
{
    // Iterates by reference so that the slot itself is cleared; a copy would leave a pointer whose
    // reference is gone.
    for (NiPixelData*& pkImage : s_apCache)
    {
        if (pkImage)
            pkImage->DecRefCount();
        pkImage = nullptr;
    }
}
