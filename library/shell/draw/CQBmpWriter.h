#pragma once
// Writes an uncompressed Windows bitmap: 24 bits per pixel, or 32 when the
// image has alpha, rows bottom-up and padded to four bytes.
#include <cstdint>

class CQFile;

// Rows of B, G, R, A bytes, top row first, uiStride bytes apart.
bool WriteBmp(CQFile& file, uint32_t uiWidth, uint32_t uiHeight, const uint8_t* pucBGRA, uint32_t uiStride,
              bool bAlpha);
