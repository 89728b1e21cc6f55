/*
 * Defines the named pixel layouts, picks a default layout for a kind, and moves layouts to and
 * from streams. The constants are built by the header's constexpr makers, and GetStandard hands
 * out copies of them or builds a bare layout. Load converts what older file versions stored, so
 * the members end up in the form that Save writes.
 */
#include "engine/scene/NiPixelLayout.h"

#include "engine/scene/NiSceneStream.h"

// Constant-initialised, so readers in other static initialisers see them.
constinit const NiPixelLayout NiPixelLayout::RGB24 = MakeRGB(0x000000FF, 0x0000FF00, 0x00FF0000, 0, 24);
constinit const NiPixelLayout NiPixelLayout::RGBA32 = MakeRGB(0x000000FF, 0x0000FF00, 0x00FF0000, 0xFF000000, 32);
// Differs from RGBA32 only in the masks and the shifts derived from them (16, 8, 0, 24 against 0,
// 8, 16, 24); the descriptors are equal.
constinit const NiPixelLayout NiPixelLayout::BGRA32 = MakeRGB(0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000, 32);
constinit const NiPixelLayout NiPixelLayout::RGB16_565 = MakeRGB(0xF800, 0x07E0, 0x001F, 0, 16);
constinit const NiPixelLayout NiPixelLayout::RGBA16_5551 = MakeRGB(0x001F, 0x03E0, 0x7C00, 0x8000, 16);
constinit const NiPixelLayout NiPixelLayout::ARGB16_1555 = MakeRGB(0x7C00, 0x03E0, 0x001F, 0x8000, 16);
constinit const NiPixelLayout NiPixelLayout::ARGB16_4444 = MakeRGB(0x0F00, 0x00F0, 0x000F, 0xF000, 16);
// The last argument is the bits code and must agree with BitsCode: 5 stands for 4 bits, 1 for 8
// bits. The descriptor here becomes 2 | (5 << 5) = 0xA2.
constinit const NiPixelLayout NiPixelLayout::PAL4 = MakeBare(LAYOUT_PAL, 4, 5);
constinit const NiPixelLayout NiPixelLayout::PALA4 = MakeBare(LAYOUT_PALA, 4, 5);
constinit const NiPixelLayout NiPixelLayout::PAL8 = MakeBare(LAYOUT_PAL, 8, 1);
constinit const NiPixelLayout NiPixelLayout::PALA8 = MakeBare(LAYOUT_PALA, 8, 1);
constinit const NiPixelLayout NiPixelLayout::DXT1 = MakeBare(LAYOUT_DXT1, 0, 0);
constinit const NiPixelLayout NiPixelLayout::DXT3 = MakeBare(LAYOUT_DXT3, 0, 0);
constinit const NiPixelLayout NiPixelLayout::DXT5 = MakeBare(LAYOUT_DXT5, 0, 0);
constinit const NiPixelLayout NiPixelLayout::BUMP16 = MakeBump(0x00FF, 0xFF00, 0, 16);
constinit const NiPixelLayout NiPixelLayout::BUMPLUMA32 = MakeBump(0x000000FF, 0x0000FF00, 0x00FF0000, 32);

// The bit count matters only for LAYOUT_RENDERER; the other kinds have a fixed depth. On false,
// kLayout is left untouched.
bool NiPixelLayout::GetStandard(uint32_t eKind, uint32_t uiBitsPerPixel, NiPixelLayout& kLayout)
{
    switch (eKind)
    {
    case LAYOUT_RGB: kLayout = RGB24; return true;
    case LAYOUT_RGBA: kLayout = RGBA32; return true;
    case LAYOUT_PAL: kLayout = PAL8; return true;
    case LAYOUT_PALA: kLayout = PALA8; return true;
    case LAYOUT_BUMP: kLayout = BUMP16; return true;
    case LAYOUT_BUMP_LUMA: kLayout = BUMPLUMA32; return true;
    case LAYOUT_DXT1:
    case LAYOUT_DXT3:
    case LAYOUT_DXT5: kLayout = MakeBare(eKind, 0, 0); return true;
    case LAYOUT_RGB_PLANAR: kLayout = MakeBare(LAYOUT_RGB_PLANAR, 24, 3); return true;
    case LAYOUT_RENDERER: kLayout = MakeBare(LAYOUT_RENDERER, uiBitsPerPixel, BitsCode(uiBitsPerPixel)); return true;
    default: return false;
    }
}

void NiPixelLayout::Load(NiSceneStream& kStream)
{
    const uint32_t uiVersion = kStream.GetFileVersion();
    kStream.ReadU32(m_eKind);
    for (uint32_t& uiMask : m_auiMask)
        kStream.ReadU32(uiMask);
    kStream.ReadU32(m_uiBitsPerPixel);
    kStream.ReadU32(m_uiDescriptor);
    kStream.ReadU32(m_uiShifts);
    m_uiExtra = 0;
    if (uiVersion >= NiStreamVersion(10, 0, 1, 11))
        kStream.ReadU32(m_uiExtra);
    // This one version carries a flag in bit 16 of the kind. It moves to m_uiExtra, and the bit is
    // cleared so that comparisons with the Kind values work.
    if (uiVersion == NiStreamVersion(10, 0, 1, 0) && (m_eKind & 0x10000))
    {
        m_uiExtra = 1;
        m_eKind &= ~0x10000u;
    }
    // Older files packed the shifts in 5-bit fields.
    if (uiVersion < NiStreamVersion(10, 1, 0, 103))
    {
        uint32_t uiShifts = 0;
        // Spreads four 5-bit fields over four bytes: shifts 0, 8, 16, 24 arrive as 0xC4100 and
        // become 0x18100800.
        for (uint32_t k = 0; k < 4; k++)
            uiShifts |= ((m_uiShifts >> (5 * k)) & 0x1F) << (8 * k);
        m_uiShifts = uiShifts;
    }
}

void NiPixelLayout::Save(NiSceneStream& kStream) const
{
    kStream.WriteU32(m_eKind);
    for (uint32_t uiMask : m_auiMask)
        kStream.WriteU32(uiMask);
    kStream.WriteU32(m_uiBitsPerPixel);
    kStream.WriteU32(m_uiDescriptor);
    kStream.WriteU32(m_uiShifts);
    kStream.WriteU32(m_uiExtra);
}
