/*
 * Turns image files held in memory into textures, or just reports their description. ReadImage
 * looks at the leading bytes: JPEG goes through libjpeg, DDS cube maps and volumes are unpacked
 * here, and 2D DDS, BMP and all else (taken as Targa) go to the reader set with GpuSetImageReader.
 * The outcome is one mip chain per face, as 32-bit B, G, R, A pixels or DXT blocks. For 2D and
 * volume textures PlanRequest settles the defaults against that chain; BuildChain then resizes,
 * converts and completes it, and the creating function copies it into locked levels. A JPEG wanted
 * at its own size in 32-bit colour skips the chain and decodes into the texture's memory.
 * GpuFillTexture stands apart and computes level 0 from a callback.
 */
#include "platform/gpu/GpuImage.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <vector>

#include <jpeglib.h>
#include <squish.h>

#include "platform/gpu/GpuDevice.h"
#include "platform/gpu/GpuFormatInfo.h"
#include "platform/gpu/GpuImageReader.h"

namespace
{
// Bounds both the sizes read from files and the sizes asked for. The limits belong together: an
// edge of 16384 halves down to 1 in 15 levels, which is MAX_LEVELS, and 16384 x 16384 pixels of 4
// bytes are exactly MAX_BYTES.
constexpr uint32_t MAX_EDGE = 16384;
constexpr uint32_t MAX_DEPTH = 2048;
constexpr uint32_t MAX_LEVELS = 15;
constexpr uint64_t MAX_BYTES = 0x40000000;

using Level = GpuImageLevel;
using Image = GpuDecodedImage;

// Null until GpuSetImageReader is called. While it is null, BMP, Targa and 2D DDS data fail as
// INVALIDDATA; JPEG files and DDS cube maps and volumes load without it.
GpuImageReader s_pfnReader = nullptr;

// A block size of zero marks a format held pixel by pixel, which in this code means 4 bytes a
// pixel.
bool IsDxt(uint32_t uiFormat) { return GpuFormatBlockBytes(uiFormat) != 0; }

// Needs a DXT format, since whatever is not named falls through to kDxt5. DXT2 shares the block
// layout of DXT3, and DXT4 that of DXT5, so each pair shares a flag.
int SquishFlags(uint32_t uiFormat)
{
    if (uiFormat == GpuFmt::DXT1)
        return squish::kDxt1;
    if (uiFormat == GpuFmt::DXT3 || uiFormat == GpuFmt::DXT2)
        return squish::kDxt3;
    return squish::kDxt5;
}

// Size of one tightly packed level. The first factor is widened to 64 bits so that the whole
// product is computed without wrapping, which lets callers compare it with a limit before
// allocating.
uint64_t LevelBytes(uint32_t uiFormat, uint32_t uiWidth, uint32_t uiHeight, uint32_t uiDepth)
{
    // Partial blocks count as whole ones: a 5x5 DXT1 level is 2 x 2 blocks of 8 bytes, 32 bytes in
    // all, and a 1x1 level still takes one block.
    if (const uint32_t uiBlock = GpuFormatBlockBytes(uiFormat))
        return uint64_t((uiWidth + 3) / 4) * ((uiHeight + 3) / 4) * uiBlock * uiDepth;
    return uint64_t(uiWidth) * uiHeight * uiDepth * 4;
}

// Never reaches 0, so a narrow image goes on shrinking along its other edge: 8x2, 4x1, 2x1, 1x1.
uint32_t Half(uint32_t ui) { return ui > 1 ? ui / 2 : 1; }

// DXT blocks to B, G, R, A pixels and back, through libsquish (which works
// in R, G, B, A order).
void SwapRedBlue(std::vector<uint8_t>& kPixels)
{
    // Swapping bytes 0 and 2 is its own inverse, so the same pass serves before compressing and
    // after decompressing. Green and alpha stay where they are.
    for (size_t i = 0; i + 3 < kPixels.size(); i += 4)
        std::swap(kPixels[i], kPixels[i + 2]);
}

// Gives a level of the same size in 32-bit pixels. uiFormat has to be the DXT format the bytes are
// really in, because it decides both the slice stride and how the blocks are read.
Level Decompress(const Level& kLevel, uint32_t uiFormat)
{
    Level kOut;
    kOut.uiWidth = kLevel.uiWidth;
    kOut.uiHeight = kLevel.uiHeight;
    kOut.uiDepth = kLevel.uiDepth;
    // A count of bytes, not pixels: the distance from one decoded slice to the next. uSliceBlocks
    // is the matching distance in the compressed data.
    const size_t uSlicePixels = size_t(kLevel.uiWidth) * kLevel.uiHeight * 4;
    const size_t uSliceBlocks = size_t(LevelBytes(uiFormat, kLevel.uiWidth, kLevel.uiHeight, 1));
    kOut.kBytes.resize(uSlicePixels * kLevel.uiDepth);
    // A volume decompresses slice by slice.
    for (uint32_t z = 0; z < kLevel.uiDepth; z++)
        squish::DecompressImage(kOut.kBytes.data() + z * uSlicePixels, int(kLevel.uiWidth), int(kLevel.uiHeight),
                                kLevel.kBytes.data() + z * uSliceBlocks, SquishFlags(uiFormat));
    SwapRedBlue(kOut.kBytes);
    return kOut;
}

// The reverse of Decompress: expects 32-bit B, G, R, A pixels and gives blocks. Compression loses
// detail, which is why BuildChain avoids sending a file's own blocks through here again.
Level Compress(const Level& kLevel, uint32_t uiFormat)
{
    Level kOut;
    kOut.uiWidth = kLevel.uiWidth;
    kOut.uiHeight = kLevel.uiHeight;
    kOut.uiDepth = kLevel.uiDepth;
    const size_t uSlicePixels = size_t(kLevel.uiWidth) * kLevel.uiHeight * 4;
    const size_t uSliceBlocks = size_t(LevelBytes(uiFormat, kLevel.uiWidth, kLevel.uiHeight, 1));
    kOut.kBytes.resize(uSliceBlocks * kLevel.uiDepth);
    // The channel swap works in place and the source level is const, so it is done on a copy.
    std::vector<uint8_t> kRgba = kLevel.kBytes;
    SwapRedBlue(kRgba);
    // A volume compresses slice by slice.
    for (uint32_t z = 0; z < kLevel.uiDepth; z++)
        squish::CompressImage(kRgba.data() + z * uSlicePixels, int(kLevel.uiWidth), int(kLevel.uiHeight),
                              kOut.kBytes.data() + z * uSliceBlocks, SquishFlags(uiFormat));
    return kOut;
}

// The next level of a 2D image by a box filter over 2x2 pixels, rows given
// with their pitches; an odd edge folds its last pixel in twice.
void BoxDownRows(const uint8_t* pucSrc, size_t uSrcPitch, uint32_t uiW, uint32_t uiH, uint8_t* pucDest,
                 size_t uDestPitch)
{
    const uint32_t uiOutW = Half(uiW), uiOutH = Half(uiH);
    for (uint32_t y = 0; y < uiOutH; y++)
    {
        // Both rows are clamped to the last one. This matters at height 1, where row 1 does not
        // exist and row 0 is used for both taps. At height 4, output row 1 averages rows 2 and 3.
        const uint8_t* pucTop = pucSrc + size_t(2 * y < uiH ? 2 * y : uiH - 1) * uSrcPitch;
        const uint8_t* pucBottom = pucSrc + size_t(2 * y + 1 < uiH ? 2 * y + 1 : uiH - 1) * uSrcPitch;
        uint8_t* pucRow = pucDest + size_t(y) * uDestPitch;
        // With an even width, column 2x + 1 is inside the row for each output pixel, so no
        // clamping is needed. The offset x counts bytes here, hence the step of 4. Adding 2 before
        // the shift rounds to nearest: 1 + 2 + 2 + 2 = 7 gives (7 + 2) >> 2 = 2.
        if (uiW > 1 && !(uiW & 1))
        {
            // The common case: an even width, four taps in a row.
            for (uint32_t x = 0; x < uiOutW * 4; x += 4)
                for (uint32_t c = 0; c < 4; c++)
                    pucRow[x + c] = uint8_t((pucTop[2 * x + c] + pucTop[2 * x + 4 + c] + pucBottom[2 * x + c] +
                                             pucBottom[2 * x + 4 + c] + 2) >> 2);
            continue;
        }
        for (uint32_t x = 0; x < uiOutW; x++)
        {
            // Odd widths, 1 included, come here. x0 and x1 are byte offsets of the two source
            // columns; at width 1 both are 0, so the single pixel is counted twice in each row.
            const uint32_t x0 = (2 * x < uiW ? 2 * x : uiW - 1) * 4, x1 = (2 * x + 1 < uiW ? 2 * x + 1 : uiW - 1) * 4;
            for (uint32_t c = 0; c < 4; c++)
                pucRow[4 * x + c] =
                    uint8_t((pucTop[x0 + c] + pucTop[x1 + c] + pucBottom[x0 + c] + pucBottom[x1 + c] + 2) >> 2);
        }
    }
}

// The next level by a box filter over 2x2(x2) pixels; an odd edge folds its
// last pixel in twice.
Level BoxDown(const Level& kSrc)
{
    // Takes 32-bit pixels, never blocks, so a DXT level must go through Decompress first. Each
    // edge, the depth included, is halved with a floor of 1.
    Level kOut;
    kOut.uiWidth = Half(kSrc.uiWidth);
    kOut.uiHeight = Half(kSrc.uiHeight);
    kOut.uiDepth = Half(kSrc.uiDepth);
    kOut.kBytes.resize(size_t(kOut.uiWidth) * kOut.uiHeight * kOut.uiDepth * 4);
    const uint32_t uiW = kSrc.uiWidth, uiH = kSrc.uiHeight, uiD = kSrc.uiDepth;
    // A single slice is handed to the row filter with tightly packed pitches; the loops below then
    // deal with real volumes, averaging two slices.
    if (uiD == 1)
    {
        BoxDownRows(kSrc.kBytes.data(), size_t(uiW) * 4, uiW, uiH, kOut.kBytes.data(), size_t(kOut.uiWidth) * 4);
        return kOut;
    }
    // Keeps a tap inside the source when an edge is 1: for a 4x1x2 volume both y taps read row 0.
    auto Clamp = [](uint32_t ui, uint32_t uiMax) { return ui < uiMax ? ui : uiMax - 1; };
    uint8_t* pucOut = kOut.kBytes.data();
    for (uint32_t z = 0; z < kOut.uiDepth; z++)
    {
        const uint32_t az[2] = {Clamp(2 * z, uiD), Clamp(2 * z + 1, uiD)};
        for (uint32_t y = 0; y < kOut.uiHeight; y++)
        {
            const uint32_t ay[2] = {Clamp(2 * y, uiH), Clamp(2 * y + 1, uiH)};
            for (uint32_t x = 0; x < kOut.uiWidth; x++)
            {
                const uint32_t ax[2] = {Clamp(2 * x, uiW), Clamp(2 * x + 1, uiW)};
                const uint32_t uiTaps = uiD > 1 ? 2 : 1;
                uint32_t auiSum[4] = {};
                for (uint32_t k = 0; k < uiTaps; k++)
                    for (uint32_t j = 0; j < 2; j++)
                        for (uint32_t i = 0; i < 2; i++)
                        {
                            // Pixels are stored with x running fastest, then y, then z. Widening
                            // the slice index first keeps the offset from wrapping in 32 bits on a
                            // large volume.
                            const uint8_t* puc =
                                &kSrc.kBytes[((size_t(az[k]) * uiH + ay[j]) * uiW + ax[i]) * 4];
                            for (uint32_t c = 0; c < 4; c++)
                                auiSum[c] += puc[c];
                        }
                // Half the count is added before dividing so that the mean rounds to nearest:
                // eight taps summing to 12 give (12 + 4) / 8 = 2.
                const uint32_t uiCount = 4 * uiTaps;
                for (uint32_t c = 0; c < 4; c++)
                    *pucOut++ = uint8_t((auiSum[c] + uiCount / 2) / uiCount);
            }
        }
    }
    return kOut;
}

// Point sampling to another size (a requested size the chain does not hold).
Level Resample(const Level& kSrc, uint32_t uiWidth, uint32_t uiHeight, uint32_t uiDepth)
{
    // Expects 32-bit pixels and sizes above zero. Each output index is scaled by source size over
    // target size and rounded down, so it stays below the source size: from 4 to 2 columns picks 0
    // and 2, from 2 to 4 columns picks 0, 0, 1, 1.
    Level kOut;
    kOut.uiWidth = uiWidth;
    kOut.uiHeight = uiHeight;
    kOut.uiDepth = uiDepth;
    kOut.kBytes.resize(size_t(uiWidth) * uiHeight * uiDepth * 4);
    uint8_t* pucOut = kOut.kBytes.data();
    for (uint32_t z = 0; z < uiDepth; z++)
    {
        const size_t sz = size_t(z) * kSrc.uiDepth / uiDepth;
        for (uint32_t y = 0; y < uiHeight; y++)
        {
            const size_t sy = size_t(y) * kSrc.uiHeight / uiHeight;
            for (uint32_t x = 0; x < uiWidth; x++, pucOut += 4)
            {
                const size_t sx = size_t(x) * kSrc.uiWidth / uiWidth;
                memcpy(pucOut, &kSrc.kBytes[((sz * kSrc.uiHeight + sy) * kSrc.uiWidth + sx) * 4], 4);
            }
        }
    }
    return kOut;
}

// ---- readers

bool StartsWith(const uint8_t* puc, uint32_t uiSize, const char* pcMagic, uint32_t uiLength)
{
    // The length is compared first, so data shorter than the signature is refused without being
    // read past its end.
    return uiSize >= uiLength && memcmp(puc, pcMagic, uiLength) == 0;
}

// Assembled byte by byte, so the address needs no alignment and the result does not depend on the
// machine's byte order. The caller checks that four bytes are there.
uint32_t ReadLE32(const uint8_t* puc) { return uint32_t(puc[0]) | puc[1] << 8 | puc[2] << 16 | uint32_t(puc[3]) << 24; }

// The files of the reader handed in.
bool ReadWithReader(uint32_t uiKind, const uint8_t* pucData, uint32_t uiSize, Image& kImage)
{
    // With no reader set this is a plain failure, which ReadImage reports as INVALIDDATA. On
    // success the reader has to have filled the description, the format and the chains of kImage.
    return s_pfnReader && s_pfnReader(uiKind, pucData, uiSize, kImage);
}

// libjpeg's default error handler ends the process; this one returns to the
// caller through a jump.
struct JpegError
{
    // Must stay the first member: libjpeg hands back a pointer to the manager, and JpegErrorExit
    // casts it to the whole struct to find the jump buffer.
    jpeg_error_mgr kManager;
    jmp_buf kJump;
};

// libjpeg requires that error_exit does not return. Control resumes at the setjmp in ReadJpeg,
// which destroys the decoder and reports failure.
void JpegErrorExit(j_common_ptr pkInfo)
{
    longjmp(reinterpret_cast<JpegError*>(pkInfo->err)->kJump, 1);
}

// Warnings and trace messages are dropped and decoding goes on after them; what libjpeg treats as
// a fatal error comes through JpegErrorExit instead.
void JpegSilence(j_common_ptr, int) {}
void JpegNoMessage(j_common_ptr) {}

// Where decoded JPEG rows go: uPitch bytes apart from pucRows; null rows
// stop after the description.
struct JpegRows
{
    uint8_t* pucRows = nullptr;
    size_t uPitch = 0;
};

// Fills the description, then decodes B, G, R, A rows (alpha 0xFF) into the
// rows fnRows(kImage) gives.
template <class Rows>
bool ReadJpeg(const uint8_t* pucData, uint32_t uiSize, Image& kImage, Rows fnRows)
{
    // Works in two stages, with fnRows called once between them: by then the size is in kImage, so
    // it can allocate a buffer to fit. The buffer must hold Height rows of at least Width * 4
    // bytes. A failure during the second stage can leave some rows written. The locals here have
    // no destructors to run, which matters because a longjmp out of libjpeg would skip them.
    jpeg_decompress_struct kInfo;
    JpegError kError;
    kInfo.err = jpeg_std_error(&kError.kManager);
    // The overrides come after jpeg_std_error, which fills in every handler with its default.
    kError.kManager.error_exit = JpegErrorExit;
    kError.kManager.emit_message = JpegSilence;
    kError.kManager.output_message = JpegNoMessage;
    // Nothing set between here and a jump is read after it.
    if (setjmp(kError.kJump))
    {
        jpeg_destroy_decompress(&kInfo);
        return false;
    }
    jpeg_create_decompress(&kInfo);
    // libjpeg reads straight from the caller's memory, so the data must stay valid until the
    // decoder is destroyed.
    jpeg_mem_src(&kInfo, pucData, uiSize);
    // The size is checked before fnRows runs, so no buffer is allocated for an image beyond
    // MAX_EDGE.
    if (jpeg_read_header(&kInfo, TRUE) != JPEG_HEADER_OK || kInfo.image_width == 0 || kInfo.image_height == 0 ||
        kInfo.image_width > MAX_EDGE || kInfo.image_height > MAX_EDGE)
    {
        jpeg_destroy_decompress(&kInfo);
        return false;
    }
    // The file kind is not set here; ReadImage adds it. The format is X8R8G8B8 because a JPEG has
    // no alpha.
    kImage.kInfo.Width = kInfo.image_width;
    kImage.kInfo.Height = kInfo.image_height;
    kImage.kInfo.Depth = 1;
    kImage.kInfo.MipLevels = 1;
    kImage.kInfo.Format = GpuFmt::X8R8G8B8;
    kImage.kInfo.ResourceType = GpuRType::TEXTURE;
    kImage.uiFormat = GpuFmt::X8R8G8B8;
    const JpegRows kRows = fnRows(kImage);
    // Null rows mean that only the description was wanted, so stopping here counts as success.
    if (!kRows.pucRows)
    {
        jpeg_destroy_decompress(&kInfo);
        return true;
    }
    // Has to stand between jpeg_read_header, which sets a default output colour space, and
    // jpeg_start_decompress, which acts on it. This value is a libjpeg-turbo extension that writes
    // the byte order used throughout here, with alpha at 0xFF.
    kInfo.out_color_space = JCS_EXT_BGRA;
    jpeg_start_decompress(&kInfo);
    while (kInfo.output_scanline < kInfo.output_height)
    {
        // libjpeg advances output_scanline with each row it delivers, so it serves as both the
        // loop counter and the row index. The pitch may be larger than the row, as it can be in
        // locked texture memory.
        JSAMPROW pRow = kRows.pucRows + kInfo.output_scanline * kRows.uPitch;
        if (jpeg_read_scanlines(&kInfo, &pRow, 1) != 1)
            break;
    }
    // Also catches a loop that stopped early: finishing with rows still unread is an error to
    // libjpeg, which jumps back and makes the result false.
    jpeg_finish_decompress(&kInfo);
    jpeg_destroy_decompress(&kInfo);
    return true;
}

// The null test is needed because GpuCreateTextureFromMemoryEx asks this before ReadImage has
// checked the pointer.
bool IsJpeg(const uint8_t* puc, uint32_t uiSize) { return puc && StartsWith(puc, uiSize, "\xFF\xD8\xFF", 3); }

// ---- DDS files: the header is read here (the scene reader refuses cube maps
// and volumes and hides bump formats).

enum : uint32_t
{
    // Four bytes of signature and a header of 124 bytes; the pixel data starts right after them.
    DDS_HEADER = 128,
    DDSD_MIPMAPCOUNT = 0x20000,
    DDSD_DEPTH = 0x800000,
    DDPF_ALPHAPIXELS = 0x1,
    DDPF_FOURCC = 0x4,
    DDPF_RGB = 0x40,
    DDPF_LUMINANCE = 0x20000,
    DDPF_BUMPLUMINANCE = 0x40000,
    DDPF_BUMPDUDV = 0x80000,
    DDSCAPS2_CUBEMAP = 0x200,
    // The six face bits together, 0x400 to 0x8000. ReadDdsHeader wants all of them set on a cube
    // map.
    DDSCAPS2_ALLFACES = 0xFC00,
    DDSCAPS2_VOLUME = 0x200000,
};

// What ReadDdsHeader takes from the file. Once that has returned true, sizes and level count are
// at least 1 and within the limits, a cube is square with six faces, and uiFormat is known.
// auiMask holds the red, green, blue and alpha masks in that order.
struct DdsHeader
{
    uint32_t uiWidth, uiHeight, uiDepth, uiLevels;
    uint32_t uiPfFlags, uiFourCC, uiBits, auiMask[4];
    uint32_t uiCaps2;
    uint32_t uiFormat;   // the file's format number
    bool bCube, bVolume;
};

// Finds the format whose bit count and masks all match exactly; 16 bits with 0xF800, 0x7E0 and
// 0x1F give R5G6B5. An unlisted layout gives UNKNOWN, and with it ReadDdsHeader refuses the file.
uint32_t MaskedFormat(uint32_t uiBits, const uint32_t* puiMask, bool bAlpha)
{
    struct Masked
    {
        uint32_t uiBits, r, g, b, a, uiFormat;
    };
    static const Masked s_akFormats[] = {
        {32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000, GpuFmt::A8R8G8B8},
        {32, 0xFF0000, 0xFF00, 0xFF, 0, GpuFmt::X8R8G8B8},
        {32, 0xFF, 0xFF00, 0xFF0000, 0xFF000000, GpuFmt::A8B8G8R8},
        {32, 0xFF, 0xFF00, 0xFF0000, 0, GpuFmt::X8B8G8R8},
        {24, 0xFF0000, 0xFF00, 0xFF, 0, GpuFmt::R8G8B8},
        {16, 0xF800, 0x7E0, 0x1F, 0, GpuFmt::R5G6B5},
        {16, 0x7C00, 0x3E0, 0x1F, 0x8000, GpuFmt::A1R5G5B5},
        {16, 0x7C00, 0x3E0, 0x1F, 0, GpuFmt::X1R5G5B5},
        {16, 0xF00, 0xF0, 0xF, 0xF000, GpuFmt::A4R4G4B4},
        {16, 0xF00, 0xF0, 0xF, 0, GpuFmt::X4R4G4B4},
    };
    // The alpha mask counts only when the file declares alpha. Without the flag, a mask left in
    // that field is ignored and the X variant of the format is found.
    const uint32_t uiAlphaMask = bAlpha ? puiMask[3] : 0;
    for (const Masked& k : s_akFormats)
        if (k.uiBits == uiBits && k.r == puiMask[0] && k.g == puiMask[1] && k.b == puiMask[2] && k.a == uiAlphaMask)
            return k.uiFormat;
    return GpuFmt::UNKNOWN;
}

bool ReadDdsHeader(const uint8_t* puc, uint32_t uiSize, DdsHeader& kHeader)
{
    // With 128 bytes guaranteed, each fixed offset read below is inside the data; the furthest
    // field ends at byte 116. The value at offset 4 is the header's own size.
    if (!StartsWith(puc, uiSize, "DDS ", 4) || uiSize < DDS_HEADER || ReadLE32(puc + 4) != 124)
        return false;
    const uint32_t uiFlags = ReadLE32(puc + 8);
    kHeader.uiHeight = ReadLE32(puc + 12);
    kHeader.uiWidth = ReadLE32(puc + 16);
    // Depth and level count are meaningful only when their flags are set; otherwise the fields are
    // ignored and 1 is used.
    kHeader.uiDepth = (uiFlags & DDSD_DEPTH) ? ReadLE32(puc + 24) : 1;
    kHeader.uiLevels = (uiFlags & DDSD_MIPMAPCOUNT) ? ReadLE32(puc + 28) : 1;
    kHeader.uiPfFlags = ReadLE32(puc + 80);
    kHeader.uiFourCC = ReadLE32(puc + 84);
    kHeader.uiBits = ReadLE32(puc + 88);
    for (uint32_t i = 0; i < 4; i++)
        kHeader.auiMask[i] = ReadLE32(puc + 92 + 4 * i);
    kHeader.uiCaps2 = ReadLE32(puc + 112);
    kHeader.bCube = (kHeader.uiCaps2 & DDSCAPS2_CUBEMAP) != 0;
    // A file marked as a volume but holding one slice is treated as a plain 2D texture.
    kHeader.bVolume = (kHeader.uiCaps2 & DDSCAPS2_VOLUME) != 0 && kHeader.uiDepth > 1;
    // Zero counts are raised to 1 ahead of the limit checks, so a file that sets the flag but
    // leaves the count empty still loads.
    if (kHeader.uiLevels == 0)
        kHeader.uiLevels = 1;
    if (kHeader.uiDepth == 0)
        kHeader.uiDepth = 1;
    // The level count may not exceed the full chain for the size, so a 256x256 image can claim at
    // most 9 levels. Depth enters that count just for volumes.
    if (kHeader.uiWidth == 0 || kHeader.uiHeight == 0 || kHeader.uiWidth > MAX_EDGE || kHeader.uiHeight > MAX_EDGE ||
        kHeader.uiDepth > MAX_DEPTH || kHeader.uiLevels > MAX_LEVELS ||
        kHeader.uiLevels > GpuFullMipChain(kHeader.uiWidth, kHeader.uiHeight, kHeader.bVolume ? kHeader.uiDepth : 1))
        return false;
    // Decoded to 32-bit pixels, a volume stays within what a 2D image may take.
    if (kHeader.bVolume && uint64_t(kHeader.uiWidth) * kHeader.uiHeight * kHeader.uiDepth * 4 > MAX_BYTES)
        return false;
    // ReadDdsChains reads six faces for each cube, and the cube texture is created from a single
    // edge length, so both conditions must hold before going on.
    if (kHeader.bCube && ((kHeader.uiCaps2 & DDSCAPS2_ALLFACES) != DDSCAPS2_ALLFACES || kHeader.uiWidth != kHeader.uiHeight))
        return false;

    const uint32_t* puiMask = kHeader.auiMask;
    kHeader.uiFormat = GpuFmt::UNKNOWN;
    // The pixel format flags are tried in a fixed order and the first one set decides. A
    // four-character code other than the five DXT ones leaves the format UNKNOWN.
    if (kHeader.uiPfFlags & DDPF_FOURCC)
    {
        const uint32_t uiCode = kHeader.uiFourCC;
        if (uiCode == GpuFmt::DXT1 || uiCode == GpuFmt::DXT2 || uiCode == GpuFmt::DXT3 || uiCode == GpuFmt::DXT4 ||
            uiCode == GpuFmt::DXT5)
            kHeader.uiFormat = uiCode;
    }
    else if (kHeader.uiPfFlags & DDPF_BUMPDUDV)
    {
        // The bump layouts are told apart by bit count and masks. For the 32-bit ones the first
        // mask is enough to separate them: 0xFFFF, 0xFF or 0x3FF.
        if (kHeader.uiBits == 16 && puiMask[0] == 0xFF && puiMask[1] == 0xFF00)
            kHeader.uiFormat = GpuFmt::V8U8;
        else if (kHeader.uiBits == 32 && puiMask[0] == 0xFFFF && puiMask[1] == 0xFFFF0000)
            kHeader.uiFormat = GpuFmt::V16U16;
        else if (kHeader.uiBits == 32 && puiMask[0] == 0xFF && puiMask[3] == 0xFF000000)
            kHeader.uiFormat = GpuFmt::Q8W8V8U8;
        else if (kHeader.uiBits == 32 && puiMask[0] == 0x3FF)
            kHeader.uiFormat = GpuFmt::A2W10V10U10;
    }
    else if (kHeader.uiPfFlags & DDPF_BUMPLUMINANCE)
    {
        if (kHeader.uiBits == 16)
            kHeader.uiFormat = GpuFmt::L6V5U5;
        else if (kHeader.uiBits == 32)
            kHeader.uiFormat = GpuFmt::X8L8V8U8;
    }
    else if (kHeader.uiPfFlags & DDPF_RGB)
        kHeader.uiFormat = MaskedFormat(kHeader.uiBits, puiMask, (kHeader.uiPfFlags & DDPF_ALPHAPIXELS) != 0);
    else if (kHeader.uiPfFlags & DDPF_LUMINANCE)
        kHeader.uiFormat = kHeader.uiBits == 8 ? uint32_t(GpuFmt::L8) : uint32_t(GpuFmt::A8L8);
    return kHeader.uiFormat != GpuFmt::UNKNOWN;
}

// Format is the number of the file's own layout, which can differ from the format the levels are
// decoded to: an R5G6B5 cube map is described as such, while its levels are held as X8R8G8B8.
void FillInfo(const DdsHeader& kHeader, GpuImageInfo& kInfo)
{
    kInfo.Width = kHeader.uiWidth;
    kInfo.Height = kHeader.uiHeight;
    kInfo.Depth = kHeader.bVolume ? kHeader.uiDepth : 1;
    kInfo.MipLevels = kHeader.uiLevels;
    kInfo.Format = kHeader.uiFormat;
    kInfo.ResourceType = kHeader.bCube     ? uint32_t(GpuRType::CUBETEXTURE)
                         : kHeader.bVolume ? uint32_t(GpuRType::VOLUMETEXTURE)
                                           : uint32_t(GpuRType::TEXTURE);
    kInfo.ImageFileFormat = GpuImageFile::DDS;
}

// Cube faces and volumes straight from the file: DXT blocks copied, 16-, 24-
// and 32-bit colour widened to B, G, R, A through the masks.
bool ReadDdsChains(const uint8_t* puc, uint32_t uiSize, const DdsHeader& kHeader, Image& kImage)
{
    // Walks the data as the file lays it out: face after face, each with its whole chain from the
    // largest level down, with no padding in between. Bump and luminance layouts are refused.
    const bool bDxt = IsDxt(kHeader.uiFormat);
    const bool bMasked = (kHeader.uiPfFlags & DDPF_RGB) && !(kHeader.uiPfFlags & (DDPF_BUMPDUDV | DDPF_BUMPLUMINANCE)) &&
                         (kHeader.uiBits == 16 || kHeader.uiBits == 24 || kHeader.uiBits == 32);
    if (!bDxt && !bMasked)
        return false;
    const bool bAlpha = bDxt ? kHeader.uiFormat != GpuFmt::DXT1 : (kHeader.uiPfFlags & DDPF_ALPHAPIXELS) != 0;
    kImage.uiFormat = bDxt ? kHeader.uiFormat : bAlpha ? uint32_t(GpuFmt::A8R8G8B8) : uint32_t(GpuFmt::X8R8G8B8);
    // The blocks are copied unchanged; just the format number moves to the variant with the same
    // layout, which is also one that CanMake lists.
    if (kImage.uiFormat == GpuFmt::DXT2)
        kImage.uiFormat = GpuFmt::DXT3;
    else if (kImage.uiFormat == GpuFmt::DXT4)
        kImage.uiFormat = GpuFmt::DXT5;
    const uint32_t uiFaces = kHeader.bCube ? 6 : 1;
    const uint32_t uiBytesPerPixel = kHeader.uiBits / 8;
    uint64_t uPos = DDS_HEADER;
    kImage.kFaces.assign(uiFaces, {});
    for (uint32_t f = 0; f < uiFaces; f++)
    {
        uint32_t uiW = kHeader.uiWidth, uiH = kHeader.uiHeight, uiD = kHeader.bVolume ? kHeader.uiDepth : 1;
        for (uint32_t l = 0; l < kHeader.uiLevels; l++)
        {
            const uint64_t uBytes = bDxt ? LevelBytes(kImage.uiFormat, uiW, uiH, uiD)
                                         : uint64_t(uiW) * uiH * uiD * uiBytesPerPixel;
            // Checked before anything is allocated. uPos starts at 128, which the header check
            // guarantees to be there, and grows by sizes that passed this test, so it never
            // exceeds uiSize and the subtraction cannot wrap.
            if (uBytes > MAX_BYTES || uBytes > uiSize - uPos)
                return false;
            Level kLevel;
            kLevel.uiWidth = uiW;
            kLevel.uiHeight = uiH;
            kLevel.uiDepth = uiD;
            const uint8_t* pucSrc = puc + uPos;
            if (bDxt)
                kLevel.kBytes.assign(pucSrc, pucSrc + uBytes);
            else
            {
                const uint64_t uPixels = uint64_t(uiW) * uiH * uiD;
                kLevel.kBytes.resize(size_t(uPixels * 4));
                for (uint64_t i = 0; i < uPixels; i++)
                {
                    uint32_t uiPixel = 0;
                    // Pixels are little-endian: the three bytes 0x10, 0x20, 0x30 become 0x302010,
                    // ready to be taken apart by the masks.
                    for (uint32_t b = 0; b < uiBytesPerPixel; b++)
                        uiPixel |= uint32_t(pucSrc[i * uiBytesPerPixel + b]) << (8 * b);
                    uint8_t* pucOut = &kLevel.kBytes[i * 4];
                    for (uint32_t c = 0; c < 4; c++)
                    {
                        const uint32_t uiMask = kHeader.auiMask[c];
                        // Without usable alpha the pixel is made opaque, so the X8R8G8B8 result
                        // has a defined fourth byte.
                        if (c == 3 && (!bAlpha || !uiMask))
                        {
                            pucOut[3] = 0xFF;
                            continue;
                        }
                        uint32_t uiShift = 0, uiBits = 0;
                        // Finds the position and width of the channel from its mask: 0x7E0 gives a
                        // shift of 5 and 6 bits. The test for a non-zero mask keeps the first loop
                        // from running on without end.
                        while (uiMask && !(uiMask & (1u << uiShift)))
                            uiShift++;
                        while (uiShift + uiBits < 32 && (uiMask & (1u << (uiShift + uiBits))))
                            uiBits++;
                        // The masked value is moved down to bit 0 and then widened to a full byte
                        // from its own bit count. The formats MaskedFormat accepts have channels
                        // of 1 to 8 bits.
                        const uint32_t uiValue = uiMask ? (uiPixel & uiMask) >> uiShift : 0;
                        const uint8_t ucValue =
                            uiBits ? uint8_t(GpuWidenChannel(uiValue, uiBits > 8 ? 8 : uiBits)) : 0;
                        // Channels 0-2 of the masks are red, green, blue; the output is B, G, R, A.
                        pucOut[c == 3 ? 3 : 2 - c] = ucValue;
                    }
                }
            }
            uPos += uBytes;
            kImage.kFaces[f].push_back(std::move(kLevel));
            // Depth shrinks along with the other edges, as volume levels do; the next face starts
            // again from the full size.
            uiW = Half(uiW);
            uiH = Half(uiH);
            uiD = Half(uiD);
        }
    }
    return true;
}

// What the caller wants from the data. INFO accepts each kind of image and fills in the
// description; the others also demand that the file is of that kind.
enum class Need
{
    INFO,
    TEXTURE,
    CUBE,
    VOLUME,
};

// Tells two failures apart: INVALIDCALL for missing data or an image of the wrong kind,
// INVALIDDATA for contents that cannot be read. For INFO, DDS and JPEG data return after the
// header with no levels decoded.
GpuResult ReadImage(const void* pvData, uint32_t uiSize, Need eNeed, Image& kImage)
{
    const uint8_t* puc = static_cast<const uint8_t*>(pvData);
    if (!puc || uiSize == 0)
        return GpuErr::INVALIDCALL;
    if (StartsWith(puc, uiSize, "DDS ", 4))
    {
        DdsHeader kHeader;
        if (!ReadDdsHeader(puc, uiSize, kHeader))
            return GpuImageErr::INVALIDDATA;
        FillInfo(kHeader, kImage.kInfo);
        if (eNeed == Need::INFO)
            return GpuErr::OK;
        const bool bChains = kHeader.bCube || kHeader.bVolume;
        // A mismatch is refused before any pixels are read; a cube map or volume is not reduced to
        // a 2D texture.
        if ((eNeed == Need::CUBE && !kHeader.bCube) || (eNeed == Need::VOLUME && !kHeader.bVolume) ||
            (eNeed == Need::TEXTURE && bChains))
            return GpuErr::INVALIDCALL;
        if (bChains)
            return ReadDdsChains(puc, uiSize, kHeader, kImage) ? GpuResult(GpuErr::OK) : GpuResult(GpuImageErr::INVALIDDATA);
        // The reader receives the whole image to fill and may replace the description, so the one
        // read from the header here is kept and put back afterwards.
        const GpuImageInfo kInfo = kImage.kInfo;
        if (!ReadWithReader(GpuImageFile::DDS, puc, uiSize, kImage))
            return GpuImageErr::INVALIDDATA;
        kImage.kInfo = kInfo;
        return GpuErr::OK;
    }
    // From here on the data is not DDS, and the other formats hold flat images alone.
    if (eNeed == Need::CUBE || eNeed == Need::VOLUME)
        return GpuErr::INVALIDCALL;
    bool bRead;
    uint32_t uiFileFormat;
    if (IsJpeg(puc, uiSize))
    {
        uiFileFormat = GpuImageFile::JPG;
        bRead = ReadJpeg(puc, uiSize, kImage, [eNeed](Image& kRead) {
            if (eNeed == Need::INFO)
                return JpegRows{};
            // The buffer belongs to kImage and is sized once, so the row pointer handed to
            // ReadJpeg stays valid through the decode.
            kRead.kFaces.assign(1, std::vector<Level>(1));
            Level& kLevel = kRead.kFaces[0][0];
            kLevel.uiWidth = kRead.kInfo.Width;
            kLevel.uiHeight = kRead.kInfo.Height;
            kLevel.kBytes.resize(size_t(kLevel.uiWidth) * kLevel.uiHeight * 4);
            return JpegRows{kLevel.kBytes.data(), size_t(kLevel.uiWidth) * 4};
        });
    }
    else if (StartsWith(puc, uiSize, "BM", 2))
    {
        uiFileFormat = GpuImageFile::BMP;
        bRead = ReadWithReader(uiFileFormat, puc, uiSize, kImage);
    }
    else
    {
        // Targa files carry no signature.
        uiFileFormat = GpuImageFile::TGA;
        // Data of any unrecognised kind ends up here too, so it is the reader's refusal that turns
        // it into INVALIDDATA.
        bRead = ReadWithReader(uiFileFormat, puc, uiSize, kImage);
    }
    if (!bRead)
        return GpuImageErr::INVALIDDATA;
    // Set after reading, so that it holds whatever the reader wrote there.
    kImage.kInfo.ImageFileFormat = uiFileFormat;
    return GpuErr::OK;
}

// Zero and GpuImageDefault both mean that the value is to be taken from the image, so a zero size
// never gets as far as Resample.
bool IsDefault(uint32_t ui) { return ui == 0 || ui == GpuImageDefault; }

// Turns one chain into the chain of the texture: the top levels skipped,
// level 0 brought to the size asked for, the format converted and missing
// levels box-filtered.
std::vector<Level> BuildChain(std::vector<Level> kChain, uint32_t uiFromFormat, uint32_t uiToFormat,
                              uint32_t uiSkip, uint32_t uiWidth, uint32_t uiHeight, uint32_t uiDepth,
                              uint32_t uiLevels)
{
    // The chain must not be empty, or the subtraction would wrap. Clamping the skip leaves at
    // least the smallest level to work from.
    if (uiSkip >= kChain.size())
        uiSkip = uint32_t(kChain.size()) - 1;
    kChain.erase(kChain.begin(), kChain.begin() + uiSkip);
    const bool bResize =
        kChain[0].uiWidth != uiWidth || kChain[0].uiHeight != uiHeight || kChain[0].uiDepth != uiDepth;
    // Pixel formats count as the same because all of them are held in the same 32-bit layout;
    // between two of them at most the alpha byte has to change.
    const bool bSameFormat = uiFromFormat == uiToFormat ||
                             (!IsDxt(uiFromFormat) && !IsDxt(uiToFormat));
    // The cheap way out: nothing to resize, convert or filter, so the levels pass through and
    // surplus ones are dropped.
    if (!bResize && bSameFormat && kChain.size() >= uiLevels)
    {
        kChain.resize(uiLevels);
        // Going from a format with alpha to one without, the fourth byte is made opaque so that no
        // old alpha is left in it.
        if (!IsDxt(uiToFormat) && uiToFormat != uiFromFormat && uiToFormat == GpuFmt::X8R8G8B8)
            for (Level& kLevel : kChain)
                for (size_t i = 3; i < kLevel.kBytes.size(); i += 4)
                    kLevel.kBytes[i] = 0xFF;
        return kChain;
    }
    // Work in pixels: keep the levels the file has when they fit. Blocks of
    // the file's own format stay as they are; only the last one is decoded,
    // to filter the levels after it.
    std::vector<Level> kPixels;
    // After a resize the file's smaller levels no longer fit the new base, so level 0 alone is
    // kept and the rest are filtered anew.
    const size_t uKeep = bResize ? 1 : std::min<size_t>(kChain.size(), uiLevels);
    // Spares the file's blocks a lossy round trip. For a 64x64 DXT1 file with 3 levels and 7
    // wanted, levels 0 and 1 get empty placeholders, level 2 is decoded and levels 3 to 6 are
    // filtered from it. At the end levels 0 to 2 take their original blocks back, and 3 to 6 are
    // compressed.
    const bool bKeepBlocks = !bResize && IsDxt(uiToFormat) && uiFromFormat == uiToFormat;
    for (size_t i = 0; i < uKeep; i++)
    {
        if (!IsDxt(uiFromFormat))
            kPixels.push_back(std::move(kChain[i]));
        else if (bKeepBlocks && i + 1 < uKeep)
            kPixels.emplace_back();
        else
            kPixels.push_back(Decompress(kChain[i], uiFromFormat));
    }
    if (bResize)
        kPixels[0] = Resample(kPixels[0], uiWidth, uiHeight, uiDepth);
    // Each new level is made from the one before it, so the last kept level has to hold real
    // pixels by now.
    while (kPixels.size() < uiLevels)
        kPixels.push_back(BoxDown(kPixels.back()));
    if (uiToFormat == GpuFmt::X8R8G8B8)
        for (Level& kLevel : kPixels)
            for (size_t i = 3; i < kLevel.kBytes.size(); i += 4)
                kLevel.kBytes[i] = 0xFF;
    // Compression waits until the whole chain exists, so that the filter works on pixels instead
    // of on blocks already compressed once.
    if (IsDxt(uiToFormat))
        for (size_t i = 0; i < kPixels.size(); i++)
            kPixels[i] = bKeepBlocks && i < uKeep ? std::move(kChain[i]) : Compress(kPixels[i], uiToFormat);
    return kPixels;
}

// The formats BuildChain can convert to. An image's own format needs no entry here, since
// PlanRequest asks only when the format changes.
bool CanMake(uint32_t uiFormat)
{
    return uiFormat == GpuFmt::A8R8G8B8 || uiFormat == GpuFmt::X8R8G8B8 || uiFormat == GpuFmt::DXT1 ||
           uiFormat == GpuFmt::DXT3 || uiFormat == GpuFmt::DXT5;
}

// A texture request with the defaults resolved and the limits applied, ready for BuildChain and
// for creating the texture.
struct Request
{
    uint32_t uiWidth, uiHeight, uiDepth, uiLevels, uiFormat, uiSkip;
};

GpuResult PlanRequest(const Image& kImage, uint32_t uiWidth, uint32_t uiHeight, uint32_t uiDepth,
                      uint32_t uiMipLevels, uint32_t uiFormat, uint32_t uiMipFilter, Request& kReq)
{
    // Looks at the sizes of face 0 and its level count, not at the pixels, and needs at least one
    // level. ReadForTexture makes sure of that, and JpegIntoLevels supplies a level that has just
    // a size.
    const std::vector<Level>& kChain = kImage.kFaces[0];
    // The mip filter argument also carries the number of top levels to leave out. It is clamped to
    // the last level the file has.
    kReq.uiSkip = IsDefault(uiMipFilter) ? 0 : (uiMipFilter >> GpuFilter::SKIP_SHIFT) & GpuFilter::SKIP_MASK;
    if (kReq.uiSkip >= kChain.size())
        kReq.uiSkip = uint32_t(kChain.size()) - 1;
    // Default sizes come from the level left on top after the skip: a 256x256 file with a skip of
    // 1 gives a 128x128 texture.
    const Level& kBase = kChain[kReq.uiSkip];
    kReq.uiWidth = IsDefault(uiWidth) ? kBase.uiWidth : uiWidth;
    kReq.uiHeight = IsDefault(uiHeight) ? kBase.uiHeight : uiHeight;
    kReq.uiDepth = IsDefault(uiDepth) ? kBase.uiDepth : uiDepth;
    if (kReq.uiWidth > MAX_EDGE || kReq.uiHeight > MAX_EDGE || kReq.uiDepth > MAX_DEPTH)
        return GpuErr::INVALIDCALL;
    const uint32_t uiFull = GpuFullMipChain(kReq.uiWidth, kReq.uiHeight, kReq.uiDepth);
    // A default or too large count becomes the full chain: for 64x64, asking for 10 levels gives 7
    // and asking for 3 gives 3.
    kReq.uiLevels = IsDefault(uiMipLevels) || uiMipLevels > uiFull ? uiFull : uiMipLevels;
    kReq.uiFormat = IsDefault(uiFormat) ? kImage.uiFormat : uiFormat;
    // An image's own format passes even if it cannot be produced by conversion; a change to a
    // format outside CanMake is refused before any work is done.
    if (kReq.uiFormat != kImage.uiFormat && !CanMake(kReq.uiFormat))
        return GpuErr::NOTAVAILABLE;
    return GpuErr::OK;
}

// Copies one level into locked rows of uiPitch bytes.
void CopyRows(const Level& kLevel, uint32_t uiFormat, uint8_t* pucDest, uint32_t uiPitch)
{
    // A row of a DXT level is a row of blocks: 10x10 in DXT5 is 3 rows of 3 blocks, 48 bytes each.
    // For other formats a row is one line of 4-byte pixels.
    uint32_t uiRowBytes, uiRows;
    if (const uint32_t uiBlock = GpuFormatBlockBytes(uiFormat))
    {
        uiRowBytes = (kLevel.uiWidth + 3) / 4 * uiBlock;
        uiRows = (kLevel.uiHeight + 3) / 4;
    }
    else
    {
        uiRowBytes = kLevel.uiWidth * 4;
        uiRows = kLevel.uiHeight;
    }
    const uint8_t* pucSrc = kLevel.kBytes.data();
    // Without padding the level is one contiguous run and goes over in a single copy.
    if (uiPitch == uiRowBytes)
    {
        memcpy(pucDest, pucSrc, size_t(uiRowBytes) * uiRows);
        return;
    }
    // Never copies more than the pitch, so a row cannot spill into the one after it.
    const uint32_t uiCopy = uiPitch < uiRowBytes ? uiPitch : uiRowBytes;
    for (uint32_t r = 0; r < uiRows; r++)
        memcpy(pucDest + size_t(r) * uiPitch, pucSrc + size_t(r) * uiRowBytes, uiCopy);
}

GpuResult ReadForTexture(const void* pvData, uint32_t uiSize, Need eNeed, Image& kImage, GpuImageInfo* pInfo)
{
    GpuResult hr = ReadImage(pvData, uiSize, eNeed, kImage);
    if (GpuFailed(hr))
        return hr;
    // Filled in as soon as the image is read, so a caller can hold a valid description even when
    // creating the texture fails later.
    if (pInfo)
        *pInfo = kImage.kInfo;
    // PlanRequest and BuildChain index the first chain and subtract 1 from its length, so an image
    // without levels has to stop here.
    return kImage.kFaces.empty() || kImage.kFaces[0].empty() ? GpuResult(GpuImageErr::INVALIDDATA) : GpuResult(GpuErr::OK);
}

// A JPEG asked for at its own size decodes straight into level 0 of the
// locked texture; each further level is filtered from the one above while
// both are locked. NOT_DIRECT leaves the request to the general path.
constexpr GpuResult NOT_DIRECT = 1;

// Reads the header, plans, creates and locks the texture, and only then decodes. On each return
// other than OK, a texture created here has been released and *ppTexture is left as it was.
GpuResult JpegIntoLevels(GpuDevice* pDevice, const uint8_t* puc, uint32_t uiSize, uint32_t uiWidth,
                         uint32_t uiHeight, uint32_t uiMipLevels, uint32_t uiUsage, uint32_t uiFormat,
                         uint32_t uiPool, uint32_t uiMipFilter, GpuImageInfo* pInfo, GpuTexture** ppTexture)
{
    Image kImage;
    GpuResult hr = ReadImage(puc, uiSize, Need::INFO, kImage);
    if (GpuFailed(hr))
        return hr;
    Level kTop;
    kTop.uiWidth = kImage.kInfo.Width;
    kTop.uiHeight = kImage.kInfo.Height;
    // One level with a size and no pixels is enough for PlanRequest. As it is the sole level, a
    // requested skip is clamped to 0, as it is for a JPEG on the general path.
    kImage.kFaces.assign(1, std::vector<Level>(1, kTop));
    Request kReq;
    hr = PlanRequest(kImage, uiWidth, uiHeight, 1, uiMipLevels, uiFormat, uiMipFilter, kReq);
    // A failed plan is passed on as well: the general path makes the same plan and returns its
    // error. DXT targets go that way because blocks can be made only from finished pixels.
    if (GpuFailed(hr) || kReq.uiWidth != kTop.uiWidth || kReq.uiHeight != kTop.uiHeight ||
        (kReq.uiFormat != GpuFmt::X8R8G8B8 && kReq.uiFormat != GpuFmt::A8R8G8B8))
        return NOT_DIRECT;
    if (pInfo)
        *pInfo = kImage.kInfo;
    GpuTexture* pTexture = nullptr;
    hr = pDevice->CreateTexture(kReq.uiWidth, kReq.uiHeight, kReq.uiLevels, uiUsage, kReq.uiFormat, uiPool, &pTexture);
    if (GpuFailed(hr) || !pTexture)
        return GpuFailed(hr) ? hr : GpuErr::FAIL;
    GpuLockedRect kAbove;
    hr = pTexture->LockRect(0, &kAbove, nullptr, 0);
    if (GpuFailed(hr))
    {
        pTexture->Release();
        return hr;
    }
    // The decoder writes whole rows, so each must have room for Width * 4 bytes. If not, the
    // texture is given up and the general path, whose CopyRows copes with a short pitch, takes
    // over.
    if (!kAbove.pBits || kAbove.Pitch < int32_t(kReq.uiWidth * 4))
    {
        pTexture->UnlockRect(0);
        pTexture->Release();
        return NOT_DIRECT;
    }
    const JpegRows kRows{static_cast<uint8_t*>(kAbove.pBits), size_t(kAbove.Pitch)};
    // Parses the file again from the start, as the first pass stopped after the header. The rows
    // are already known, so the callback ignores the image.
    if (!ReadJpeg(puc, uiSize, kImage, [&kRows](Image&) { return kRows; }))
    {
        // Rows may be partly written by now, so the texture is dropped. The error is final; the
        // general path would meet the same data.
        pTexture->UnlockRect(0);
        pTexture->Release();
        return GpuImageErr::INVALIDDATA;
    }
    uint32_t uiW = kReq.uiWidth, uiH = kReq.uiHeight;
    // Two neighbouring levels are locked at a time: i - 1 as the source and i as the target. On
    // entry to each pass, i - 1 is still locked from the pass before.
    for (uint32_t i = 1; i < kReq.uiLevels; i++)
    {
        GpuLockedRect kLevel;
        hr = pTexture->LockRect(i, &kLevel, nullptr, 0);
        if (!GpuFailed(hr) && (!kLevel.pBits || kLevel.Pitch < int32_t(Half(uiW) * 4)))
        {
            // Releases the lock just taken and sets an error, so that the branch below need only
            // undo the lock on the level above.
            pTexture->UnlockRect(i);
            hr = GpuErr::FAIL;
        }
        if (GpuFailed(hr))
        {
            pTexture->UnlockRect(i - 1);
            pTexture->Release();
            return hr;
        }
        BoxDownRows(static_cast<const uint8_t*>(kAbove.pBits), size_t(kAbove.Pitch), uiW, uiH,
                    static_cast<uint8_t*>(kLevel.pBits), size_t(kLevel.Pitch));
        pTexture->UnlockRect(i - 1);
        // The level just filled stays locked and becomes the source of the next pass.
        kAbove = kLevel;
        uiW = Half(uiW);
        uiH = Half(uiH);
    }
    // The last level is still locked when the loop ends; with a single level that is level 0.
    pTexture->UnlockRect(kReq.uiLevels - 1);
    *ppTexture = pTexture;
    return GpuErr::OK;
}
}

// Replaces the reader for all later loads, and null takes it away. The pointer is a plain static
// without a lock, so set it before other threads start to load images.
void GpuSetImageReader(GpuImageReader pfnReader)
{
    s_pfnReader = pfnReader;
}

GpuResult GpuGetImageInfoFromMemory(const void* pvData, uint32_t uiSize, GpuImageInfo* pInfo)
{
    if (!pInfo)
        return GpuErr::INVALIDCALL;
    Image kImage;
    GpuResult hr = ReadImage(pvData, uiSize, Need::INFO, kImage);
    // The caller's struct is written on success alone.
    if (!GpuFailed(hr))
        *pInfo = kImage.kInfo;
    return hr;
}

// Takes size and format from the file, asks for a full mip chain and puts the texture in the
// managed pool.
GpuResult GpuCreateTextureFromMemory(GpuDevice* pDevice, const void* pvData, uint32_t uiSize, GpuTexture** ppTexture)
{
    return GpuCreateTextureFromMemoryEx(pDevice, pvData, uiSize, GpuImageDefault, GpuImageDefault, GpuImageDefault,
                                        0, GpuFmt::UNKNOWN, GpuPool::MANAGED, GpuImageDefault, GpuImageDefault,
                                        nullptr, ppTexture);
}

GpuResult GpuCreateTextureFromMemoryEx(GpuDevice* pDevice, const void* pvData, uint32_t uiSize, uint32_t uiWidth,
                                       uint32_t uiHeight, uint32_t uiMipLevels, uint32_t uiUsage, uint32_t uiFormat,
                                       uint32_t uiPool, uint32_t /*uiFilter*/, uint32_t uiMipFilter,
                                       GpuImageInfo* pInfo, GpuTexture** ppTexture)
{
    // JPEG data first tries the direct route; all else, and a JPEG that route passes up, is read,
    // planned, built into a chain and copied. The filter argument has no effect, since resizing is
    // done by point sampling in Resample.
    if (!ppTexture || !pDevice)
        return GpuErr::INVALIDCALL;
    *ppTexture = nullptr;
    if (IsJpeg(static_cast<const uint8_t*>(pvData), uiSize))
    {
        const GpuResult hr = JpegIntoLevels(pDevice, static_cast<const uint8_t*>(pvData), uiSize, uiWidth, uiHeight,
                                            uiMipLevels, uiUsage, uiFormat, uiPool, uiMipFilter, pInfo, ppTexture);
        // An error from the direct route is returned as it is; NOT_DIRECT alone leads on to the
        // general path.
        if (hr != NOT_DIRECT)
            return hr;
    }
    Image kImage;
    GpuResult hr = ReadForTexture(pvData, uiSize, Need::TEXTURE, kImage, pInfo);
    if (GpuFailed(hr))
        return hr;
    Request kReq;
    hr = PlanRequest(kImage, uiWidth, uiHeight, 1, uiMipLevels, uiFormat, uiMipFilter, kReq);
    if (GpuFailed(hr))
        return hr;
    std::vector<Level> kChain = BuildChain(std::move(kImage.kFaces[0]), kImage.uiFormat, kReq.uiFormat, kReq.uiSkip,
                                           kReq.uiWidth, kReq.uiHeight, 1, kReq.uiLevels);
    GpuTexture* pTexture = nullptr;
    // The texture gets exactly as many levels as the chain holds, so the loop below fills each of
    // them.
    hr = pDevice->CreateTexture(kReq.uiWidth, kReq.uiHeight, uint32_t(kChain.size()), uiUsage, kReq.uiFormat, uiPool,
                                &pTexture);
    if (GpuFailed(hr) || !pTexture)
        return GpuFailed(hr) ? hr : GpuErr::FAIL;
    for (uint32_t i = 0; i < kChain.size(); i++)
    {
        GpuLockedRect kLocked;
        hr = pTexture->LockRect(i, &kLocked, nullptr, 0);
        if (GpuFailed(hr))
        {
            pTexture->Release();
            return hr;
        }
        CopyRows(kChain[i], kReq.uiFormat, static_cast<uint8_t*>(kLocked.pBits), uint32_t(kLocked.Pitch));
        pTexture->UnlockRect(i);
    }
    *ppTexture = pTexture;
    return GpuErr::OK;
}

GpuResult GpuCreateCubeTextureFromMemory(GpuDevice* pDevice, const void* pvData, uint32_t uiSize,
                                         GpuCubeTexture** ppTexture)
{
    if (!ppTexture || !pDevice)
        return GpuErr::INVALIDCALL;
    *ppTexture = nullptr;
    Image kImage;
    GpuResult hr = ReadForTexture(pvData, uiSize, Need::CUBE, kImage, nullptr);
    if (GpuFailed(hr))
        return hr;
    // The width serves for both edges, because ReadDdsHeader accepts only square cube maps.
    const uint32_t uiEdge = kImage.kInfo.Width;
    const uint32_t uiLevels = GpuFullMipChain(uiEdge, uiEdge, 1);
    std::vector<std::vector<Level>> kFaces;
    // Each face keeps the image's format and is completed to a full chain, so the six chains come
    // out equally long, as the copy loop below relies on.
    for (std::vector<Level>& kFace : kImage.kFaces)
        kFaces.push_back(BuildChain(std::move(kFace), kImage.uiFormat, kImage.uiFormat, 0, uiEdge, uiEdge, 1, uiLevels));
    GpuCubeTexture* pTexture = nullptr;
    hr = pDevice->CreateCubeTexture(uiEdge, uiLevels, 0, kImage.uiFormat, GpuPool::MANAGED, &pTexture);
    if (GpuFailed(hr) || !pTexture)
        return GpuFailed(hr) ? hr : GpuErr::FAIL;
    // The faces are numbered in file order, and that number is passed to LockRect unchanged. There
    // are six, since a file that is not a cube was refused with Need::CUBE.
    for (uint32_t f = 0; f < 6; f++)
        for (uint32_t i = 0; i < uiLevels; i++)
        {
            GpuLockedRect kLocked;
            hr = pTexture->LockRect(f, i, &kLocked, nullptr, 0);
            if (GpuFailed(hr))
            {
                pTexture->Release();
                return hr;
            }
            CopyRows(kFaces[f][i], kImage.uiFormat, static_cast<uint8_t*>(kLocked.pBits), uint32_t(kLocked.Pitch));
            pTexture->UnlockRect(f, i);
        }
    *ppTexture = pTexture;
    return GpuErr::OK;
}

// The volume counterpart of GpuCreateTextureFromMemory, with the same defaults and the depth taken
// from the file too.
GpuResult GpuCreateVolumeTextureFromMemory(GpuDevice* pDevice, const void* pvData, uint32_t uiSize,
                                           GpuVolumeTexture** ppTexture)
{
    return GpuCreateVolumeTextureFromMemoryEx(pDevice, pvData, uiSize, GpuImageDefault, GpuImageDefault,
                                              GpuImageDefault, GpuImageDefault, 0, GpuFmt::UNKNOWN, GpuPool::MANAGED,
                                              GpuImageDefault, GpuImageDefault, nullptr, ppTexture);
}

GpuResult GpuCreateVolumeTextureFromMemoryEx(GpuDevice* pDevice, const void* pvData, uint32_t uiSize,
                                             uint32_t uiWidth, uint32_t uiHeight, uint32_t uiDepth,
                                             uint32_t uiMipLevels, uint32_t uiUsage, uint32_t uiFormat,
                                             uint32_t uiPool, uint32_t /*uiFilter*/, uint32_t uiMipFilter,
                                             GpuImageInfo* pInfo, GpuVolumeTexture** ppTexture)
{
    // Follows the general path of the 2D version, with depth as a third size that can be resized
    // and is halved from level to level.
    if (!ppTexture || !pDevice)
        return GpuErr::INVALIDCALL;
    *ppTexture = nullptr;
    Image kImage;
    GpuResult hr = ReadForTexture(pvData, uiSize, Need::VOLUME, kImage, pInfo);
    if (GpuFailed(hr))
        return hr;
    Request kReq;
    hr = PlanRequest(kImage, uiWidth, uiHeight, uiDepth, uiMipLevels, uiFormat, uiMipFilter, kReq);
    if (GpuFailed(hr))
        return hr;
    std::vector<Level> kChain = BuildChain(std::move(kImage.kFaces[0]), kImage.uiFormat, kReq.uiFormat, kReq.uiSkip,
                                           kReq.uiWidth, kReq.uiHeight, kReq.uiDepth, kReq.uiLevels);
    GpuVolumeTexture* pTexture = nullptr;
    hr = pDevice->CreateVolumeTexture(kReq.uiWidth, kReq.uiHeight, kReq.uiDepth, uint32_t(kChain.size()), uiUsage,
                                      kReq.uiFormat, uiPool, &pTexture);
    if (GpuFailed(hr) || !pTexture)
        return GpuFailed(hr) ? hr : GpuErr::FAIL;
    for (uint32_t i = 0; i < kChain.size(); i++)
    {
        GpuLockedBox kLocked;
        hr = pTexture->LockBox(i, &kLocked, nullptr, 0);
        if (GpuFailed(hr))
        {
            pTexture->Release();
            return hr;
        }
        const Level& kLevel = kChain[i];
        Level kSlice;
        kSlice.uiWidth = kLevel.uiWidth;
        kSlice.uiHeight = kLevel.uiHeight;
        // Bytes of one slice in the packed chain: for 8x8 pixels in A8R8G8B8 that is 256, so slice
        // 2 begins at byte 512.
        const size_t uSliceBytes = size_t(LevelBytes(kReq.uiFormat, kLevel.uiWidth, kLevel.uiHeight, 1));
        for (uint32_t z = 0; z < kLevel.uiDepth; z++)
        {
            // CopyRows handles flat images, so each slice is lifted into a level of its own. The
            // target moves on by the locked SlicePitch, which may be larger than the packed slice.
            kSlice.kBytes.assign(kLevel.kBytes.begin() + z * uSliceBytes, kLevel.kBytes.begin() + (z + 1) * uSliceBytes);
            CopyRows(kSlice, kReq.uiFormat, static_cast<uint8_t*>(kLocked.pBits) + size_t(z) * kLocked.SlicePitch,
                     uint32_t(kLocked.RowPitch));
        }
        pTexture->UnlockBox(i);
    }
    *ppTexture = pTexture;
    return GpuErr::OK;
}

namespace
{
uint32_t FillChannelByte(float f)
{
    // NaN and values below 0 give 0.
    if (!(f > 0.0f))
        return 0;
    if (f >= 1.0f)
        return 255;
    // Rounds to nearest: 0.5 gives 127.5 + 0.5 = 128. Values of 1 and above have returned already,
    // so the conversion stays within a byte.
    return static_cast<uint32_t>(f * 255.0f + 0.5f);
}
} // namespace

// Fills level 0 by calling pfnFill once per texel, row by row; smaller levels are left as they
// are. The callback runs while the level is locked, and pvData is handed to it untouched.
GpuResult GpuFillTexture(GpuTexture* pTexture, GpuFillFunction pfnFill, void* pvData)
{
    if (!pTexture || !pfnFill)
        return GpuErr::INVALIDCALL;
    GpuSurfaceDesc kDesc;
    GpuResult hr = pTexture->GetLevelDesc(0, &kDesc);
    if (GpuFailed(hr))
        return hr;
    // The loop writes 4 bytes a texel in this channel order, so other formats are refused before
    // the lock.
    if (kDesc.Format != GpuFmt::A8R8G8B8 && kDesc.Format != GpuFmt::X8R8G8B8)
        return GpuErr::INVALIDCALL;
    // Also protects the divisions for the texel size below.
    if (kDesc.Width == 0 || kDesc.Height == 0)
        return GpuErr::OK;
    GpuLockedRect kLocked;
    hr = pTexture->LockRect(0, &kLocked, nullptr, 0);
    if (GpuFailed(hr))
        return hr;
    if (!kLocked.pBits || kLocked.Pitch < static_cast<int32_t>(kDesc.Width * 4))
    {
        pTexture->UnlockRect(0);
        return GpuErr::INVALIDCALL;
    }
    const float afTexelSize[2] = {1.0f / static_cast<float>(kDesc.Width), 1.0f / static_cast<float>(kDesc.Height)};
    for (uint32_t y = 0; y < kDesc.Height; y++)
    {
        uint8_t* pucRow = static_cast<uint8_t*>(kLocked.pBits) + static_cast<size_t>(y) * kLocked.Pitch;
        for (uint32_t x = 0; x < kDesc.Width; x++)
        {
            // Coordinates point at texel centres: for a width of 4 they are 0.125, 0.375, 0.625
            // and 0.875.
            const float afCoord[2] = {(static_cast<float>(x) + 0.5f) * afTexelSize[0],
                                      (static_cast<float>(y) + 0.5f) * afTexelSize[1]};
            // Set afresh for each texel, so a callback that leaves a channel alone gets opaque
            // black there, not the value of the previous texel.
            float afColor[4] = {0.0f, 0.0f, 0.0f, 1.0f};
            pfnFill(afColor, afCoord, afTexelSize, pvData);
            const uint32_t uAlpha = kDesc.Format == GpuFmt::X8R8G8B8 ? 255u : FillChannelByte(afColor[3]);
            // The colour comes as red, green, blue, alpha and is packed with alpha in the top byte
            // and blue in the lowest.
            const uint32_t uPixel = uAlpha << 24 | FillChannelByte(afColor[0]) << 16 |
                                    FillChannelByte(afColor[1]) << 8 | FillChannelByte(afColor[2]);
            std::memcpy(pucRow + 4 * x, &uPixel, 4);
        }
    }
    // The unlock result is the function's result, so a failure there reaches the caller.
    return pTexture->UnlockRect(0);
}
