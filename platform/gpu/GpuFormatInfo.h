#pragma once
// Facts about format numbers: names for diagnostics and bits per pixel.
#include <cstdint>

// "D3DFMT_..." names of the format numbers, "ATI DF16" and "ATI DF24" for the
// vendor depth codes, "UNKNOWN" for anything else.
const char* GpuFormatName(uint32_t uiFormat);

// Bits per pixel; 0 for formats without a per-pixel size (UNKNOWN, vertex
// data, the block-compressed and packed-pair formats), -1 for unknown values.
int32_t GpuFormatBits(uint32_t uiFormat);

// Bytes of one row of blocks of a DXT format (8 or 16 per 4x4 block), 0 for
// any other format.
uint32_t GpuFormatBlockBytes(uint32_t uiFormat);

// Levels of a full mipmap chain down to 1 x 1.
uint32_t GpuFullMipChain(uint32_t uiWidth, uint32_t uiHeight, uint32_t uiDepth = 1);
