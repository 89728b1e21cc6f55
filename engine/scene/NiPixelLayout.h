/*
 * Turns channel masks into a compact description of a pixel that can be compared, stored and built
 * at compile time. The Make functions fill a fresh layout through InitRGB or InitBump, which share
 * InitMasks, or set just the kind and depth for layouts without masks. InitMasks writes the kind
 * and bits code into the descriptor first, then has MaskToSizeAndShift add each channel's size and
 * shift. The getters unpack those two words again.
 */
#pragma once
// How the bits of one pixel are arranged: a kind, four channel masks, the
// bits per pixel and two packed words (sizes and shifts of the channels) that
// alone decide whether two layouts are the same.
#include <cstdint>

class NiSceneStream;

class NiPixelLayout
{
public:
    // Streams store these numbers and the descriptor keeps them in its low 5 bits, so existing
    // values must not change. The three DXT kinds must stay adjacent because IsCompressed tests a
    // range.
    enum Kind : uint32_t
    {
        LAYOUT_RGB = 0,
        LAYOUT_RGBA = 1,
        LAYOUT_PAL = 2,
        LAYOUT_PALA = 3,
        LAYOUT_DXT1 = 4,
        LAYOUT_DXT3 = 5,
        LAYOUT_DXT5 = 6,
        LAYOUT_RGB_PLANAR = 7,
        LAYOUT_BUMP = 8,
        LAYOUT_BUMP_LUMA = 9,
        LAYOUT_RENDERER = 10,
        LAYOUT_KIND_COUNT = 11,
    };

    // Channel 0 red (or du), 1 green (or dv), 2 blue, 3 alpha (or luminance).
    uint32_t m_eKind = LAYOUT_RGB;
    // Takes no part in IsSame; the Init methods set it to 0 and Load may set it from the file.
    uint32_t m_uiExtra = 0;
    uint32_t m_auiMask[4] = {};
    // Zero in the named DXT layouts, whose sizes are counted in blocks instead.
    uint32_t m_uiBitsPerPixel = 0;
    // Bits 0-4 kind, 5-7 bits-per-pixel code, then a 6-bit size per channel.
    uint32_t m_uiDescriptor = 0;
    // One 8-bit shift per channel.
    uint32_t m_uiShifts = 0;

    constexpr void InitRGB(uint32_t uiMask0, uint32_t uiMask1, uint32_t uiMask2, uint32_t uiMask3,
                           uint32_t uiBitsPerPixel)
    {
        // A non-zero fourth mask alone decides that the layout has alpha.
        InitMasks(uiMask3 ? LAYOUT_RGBA : LAYOUT_RGB, uiMask0, uiMask1, uiMask2, uiMask3, uiBitsPerPixel,
                  BitsCode(uiBitsPerPixel));
    }
    // Luminance goes to channel 3; channel 2 stays empty.
    constexpr void InitBump(uint32_t uiDuMask, uint32_t uiDvMask, uint32_t uiLumaMask, uint32_t uiBitsPerPixel)
    {
        // Depths outside this list, such as 8, get code 0 here even though BitsCode has a code for
        // them.
        const bool bCoded = uiBitsPerPixel == 4 || uiBitsPerPixel == 16 || uiBitsPerPixel == 24 ||
                            uiBitsPerPixel == 32;
        InitMasks(uiLumaMask ? LAYOUT_BUMP_LUMA : LAYOUT_BUMP, uiDuMask, uiDvMask, 0, uiLumaMask, uiBitsPerPixel,
                  bCoded ? BitsCode(uiBitsPerPixel) : 0);
    }
    // Finds the lowest set bit and the length of the run of ones from there: 0x07E0 gives shift 5
    // and size 6. Bits above a gap in the mask are not counted, and an empty mask gives 0 for
    // both.
    constexpr void MaskToSizeAndShift(uint32_t uiMask, uint32_t uiChannel)
    {
        uint32_t uiShift = 0;
        while (uiMask && !(uiMask & (1u << uiShift)))
            uiShift++;
        uint32_t uiSize = 0;
        // The bound of 32 matters for masks that reach the top bit: 0xFF000000 stops at 24 + 8,
        // before a shift by 32, which would be undefined.
        while (uiShift + uiSize < 32 && (uiMask & (1u << (uiShift + uiSize))))
            uiSize++;
        // Clears the channel's field before setting it, so a repeated call replaces the old value.
        // For RGB16_565 the descriptor ends as 0x518540 and the shifts as 0x0000050B.
        m_uiDescriptor = (m_uiDescriptor & ~(0x3Fu << (8 + 6 * uiChannel))) | (uiSize << (8 + 6 * uiChannel));
        m_uiShifts = (m_uiShifts & ~(0xFFu << (8 * uiChannel))) | (uiShift << (8 * uiChannel));
    }

    // Kinds 0 to 10; false for any other.
    static bool GetStandard(uint32_t eKind, uint32_t uiBitsPerPixel, NiPixelLayout& kLayout);
    static bool IsSame(const NiPixelLayout& kA, const NiPixelLayout& kB)
    {
        // Masks and bit count are not compared, so code that changes them by hand must also update
        // the two packed words.
        return kA.m_uiDescriptor == kB.m_uiDescriptor && kA.m_uiShifts == kB.m_uiShifts;
    }
    bool IsSame(const NiPixelLayout& kOther) const { return IsSame(*this, kOther); }

    // Channels 0 to 3 only: the size of channel 3 fills bits 26 to 31, the top of the word.
    uint32_t GetChannelSize(uint32_t uiChannel) const { return (m_uiDescriptor >> (8 + 6 * uiChannel)) & 0x3F; }
    uint32_t GetChannelShift(uint32_t uiChannel) const { return (m_uiShifts >> (8 * uiChannel)) & 0xFF; }
    bool IsPalettised() const { return m_eKind == LAYOUT_PAL || m_eKind == LAYOUT_PALA; }
    bool IsCompressed() const { return m_eKind >= LAYOUT_DXT1 && m_eKind <= LAYOUT_DXT5; }

    void Load(NiSceneStream& kStream);
    void Save(NiSceneStream& kStream) const;

    // The code has to fit the descriptor's 3 bits, and 1 to 7 are all taken; 0 marks a depth
    // without a code.
    static constexpr uint32_t BitsCode(uint32_t uiBitsPerPixel)
    {
        switch (uiBitsPerPixel)
        {
        case 8: return 1;
        case 16: return 2;
        case 24: return 3;
        case 32: return 4;
        case 4: return 5;
        case 64: return 6;
        case 128: return 7;
        default: return 0;
        }
    }
    static constexpr NiPixelLayout MakeRGB(uint32_t uiMask0, uint32_t uiMask1, uint32_t uiMask2, uint32_t uiMask3,
                                           uint32_t uiBits)
    {
        NiPixelLayout kLayout;
        kLayout.InitRGB(uiMask0, uiMask1, uiMask2, uiMask3, uiBits);
        return kLayout;
    }
    static constexpr NiPixelLayout MakeBump(uint32_t uiDu, uint32_t uiDv, uint32_t uiLuma, uint32_t uiBits)
    {
        NiPixelLayout kLayout;
        kLayout.InitBump(uiDu, uiDv, uiLuma, uiBits);
        return kLayout;
    }
    // A layout without masks: only the kind, the bits and their code.
    static constexpr NiPixelLayout MakeBare(uint32_t eKind, uint32_t uiBits, uint32_t uiCode)
    {
        NiPixelLayout kLayout;
        kLayout.m_eKind = eKind;
        kLayout.m_uiBitsPerPixel = uiBits;
        // Sizes and shifts stay zero, so two bare layouts are the same when kind and code agree.
        kLayout.m_uiDescriptor = eKind | (uiCode << 5);
        return kLayout;
    }

    static const NiPixelLayout RGB24;
    static const NiPixelLayout RGBA32;
    static const NiPixelLayout BGRA32;
    static const NiPixelLayout RGB16_565;
    static const NiPixelLayout RGBA16_5551;
    static const NiPixelLayout ARGB16_1555;
    static const NiPixelLayout ARGB16_4444;
    static const NiPixelLayout PAL4;
    static const NiPixelLayout PALA4;
    static const NiPixelLayout PAL8;
    static const NiPixelLayout PALA8;
    static const NiPixelLayout DXT1;
    static const NiPixelLayout DXT3;
    static const NiPixelLayout DXT5;
    static const NiPixelLayout BUMP16;
    static const NiPixelLayout BUMPLUMA32;

private:
    constexpr void InitMasks(uint32_t eKind, uint32_t uiMask0, uint32_t uiMask1, uint32_t uiMask2,
                             uint32_t uiMask3, uint32_t uiBits, uint32_t uiCode)
    {
        m_eKind = eKind;
        m_uiExtra = 0;
        m_auiMask[0] = uiMask0;
        m_auiMask[1] = uiMask1;
        m_auiMask[2] = uiMask2;
        m_auiMask[3] = uiMask3;
        m_uiBitsPerPixel = uiBits;
        // This assignment wipes all channel sizes, so it must come before the loop that adds them.
        m_uiDescriptor = eKind | (uiCode << 5);
        m_uiShifts = 0;
        for (uint32_t i = 0; i < 4; i++)
            MaskToSizeAndShift(m_auiMask[i], i);
    }
};
