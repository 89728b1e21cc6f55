#pragma once
// Textures by file name as the database and the world ask for them: the
// detail levels a texture loads at, the flags of a request, and the shared
// texture palette of the drawing side, which hands out one texture per name.
// They go to the drawing side (IDataScene.h): without it there is no texture.
#include <cstdint>

class CQFiles;
class NiTexture;
class TexturePalette;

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

// The shared palette that scene files take their textures from; null
// without one.
TexturePalette* GetSceneTexturePalette();
// Each non-empty line of the list enters the shared palette without a
// texture, so that later requests by file name load from that path.
void PreloadTexturePaths(const char* pszListPath);
// The path enters the shared palette without a texture; nothing without a
// palette.
void EnterTexturePath(const char* pszPath);
// For the drawing side's kind of file system: its own InitHooks (a new
// shared palette, the scene engine's file hooks and the root-less folder
// container), and true. False, and nothing done, for any other.
bool InitSceneFileHooks(CQFiles& files);
