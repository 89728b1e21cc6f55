/*
 * Turns textured rectangles into pre-transformed triangles and draws them in batches. Between
 * Begin and End, Draw computes the four corners of a rectangle at once with the current transform
 * and queues them; Flush expands the queue to six vertices per rectangle and Submit copies these
 * into a dynamic vertex buffer and draws them. Queued rectangles hold bare texture pointers, so a
 * texture must live until the flush that draws it. Without a device the expansion still happens
 * and the flushed lists can be read.
 */
#include "platform/font/GpuSprite.h"

#include <algorithm>
#include <cstring>

#include "platform/gpu/GpuDevice.h"
#include "platform/gpu/GpuResource.h"

namespace
{
const float s_afIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
// Must describe TVertex field by field: position with rhw, colour, one texture coordinate pair.
const uint32_t SPRITE_FVF = GpuFVF::XYZRHW | GpuFVF::DIFFUSE | GpuFVF::TEX1;
}

GpuSprite::GpuSprite(GpuDevice* pDevice) : m_pDevice(pDevice)
{
    memcpy(m_afTransform, s_afIdentity, sizeof(m_afTransform));
}

GpuSprite::~GpuSprite()
{
    OnLostDevice();
}

// Fails on a batch already begun, leaving its flags and transform alone. A new batch starts from
// the identity, whatever the last one set.
bool GpuSprite::Begin(uint32_t uiFlags)
{
    if (m_bBegun)
        return false;
    m_bBegun = true;
    m_uiFlags = uiFlags;
    memcpy(m_afTransform, s_afIdentity, sizeof(m_afTransform));
    return true;
}

// Rectangles already queued keep their place, because Draw has applied the old matrix to them.
// Null restores the identity.
void GpuSprite::SetTransform(const float afMatrix[16])
{
    memcpy(m_afTransform, afMatrix ? afMatrix : s_afIdentity, sizeof(m_afTransform));
}

bool GpuSprite::Draw(GpuTexture* pTexture, const GpuRect* pSource, const float* pfCenter, const float* pfPosition,
                     uint32_t uiColor)
{
    if (!m_bBegun || !pTexture)
        return false;
    GpuSurfaceDesc kDesc;
    if (GpuFailed(pTexture->GetLevelDesc(0, &kDesc)) || kDesc.Width == 0 || kDesc.Height == 0)
        return false;
    GpuRect kSource = pSource ? *pSource : GpuRect{0, 0, int32_t(kDesc.Width), int32_t(kDesc.Height)};
    const float fW = float(kSource.right - kSource.left);
    const float fH = float(kSource.bottom - kSource.top);
    const float fX = (pfPosition ? pfPosition[0] : 0.0f) - (pfCenter ? pfCenter[0] : 0.0f);
    const float fY = (pfPosition ? pfPosition[1] : 0.0f) - (pfCenter ? pfCenter[1] : 0.0f);
    TQuad kQuad;
    kQuad.m_pTexture = pTexture;
    // Bit 0 of the corner number picks the right edge and bit 1 the bottom edge, giving the order
    // TQuad expects.
    for (int i = 0; i < 4; ++i) {
        const float fPX = fX + ((i & 1) ? fW : 0.0f);
        const float fPY = fY + ((i & 2) ? fH : 0.0f);
        const float* m = m_afTransform;
        TVertex& v = kQuad.m_akCorner[i];
        v.m_fX = fPX * m[0] + fPY * m[4] + m[12];
        v.m_fY = fPX * m[1] + fPY * m[5] + m[13];
        v.m_fZ = 0.0f;
        v.m_fRhw = 1.0f;
        v.m_uiColor = uiColor;
        // Source pixels become fractions of the level 0 size: columns 64 to 128 of a 256 wide
        // texture give 0.25 to 0.5.
        v.m_fU = float((i & 1) ? kSource.right : kSource.left) / float(kDesc.Width);
        v.m_fV = float((i & 2) ? kSource.bottom : kSource.top) / float(kDesc.Height);
    }
    m_kQuads.push_back(kQuad);
    return true;
}

bool GpuSprite::Flush()
{
    if (!m_bBegun)
        return false;
    if (m_kQuads.empty())
        return true;
    // The stable sort keeps the drawing order within one texture. Between textures the order
    // follows their addresses, so overlapping rectangles on different textures may change places.
    if (m_uiFlags & GPU_SPRITE_SORT_TEXTURE)
        std::stable_sort(m_kQuads.begin(), m_kQuads.end(),
                         [](const TQuad& a, const TQuad& b) { return a.m_pTexture < b.m_pTexture; });
    m_kFlushed.clear();
    m_kFlushedTextures.clear();
    // Two triangles that share the diagonal from top right to bottom left.
    static const int s_aiOrder[6] = {0, 1, 2, 2, 1, 3};
    for (const TQuad& kQuad : m_kQuads) {
        for (int i : s_aiOrder)
            m_kFlushed.push_back(kQuad.m_akCorner[i]);
        m_kFlushedTextures.push_back(kQuad.m_pTexture);
    }
    const bool bResult = Submit();
    // The queue is emptied even when Submit failed, so a failed batch is not drawn again by the
    // next flush.
    m_kQuads.clear();
    return bResult;
}

bool GpuSprite::Submit()
{
    if (!m_pDevice)
        return true;
    const uint32_t uiQuads = uint32_t(m_kFlushedTextures.size());
    // Growing drops the old buffer first. The capacity is at least 256 rectangles, or 1536
    // vertices; if creation fails it stays 0 and the next flush tries again.
    if (uiQuads > m_uiBufferQuads) {
        OnLostDevice();
        const uint32_t uiWanted = std::max<uint32_t>(uiQuads, 256);
        if (GpuFailed(m_pDevice->CreateVertexBuffer(uiWanted * 6 * sizeof(TVertex), GpuUsage::DYNAMIC | GpuUsage::WRITEONLY,
                                                    SPRITE_FVF, GpuPool::DEFAULT, &m_pBuffer)))
            return false;
        m_uiBufferQuads = uiWanted;
    }
    void* pData = nullptr;
    if (GpuFailed(m_pBuffer->Lock(0, uiQuads * 6 * sizeof(TVertex), &pData, GpuLock::DISCARD)) || !pData)
        return false;
    memcpy(pData, m_kFlushed.data(), uiQuads * 6 * sizeof(TVertex));
    m_pBuffer->Unlock();

    const bool bBlend = (m_uiFlags & GPU_SPRITE_ALPHABLEND) != 0;
    m_pDevice->SetRenderState(GpuRS::ZENABLE, 0);
    // A mirroring transform reverses the winding, so culling would hide such rectangles.
    m_pDevice->SetRenderState(GpuRS::CULLMODE, GpuCull::NONE);
    m_pDevice->SetRenderState(GpuRS::ALPHABLENDENABLE, bBlend ? 1 : 0);
    if (bBlend) {
        m_pDevice->SetRenderState(GpuRS::SRCBLEND, GpuBlend::SRCALPHA);
        m_pDevice->SetRenderState(GpuRS::DESTBLEND, GpuBlend::INVSRCALPHA);
    }
    m_pDevice->SetTextureStageState(0, GpuTSS::COLOROP, GpuTexOp::MODULATE);
    m_pDevice->SetTextureStageState(0, GpuTSS::COLORARG1, GpuTA::TEXTURE);
    m_pDevice->SetTextureStageState(0, GpuTSS::COLORARG2, GpuTA::DIFFUSE);
    m_pDevice->SetTextureStageState(0, GpuTSS::ALPHAOP, GpuTexOp::MODULATE);
    m_pDevice->SetTextureStageState(0, GpuTSS::ALPHAARG1, GpuTA::TEXTURE);
    m_pDevice->SetTextureStageState(0, GpuTSS::ALPHAARG2, GpuTA::DIFFUSE);
    m_pDevice->SetVertexShader(nullptr);
    m_pDevice->SetPixelShader(nullptr);
    m_pDevice->SetFVF(SPRITE_FVF);
    m_pDevice->SetStreamSource(0, m_pBuffer, 0, sizeof(TVertex));
    // One draw per run of rectangles on one texture.
    for (uint32_t uiStart = 0; uiStart < uiQuads;) {
        uint32_t uiEnd = uiStart + 1;
        while (uiEnd < uiQuads && m_kFlushedTextures[uiEnd] == m_kFlushedTextures[uiStart])
            ++uiEnd;
        m_pDevice->SetTexture(0, m_kFlushedTextures[uiStart]);
        // For textures A, A, B the first call draws 4 triangles from vertex 0, the second 2
        // triangles from vertex 12.
        m_pDevice->DrawPrimitive(GpuPrim::TRIANGLELIST, uiStart * 6, (uiEnd - uiStart) * 2);
        uiStart = uiEnd;
    }
    // Emptying the slots leaves no binding to the last texture or to the vertex buffer after the
    // batch.
    m_pDevice->SetTexture(0, nullptr);
    m_pDevice->SetStreamSource(0, nullptr, 0, 0);
    return true;
}

bool GpuSprite::End()
{
    if (!m_bBegun)
        return false;
    const bool bResult = Flush();
    m_bBegun = false;
    return bResult;
}

// Also serves the destructor and the growth in Submit. Zeroing the capacity is what makes the next
// Submit create a buffer again.
void GpuSprite::OnLostDevice()
{
    if (m_pBuffer)
        m_pBuffer->Release();
    m_pBuffer = nullptr;
    m_uiBufferQuads = 0;
}
