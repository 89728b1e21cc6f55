// Screenshots of CBaseApp: the shot numbering under "local/shots", the
// anti-aliased shot's multisampled surfaces and their resolve, the read-back
// of the frame's target, and the large shot assembled from sub-pixel-shifted
// renders. Every image is written 24-bit with its rows top first.
#include "Src/Common/App/CBaseApp.h"

#include <cstring>
#include <new>
#include <vector>

#include "engine/renderer/NiD3DShaderRegistry.h"
#include "engine/renderer/NiDX9Renderer.h"
#include "engine/renderer/NiDX9TextureData.h"
#include "engine/scene/NiCamera.h"
#include "engine/scene/NiRenderedTexture.h"
#include "library/foundation/CQFile.h"
#include "library/foundation/CQFiles.h"
#include "library/foundation/CQSID.h"
#include "library/shell/draw/CQBmpWriter.h"
#include "platform/gpu/GpuDevice.h"
#include "platform/gpu/GpuResource.h"

namespace
{
// Captures the frame as numbered image files in three ways: a plain shot, an anti-aliased one and
// a large one. SaveScreenshot copies the frame's pixels out of its surface and writes them. For
// the anti-aliased shot, PrepareAntialiasedShot must come before the frame is drawn and
// ResolveAntialiasedShot after it, with ReleaseShotSurfaces giving the surfaces back. For the
// large shot, RequestLargeScreenshot only stores the wish, and TakeLargeShot renders the scene
// repeatedly and interleaves the results. A depth image takes the highest number already on disk,
// so it is saved after its colour image.
bool IsShotDigit(char c)
{
    return c >= '0' && c <= '9';
}

// The surface the frame draws into: the off-screen texture's level, or the
// back buffer without one. Comes with a reference.
GpuSurface* FrameTargetSurface(NiDX9Renderer* pkRenderer, NiRenderedTexture* pkOffscreen)
{
    GpuSurface* pkSurface = nullptr;
    if (pkOffscreen) {
        NiDX9TextureData* pkData = dynamic_cast<NiDX9TextureData*>(pkOffscreen->GetRendererData());
        GpuBaseTexture* pkBase = pkData ? pkData->GetD3DTexture() : nullptr;
        // The type is tested before the cast, because other kinds of texture share the base class.
        if (pkBase && pkBase->GetType() == GpuRType::TEXTURE &&
            !GpuFailed(static_cast<GpuTexture*>(pkBase)->GetSurfaceLevel(0, &pkSurface)))
            return pkSurface;
        // No fallback to the back buffer here, since the frame is drawn into the texture.
        return nullptr;
    }
    GpuDevice* pkDevice = pkRenderer->GetD3DDevice();
    if (pkDevice && GpuFailed(pkDevice->GetBackBuffer(0, 0, &pkSurface)))
        pkSurface = nullptr;
    return pkSurface;
}

}  // namespace

// Copies a 32-bit surface into tightly packed rows of blue, green, red and a fourth byte. Other
// formats, empty surfaces and a null surface give false, so callers can pass a surface they failed
// to get. The caller keeps its reference.
bool ReadSurfaceBGRA(GpuSurface* pkSurface, std::vector<uint8_t>& kPixels, uint32_t& ruWidth, uint32_t& ruHeight)
{
    GpuSurfaceDesc kDesc;
    if (!pkSurface || GpuFailed(pkSurface->GetDesc(&kDesc)) || kDesc.Width == 0 || kDesc.Height == 0 ||
        (kDesc.Format != GpuFmt::X8R8G8B8 && kDesc.Format != GpuFmt::A8R8G8B8))
        return false;
    GpuLockedRect kLocked;
    if (GpuFailed(pkSurface->LockRect(&kLocked, nullptr, GpuLock::READONLY)))
        return false;
    const size_t uRow = size_t(kDesc.Width) * 4;
    // The driver may pad rows: 100 pixels need 400 bytes, while the pitch may be 512. Each row is
    // therefore copied by itself, and a pitch shorter than a row is refused.
    const bool bPitchFits = kLocked.pBits && kLocked.Pitch >= 0 && size_t(kLocked.Pitch) >= uRow;
    if (bPitchFits) {
        kPixels.resize(uRow * kDesc.Height);
        for (uint32_t y = 0; y < kDesc.Height; ++y)
            memcpy(&kPixels[uRow * y], static_cast<const uint8_t*>(kLocked.pBits) + size_t(kLocked.Pitch) * y, uRow);
    }
    // Runs for a refused pitch too, as a locked surface must be unlocked in either case.
    pkSurface->UnlockRect();
    ruWidth = kDesc.Width;
    ruHeight = kDesc.Height;
    return bPitchFits;
}

namespace
{

// Written whole or not at all.
bool WriteShot(const CQString& name, uint32_t uWidth, uint32_t uHeight, const uint8_t* pucPixels,
               uint32_t uPixelBytes)
{
    if (!g_Files)
        return false;
    g_Files->MakeDir("LOCAL/shots");
    CQFile* pFile = g_Files->Open(name.GetText(), QFILE_WRITE | QFILE_CREATE_ALWAYS, QFILE_SHARE_ALL);
    if (!pFile)
        return false;
    bool bWritten = WriteBmpTopDown(*pFile, uWidth, uHeight, pucPixels, uPixelBytes, uWidth * uPixelBytes);
    // Flush stands first so that it runs even after a failed write, and a failure of either one
    // counts.
    bWritten = pFile->Flush() && bWritten;
    // The file object goes before the deletion below, so the incomplete file is no longer held
    // open by it.
    delete pFile;
    if (!bWritten)
        g_Files->Delete(name.GetText());
    return bWritten;
}

void SetLODBias(int iBias)
{
    const CQSID kName("iMipMapLODBias", false);
    if (!kName.IsNull())
        NiD3DShaderRegistry::SetGlobalConstant(sizeof(iBias), &iBias, kName);
}
}  // namespace

// Nothing is rendered here; the flags wait for TakeLargeShot. A count out of range changes
// nothing, so an earlier request stays as it was.
bool CBaseApp::RequestLargeScreenshot(int iTiles, bool bDepth)
{
    if (iTiles < 1 || iTiles > static_cast<int>(LARGE_SHOT_TILES_MAX))
        return false;
    m_bLargeShot = true;
    m_bLargeDepthShot = bDepth;
    m_iLargeShotTiles = iTiles;
    return true;
}

// A negative bias picks finer mipmap levels, to suit the denser sampling of the large image: 2
// tiles give -1, 3 or 4 give -2, and 5 or more give -3.
int CBaseApp::LargeShotLODBias(int iTiles)
{
    if (iTiles == 2)
        return -1;
    return iTiles >= 5 ? -3 : -2;
}

// Returns the highest number in use, or 0 when there is no shot. Reading stops at the first
// character that is not a digit, so "s0000012.bmp" and "s0000012.z.bmp" both count as 12.
int CBaseApp::FindLastShotNumber()
{
    CQFileFind* pFind = g_Files ? g_Files->FindFirst("local/shots/*.bmp") : nullptr;
    int iLast = 0;
    while (pFind && pFind->Next()) {
        const char* pszName = pFind->GetName();
        if ((pFind->GetAttributes() & QFILE_ATTRIBUTE_DIRECTORY) || pszName[0] == '.' ||
            (pszName[0] != 's' && pszName[0] != 'S'))
            continue;
        // Digits beyond the int range count as the largest number.
        long long llNumber = 0;
        // The size test ends the loop soon after the int range is passed, so even a very long row
        // of digits cannot overflow the long long.
        for (const char* p = pszName + 1; IsShotDigit(*p) && llNumber <= 0x7FFFFFFF; ++p)
            llNumber = llNumber * 10 + (*p - '0');
        const int iNumber = llNumber > 0x7FFFFFFF ? 0x7FFFFFFF : int(llNumber);
        if (iNumber > iLast)
            iLast = iNumber;
    }
    delete pFind;
    return iLast;
}

// Number 12 gives "s0000012.bmp", or "s0000012.z.bmp" for depth. Longer numbers are not cut, as
// the seven digits are only a minimum.
CQString CBaseApp::ShotFileName(int iNumber, bool bDepth)
{
    CQString name;
    name.Format("LOCAL/shots/s%07d%s.bmp", iNumber, bDepth ? ".z" : "");
    return name;
}

bool CBaseApp::SaveScreenshot(bool bDepth)
{
    NiDX9Renderer* pkRenderer = GetRenderer();
    GpuDevice* pkDevice = pkRenderer ? pkRenderer->GetD3DDevice() : nullptr;
    if (!pkDevice)
        return false;
    // The finished frame is copied into the off-screen texture and saved
    // from there; without that texture it is read from the back buffer.
    GpuSurface* pkTarget = nullptr;
    if (GpuFailed(pkDevice->GetRenderTarget(0, &pkTarget)) || !pkTarget)
        return false;
    NiRenderedTexture* pkOffscreen = IsOffscreenEnabled() ? GetOffscreenTexture() : nullptr;
    GpuSurface* pkImage = FrameTargetSurface(pkRenderer, pkOffscreen);
    // A depth image is rendered into the frame's own target already.
    if (pkImage && pkOffscreen && !bDepth)
        pkDevice->StretchRect(pkTarget, nullptr, pkImage, nullptr, GpuTexFilter::POINT);
    std::vector<uint8_t> kPixels;
    uint32_t uWidth = 0, uHeight = 0;
    // With an off-screen texture whose surface could not be had, pkImage is null and the read
    // fails, so no other image is saved in its place.
    const bool bRead = ReadSurfaceBGRA(pkOffscreen ? pkImage : pkTarget, kPixels, uWidth, uHeight);
    if (pkImage)
        pkImage->Release();
    pkTarget->Release();
    if (!bRead)
        return false;
    const int iLast = FindLastShotNumber();
    // A colour shot takes the next number and a depth shot the last one, which pairs the two
    // files. At the largest int the number stays, and the file of that number is overwritten.
    const int iNumber = bDepth ? iLast : (iLast < 0x7FFFFFFF ? iLast + 1 : iLast);
    return WriteShot(ShotFileName(iNumber, bDepth), uWidth, uHeight, kPixels.data(), 4);
}

// Binds a colour and a depth surface with four samples per pixel for the coming frame. Surfaces
// left from an earlier call are released first, since their pointers are about to be overwritten.
void CBaseApp::PrepareAntialiasedShot()
{
    NiDX9Renderer* pkRenderer = GetRenderer();
    GpuDevice* pkDevice = pkRenderer ? pkRenderer->GetD3DDevice() : nullptr;
    ReleaseShotSurfaces();
    if (!pkDevice)
        return;
    const uint32_t uWidth = pkRenderer->GetTargetWidth(), uHeight = pkRenderer->GetTargetHeight();
    // The two surfaces need the same sample count to be used together. The depth surface bound
    // until now is fetched last and kept for the resolve; if any of the three calls fails, nothing
    // has been bound yet.
    if (GpuFailed(pkDevice->CreateRenderTarget(uWidth, uHeight, GpuFmt::X8R8G8B8, GpuMultisample::SAMPLES_4, 0,
                                               false, &m_pShotTarget)) ||
        GpuFailed(pkDevice->CreateDepthStencilSurface(uWidth, uHeight, GpuFmt::D24S8, GpuMultisample::SAMPLES_4, 0,
                                                      true, &m_pShotDepth)) ||
        GpuFailed(pkDevice->GetDepthStencilSurface(&m_pShotSavedDepth))) {
        // Without both surfaces the frame renders as usual.
        ReleaseShotSurfaces();
        return;
    }
    pkDevice->SetRenderTarget(0, m_pShotTarget);
    pkDevice->SetDepthStencilSurface(m_pShotDepth);
}

// Does nothing when the preparation failed, because m_pShotTarget is then null. The three surfaces
// remain held until ReleaseShotSurfaces.
void CBaseApp::ResolveAntialiasedShot()
{
    NiDX9Renderer* pkRenderer = GetRenderer();
    GpuDevice* pkDevice = pkRenderer ? pkRenderer->GetD3DDevice() : nullptr;
    if (!pkDevice || !m_pShotTarget)
        return;
    NiRenderedTexture* pkOffscreen = IsOffscreenEnabled() ? GetOffscreenTexture() : nullptr;
    // Copying resolves the samples into the frame's own target.
    if (GpuSurface* pkImage = FrameTargetSurface(pkRenderer, pkOffscreen)) {
        pkDevice->StretchRect(m_pShotTarget, nullptr, pkImage, nullptr, GpuTexFilter::POINT);
        pkImage->Release();
    }
    pkDevice->SetDepthStencilSurface(m_pShotSavedDepth);
    pkRenderer->SetRenderTarget(pkOffscreen);
}

void CBaseApp::ReleaseShotSurfaces()
{
    // Each pointer is cleared after its release, so repeated calls do no harm.
    for (GpuSurface** ppSurface : {&m_pShotTarget, &m_pShotDepth, &m_pShotSavedDepth}) {
        if (*ppSurface)
            (*ppSurface)->Release();
        *ppSurface = nullptr;
    }
}

void CBaseApp::TakeLargeShot()
{
    NiDX9Renderer* pkRenderer = GetRenderer();
    // The depth pass runs only after a written colour image, whose number it then finds as the
    // last one.
    if (pkRenderer && TakeLargeShotPass(false) && m_bLargeDepthShot && !pkRenderer->IsDeviceLost())
        TakeLargeShotPass(true);
    m_bLargeShot = false;
    m_bLargeDepthShot = false;
    if (pkRenderer) {
        // A pass can end early with a shifted projection, so the offset is cleared here whatever
        // the outcome.
        pkRenderer->SetProjectionOffset(0.0f, 0.0f);
        UseDefaultRenderTargets();
    }
}

// Renders the scene uTiles times uTiles, each time shifted by a fraction of a pixel, and spreads
// each render over the large image. The renderer must exist, as TakeLargeShot makes sure. False
// means that no image was written.
bool CBaseApp::TakeLargeShotPass(bool bDepth)
{
    NiDX9Renderer* pkRenderer = GetRenderer();
    const uint32_t uTiles = uint32_t(m_iLargeShotTiles);
    const uint32_t uWidth = pkRenderer->GetTargetWidth(), uHeight = pkRenderer->GetTargetHeight();
    // The products are taken in 64 bits so that the limit test sees the true size. A width of 1024
    // with 32 tiles gives 32768, which is just allowed.
    const uint64_t uImageWidth = uint64_t(uWidth) * uTiles, uImageHeight = uint64_t(uHeight) * uTiles;
    // The writer's limits, checked before the image is made.
    if (uTiles == 0 || uWidth == 0 || uHeight == 0 || uImageWidth > 0x8000 || uImageHeight > 0x8000)
        return false;
    std::vector<uint8_t> kImage;
    try {
        kImage.assign(size_t(uImageWidth * uImageHeight * 3), 0);
    } catch (const std::bad_alloc&) {
        return false;
    }
    NiRenderedTexture* pkOffscreen = IsOffscreenEnabled() ? GetOffscreenTexture() : nullptr;
    std::vector<uint8_t> kTile;
    for (uint32_t b = 0; b < uTiles; ++b)
        for (uint32_t c = 0; c < uTiles; ++c) {
            // The projected view is 2 units wide, so a pixel of the target is 2 / uWidth and each
            // step is 1 / uTiles of it. With a width of 1024 and 4 tiles, c = 1 shifts by 2 /
            // 4096, a quarter of a pixel.
            pkRenderer->SetProjectionOffset(2.0f * float(c) / float(uImageWidth), 2.0f * float(b) / float(uImageHeight));
            SetLODBias(LargeShotLODBias(m_iLargeShotTiles));
            RenderScene(m_spCamera, true, bDepth);
            // Reset right after the render, so the early returns below cannot leave the bias in
            // force.
            SetLODBias(0);
            if (pkRenderer->IsDeviceLost())
                return false;
            GpuSurface* pkSurface = FrameTargetSurface(pkRenderer, pkOffscreen);
            uint32_t uTileWidth = 0, uTileHeight = 0;
            const bool bRead = ReadSurfaceBGRA(pkSurface, kTile, uTileWidth, uTileHeight);
            if (pkSurface)
                pkSurface->Release();
            // The loops below index the tile with the target's size, so a surface of another size
            // would be read wrongly or past its end.
            if (!bRead || uTileWidth != uWidth || uTileHeight != uHeight)
                return false;
            for (uint32_t y = 0; y < uHeight; ++y)
                for (uint32_t x = 0; x < uWidth; ++x) {
                    const uint8_t* pFrom = &kTile[(size_t(y) * uWidth + x) * 4];
                    // Neighbouring pixels come from different renders: with 4 tiles, x = 10 and c
                    // = 3 land in column 43, and y = 5 and b = 2 in row 22.
                    uint8_t* pTo = &kImage[((size_t(y) * uTiles + b) * uImageWidth + size_t(x) * uTiles + c) * 3];
                    pTo[0] = pFrom[0], pTo[1] = pFrom[1], pTo[2] = pFrom[2];
                }
        }
    pkRenderer->SetProjectionOffset(0.0f, 0.0f);
    const int iLast = FindLastShotNumber();
    const int iNumber = bDepth ? iLast : (iLast < 0x7FFFFFFF ? iLast + 1 : iLast);
    return WriteShot(ShotFileName(iNumber, bDepth), uint32_t(uImageWidth), uint32_t(uImageHeight), kImage.data(), 3);
}
