#pragma once
// Substitute images for textures the renderer cannot realise: 8 x 8 checks
// of two colours chosen by a code, cached per code slot.
#include <cstdint>

class NiPixelData;
class NiPixelLayout;
class NiTexture;

enum : uint32_t
{
    PLACEHOLDER_CUBE_LAYOUTS = 0x80000002,     // cube faces of differing layouts
    PLACEHOLDER_NO_FORMAT = 0x80000004,        // no device format for the layout
    PLACEHOLDER_NO_PIXELS = 0x80000005,        // no pixel data could be obtained
    PLACEHOLDER_BAD_CUBE_FACE = 0x80000006,    // cube face not square, not a power of two or of another size
};

// Shared pixel data (the cache holds a reference), or null for a code whose
// low 31 bits exceed 6.
NiPixelData* GetPlaceholderPixelData(NiTexture* pkTexture, uint32_t uiCode);

// The renderer asks through this hook; GetPlaceholderPixelData unless replaced.
using NiPlaceholderProvider = NiPixelData* (*)(NiTexture* pkTexture, uint32_t uiCode);
extern NiPlaceholderProvider GetTextureErrorImage;

// Copies the layout of future images and releases the cached ones.
void SetPlaceholderLayout(const NiPixelLayout& kLayout);
const NiPixelLayout& GetPlaceholderLayout();
void ReleasePlaceholders();
