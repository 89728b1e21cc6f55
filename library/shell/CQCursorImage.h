#pragma once
// The 32 x 32 pictures of mouse cursors: read from a cursor file (".cur",
// 32- or 8-bit colour with its AND mask) or from a 32 x 32 32-bit bitmap
// whose alpha decides which pixels show, and written as a 32-bit cursor
// file. Pixels are RGBA, rows top first; a pixel either shows (alpha 255) or
// is fully transparent (all zero).
#include <cstddef>
#include <cstdint>
#include <vector>

enum : int
{
    CURSOR_IMAGE_SIZE = 32,
    CURSOR_IMAGE_BYTES = CURSOR_IMAGE_SIZE * CURSOR_IMAGE_SIZE * 4,
};

// False for anything but a cursor file with a 32 x 32 first image.
bool ReadCursorFile(const uint8_t* pData, size_t uSize, std::vector<uint8_t>& kRGBA);
// A 32 x 32 32-bit bitmap: only pixels of alpha 255 show. False for any
// other bitmap.
bool ReadCursorBitmap(const uint8_t* pData, size_t uSize, std::vector<uint8_t>& kRGBA);
// The cursor file of a picture (hot spot 0, 0).
std::vector<uint8_t> WriteCursorFile(const std::vector<uint8_t>& kRGBA);
