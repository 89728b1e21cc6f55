#pragma once
// Textures by file name and the detail levels they load at: the shared
// palette hands out one texture per name, and the renderer asks the
// database's tables for the width an image is to load at.
#include <cstdint>

class NiTexture;

// Four target widths of a texture, one per quality level (0 very high to 3
// low); 0 loads the image as stored.
struct TTexLod
{
    int m_iVHigh = 0;
    int m_iHigh = 0;
    int m_iMed = 0;
    int m_iLow = 0;
};

enum : uint32_t
{
    TEXTURE_UNSHARED = 0x1,      // neither searched in nor added to the palette
    TEXTURE_NO_SUBSTITUTE = 0x2, // null instead of a substitute image
    TEXTURE_DEFERRED = 0x4,      // the image loads at first use
};

// The texture of a file (flags above), or null.
NiTexture* GetTexture(const char* pszFileName, uint32_t uFlags);
// The renderer's texture width callback: the database's answer at its
// "tex_lod" level, 0 without a database.
int32_t TextureLodCallback(const char* pcPath, uint32_t uiImageWidth);
// The width a loaded texture is to have at the process-wide texture quality.
int GetTextureLodWidth(NiTexture* pkTexture);

// The quality level that SetTextureQuality stores (0 very high .. 3 low).
extern int g_iTextureQuality;
