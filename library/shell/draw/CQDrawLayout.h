#pragma once
// Layout shared by the 2D draw back-ends: virtual to screen rectangles, the
// pieces of nine-slice and thirds-tiled frames, the sizes of a texture, and
// pre-transformed coloured vertices drawn as fans and lines.
#include <cstdint>
#include <vector>

#include "platform/gpu/GpuRecords.h"

class CQUI;
class CQUIDesktop;
class GpuBuffer;
class GpuDevice;
class NiTexture;

// The identity 4 x 4 matrix, row-vector convention.
extern const float g_afIdentity2D[16];

// Each edge times real over virtual size, truncated.
GpuRect VirtualToScreen(const CQUI& kUI, float fLeft, float fTop, float fRight, float fBottom);
GpuRect VirtualToScreen(const CQUIDesktop& kDesktop, int32_t iLeft, int32_t iTop, int32_t iRight, int32_t iBottom);

// One piece of a frame: a source rectangle in pixels drawn at a screen
// rectangle; equal sizes unless the piece is stretched.
struct TDrawPiece
{
    GpuRect m_kSource;
    GpuRect m_kScreen;
};

// Nine pieces, row by row, with margins (left, top, right, bottom) in source
// pixels used unscaled on screen.
void NineSlicePieces(const GpuRect& kSource, const GpuRect& kScreen, const int32_t aiMargins[4],
                     std::vector<TDrawPiece>& kPieces);
// Corners of a third of the source (halved when the screen is smaller),
// middle strips repeated in their own size and shortened at the end.
// Nothing when the source width or height is negative.
void ThirdsPieces(const GpuRect& kSource, const GpuRect& kScreen, std::vector<TDrawPiece>& kPieces);

// Surface size of the texture's device data and the image's own size (equal
// unless the image was resized to fit the surface).
struct TTextureSizes
{
    uint32_t m_uiSurfaceWidth = 0;
    uint32_t m_uiSurfaceHeight = 0;
    uint32_t m_uiImageWidth = 0;
    uint32_t m_uiImageHeight = 0;
};
TTextureSizes GetTextureSizes(const NiTexture* pkTexture);

// A 28-byte pre-transformed vertex: position, reciprocal w, ARGB, one
// texture-coordinate pair.
struct TScreenVertex
{
    float m_fX, m_fY, m_fZ, m_fRhw;
    uint32_t m_uiColor;
    float m_fU, m_fV;
};
static_assert(sizeof(TScreenVertex) == 28, "pre-transformed vertex layout");

enum : uint32_t
{
    SCREEN_VERTEX_FVF = 0x144,
};

// Draws pre-transformed vertices through a dynamic vertex buffer of its own,
// a device object dropped on device loss and made again when needed.
class CQScreenVertices
{
public:
    CQScreenVertices() = default;
    ~CQScreenVertices();
    CQScreenVertices(const CQScreenVertices&) = delete;
    CQScreenVertices& operator=(const CQScreenVertices&) = delete;

    // Primitive type of GpuPrim; the vertex format is set to 0x144 and
    // stage 0 takes colour and alpha from the diffuse colour while drawing.
    bool Draw(GpuDevice* pDevice, uint32_t uiType, const TScreenVertex* pkVertices, uint32_t uiVertexCount,
              uint32_t uiPrimitiveCount);
    void OnLostDevice();
    // The vertices of the last draw.
    const std::vector<TScreenVertex>& GetLastVertices() const { return m_kLast; }

private:
    std::vector<TScreenVertex> m_kLast;
    GpuDevice* m_pDevice = nullptr;
    GpuBuffer* m_pBuffer = nullptr;
    uint32_t m_uiCapacity = 0;
};

// The corners of a screen box through the 2D transform (x' = x m11 + y m21 +
// m41, y' = x m12 + y m22 + m42), less half a pixel.
TScreenVertex TransformedCorner(const float* pfMatrix, float fX, float fY, uint32_t uiColor);
// Fan of a filled box (4 vertices) or outline strip (5: LT, RT, RB, LB and
// LT one pixel up) of the screen rectangle.
uint32_t BoxVertices(const float* pfMatrix, const GpuRect& kRect, uint32_t uiColor, bool bOutline,
                     TScreenVertex akVertices[5]);
