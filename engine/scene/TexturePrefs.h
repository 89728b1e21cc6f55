#pragma once
// What a texture would like its pixels to become on the device.
#include <cstdint>

struct TexturePrefs
{
    enum PixelPref : uint32_t
    {
        PIXPREF_PAL8 = 0,
        PIXPREF_HIGH16 = 1,
        PIXPREF_TRUE32 = 2,
        PIXPREF_COMPRESSED = 3,
        PIXPREF_BUMP = 4,
        PIXPREF_PAL4 = 5,
        PIXPREF_DEFAULT = 6,
    };
    enum MipmapPref : uint32_t
    {
        MIPPREF_NO = 0,
        MIPPREF_YES = 1,
        MIPPREF_DEFAULT = 2,   // the renderer's global default decides
    };
    enum AlphaPref : uint32_t
    {
        ALPHAPREF_NONE = 0,
        ALPHAPREF_ONEBIT = 1,
        ALPHAPREF_SMOOTH = 2,
        ALPHAPREF_DEFAULT = 3,
    };

    uint32_t m_ePixelPref = PIXPREF_DEFAULT;
    uint32_t m_eMipmapPref = MIPPREF_DEFAULT;
    uint32_t m_eAlphaPref = ALPHAPREF_DEFAULT;
    // Carried and copied, not interpreted by the scene graph.
    int32_t m_iPrefWord3 = 0;
    int32_t m_iPrefWord4 = -1;
};
