#pragma once
// The immediate 2D drawing the sprite back-ends share: one sprite batch for
// images and text, pre-transformed coloured vertices for boxes and lines,
// a 2D transform, and the flush that keeps boxes above earlier sprites.
#include <cstdint>

#include "library/shell/draw/CQDrawLayout.h"

class CNiFont;
class GpuDevice;
class GpuSprite;
class NiTexture;

class CQSpritePainter
{
public:
    enum : uint32_t
    {
        // Alpha blending and sorting by texture.
        SPRITE_FLAGS = 144,
    };

    CQSpritePainter();
    ~CQSpritePainter();
    CQSpritePainter(const CQSpritePainter&) = delete;
    CQSpritePainter& operator=(const CQSpritePainter&) = delete;

    // False when the device is not ready or the sprite cannot be made or
    // begun; else depth writes go off and the batch begins.
    bool Begin();
    void End();
    // The sprite is made when the device is ready.
    bool CreateSprite();
    // Device loss: the sprite and the vertex buffer go.
    void ReleaseSprite();
    GpuSprite* GetSprite() const { return m_pSprite; }
    bool IsSpriteUsed() const { return m_bSpriteUsed; }
    const CQScreenVertices& GetVertices() const { return m_kVertices; }

    // Null: the identity.
    void SetTransform(const float* pfMatrix);
    const float* GetTransform() const { return m_afTransform; }

    // A filled box (fan) or outline (strip) of the screen rectangle.
    void Box(const GpuRect& kScreen, uint32_t uiColor, bool bOutline);
    // Two lines, the second moved down by the width (0 counts as 1).
    void Line(int32_t iX0, int32_t iY0, int32_t iX1, int32_t iY1, uint32_t uiColor, int32_t iWidth);
    // Text in a screen rectangle, laid out in units fScale times a screen
    // pixel; answers the drawn height in those units.
    int32_t Text(CNiFont* pkFont, const char16_t* pcText, int32_t iCount, const GpuRect& kScreen, float fScale,
                 uint32_t uiFormat, uint32_t uiColor);
    // Stretched or thirds-tiled; nothing for a texture without a device texture.
    void Image(NiTexture* pkTexture, GpuRect kSource, const GpuRect& kScreen, bool bTile, uint32_t uiColor);

private:
    GpuDevice* Device() const;
    void FlushSprite();
    void UseAlphaBlend();

    float m_afTransform[16];
    GpuSprite* m_pSprite = nullptr;
    bool m_bSpriteUsed = false;
    CQScreenVertices m_kVertices;
};

// Row-vector 4 x 4 product a b.
void MultiplyMatrix(const float* a, const float* b, float* pfOut);
