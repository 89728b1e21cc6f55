#include "engine/renderer/NiDX9PixelFormat.h"

#include "platform/gpu/GpuFormatInfo.h"

const char* D3DFormatName(uint32_t uiFormat) { return GpuFormatName(uiFormat); }

int32_t D3DFormatBits(uint32_t uiFormat) { return GpuFormatBits(uiFormat); }
