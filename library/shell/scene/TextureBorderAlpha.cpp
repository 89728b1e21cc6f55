/*
 * Makes the outermost texels of each mip level transparent, working directly on the locked memory
 * of the device texture. The entry function at the end checks for the mark, finds the device
 * texture and picks a path by format. DXT1 to DXT3 are first decoded into a new 32-bit texture
 * that replaces the old one; after that a per-level pass edits either plain alpha bytes or BC3
 * alpha blocks. The mark is added last, once all levels have gone through, so a failed run can be
 * repeated.
 */
#include "library/shell/scene/TextureBorderAlpha.h"

#include <squish.h>

#include <cstring>
#include <vector>

#include "engine/renderer/NiDX9SourceTextureData.h"
#include "engine/scene/NiIntegerExtraData.h"
#include "engine/scene/NiTexture.h"
#include "library/foundation/CQAllocator.h"
#include "library/foundation/CQSID.h"
#include "platform/gpu/GpuDevice.h"
#include "platform/gpu/GpuResource.h"

namespace
{
const char* const CLEARED_NAME = "alpha_cleared";

using TBytes = std::vector<uint8_t, CQSTLAllocator<uint8_t>>;

// One locked level of a 2D texture; unlocked when it goes.
class LockedLevel
{
public:
    LockedLevel(GpuTexture* pkTexture, uint32_t uiLevel) : m_pkTexture(pkTexture), m_uiLevel(uiLevel)
    {
        // A null pBits is the one sign of failure, and the destructor relies on it to unlock only
        // what was locked. The size may be unset after a failure, so IsLocked has to be asked
        // before Width or Height.
        if (GpuFailed(pkTexture->GetLevelDesc(uiLevel, &m_kDesc)) ||
            GpuFailed(pkTexture->LockRect(uiLevel, &m_kRect, nullptr, 0)))
            m_kRect.pBits = nullptr;
    }
    ~LockedLevel()
    {
        if (m_kRect.pBits)
            m_pkTexture->UnlockRect(m_uiLevel);
    }
    // A copy would unlock the same level a second time.
    LockedLevel(const LockedLevel&) = delete;
    LockedLevel& operator=(const LockedLevel&) = delete;

    // For block-compressed formats the pitch spans a row of blocks, so uiRow counts block rows
    // there and texel rows otherwise.
    uint8_t* Row(uint32_t uiRow) const { return static_cast<uint8_t*>(m_kRect.pBits) + size_t(uiRow) * m_kRect.Pitch; }
    bool IsLocked() const { return m_kRect.pBits != nullptr; }
    uint32_t Width() const { return m_kDesc.Width; }
    uint32_t Height() const { return m_kDesc.Height; }

private:
    GpuTexture* m_pkTexture;
    uint32_t m_uiLevel;
    GpuSurfaceDesc m_kDesc;
    GpuLockedRect m_kRect;
};

// Every level locked in turn and handed to the pass; false when a level
// cannot be locked.
template <class Pass>
bool ForEachLevel(GpuTexture* pkTexture, Pass kPass)
{
    for (uint32_t uiLevel = 0; uiLevel < pkTexture->GetLevelCount(); uiLevel++)
    {
        LockedLevel kLevel(pkTexture, uiLevel);
        // Levels handled before the failing one keep their changes.
        if (!kLevel.IsLocked())
            return false;
        kPass(kLevel);
    }
    return true;
}

// B, G, R, A in memory: the alpha is the fourth byte.
void ClearBorder32(const LockedLevel& kLevel)
{
    const uint32_t uiW = kLevel.Width(), uiH = kLevel.Height();
    for (uint32_t y = 0; y < uiH; y++)
    {
        uint8_t* pucRow = kLevel.Row(y);
        // The first and last rows are cleared whole, the others only at both ends. In a level one
        // texel wide both ends are the same byte.
        if (y == 0 || y + 1 == uiH)
            for (uint32_t x = 0; x < uiW; x++)
                pucRow[4 * x + 3] = 0;
        else if (uiW > 0)
        {
            pucRow[3] = 0;
            pucRow[4 * (uiW - 1) + 3] = 0;
        }
    }
}

// The eight alphas of a BC3 alpha block's codes.
void AlphaPalette(uint32_t a0, uint32_t a1, uint32_t auiPalette[8])
{
    auiPalette[0] = a0;
    auiPalette[1] = a1;
    // The order of the endpoints selects the layout: a larger first one gives six steps between
    // them, otherwise there are four steps plus fixed 0 and 255. Equal endpoints take the second
    // layout.
    if (a0 > a1)
    {
        // Adding 3 before dividing by 7 rounds to nearest. Endpoints 200 and 100 give code 2 the
        // alpha (1200 + 100 + 3) / 7 = 186.
        for (uint32_t k = 1; k <= 6; k++)
            auiPalette[k + 1] = ((7 - k) * a0 + k * a1 + 3) / 7;
    }
    else
    {
        for (uint32_t k = 1; k <= 4; k++)
            auiPalette[k + 1] = ((5 - k) * a0 + k * a1 + 2) / 5;
        auiPalette[6] = 0;
        auiPalette[7] = 255;
    }
}

// A border block whose palette lacks 0 (eight alphas, neither endpoint 0)
// takes its endpoints in the other order, whose palette holds 0 and 255,
// so that its border texels become transparent. Every texel then takes the
// code nearest to its present alpha, or to 0 on the image border; the
// lowest of equally near codes wins.
void ReChooseBlock(uint8_t* pucBlock, uint32_t uiX0, uint32_t uiY0, uint32_t uiW, uint32_t uiH)
{
    // The 16 codes of three bits fill 48 bits, lowest byte first, with texel 0 in the lowest bits.
    // Some codes straddle two bytes, so they are gathered into one integer.
    uint64_t uCodes = 0;
    for (int i = 0; i < 6; i++)
        uCodes |= uint64_t(pucBlock[2 + i]) << (8 * i);
    // The old palette has to be built before the endpoints are exchanged, since the stored codes
    // only have meaning against it.
    uint32_t auiOld[8];
    AlphaPalette(pucBlock[0], pucBlock[1], auiOld);
    // Endpoints 200 and 100 become 100 and 200, with the palette 100, 200, 120, 140, 160, 180, 0,
    // 255. A border texel then takes code 6 for alpha 0, and an inner texel of alpha 186 takes
    // code 5 for 180, so inner alphas may shift slightly.
    if (pucBlock[0] > pucBlock[1] && pucBlock[1] != 0)
    {
        const uint8_t uc = pucBlock[0];
        pucBlock[0] = pucBlock[1];
        pucBlock[1] = uc;
    }
    uint32_t auiNew[8];
    AlphaPalette(pucBlock[0], pucBlock[1], auiNew);
    uint64_t uResult = 0;
    for (uint32_t k = 0; k < 16; k++)
    {
        const uint32_t x = uiX0 + (k & 3), y = uiY0 + (k >> 2);
        // The test uses image coordinates, because a block can reach past the image. In a level 10
        // texels wide the last block covers x from 8 to 11, and its border column is x = 9.
        const bool bBorder = x == 0 || y == 0 || x + 1 == uiW || y + 1 == uiH;
        const int32_t iTarget = bBorder ? 0 : int32_t(auiOld[(uCodes >> (3 * k)) & 7]);
        uint32_t uiBest = 0;
        // Larger than the greatest possible difference of 255, so code 0 is always accepted first.
        int32_t iBestError = 256;
        for (uint32_t c = 0; c < 8; c++)
        {
            const int32_t iError = int32_t(auiNew[c]) > iTarget ? int32_t(auiNew[c]) - iTarget : iTarget - int32_t(auiNew[c]);
            if (iError < iBestError)
            {
                iBestError = iError;
                uiBest = c;
            }
        }
        uResult |= uint64_t(uiBest) << (3 * k);
    }
    // Only the first eight bytes of the block change; the colour half behind them stays as it was.
    for (int i = 0; i < 6; i++)
        pucBlock[2 + i] = uint8_t(uResult >> (8 * i));
}

void ClearBorderBC3(const LockedLevel& kLevel)
{
    const uint32_t uiW = kLevel.Width(), uiH = kLevel.Height();
    // Rounded up so that a partial block counts: 10 texels need 3 blocks, and a 1 by 1 level still
    // has one.
    const uint32_t uiBlocksX = (uiW + 3) / 4, uiBlocksY = (uiH + 3) / 4;
    for (uint32_t by = 0; by < uiBlocksY; by++)
    {
        uint8_t* pucRow = kLevel.Row(by);
        for (uint32_t bx = 0; bx < uiBlocksX; bx++)
        {
            // The outermost texels all lie in the outermost blocks, so inner blocks keep their
            // exact alphas.
            if (by == 0 || bx == 0 || by + 1 == uiBlocksY || bx + 1 == uiBlocksX)
                ReChooseBlock(pucRow + 16 * bx, 4 * bx, 4 * by, uiW, uiH);
        }
    }
}

// The same levels decoded into a new A8R8G8B8 texture; null on failure.
GpuTexture* DecodeToARGB(GpuDevice* pkDevice, GpuTexture* pkSource, uint32_t uiFormat)
{
    const uint32_t uiLevels = pkSource->GetLevelCount();
    GpuSurfaceDesc kDesc;
    if (!pkDevice || uiLevels == 0 || GpuFailed(pkSource->GetLevelDesc(0, &kDesc)))
        return nullptr;
    GpuTexture* pkTarget = nullptr;
    if (GpuFailed(pkDevice->CreateTexture(kDesc.Width, kDesc.Height, uiLevels, 0, GpuFmt::A8R8G8B8, GpuPool::MANAGED,
                                          &pkTarget)) ||
        !pkTarget)
        return nullptr;
    // DXT2 and DXT3 share one block layout, so the same decoder flag serves both.
    const int iFlags = uiFormat == GpuFmt::DXT1 ? squish::kDxt1 : squish::kDxt3;
    const uint32_t uiBlockBytes = uiFormat == GpuFmt::DXT1 ? 8 : 16;
    for (uint32_t uiLevel = 0; uiLevel < uiLevels; uiLevel++)
    {
        LockedLevel kFrom(pkSource, uiLevel);
        LockedLevel kTo(pkTarget, uiLevel);
        if (!kFrom.IsLocked() || !kTo.IsLocked() || kFrom.Width() != kTo.Width() || kFrom.Height() != kTo.Height())
        {
            pkTarget->Release();
            return nullptr;
        }
        const uint32_t uiW = kFrom.Width(), uiH = kFrom.Height();
        const uint32_t uiBlocksX = (uiW + 3) / 4, uiBlocksY = (uiH + 3) / 4;
        TBytes kBlocks(size_t(uiBlocksX) * uiBlocksY * uiBlockBytes);
        // The locked rows may be padded to a larger pitch, while squish reads blocks packed
        // without gaps, so they are copied row by row. A 10 by 6 DXT1 level packs into 3 * 2 * 8 =
        // 48 bytes.
        for (uint32_t by = 0; by < uiBlocksY; by++)
            std::memcpy(kBlocks.data() + size_t(by) * uiBlocksX * uiBlockBytes, kFrom.Row(by),
                        size_t(uiBlocksX) * uiBlockBytes);
        TBytes kRGBA(size_t(uiW) * uiH * 4);
        squish::DecompressImage(kRGBA.data(), int(uiW), int(uiH), kBlocks.data(), iFlags);
        for (uint32_t y = 0; y < uiH; y++)
        {
            uint8_t* pucDest = kTo.Row(y);
            const uint8_t* pucSource = kRGBA.data() + size_t(y) * uiW * 4;
            for (uint32_t x = 0; x < uiW; x++)
            {
                // squish writes R, G, B, A, whereas A8R8G8B8 lies in memory as B, G, R, A, so red
                // and blue change places.
                pucDest[4 * x + 0] = pucSource[4 * x + 2];
                pucDest[4 * x + 1] = pucSource[4 * x + 1];
                pucDest[4 * x + 2] = pucSource[4 * x + 0];
                pucDest[4 * x + 3] = pucSource[4 * x + 3];
            }
        }
    }
    return pkTarget;
}
} // namespace

bool ClearTextureBorderAlpha(NiTexture* pkTexture)
{
    if (!pkTexture)
        return false;
    const CQSID kCleared(CLEARED_NAME);
    // The presence of the mark decides; its value is not read.
    if (DynamicCast<NiIntegerExtraData>(pkTexture->GetExtraData(kCleared)))
        return true;
    NiDX9TextureData* pkData = static_cast<NiDX9TextureData*>(pkTexture->GetRendererData());
    GpuBaseTexture* pkBase = pkData ? pkData->GetD3DTexture() : nullptr;
    // Cube and volume textures are refused here, which makes the cast below valid.
    if (!pkBase || pkBase->GetType() != GpuRType::TEXTURE)
        return false;
    GpuTexture* pkDevice = static_cast<GpuTexture*>(pkBase);
    GpuSurfaceDesc kDesc;
    if (GpuFailed(pkDevice->GetLevelDesc(0, &kDesc)))
        return false;
    uint32_t uiFormat = kDesc.Format;
    if (uiFormat == GpuFmt::DXT1 || uiFormat == GpuFmt::DXT2 || uiFormat == GpuFmt::DXT3)
    {
        NiDX9SourceTextureData* pkSource = static_cast<NiDX9SourceTextureData*>(pkData->GetAsSourceTextureData());
        if (!pkSource)
            return false;
        GpuTexture* pkDecoded = DecodeToARGB(pkSource->GetHost().GetD3DDevice(), pkDevice, uiFormat);
        if (!pkDecoded)
            return false;
        // The data takes the creator's reference and gives up the old texture.
        if (!pkSource->AdoptD3DTexture(pkDecoded))
        {
            // The reference is still held here when the data refuses the texture, so it is given
            // back.
            pkDecoded->Release();
            return false;
        }
        // The old texture has been given up, so the passes below must work on the new one and its
        // format.
        pkDevice = pkDecoded;
        uiFormat = GpuFmt::A8R8G8B8;
    }
    bool bDone = true;
    if (uiFormat == GpuFmt::A8R8G8B8 || uiFormat == GpuFmt::X8R8G8B8)
        bDone = ForEachLevel(pkDevice, ClearBorder32);
    else if (uiFormat == GpuFmt::DXT4 || uiFormat == GpuFmt::DXT5)
        bDone = ForEachLevel(pkDevice, ClearBorderBC3);
    if (!bDone)
        return false;
    // Reached also by formats that neither pass handles; those are marked unchanged.
    pkTexture->AddExtraData(new NiIntegerExtraData(kCleared, 1));
    return true;
}
