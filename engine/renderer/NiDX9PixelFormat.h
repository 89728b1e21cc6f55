#pragma once
// The renderer's format functions: names and bit counts of format numbers.
#include <cstdint>

// Diagnostics only: "D3DFMT_..." names, "ATI DF16"/"ATI DF24", else "UNKNOWN".
const char* D3DFormatName(uint32_t uiFormat);
// Bits per pixel, 0 for formats without one (block-compressed, vertex data),
// -1 for unknown values.
int32_t D3DFormatBits(uint32_t uiFormat);
