/*
 * Checks the BMP, TGA, SGI and DDS readers, and the reader for images saved as scene files,
 * against pixels known in advance. Most tests take bytes from a fixture or build them by hand,
 * damage or reshape them if the case asks for it, and pass them through ReadBytes, which picks a
 * reader by file extension. ToRGBA then brings any resulting layout to plain RGBA so that one
 * comparison serves all formats. Input that must be refused is expected to give a null pointer.
 * Only the scene file tests need the engine started and shut down around them.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "engine/scene/DxtDecoder.h"
#include "engine/scene/NiBmpFileReader.h"
#include "engine/scene/NiDdsFileReader.h"
#include "engine/scene/NiPixelData.h"
#include "engine/scene/NiSceneImageFileReader.h"
#include "engine/scene/NiSceneLoaders.h"
#include "engine/scene/NiSceneStream.h"
#include "engine/scene/NiSgiFileReader.h"
#include "engine/scene/NiSystem.h"
#include "engine/scene/NiTgaFileReader.h"
#include "tests/scene/ImageTestUtil.h"

namespace
{
std::unique_ptr<NiImageFileReader> MakeReader(const std::string& kName)
{
    // The name needs a dot: without one rfind gives npos and substr throws. Only the extension
    // counts, so hand-built data can pass a made-up name such as x.tga, and anything unrecognised
    // goes to the TGA reader.
    const std::string kExt = kName.substr(kName.rfind('.'));
    if (kExt == ".bmp")
        return std::make_unique<NiBmpFileReader>();
    if (kExt == ".dds")
        return std::make_unique<NiDdsFileReader>();
    if (kExt == ".sgi")
        return std::make_unique<NiSgiFileReader>();
    return std::make_unique<NiTgaFileReader>();
}

// Read from a block of exactly the file's size, so that the sanitizer sees
// any read past its end.
NiPixelDataPtr ReadBytes(const std::string& kName, const std::vector<uint8_t>& kBytes)
{
    // Empty input still gets a block of one byte, while the size handed to the reader stays 0.
    // TruncatedFileIsRefused relies on this for its first length. The block is freed on return, so
    // callers can use only what the reader has copied out of it.
    const std::unique_ptr<uint8_t[]> pucExact(new uint8_t[kBytes.size() + !kBytes.size()]);
    std::copy(kBytes.begin(), kBytes.end(), pucExact.get());
    return MakeReader(kName)->ReadImageFromMemory(pucExact.get(), (uint32_t)kBytes.size(), nullptr);
}

// Level 0 as RGBA bytes, expanded independently of the loader's converters.
std::vector<uint8_t> ToRGBA(const NiPixelData& kData)
{
    const NiPixelLayout& kLayout = kData.GetLayout();
    // Block-compressed data is decoded first and the function calls itself on the result, which
    // ends only because the decoded copy is no longer compressed. The temporary decoder and its
    // result live until the inner call has returned.
    if (kLayout.IsCompressed())
        return ToRGBA(*DxtDecoder().Decode(kData));
    const size_t uPixels = (size_t)kData.GetWidth(0) * kData.GetHeight(0);
    std::vector<uint8_t> kOut(uPixels * 4);
    const uint8_t* p = kData.GetPixels(0);
    for (size_t i = 0; i < uPixels; i++)
    {
        if (kLayout.IsPalettised())
        {
            // Four-bit indices sit two to a byte with the high half first: byte 0x12 gives index 1
            // for pixel 0 and 2 for pixel 1. The pixel counter runs on over row ends, so rows are
            // taken to follow each other without padding.
            const uint32_t uiIndex = kLayout.m_uiBitsPerPixel == 4 ? ((i & 1) ? p[i / 2] & 15 : p[i / 2] >> 4) : p[i];
            if (uiIndex >= kData.GetPalette()->GetEntryCount())
                return {};   // an index the palette does not hold
            // The index is checked against the entry count before this access. Alpha is taken from
            // the entry only for LAYOUT_PALA; other palettes count as opaque whatever their
            // entries hold.
            const NiPalette::Entry& e = kData.GetPalette()->GetEntries()[uiIndex];
            kOut[i * 4] = e.m_ucRed;
            kOut[i * 4 + 1] = e.m_ucGreen;
            kOut[i * 4 + 2] = e.m_ucBlue;
            kOut[i * 4 + 3] = kLayout.m_eKind == NiPixelLayout::LAYOUT_PALA ? e.m_ucAlpha : 255;
        }
        else
        {
            // Uncompressed pixels are taken as red, green, blue and, with four bytes, alpha.
            // Three-byte pixels get alpha 255, so expected values can be written as RGBA for both.
            const uint32_t b = kData.GetBytesPerPixel();
            for (uint32_t c = 0; c < 3; c++)
                kOut[i * 4 + c] = p[i * b + c];
            kOut[i * 4 + 3] = b == 4 ? p[i * b + 3] : 255;
        }
    }
    return kOut;
}

// The layout is the one wanted in memory, which can be wider than the one in the file: bmp4.bmp is
// listed as PAL8 because its indices are spread to a byte each.
struct FixtureCase
{
    const char* m_pcFile;
    const NiPixelLayout* m_pkLayout;
};

// The entries hold addresses of the layouts, not copies. An address is fixed before any
// constructor runs, so the table does not depend on whether the static layouts of another
// translation unit are initialised first; they are read only once a test runs.
const FixtureCase s_akFixtures[] = {
    {"bmp4.bmp", &NiPixelLayout::PAL8},         {"bmp4_topdown.bmp", &NiPixelLayout::PAL8},
    {"bmp8.bmp", &NiPixelLayout::PAL8},         {"bmp8_topdown.bmp", &NiPixelLayout::PAL8},
    {"bmp24.bmp", &NiPixelLayout::RGB24},       {"bmp24_topdown.bmp", &NiPixelLayout::RGB24},
    {"bmp32.bmp", &NiPixelLayout::RGBA32},      {"bmp32_topdown.bmp", &NiPixelLayout::RGBA32},
    {"tga1.tga", &NiPixelLayout::PAL8},         {"tga2.tga", &NiPixelLayout::RGB24},
    {"tga2_alpha_topdown.tga", &NiPixelLayout::RGBA32},
    {"tga3.tga", &NiPixelLayout::RGB24},        {"tga9.tga", &NiPixelLayout::PAL8},
    {"tga10.tga", &NiPixelLayout::RGBA32},      {"tga11.tga", &NiPixelLayout::RGB24},
    {"sgi3.sgi", &NiPixelLayout::RGB24},        {"sgi4.sgi", &NiPixelLayout::RGBA32},
    {"sgi4_rle.sgi", &NiPixelLayout::RGBA32},   {"sgi1_rle.sgi", &NiPixelLayout::RGB24},
    {"sgi2.sgi", &NiPixelLayout::RGBA32},       {"sgi2_rle.sgi", &NiPixelLayout::RGBA32},
    {"sgi3_16.sgi", &NiPixelLayout::RGB24},     {"sgi4_16_rle.sgi", &NiPixelLayout::RGBA32},
    {"dds24.dds", &NiPixelLayout::RGB24},       {"dds32.dds", &NiPixelLayout::RGBA32},
    {"dxt1.dds", &NiPixelLayout::DXT1},         {"dxt3.dds", &NiPixelLayout::DXT3},
    {"dxt5.dds", &NiPixelLayout::DXT5},         {"dxt1_mips.dds", &NiPixelLayout::DXT1},
};

class ImageFixture : public testing::TestWithParam<FixtureCase>
{
};

// Runs once for each entry of s_akFixtures. The checks on the file, the result and the size are
// fatal because the later steps dereference the data and index the dump by pixel position.
TEST_P(ImageFixture, DecodesToThePixelsOfItsReferenceDump)
{
    const FixtureCase& kCase = GetParam();
    const std::string kFile = kCase.m_pcFile;
    const std::vector<uint8_t> kBytes = ReadFixture(kFile);
    ASSERT_FALSE(kBytes.empty()) << kFile;
    NiPixelDataPtr spData = ReadBytes(kFile, kBytes);
    ASSERT_TRUE(spData) << kFile;
    EXPECT_TRUE(spData->GetLayout().IsSame(*kCase.m_pkLayout)) << kFile;
    // The dump shares the stem of the fixture, so bmp4.bmp is compared with bmp4.txt. Two fixtures
    // that differ only in their extension would share one dump, so stems have to be unique.
    const ImageDump kDump = ReadDump(kFile.substr(0, kFile.rfind('.')) + ".txt");
    ASSERT_EQ(spData->GetWidth(0), kDump.m_uiWidth);
    ASSERT_EQ(spData->GetHeight(0), kDump.m_uiHeight);
    const std::vector<uint8_t> kPixels = ToRGBA(*spData);
    // Stops at the first wrong channel. Dividing the byte position by 4 names the pixel: byte 9 is
    // channel 1 of pixel 2.
    for (size_t i = 0; i < kPixels.size(); i++)
        ASSERT_EQ(kPixels[i], kDump.m_kRGBA[i]) << kFile << " pixel " << i / 4 << " channel " << i % 4;
}

// Every proper prefix of a fixture is refused, never half decoded.
TEST_P(ImageFixture, TruncatedFileIsRefused)
{
    const std::string kFile = GetParam().m_pcFile;
    std::vector<uint8_t> kBytes = ReadFixture(kFile);
    // The last bytes of a BMP or DDS may be padding that the pixels never read.
    const size_t uSlack = kFile.find(".bmp") != std::string::npos ? 4 : 0;
    // The slack applies to BMP names only: a BMP of N bytes is cut to lengths 0 to N - 5, other
    // files to 0 to N - 1. Adding the slack on the left avoids an unsigned subtraction that could
    // wrap. Each length copies and reads the file again, so the work grows with the square of its
    // size and fixtures should stay small.
    for (size_t uLength = 0; uLength + uSlack < kBytes.size(); uLength++)
    {
        std::vector<uint8_t> kShort(kBytes.begin(), kBytes.begin() + (long)uLength);
        EXPECT_FALSE(ReadBytes(kFile, kShort)) << kFile << " cut to " << uLength;
    }
}

// GoogleTest accepts only letters, digits and underscores in the name of a parameterised test, so
// bmp4.bmp becomes bmp4_bmp. The names must also differ from each other, which they do as long as
// no fixture is listed twice.
INSTANTIATE_TEST_SUITE_P(Fixtures, ImageFixture, testing::ValuesIn(s_akFixtures),
                         [](const testing::TestParamInfo<FixtureCase>& kInfo) {
                             std::string kName = kInfo.param.m_pcFile;
                             for (char& c : kName)
                                 if (c == '.')
                                     c = '_';
                             return kName;
                         });

// Compares the two row orders directly with each other, without a dump. File names are put
// together from the depth, so adding a depth here needs both bmpN.bmp and bmpN_topdown.bmp.
TEST(NiImageFileReader, BottomUpAndTopDownBmpGiveTheSamePixels)
{
    for (const char* pcBits : {"4", "8", "24", "32"})
    {
        const std::string kUp = std::string("bmp") + pcBits + ".bmp";
        const std::string kDown = std::string("bmp") + pcBits + "_topdown.bmp";
        NiPixelDataPtr spUp = ReadBytes(kUp, ReadFixture(kUp));
        NiPixelDataPtr spDown = ReadBytes(kDown, ReadFixture(kDown));
        ASSERT_TRUE(spUp && spDown);
        EXPECT_EQ(ToRGBA(*spUp), ToRGBA(*spDown)) << pcBits;
    }
}

TEST(NiImageFileReader, FourBitBmpRowsHoldOneIndexBytePerPixel)
{
    NiPixelDataPtr spData = ReadBytes("bmp4.bmp", ReadFixture("bmp4.bmp"));
    ASSERT_TRUE(spData);
    // Seven pixels by five rows at one byte each make 35 bytes. Rows left packed as in the file
    // would take 4 bytes each after padding, 20 in all, so this catches both packed indices and
    // leftover row padding.
    EXPECT_EQ(spData->GetSizeInBytes(0), 7u * 5u);
    // Four bits can address only 16 colours, yet the palette is expected at the full size that
    // goes with byte-wide indices.
    EXPECT_EQ(spData->GetPalette()->GetEntryCount(), 256u);
}

// Reads a little-endian value. Each byte is cast before its shift because a plain uint8_t is
// promoted to int, where shifting 0x80 or more by 24 would not fit. The caller has to make sure
// that four bytes exist at the offset.
uint32_t U32At(const std::vector<uint8_t>& kBytes, size_t uOffset)
{
    return uint32_t(kBytes[uOffset]) | uint32_t(kBytes[uOffset + 1]) << 8 | uint32_t(kBytes[uOffset + 2]) << 16 |
           uint32_t(kBytes[uOffset + 3]) << 24;
}

// The inverse of U32At, low byte first: 0x1234 is stored as 34 12 00 00. It overwrites in place
// and never lengthens the data.
void PutU32At(std::vector<uint8_t>& kBytes, size_t uOffset, uint32_t uiValue)
{
    for (uint32_t i = 0; i < 4; i++)
        kBytes[uOffset + i] = (uint8_t)(uiValue >> (8 * i));
}

// Each variation changes only how the file is laid out, never its picture, so the unmodified
// fixture serves as the reference for the comparison.
TEST(NiImageFileReader, BmpShapesWritersVaryGiveTheSamePixels)
{
    const std::vector<uint8_t> kPal = ReadFixture("bmp8.bmp");
    NiPixelDataPtr spPal = ReadBytes("bmp8.bmp", kPal);
    ASSERT_TRUE(spPal);
    const uint32_t uiPixelsAt = U32At(kPal, 10);

    // A colour-table count of 0 when the table is full: 256 entries.
    if (U32At(kPal, 46) == 256)
    {
        // A count of 0 means the same as 256 only when the table really is full. For a fixture
        // with a shorter table the change would alter the meaning of the file, hence the
        // condition.
        std::vector<uint8_t> kNoCount = kPal;
        PutU32At(kNoCount, 46, 0);
        NiPixelDataPtr spNoCount = ReadBytes("bmp8.bmp", kNoCount);
        ASSERT_TRUE(spNoCount) << "biClrUsed 0";
        EXPECT_EQ(ToRGBA(*spNoCount), ToRGBA(*spPal));
    }
    // Sixteen bytes between the colour table and the pixels, as the pixel
    // offset says.
    std::vector<uint8_t> kGap = kPal;
    // A reader that worked out the pixel position from the header and table sizes would take the
    // 0xEE bytes as indices. The pixel offset at 10 and the file size at 2 both move by 16, so
    // that the header still agrees with the data.
    kGap.insert(kGap.begin() + uiPixelsAt, 16, uint8_t(0xEE));
    PutU32At(kGap, 10, uiPixelsAt + 16);
    PutU32At(kGap, 2, uint32_t(kGap.size()));
    NiPixelDataPtr spGap = ReadBytes("bmp8.bmp", kGap);
    ASSERT_TRUE(spGap) << "a gap before the pixels";
    EXPECT_EQ(ToRGBA(*spGap), ToRGBA(*spPal));

    // A 32-bit file that ends with its last pixel.
    std::vector<uint8_t> kTrue = ReadFixture("bmp32.bmp");
    NiPixelDataPtr spTrue = ReadBytes("bmp32.bmp", kTrue);
    ASSERT_TRUE(spTrue);
    // Pixel offset plus width times height times 4. Rows need no padding at four bytes a pixel, so
    // this is the exact end. It holds only for a bottom-up file: the negative height of a top-down
    // one would read here as a huge unsigned number.
    const size_t uEnd = size_t(U32At(kTrue, 10)) + size_t(U32At(kTrue, 18)) * size_t(U32At(kTrue, 22)) * 4;
    ASSERT_LE(uEnd, kTrue.size());
    // The reference spTrue was decoded before this cut, and the size field is then lowered to
    // match, so any difference can come only from the missing tail.
    kTrue.resize(uEnd);
    PutU32At(kTrue, 2, uint32_t(uEnd));
    NiPixelDataPtr spExact = ReadBytes("bmp32.bmp", kTrue);
    ASSERT_TRUE(spExact) << "no bytes after the last pixel";
    EXPECT_EQ(ToRGBA(*spExact), ToRGBA(*spTrue));
}

// Patches a little-endian u16 or u32 of a fixture.
std::vector<uint8_t> Patched(const char* pcFile, size_t uOffset, uint32_t uiValue, uint32_t uiBytes)
{
    std::vector<uint8_t> kBytes = ReadFixture(pcFile);
    // Writes the low uiBytes bytes of the value, lowest first, with uiBytes at most 4. The bytes
    // must lie inside the fixture, as nothing is appended.
    for (uint32_t i = 0; i < uiBytes; i++)
        kBytes[uOffset + i] = (uint8_t)(uiValue >> (8 * i));
    return kBytes;
}

TEST(NiImageFileReader, MalformedHeadersAreRefused)
{
    struct Case
    {
        const char* m_pcFile;
        size_t m_uOffset;
        uint32_t m_uiValue;
        uint32_t m_uiBytes;
        const char* m_pcWhat;
    };
    // Each case breaks one field of a fixture that otherwise reads well, so a refusal points at
    // that field. Some values depend on their fixture: tga1 has 35 map entries, so a first entry
    // of 16370 puts the end at 16405, past 16382. Five levels are too many for dxt1_mips because 8
    // x 8 reaches 1 x 1 after four.
    const Case akCases[] = {
        {"bmp8.bmp", 30, 1, 4, "run-length BMP"},
        {"bmp8.bmp", 28, 16, 2, "16-bit BMP"},
        {"bmp8.bmp", 46, 257, 4, "colour table above 256 entries"},
        {"bmp24.bmp", 18, 0x7FFFFFFF, 4, "width beyond the data"},
        {"bmp24.bmp", 22, 0x80000000u, 4, "height without an absolute value"},
        {"bmp24.bmp", 18, 0, 4, "width 0"},
        {"dxt1.dds", 84, 0x32545844, 4, "FourCC DXT2"},
        {"dxt1.dds", 112, 0x200, 4, "cube map"},
        {"dxt1.dds", 108, 0x0, 4, "no texture caps"},
        {"dxt1_mips.dds", 28, 16, 4, "more than 15 levels"},
        {"dxt1_mips.dds", 28, 5, 4, "more levels than the data holds"},
        {"dds32.dds", 88, 8, 4, "8-bit uncompressed DDS"},
        {"sgi3.sgi", 0, 0xDA01, 2, "magic bytes 0xDA, 0x01"},
        {"sgi3.sgi", 2, 2, 1, "storage 2"},
        {"sgi4_rle.sgi", 2, 2, 1, "storage 2 over run-length data"},
        {"sgi3.sgi", 10, 5, 2, "five channels"},
        {"sgi4_rle.sgi", 512, 0, 4, "row offset inside the header"},
        {"sgi4_rle.sgi", 512 + 20 * 4, 0xFFFF0000u, 4, "row length past the data"},
        {"tga2.tga", 16, 4, 1, "true-colour TGA of depth 4"},
        {"tga2.tga", 2, 4, 1, "image type 4"},
        {"tga1.tga", 3, 16370, 2, "colour map past 16382"},
        {"tga1.tga", 1, 0, 1, "colour-mapped TGA without a map"},
    };
    for (const Case& kCase : akCases)
    {
        std::vector<uint8_t> kBytes = Patched(kCase.m_pcFile, kCase.m_uOffset, kCase.m_uiValue, kCase.m_uiBytes);
        // Patched writes low byte first while SGI fields are big-endian, so two-byte SGI values
        // are swapped. Without it 0xDA01 would be stored as 01 DA, which is the valid magic.
        // Four-byte SGI values are not swapped: 0xFFFF0000 lands as 00 00 FF FF and reads as
        // 65535, still far past the data.
        if (kCase.m_uiBytes == 2 && std::string(kCase.m_pcFile).find(".sgi") != std::string::npos)
            std::swap(kBytes[kCase.m_uOffset], kBytes[kCase.m_uOffset + 1]);   // written big-endian
        EXPECT_FALSE(ReadBytes(kCase.m_pcFile, kBytes)) << kCase.m_pcWhat;
    }
}

TEST(NiImageFileReader, SgiRowRunningPastTheRowDataIsRefused)
{
    // sgi4_rle: 20 rows; the row whose data ends the file starts 3 bytes
    // later, so that its length runs past the data the lengths add up to.
    std::vector<uint8_t> kBytes = ReadFixture("sgi4_rle.sgi");
    // The untouched fixture must read first, otherwise the refusal at the end would prove nothing
    // about the moved row.
    ASSERT_TRUE(ReadBytes("sgi4_rle.sgi", kBytes));
    // Big-endian counterpart of U32At. It captures the bytes by reference and so sees any later
    // change to them.
    auto At = [&](size_t uOffset) {
        return uint32_t(kBytes[uOffset]) << 24 | uint32_t(kBytes[uOffset + 1]) << 16 |
               uint32_t(kBytes[uOffset + 2]) << 8 | kBytes[uOffset + 3];
    };
    // The offset table starts after the 512 header bytes and holds 20 entries of four bytes, so
    // the length table begins at 592. Entry i of both tables describes the same row.
    const size_t uRows = 20, uLengths = 512 + uRows * 4;
    size_t uLast = 0;
    // Rows may be stored in any order, so the one that ends the file is found by its largest
    // offset, not by its position in the table.
    for (size_t i = 0; i < uRows; i++)
        if (At(512 + i * 4) > At(512 + uLast * 4))
            uLast = i;
    ASSERT_EQ(At(512 + uLast * 4) + At(uLengths + uLast * 4), kBytes.size()) << "the last row ends the file";
    // The length entry stays as it is, so moving the start by 3 makes the row end 3 bytes past the
    // file. The write below puts the high byte first, as the table is big-endian.
    const uint32_t uiStart = At(512 + uLast * 4) + 3;
    for (uint32_t i = 0; i < 4; i++)
        kBytes[512 + uLast * 4 + i] = uint8_t(uiStart >> (24 - 8 * i));
    EXPECT_FALSE(ReadBytes("sgi4_rle.sgi", kBytes));
}

// A hand-built TGA of 18 header bytes, a colour map and the pixel bytes.
struct TgaShape
{
    // The case table fills these fields by position, so a field added or moved here shifts the
    // values of every case.
    uint8_t m_ucType;
    uint8_t m_ucDepth;
    uint16_t m_usWidth;
    uint16_t m_usHeight;
    std::vector<uint8_t> m_kPixels;
    // With the defaults there is no colour map. A first entry of 2 and a length of 3 make 2 to 4
    // the valid indices; the entry size is in bits. The length is not checked against the bytes in
    // m_kMap, so each case has to keep them in step.
    uint16_t m_usMapFirst = 0;
    uint16_t m_usMapLength = 0;
    uint8_t m_ucMapEntry = 0;
    std::vector<uint8_t> m_kMap;
};

std::vector<uint8_t> TgaBytes(const TgaShape& kShape)
{
    // Header bytes not set below stay 0, including the length of the image ID in byte 0, so the
    // colour map follows directly after byte 17 and the pixels directly after the map. Two-byte
    // fields are stored low byte first.
    std::vector<uint8_t> k(18, 0);
    k[1] = kShape.m_usMapLength ? 1 : 0;
    k[2] = kShape.m_ucType;
    k[3] = uint8_t(kShape.m_usMapFirst);
    k[4] = uint8_t(kShape.m_usMapFirst >> 8);
    k[5] = uint8_t(kShape.m_usMapLength);
    k[6] = uint8_t(kShape.m_usMapLength >> 8);
    k[7] = kShape.m_ucMapEntry;
    k[12] = uint8_t(kShape.m_usWidth);
    k[13] = uint8_t(kShape.m_usWidth >> 8);
    k[14] = uint8_t(kShape.m_usHeight);
    k[15] = uint8_t(kShape.m_usHeight >> 8);
    k[16] = kShape.m_ucDepth;
    k[17] = 0x20;   // top-down: file row 0 is the top
    k.insert(k.end(), kShape.m_kMap.begin(), kShape.m_kMap.end());
    k.insert(k.end(), kShape.m_kPixels.begin(), kShape.m_kPixels.end());
    return k;
}

std::vector<uint8_t> Repeated(std::initializer_list<uint8_t> kValues, size_t uTimes)
{
    std::vector<uint8_t> k;
    for (size_t i = 0; i < uTimes; i++)
        k.insert(k.end(), kValues);
    return k;
}

// 1-5-5-5 words widen by shifting each five bits to the top of its byte:
// 0x7C00 red 248, 0x03E0 green 248, 0x001F blue 248, 0x0443 is 1, 2, 3 and
// so 8, 16, 24. The top bit (alpha) is dropped.
TEST(NiImageFileReader, HandBuiltTgaShapesGiveTheirPixels)
{
    struct Case
    {
        const char* m_pcWhat;
        TgaShape m_kShape;
        // Null marks a case that must be refused; its expected pixels are then left empty and not
        // looked at.
        const NiPixelLayout* m_pkLayout;
        std::vector<uint8_t> m_kRGBA;   // top row first
    };
    const std::vector<uint8_t> kFiveBitRGBA = {248, 0, 0, 255, 0, 248, 0, 255, 0, 0, 248, 255, 8, 16, 24, 255};
    // Entries stored blue first: (10, 20, 30), (40, 50, 60), (70, 80, 90).
    const std::vector<uint8_t> kThreeEntries = {30, 20, 10, 60, 50, 40, 90, 80, 70};
    // Indices count from the first map entry: 0x23, 0x42 are indices 2, 3, 4, 2 and, with a first
    // entry of 2, select entries 0, 1, 2, 0. In the 16-bit case 0xFD, 0x3F is 16381, which less
    // 16380 is the second stored colour. A packet byte holds its count less one in the low seven
    // bits: 0x84 repeats 5 pixels and 0x04 is followed by 5 raw ones. In the last case index 16381
    // is itself inside the map, so only the map end of 16381 + 2 can cause the refusal.
    const Case akCases[] = {
        {"15-bit true colour",
         {2, 15, 4, 1, {0x00, 0x7C, 0xE0, 0x03, 0x1F, 0x00, 0x43, 0x04}, 0, 0, 0, {}},
         &NiPixelLayout::RGB24,
         kFiveBitRGBA},
        {"16-bit true colour, alpha bits set",
         {2, 16, 4, 1, {0x00, 0xFC, 0xE0, 0x83, 0x1F, 0x00, 0x43, 0x84}, 0, 0, 0, {}},
         &NiPixelLayout::RGB24,
         kFiveBitRGBA},
        {"8-bit indices into a 16-bit colour map",
         {1, 8, 2, 1, {1, 0}, 0, 2, 16, {0x43, 0x84, 0xFF, 0x7F}},
         &NiPixelLayout::PAL8,
         {248, 248, 248, 255, 8, 16, 24, 255}},
        {"4-bit indices 2 to 4 of a colour map starting at 2",
         {1, 4, 4, 1, {0x23, 0x42}, 2, 3, 24, kThreeEntries},
         &NiPixelLayout::PAL4,
         {10, 20, 30, 255, 40, 50, 60, 255, 70, 80, 90, 255, 10, 20, 30, 255}},
        {"16-bit indices into a colour map ending at entry 16382",
         {1, 16, 2, 1, {0xFD, 0x3F, 0xFC, 0x3F}, 16380, 2, 24, {30, 20, 10, 60, 50, 40}},
         &NiPixelLayout::RGB24,
         {40, 50, 60, 255, 10, 20, 30, 255}},
        // Four packets of two bytes, 64 pixels a byte: the most data can hold.
        {"8-bit grey of 128-pixel repeat packets",
         {11, 8, 128, 4, {0xFF, 10, 0xFF, 20, 0xFF, 30, 0xFF, 40}, 0, 0, 0, {}},
         &NiPixelLayout::RGB24,
         [] {
             // One packet fills one row exactly, so the expected picture is four rows of a single
             // grey, 128 x 4 pixels or 2048 bytes. The lambda is called on the spot to build it
             // inside the table.
             std::vector<uint8_t> k;
             for (uint8_t ucGrey : {10, 20, 30, 40})
             {
                 const std::vector<uint8_t> kRow = Repeated({ucGrey, ucGrey, ucGrey, 255}, 128);
                 k.insert(k.end(), kRow.begin(), kRow.end());
             }
             return k;
         }()},
        {"a last repeat packet of 5 over 3 pixels",
         {10, 24, 3, 1, {0x84, 3, 2, 1}, 0, 0, 0, {}},
         &NiPixelLayout::RGB24,
         Repeated({1, 2, 3, 255}, 3)},
        {"a last raw packet of 5 over 3 pixels, the file ending with the third",
         {10, 24, 3, 1, {0x04, 3, 2, 1, 6, 5, 4, 9, 8, 7}, 0, 0, 0, {}},
         &NiPixelLayout::RGB24,
         {1, 2, 3, 255, 4, 5, 6, 255, 7, 8, 9, 255}},
        // Refused: an index outside the colour map, a map past 16382.
        {"4-bit index below the first entry", {1, 4, 2, 1, {0x12}, 2, 3, 24, kThreeEntries}, nullptr, {}},
        {"4-bit index past the last entry", {1, 4, 2, 1, {0x25}, 2, 3, 24, kThreeEntries}, nullptr, {}},
        {"colour map ending at entry 16383",
         {1, 16, 1, 1, {0xFD, 0x3F}, 16381, 2, 24, {30, 20, 10, 60, 50, 40}},
         nullptr,
         {}},
    };
    for (const Case& kCase : akCases)
    {
        NiPixelDataPtr spData = ReadBytes("x.tga", TgaBytes(kCase.m_kShape));
        if (!kCase.m_pkLayout)
        {
            EXPECT_FALSE(spData) << kCase.m_pcWhat;
            continue;
        }
        ASSERT_TRUE(spData) << kCase.m_pcWhat;
        EXPECT_TRUE(spData->GetLayout().IsSame(*kCase.m_pkLayout)) << kCase.m_pcWhat;
        EXPECT_EQ(ToRGBA(*spData), kCase.m_kRGBA) << kCase.m_pcWhat;
    }
}

TEST(NiImageFileReader, TgaIndexOutsideTheColourMapIsRefused)
{
    // tga1: 18-byte header, 35 entries of 3 bytes, then 8-bit indices.
    std::vector<uint8_t> kBytes = ReadFixture("tga1.tga");
    // The first index is at 18 + 105 = 123. Counted from 0, the 35 entries end at 34, so 35 is the
    // smallest index that is out of range.
    kBytes[18 + 35 * 3] = 35;
    EXPECT_FALSE(ReadBytes("tga1.tga", kBytes));
}

// A hand-built 3 x 2 run-length true-colour TGA, bottom-up unless top-down.
std::vector<uint8_t> SmallRleTga(uint8_t ucDescriptor)
{
    // Unlike TgaBytes, which fixes byte 17 at 0x20, this takes the descriptor from the caller, so
    // the same pixels can be read in both row orders. The high bytes of width and height stay 0.
    std::vector<uint8_t> k(18, 0);
    k[2] = 10;
    k[12] = 3;
    k[14] = 2;
    k[16] = 24;
    k[17] = ucDescriptor;
    // One repeat packet of 4 pixels crossing the row end, then a raw packet of 2.
    const uint8_t aucData[] = {0x83, 1, 2, 3, 0x01, 10, 20, 30, 40, 50, 60};
    k.insert(k.end(), aucData, aucData + sizeof(aucData));
    return k;
}

TEST(NiImageFileReader, TgaRunLengthPacketsCarryOverRowEnds)
{
    NiPixelDataPtr spUp = ReadBytes("x.tga", SmallRleTga(0));
    NiPixelDataPtr spDown = ReadBytes("x.tga", SmallRleTga(0x20));
    ASSERT_TRUE(spUp && spDown);
    // Stored blue first; file row 0 is the bottom row unless top-down.
    const uint8_t aucFirstRow[] = {3, 2, 1, 3, 2, 1, 3, 2, 1};
    // The second file row opens with the fourth pixel of the repeat packet and ends with the two
    // raw ones. Nine bytes are one row of three pixels, so offset 9 is the second row in memory,
    // where the top row comes first.
    const uint8_t aucSecondRow[] = {3, 2, 1, 30, 20, 10, 60, 50, 40};
    EXPECT_EQ(0, std::memcmp(spDown->GetPixels(0), aucFirstRow, 9));
    EXPECT_EQ(0, std::memcmp(spDown->GetPixels(0) + 9, aucSecondRow, 9));
    EXPECT_EQ(0, std::memcmp(spUp->GetPixels(0) + 9, aucFirstRow, 9));
    EXPECT_EQ(0, std::memcmp(spUp->GetPixels(0), aucSecondRow, 9));
}

// A 128-byte DDS header of the given pixel format, caps 0x1000.
std::vector<uint8_t> DdsHeader(uint32_t uiWidth, uint32_t uiHeight, uint32_t uiFormatFlags, uint32_t uiBits,
                               uint32_t uiRed, uint32_t uiGreen, uint32_t uiBlue, uint32_t uiAlpha)
{
    // Fields not written below stay 0, including the FourCC at 84, so the format rests on the bit
    // count and the four channel masks. The level count at 28 is 1. Callers append the pixels
    // right after these 128 bytes.
    std::vector<uint8_t> k(128, 0);
    auto Put = [&](size_t uOffset, uint32_t v) {
        for (int i = 0; i < 4; i++)
            k[uOffset + i] = (uint8_t)(v >> (8 * i));
    };
    Put(0, 0x20534444);
    Put(4, 124);
    Put(8, 0x1007);
    Put(12, uiHeight);
    Put(16, uiWidth);
    Put(28, 1);
    Put(76, 32);
    Put(80, uiFormatFlags);
    Put(88, uiBits);
    Put(92, uiRed);
    Put(96, uiGreen);
    Put(100, uiBlue);
    Put(104, uiAlpha);
    Put(108, 0x1000);
    return k;
}

TEST(NiImageFileReader, SixteenBitDdsChannelsAreWidenedByBitRepetition)
{
    std::vector<uint8_t> k = DdsHeader(2, 1, 0x40, 16, 0xF800, 0x07E0, 0x001F, 0);
    // White, then red 0x10 (five bits), green 0 and blue 1.
    const uint8_t aucPixels[] = {0xFF, 0xFF, 0x01, 0x80};
    k.insert(k.end(), aucPixels, aucPixels + 4);
    NiDdsFileReader kReader;
    NiPixelDataPtr spData = kReader.ReadImageFromMemory(k.data(), (uint32_t)k.size(), nullptr);
    ASSERT_TRUE(spData);
    EXPECT_TRUE(spData->GetLayout().IsSame(NiPixelLayout::RGB24));
    const uint8_t aucExpected[] = {255, 255, 255, 0x84, 0, 0x08};
    EXPECT_EQ(0, std::memcmp(spData->GetPixels(0), aucExpected, 6));
    EXPECT_EQ(NiDdsFileReader::WidenChannel(0x1F, 5), 0xFFu);
    EXPECT_EQ(NiDdsFileReader::WidenChannel(0x9, 4), 0x99u);
    EXPECT_EQ(NiDdsFileReader::WidenChannel(1, 1), 0xFFu);
    // Six bits, 100001, followed by their top two, 10, give 10000110, or 0x86.
    EXPECT_EQ(NiDdsFileReader::WidenChannel(0x21, 6), 0x86u);
}

TEST(NiImageFileReader, DdsWithoutAlphaMaskGivesOpaqueRgba)
{
    std::vector<uint8_t> k = DdsHeader(1, 1, 0x40, 32, 0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000);
    // The word is 0x05102030, so the masks pick red 0x10, green 0x20 and blue 0x30. The header
    // carries an alpha mask as well, but the format flags are 0x40 alone, so the stored 5 must not
    // reach the result and alpha has to be 255.
    const uint8_t aucPixel[] = {0x30, 0x20, 0x10, 0x05};
    k.insert(k.end(), aucPixel, aucPixel + 4);
    NiDdsFileReader kReader;
    NiPixelDataPtr spData = kReader.ReadImageFromMemory(k.data(), (uint32_t)k.size(), nullptr);
    ASSERT_TRUE(spData);
    EXPECT_TRUE(spData->GetLayout().IsSame(NiPixelLayout::RGBA32));
    const uint8_t aucExpected[] = {0x10, 0x20, 0x30, 255};
    EXPECT_EQ(0, std::memcmp(spData->GetPixels(0), aucExpected, 4));
}

TEST(NiImageFileReader, DdsLevelsAndHeaderReport)
{
    const std::vector<uint8_t> kBytes = ReadFixture("dxt1_mips.dds");
    NiDdsFileReader kReader;
    NiPixelDataPtr spData = kReader.ReadImageFromMemory(kBytes.data(), (uint32_t)kBytes.size(), nullptr);
    ASSERT_TRUE(spData);
    ASSERT_EQ(spData->GetNumMipmapLevels(), 4u);
    EXPECT_EQ(spData->GetWidth(3), 1u);
    // The header is read from a new stream at the start of the same bytes. The outputs begin at 0
    // and false, so the values checked below must have been set by the call.
    SceneMemoryStream kStream(kBytes.data(), (uint32_t)kBytes.size());
    uint32_t uiWidth = 0, uiHeight = 0;
    NiPixelLayout kLayout;
    bool bMipmap = false;
    ASSERT_TRUE(kReader.ReadImageHeader(kStream, uiWidth, uiHeight, kLayout, bMipmap));
    EXPECT_EQ(uiWidth, 8u);
    EXPECT_TRUE(bMipmap);
    EXPECT_TRUE(kLayout.IsSame(NiPixelLayout::DXT1));

    // Caps with the texture bit only: one level, no mipmap flag.
    std::vector<uint8_t> kSingle = Patched("dxt1_mips.dds", 108, 0x1000, 4);
    spData = kReader.ReadImageFromMemory(kSingle.data(), (uint32_t)kSingle.size(), nullptr);
    ASSERT_TRUE(spData);
    EXPECT_EQ(spData->GetNumMipmapLevels(), 1u);

    // Mipmap caps with a level count of 0: the full chain, 8 x 8 to 1 x 1.
    std::vector<uint8_t> kNoCount = Patched("dxt1_mips.dds", 28, 0, 4);
    spData = kReader.ReadImageFromMemory(kNoCount.data(), (uint32_t)kNoCount.size(), nullptr);
    ASSERT_TRUE(spData);
    EXPECT_EQ(spData->GetNumMipmapLevels(), 4u);

    // Exactly 15 levels, the most there can be: 16384 x 1 down to 1 x 1,
    // 8193 DXT1 blocks.
    std::vector<uint8_t> kDeep = ReadFixture("dxt1_mips.dds");
    // Widths 16384 down to 4 take 4096 + 2048 + ... + 1 = 8191 blocks, and widths 2 and 1 take one
    // more each, giving 8193 blocks of 8 bytes. The fields patched below are height at 12, width
    // at 16 and level count at 28.
    kDeep.resize(128 + 8193 * 8, 0);
    for (const auto& kField : {std::pair<size_t, uint32_t>{12, 1}, {16, 16384}, {28, 15}})
        for (uint32_t i = 0; i < 4; ++i)
            kDeep[kField.first + i] = uint8_t(kField.second >> (8 * i));
    spData = kReader.ReadImageFromMemory(kDeep.data(), (uint32_t)kDeep.size(), nullptr);
    ASSERT_TRUE(spData);
    EXPECT_EQ(spData->GetNumMipmapLevels(), 15u);
    EXPECT_EQ(spData->GetWidth(14), 1u);
}

TEST(NiImageFileReader, RereadFillsTheCallersPixelDataOnlyWhenComplete)
{
    const std::vector<uint8_t> kBytes = ReadFixture("bmp24.bmp");
    NiBmpFileReader kReader;
    NiPixelDataPtr spFirst = kReader.ReadImageFromMemory(kBytes.data(), (uint32_t)kBytes.size(), nullptr);
    ASSERT_TRUE(spFirst);
    // The fill makes it visible whether a later read has written to the buffer. It works only
    // because the first byte of the real picture is not 0xEE, as the last checks require.
    std::memset(spFirst->GetPixels(0), 0xEE, spFirst->GetSizeInBytes(0));
    const uint32_t uiRevision = spFirst->GetRevision();
    // A damaged copy leaves the caller's pixels alone.
    EXPECT_FALSE(kReader.ReadImageFromMemory(kBytes.data(), (uint32_t)kBytes.size() - 30, spFirst));
    EXPECT_EQ(spFirst->GetPixels(0)[0], 0xEE);
    // Passing the existing object must refill that very object rather than give a new one, so that
    // other holders see the new pixels. The raised revision is how they can tell that the content
    // has changed.
    NiPixelDataPtr spAgain = kReader.ReadImageFromMemory(kBytes.data(), (uint32_t)kBytes.size(), spFirst);
    EXPECT_EQ(spAgain.Get(), spFirst.Get());
    EXPECT_NE(spFirst->GetPixels(0)[0], 0xEE);
    EXPECT_GT(spFirst->GetRevision(), uiRevision);
}

TEST(NiImageFileReader, SgiRunLongerThanTheRowStopsAtTheWidth)
{
    // 2 x 1, one channel, run-length: one repeat run of 5 covers the row.
    std::vector<uint8_t> k(512, 0);
    k[0] = 0x01;
    k[1] = 0xDA;
    k[2] = 1;
    k[3] = 1;
    k[7] = 2;   // x size
    k[9] = 1;   // y size
    k[11] = 1;  // channels
    // 520 is 0x208: 512 header bytes plus one offset and one length entry of four bytes each. The
    // row holds the run byte, its value and a closing 0.
    const uint8_t aucTables[] = {0, 0, 2, 8, 0, 0, 0, 3};   // offset 520, length 3
    k.insert(k.end(), aucTables, aucTables + 8);
    const uint8_t aucRow[] = {0x05, 77, 0};
    k.insert(k.end(), aucRow, aucRow + 3);
    NiSgiFileReader kReader;
    NiPixelDataPtr spData = kReader.ReadImageFromMemory(k.data(), (uint32_t)k.size(), nullptr);
    ASSERT_TRUE(spData);
    // Two pixels of three bytes: the single channel is copied to red, green and blue, and the
    // three surplus values of the run are dropped.
    const uint8_t aucExpected[] = {77, 77, 77, 77, 77, 77};
    EXPECT_EQ(0, std::memcmp(spData->GetPixels(0), aucExpected, 6));
}

// Starts the engine before each test and shuts it down after. The smart pointers of a test body
// are locals and so are gone before TearDown runs; objects kept as members of the fixture would
// outlive the shutdown.
class SceneImageFile : public testing::Test
{
protected:
    void SetUp() override { NiMainStartup(); }
    void TearDown() override { NiMainShutdown(); }

    static std::vector<uint8_t> Save(std::initializer_list<NiObject*> kObjects)
    {
        NiSceneStream kStream;
        for (NiObject* pkObject : kObjects)
            kStream.InsertTopObject(pkObject);
        char* pcBuffer = nullptr;
        size_t uSize = 0;
        // A non-fatal check, as GoogleTest allows the fatal ones only in functions that return
        // void. If saving fails and leaves the outputs alone, null and 0 simply give an empty
        // vector.
        EXPECT_TRUE(kStream.SaveToMemory(pcBuffer, uSize));
        std::vector<uint8_t> kBytes(pcBuffer, pcBuffer + uSize);
        // The stream hands the buffer to the caller, so it is copied into the vector first and
        // then released with the engine's own function.
        QFreeObject(pcBuffer);
        return kBytes;
    }
    // Reader and stream are locals, so after the return the result can depend on neither of them.
    // The bytes need to live only for the duration of the call, which lets tests pass the result
    // of Save directly.
    static NiPixelDataPtr Read(const std::vector<uint8_t>& kBytes)
    {
        NiSceneImageFileReader kReader;
        SceneMemoryStream kStream(kBytes.data(), (uint32_t)kBytes.size());
        return kReader.ReadImage(kStream, nullptr);
    }
};

TEST_F(SceneImageFile, GivesTheOnePixelDataItHolds)
{
    NiPixelDataPtr spData = NiPixelData::Create(4, 2, NiPixelLayout::RGB24, 0);
    // Level 0 is 4 x 2 x 3 = 24 bytes, so each of its bytes gets a different value and a shifted
    // or swapped one would show up in IsEqual.
    for (uint32_t i = 0; i < spData->GetTotalSizeInBytes(); i++)
        spData->GetPixels(0)[i] = (uint8_t)i;
    NiPixelDataPtr spRead = Read(Save({spData}));
    ASSERT_TRUE(spRead);
    EXPECT_TRUE(spRead->IsEqual(spData));
    // The test must be the only holder: a higher count would mean that the scene loading had kept
    // a reference.
    EXPECT_EQ(spRead->GetRefCount(), 1u);
}

TEST_F(SceneImageFile, TwoTopObjectsOrAnotherClassGiveNothing)
{
    NiPixelDataPtr spA = NiPixelData::Create(1, 1, NiPixelLayout::RGB24);
    NiPixelDataPtr spB = NiPixelData::Create(1, 1, NiPixelLayout::RGB24);
    // Both objects are of the right class, so the number of top objects alone decides here. The
    // palette below is the opposite case, a single top object of the wrong class.
    EXPECT_FALSE(Read(Save({spA, spB})));
    NiPalettePtr spPalette = new NiPalette(2, false, nullptr);
    EXPECT_FALSE(Read(Save({spPalette})));
}
} // namespace
