#pragma once
// A device-independent bitmap of 24 bits a pixel kept in memory: rows
// bottom first, three bytes a pixel (blue, green, red), rows not padded.
// It is also the raster that windows paint into. Pixels are addressed with
// y from the top; colours are 0x00RRGGBB.
#include <cstdint>
#include <vector>

#include "platform/window/OSWindowSystem.h"

// The system's button-face colour.
enum : uint32_t { OSCOLOR_BUTTON_FACE = 0xF0F0F0 };

class OSBitmap
{
public:
    enum EBlend
    {
        BLEND_COPY,
        BLEND_OR,
        BLEND_AND,
    };

    // Black; a negative size is taken as 0.
    OSBitmap(int iWidth = 0, int iHeight = 0);

    int GetWidth() const { return m_iWidth; }
    int GetHeight() const { return m_iHeight; }
    // Bottom row first.
    uint8_t* GetBits() { return m_Bits.data(); }
    const uint8_t* GetBits() const { return m_Bits.data(); }
    int GetBitsSize() const { return static_cast<int>(m_Bits.size()); }

    // 0 outside the bitmap.
    uint32_t GetPixel(int iX, int iY) const;
    // Nothing outside the bitmap.
    void SetPixel(int iX, int iY, uint32_t uRGB);
    // Clipped to the bitmap.
    void Fill(const OSRect& rect, uint32_t uRGB);
    // The whole source stretched over the rectangle, each target pixel
    // taking the nearest source pixel, combined by the blend; what falls
    // outside this bitmap is clipped.
    void Stretch(const OSRect& rect, const OSBitmap& source, EBlend eBlend);

private:
    uint8_t* PixelAt(int iX, int iY);

    int m_iWidth = 0;
    int m_iHeight = 0;
    std::vector<uint8_t> m_Bits;
};
