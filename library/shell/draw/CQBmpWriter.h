#pragma once
// Writes an uncompressed Windows bitmap: 24 bits per pixel, or 32 when the
// image has alpha, rows bottom-up and padded to four bytes; or the
// screenshot form: 24 bits per pixel, rows stored top first (a negative
// height), each padded to four bytes as readers expect.
#include <cstdint>

class CQFile;

// Rows of B, G, R, A bytes, top row first, uiStride bytes apart.
bool WriteBmp(CQFile& file, uint32_t uiWidth, uint32_t uiHeight, const uint8_t* pucBGRA, uint32_t uiStride,
              bool bAlpha);

// Rows of uiPixelBytes (3: B, G, R; 4: B, G, R, A) per pixel, top row first,
// uiStride bytes apart; written 24-bit and top-down. Both sides at most
// 0x8000; false, with the file incomplete, when a write fails.
bool WriteBmpTopDown(CQFile& file, uint32_t uiWidth, uint32_t uiHeight, const uint8_t* pucPixels,
                     uint32_t uiPixelBytes, uint32_t uiStride);
