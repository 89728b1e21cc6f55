#pragma once
// Clears the alpha of a texture's outermost texels in every mip level, so
// that clamped sampling fades out at the edge. The texture is marked with the
// integer extra data "alpha_cleared" and left alone from then on.
class NiTexture;

// DXT1 to DXT3 textures become A8R8G8B8 first; 32-bit textures get alpha 0
// on their border; DXT4 and DXT5 blocks on the border re-choose their alpha
// codes. False for null and for a texture without a device texture.
bool ClearTextureBorderAlpha(NiTexture* pkTexture);
