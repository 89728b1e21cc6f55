#pragma once
// A batch of textured screen rectangles: Begin, a transform, rectangles,
// Flush (drawn with pre-transformed vertices, alpha-blended when asked,
// grouped by texture when asked) and End. Its vertex buffer is a device
// object: dropped on device loss, made again when next needed.
#include <cstdint>
#include <vector>

class GpuBuffer;
class GpuDevice;
class GpuTexture;
struct GpuRect;

// Begin flags.
enum : uint32_t
{
    GPU_SPRITE_ALPHABLEND = 0x10,
    GPU_SPRITE_SORT_TEXTURE = 0x80,
};

class GpuSprite
{
public:
    struct TVertex
    {
        float m_fX, m_fY, m_fZ, m_fRhw;
        uint32_t m_uiColor;
        float m_fU, m_fV;
    };

    explicit GpuSprite(GpuDevice* pDevice);
    ~GpuSprite();
    GpuSprite(const GpuSprite&) = delete;
    GpuSprite& operator=(const GpuSprite&) = delete;

    bool Begin(uint32_t uiFlags);
    // Row-vector 4 x 4 matrix applied to every rectangle drawn from now on.
    void SetTransform(const float afMatrix[16]);
    // The source part of the texture (all of it when null) at the position,
    // moved by minus the centre (none when null), tinted by the ARGB colour.
    bool Draw(GpuTexture* pTexture, const GpuRect* pSource, const float* pfCenter, const float* pfPosition,
              uint32_t uiColor);
    bool Flush();
    bool End();

    void OnLostDevice();
    void OnResetDevice() {}

    bool IsBegun() const { return m_bBegun; }
    uint32_t GetFlags() const { return m_uiFlags; }
    // The vertices of the last flush, six per rectangle, in drawing order.
    const std::vector<TVertex>& GetFlushedVertices() const { return m_kFlushed; }
    const std::vector<GpuTexture*>& GetFlushedTextures() const { return m_kFlushedTextures; }

private:
    struct TQuad
    {
        GpuTexture* m_pTexture;
        TVertex m_akCorner[4];   // top left, top right, bottom left, bottom right
    };

    bool Submit();

    GpuDevice* m_pDevice;
    GpuBuffer* m_pBuffer = nullptr;
    uint32_t m_uiBufferQuads = 0;
    float m_afTransform[16];
    uint32_t m_uiFlags = 0;
    bool m_bBegun = false;
    std::vector<TQuad> m_kQuads;
    std::vector<TVertex> m_kFlushed;
    std::vector<GpuTexture*> m_kFlushedTextures;   // one per rectangle of the last flush
};
