#pragma once
// Textures by file name and the detail levels they load at: the shared
// palette hands out one texture per name (TextureFiles.h), and the renderer
// asks the database's tables for the width an image is to load at.
#include <cstdint>

#include "Src/Common/Data/TextureFiles.h"

class NiTexture;

// The renderer's texture width callback: the database's answer at its
// "tex_lod" level, 0 without a database.
int32_t TextureLodCallback(const char* pcPath, uint32_t uiImageWidth);
// The width a loaded texture is to have at the process-wide texture quality.
int GetTextureLodWidth(NiTexture* pkTexture);

// The quality level that SetTextureQuality stores (0 very high .. 3 low).
extern int g_iTextureQuality;
