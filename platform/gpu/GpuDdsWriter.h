#pragma once
// Uncompressed DDS images of one level in memory, the counterpart of the
// image reader's DDS path: A8R8G8B8, X8R8G8B8, R8G8B8, L8 and Q8W8V8U8, 2D
// or (depth above 1) volume.
#include <cstdint>
#include <vector>

#include "platform/gpu/GpuTypes.h"

class GpuSurface;

// Rows of pvPixels lie uiRowPitch bytes apart, slices uiSlicePitch. False
// for another format, a zero size or pitches shorter than a row or slice.
bool GpuWriteDds(uint32_t uiFormat, uint32_t uiWidth, uint32_t uiHeight, uint32_t uiDepth, const void* pvPixels,
                 uint32_t uiRowPitch, uint32_t uiSlicePitch, std::vector<uint8_t>& kOut);

// The surface read (locked read-only) and written as a DDS image.
GpuResult GpuSaveSurfaceToDdsInMemory(GpuSurface* pSurface, std::vector<uint8_t>& kOut);
