#pragma once
// The volume-occlusion image of a map: read from image bytes as a 2D or a
// volume texture (as the image says: default size, the image's levels and
// format, managed pool, no filter), and its top level saved as DDS bytes.
#include <cstdint>
#include <vector>

#include "platform/gpu/GpuTypes.h"

class GpuBaseTexture;
class GpuDevice;

// The texture comes with a reference for the caller.
GpuResult ReadVolumeOcclusionImage(GpuDevice* pDevice, const void* pData, uint32_t uSize,
                                   GpuBaseTexture** ppTexture);
// False for a texture that is neither 2D nor volume, or whose format the DDS
// writer does not know.
bool SaveVolumeOcclusionImage(GpuBaseTexture* pTexture, std::vector<uint8_t>& vecOut);
