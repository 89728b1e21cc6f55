// The map's per-frame render-side caches: the visible patches of the last
// cameras and the fog-of-war texture that follows the fog display.
#include "Src/Common/Map/BaseMap.h"

#include <algorithm>

#include "Src/Common/App/BaseAppHelpers.h"

#include "Src/Common/Map/IMapHost.h"
#include "Src/Common/Terrain/CTerrainPatch.h"
#include "engine/renderer/NiDX9Direct3DTexture.h"
#include "engine/scene/NiCamera.h"
#include "engine/scene/NiNode.h"
#include "engine/scene/NiRenderer.h"
#include "engine/scene/NiTexture.h"
#include "library/scenegraph/SceneBounds.h"
#include "platform/gpu/GpuDevice.h"
#include "platform/gpu/GpuResource.h"

const std::vector<int>& BaseMap::GetVisiblePatches(NiCamera* pkCamera)
{
    // A null camera gets this shared empty list, static so that the returned reference stays
    // valid. m_pVisiblePatches then keeps its former value.
    static const std::vector<int> s_vecNone;
    if (!pkCamera)
        return s_vecNone;
    const std::vector<int>& vecList =
        m_kVisibleCache.Get(*pkCamera, GetPatchCount(), [this, pkCamera](int iPatch) {
            // A patch counts as visible when the bounding sphere of its objects root touches the
            // frustum. A missing patch or root counts as not visible.
            const CTerrainPatch* pPatch = GetPatch(iPatch);
            const NiNode* pRoot = pPatch ? pPatch->GetRoot(CTerrainPatch::ROOT_OBJECTS) : nullptr;
            return pRoot && IsSphereInFrustum(pkCamera, pRoot->GetWorldBound());
        });
    m_pVisiblePatches = &vecList;
    return vecList;
}

void BaseMap::CreateFogTexture()
{
    IMapHost* pHost = IMapHost::GetCurrent();
    GpuDevice* pDevice = pHost ? pHost->GetDevice() : nullptr;
    // The texture gets one texel per map cell, so a map without cells has nothing to create.
    if (!pDevice || m_iCellsX <= 0 || m_iCellsY <= 0)
        return;
    GpuTexture* pTexture = nullptr;
    if (GpuFailed(pDevice->CreateTexture(uint32_t(m_iCellsX), uint32_t(m_iCellsY), 1, 0, GpuFmt::A8, GpuPool::MANAGED,
                                         &pTexture)) ||
        !pTexture)
        return;
    RefPtr<NiTexture> spTexture = NiDX9Direct3DTexture::Create(NiRenderer::GetRenderer(), pTexture);
    // Drops the reference from CreateTexture, leaving the wrapper to keep the texture alive. If no
    // wrapper came back, this frees the texture and the previous fog texture stays in use.
    pTexture->Release();
    if (spTexture)
        m_spFogTexture = spTexture;
}

void BaseMap::UpdateFogTexture()
{
    IMapHost* pHost = IMapHost::GetCurrent();
    NiCamera* pkCamera = pHost ? pHost->GetMainCamera() : nullptr;
    // Minimum x, minimum y, maximum x and maximum y in cells. A maximum below its minimum marks
    // the rectangle as empty.
    int* r = m_aiFogDirtyRect;
    if (pkCamera) {
        for (int iPatch : GetVisiblePatches(pkCamera)) {
            CTerrainPatch* pPatch = GetPatch(iPatch);
            // Dirty patches out of view are not visited and keep their flag, so they are refreshed
            // once the camera sees them.
            if (!pPatch || !pPatch->m_bFogDirty)
                continue;
            const int x0 = pPatch->GetColumn() * m_iPatchSize, y0 = pPatch->GetRow() * m_iPatchSize;
            const int x1 = x0 + m_iPatchSize, y1 = y0 + m_iPatchSize;
            // The first patch sets the rectangle and later ones widen it. With patches of 16
            // cells, columns 0 and 2 of row 0 give (0, 0, 16, 16) and then (0, 0, 48, 16), which
            // also covers column 1.
            if (r[2] < r[0] || r[3] < r[1]) {
                r[0] = x0, r[1] = y0, r[2] = x1, r[3] = y1;
            } else {
                r[0] = std::min(r[0], x0), r[1] = std::min(r[1], y0);
                r[2] = std::max(r[2], x1), r[3] = std::max(r[3], y1);
            }
            pPatch->m_bFogDirty = false;
        }
    }
    UpdateFogTextureRect(r);
    // Back to the empty state, so the next frame does not upload the same cells again.
    r[0] = 0, r[1] = 0, r[2] = -1, r[3] = -1;
}

void BaseMap::UpdateFogTextureRect(const int* piRect)
{
    GpuTexture* pTexture = D3DTextureOf(m_spFogTexture);
    if (!pTexture || piRect[2] < piRect[0] || piRect[3] < piRect[1] || m_iCellsX <= 0 || m_iCellsY <= 0)
        return;
    const int tw = int(m_spFogTexture->GetWidth()), th = int(m_spFogTexture->GetHeight());
    TFogTexelRect kTexels;
    if (!FogTexelRange(piRect, m_iCellsX, m_iCellsY, tw, th, kTexels))
        return;
    const GpuRect kLock{kTexels.x0, kTexels.y0, kTexels.x1, kTexels.y1};
    GpuLockedRect kLocked;
    if (GpuFailed(pTexture->LockRect(0, &kLocked, &kLock, 0)) || !kLocked.pBits)
        return;
    FillFogTexels(static_cast<uint8_t*>(kLocked.pBits), kLocked.Pitch, kTexels, tw, th);
    pTexture->UnlockRect(0);
}

bool FogTexelRange(const int* piRect, int iCellsX, int iCellsY, int iTexWidth, int iTexHeight, TFogTexelRect& out)
{
    // Scales cells to texels and clips to the texture; the maxima are exclusive. With 64 cells on
    // 128 texels, cells 16 to 32 become texels 32 to 64, and cells 48 to 72 become 96 to 128
    // instead of 144. A range left without width or height returns false, so nothing is locked.
    out.x0 = std::max(0, piRect[0] * iTexWidth / iCellsX);
    out.x1 = std::min(piRect[2] * iTexWidth / iCellsX, iTexWidth);
    out.y0 = std::max(0, piRect[1] * iTexHeight / iCellsY);
    out.y1 = std::min(piRect[3] * iTexHeight / iCellsY, iTexHeight);
    return out.x1 > out.x0 && out.y1 > out.y0;
}

void BaseMap::FillFogTexels(uint8_t* pBits, int iPitch, const TFogTexelRect& kTexels, int iTexWidth,
                            int iTexHeight) const
{
    for (int j = kTexels.y0; j < kTexels.y1; j++) {
        // The locked bits begin at the rectangle's own corner, not at the texture's, so rows and
        // columns are counted from y0 and x0.
        uint8_t* pRow = pBits + ptrdiff_t(j - kTexels.y0) * iPitch;
        for (int i = kTexels.x0; i < kTexels.x1; i++) {
            uint8_t ucValue = 255;
            if (m_bFogOfWar) {
                // Samples at the texel's centre: on 64 texels over a world width of 640, texel 0
                // reads x = 5.
                const float x = (float(i) + 0.5f) / float(iTexWidth) * m_fWorldWidth;
                const float y = (float(j) + 0.5f) / float(iTexHeight) * m_fWorldHeight;
                // Fog 0 gives 255, fog 0.25 gives 191 and full fog gives 0. GetFogAt must stay
                // within 0 to 1, or the product would not fit the byte.
                ucValue = uint8_t((1.0f - GetFogAt(x, y)) * 255.0f);
            }
            pRow[i - kTexels.x0] = ucValue;
        }
    }
}
