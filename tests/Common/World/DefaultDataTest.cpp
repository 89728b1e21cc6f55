// The generated files of the default data set match their tool's output.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>
#include "tests/TestPython.h"
#include "tests/foundation/TestTempDir.h"

namespace
{
// The test data folder sits two levels below the folder that holds both data/ and tools/, so
// committed files and tool scripts are reached from this one root. It also goes unquoted into the
// shell commands below, so the path must hold no spaces or shell characters.
const std::string s_strRoot = std::string(QUANDOR_TEST_DATA) + "/../..";

// A file that cannot be opened raises no error here: the stream yields no characters and the
// result is empty. Callers therefore check for emptiness or an exact size before they read at
// fixed offsets.
std::string ReadFile(const std::string& strPath)
{
    // Binary mode keeps line-end bytes as they are, which a byte-for-byte comparison with the
    // tool's output needs.
    std::ifstream in(strPath, std::ios::binary);
    // The empty braces become a default-built iterator, which is the end-of-stream mark.
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Captures the standard output of a shell command. The exit status is dropped and error text is
// not captured, so a failing tool shows up as empty or short output. That is why callers assert
// that the result is not empty: otherwise a missing file and a failed tool would compare equal as
// two empty strings.
std::string RunTool(const std::string& strCommand)
{
    std::string strOut;
    // popen hands the command to the shell, so arguments are split at spaces unless the caller
    // quotes them.
    FILE* pPipe = popen(strCommand.c_str(), "r");
    if (!pPipe)
        return strOut;
    char acBuffer[4096];
    size_t uRead;
    // The byte count goes to append because image and sound data contain zero bytes, which would
    // cut off a plain C string. A read of 0 means the end of the output or an error, and both end
    // the loop.
    while ((uRead = fread(acBuffer, 1, sizeof(acBuffer), pPipe)) > 0)
        strOut.append(acBuffer, uRead);
    // Closing the pipe also waits for the tool to end, so no child process is left behind.
    pclose(pPipe);
    return strOut;
}

// Reads four bytes in the host's byte order, which matches these little-endian file formats on a
// little-endian machine. There is no range check: uAt + 4 must not exceed the size, so callers
// assert the file size first.
uint32_t U32(const std::string& s, size_t uAt)
{
    // Header fields can start at offsets that are not multiples of four, such as 10 or 18 in a
    // bitmap. Copying avoids an unaligned read through a cast pointer.
    uint32_t u = 0;
    memcpy(&u, s.data() + uAt, 4);
    return u;
}

// B, G, R, A of the pixel (x, y), y down from the top, of a bottom-up bitmap.
uint32_t Texel(const std::string& s, uint32_t uX, uint32_t uY)
{
    // The bottom row is stored first, so y = 0 maps to stored row 31 and y = 31 to stored row 0.
    const uint32_t uRow = 31 - uY;
    // Offset 10 of a bitmap holds the start of the pixels. With 54 there, pixel (0, 0) lies at 54
    // + (31 * 32 + 0) * 4 = 4022. Rows of 32-bit pixels need no padding, so the plain product is
    // enough.
    return U32(s, U32(s, 10) + (uRow * 32 + uX) * 4);
}
}

TEST(DefaultData, CursorIsTheToolsArrow)
{
    const std::string strFile = ReadFile(s_strRoot + "/data/textures/cursors/DefCursor.bmp");
    // No file name follows --stdout here, and the output is compared with the cursor. The later
    // tests pass a name to choose the file.
    const std::string strTool = RunTool(
        TestPython() + " " + s_strRoot + "/tools/make_default_data.py --stdout");
    ASSERT_FALSE(strTool.empty());
    // A mismatch does not stop the test, so the checks on the format still run and help to tell a
    // stale file from a malformed one.
    EXPECT_EQ(strFile, strTool) << "rerun tools/make_default_data.py";

    // The format the cursor needs: 32 x 32, 32 bits, uncompressed.
    ASSERT_EQ(strFile.size(), 54u + 32u * 32u * 4u);
    // The size is already asserted at 4150 bytes, so the fixed offsets from here on stay inside
    // the string.
    EXPECT_EQ(strFile.substr(0, 2), "BM");
    EXPECT_EQ(U32(strFile, 18), 32u);
    // The height must be positive: in a bitmap a negative one would mean rows stored from the top
    // down, and Texel's flip would then read the wrong rows.
    EXPECT_EQ(U32(strFile, 22), 32u);
    // The bits per pixel are a 16-bit field at offset 28. The upper half of the word read here
    // already belongs to the compression field at offset 30, so it is masked off.
    EXPECT_EQ(U32(strFile, 28) & 0xFFFF, 32u);
    EXPECT_EQ(U32(strFile, 30), 0u);
    // The tip is an opaque outline pixel, the inside of the head opaque white,
    // the far corner clear.
    EXPECT_EQ(Texel(strFile, 0, 0), 0xFF000000u);
    // Read from stored row 31 - 8 = 23, so a file with its rows upside down would be likely to
    // fail here.
    EXPECT_EQ(Texel(strFile, 2, 8), 0xFFFFFFFFu);
    // The shift leaves the alpha byte alone, so the colour under a clear pixel does not matter.
    EXPECT_EQ(Texel(strFile, 31, 31) >> 24, 0u);
    EXPECT_EQ(Texel(strFile, 20, 2) >> 24, 0u);
}

TEST(DefaultData, MinimapTexturesAreTheToolsMarkerAndRangeDisc)
{
    // One name serves both as the path below data/ and as the argument that tells the tool which
    // file to print.
    for (const char* pszName : {"textures/ui/CamProj.tga", "textures/ui/minimap_range.dds"}) {
        const std::string strFile = ReadFile(s_strRoot + "/data/" + pszName);
        const std::string strTool =
            RunTool(TestPython() + " " + s_strRoot + "/tools/make_default_data.py --stdout " + pszName);
        // A fatal failure returns from the whole test, so the names after it and the pixel checks
        // below are not reached.
        ASSERT_FALSE(strTool.empty()) << pszName;
        EXPECT_EQ(strFile, strTool) << "rerun tools/make_default_data.py";
    }
    // The marker: an 18-byte header, 32 x 32 at 32 bits stored top-down.
    const std::string strMarker = ReadFile(s_strRoot + "/data/textures/ui/CamProj.tga");
    ASSERT_EQ(strMarker.size(), 18u + 32u * 32u * 4u);
    // Type 2 is uncompressed true colour, so pixels can be found by a fixed offset. The cast to an
    // unsigned byte matters where char is signed, since values above 127 would otherwise turn
    // negative.
    EXPECT_EQ(uint8_t(strMarker[2]), 2u);
    // Width is the 16-bit field at offset 12 and height the one at 14, so the mask keeps the
    // width. With 4096 bytes of pixels and 128 bytes a row, the size check above already implies
    // 32 rows.
    EXPECT_EQ(U32(strMarker, 12) & 0xFFFF, 32u);
    EXPECT_EQ(uint8_t(strMarker[16]), 32u);
    // Bit 0x20 of the descriptor byte says that the first stored row is the top one. MarkerTexel
    // relies on this and does not flip y, unlike Texel.
    EXPECT_EQ(uint8_t(strMarker[17]) & 0x20, 0x20u);
    // Pixel (2, 4) lies at 18 + (4 * 32 + 2) * 4 = 538. The lambda reads the string by reference,
    // so the size must have been asserted before the first call.
    auto MarkerTexel = [&](uint32_t uX, uint32_t uY) { return U32(strMarker, 18 + (uY * 32 + uX) * 4); };
    // 28 wide at the top (2 .. 29), 8 at the bottom (12 .. 19).
    EXPECT_EQ(MarkerTexel(2, 4), 0xFFFFFFFFu);
    // One pixel left of the drawn row's first pixel. Checking both sides of the edge pins its
    // position exactly, and row 27 gets the same pair.
    EXPECT_EQ(MarkerTexel(1, 4) >> 24, 0u);
    EXPECT_EQ(MarkerTexel(12, 27), 0xFFFFFFFFu);
    EXPECT_EQ(MarkerTexel(11, 27) >> 24, 0u);
    // The row just above the marker is clear even in its middle column, which fixes row 4 as the
    // top of the shape.
    EXPECT_EQ(MarkerTexel(16, 3) >> 24, 0u);

    // The disc: a 128-byte header, 128 x 128 A8R8G8B8.
    const std::string strRange = ReadFile(s_strRoot + "/data/textures/ui/minimap_range.dds");
    ASSERT_EQ(strRange.size(), 128u + 128u * 128u * 4u);
    EXPECT_EQ(strRange.substr(0, 4), "DDS ");
    // A DDS header stores the height at offset 12 and the width at 16, the reverse of the usual
    // order.
    EXPECT_EQ(U32(strRange, 12), 128u);
    EXPECT_EQ(U32(strRange, 16), 128u);
    // Rows run from the top without padding, right after the header. The middle (64, 64) lies at
    // 128 + (64 * 128 + 64) * 4 = 33152, and the shift keeps its alpha alone.
    auto RangeAlpha = [&](uint32_t uX, uint32_t uY) { return U32(strRange, 128 + (uY * 128 + uX) * 4) >> 24; };
    // Three samples describe the shape: a faint fill of 48 in the middle, a stronger rim of 192
    // near the top edge, and nothing in the corner outside the circle.
    EXPECT_EQ(RangeAlpha(64, 64), 48u);
    EXPECT_EQ(RangeAlpha(64, 1), 192u);
    EXPECT_EQ(RangeAlpha(0, 0), 0u);
}

// Works in two passes: the first compares and measures each file and keeps its bytes, the second
// looks up single pixels in those bytes. A new texture needs a row in aTextures before aTexels may
// name it.
TEST(DefaultData, DecalBarAndIconTexturesAreTheToolsRingSootClearWhiteAndCells)
{
    struct TTexture
    {
        // Path below data/, which is also the tool's argument and the key under which the bytes
        // are kept.
        const char* m_pszName;
        uint32_t m_uWidth, m_uHeight;
    };
    const TTexture aTextures[] = {{"textures/decals/selection_ring.dds", 64, 64},
                                  {"textures/decals/scorch.dds", 64, 64},
                                  {"textures/decals/empty.dds", 4, 4},
                                  {"textures/decals/footprint.dds", 64, 64},
                                  {"textures/decals/hit_mark.dds", 64, 64},
                                  {"textures/ui/health_bar.dds", 16, 4},
                                  {"textures/ui/actions.dds", 304, 152}};
    // Keeps the bytes of the checked files, so the pixel table below can visit one texture many
    // times without reading it again.
    std::map<std::string, std::string> files;
    for (const TTexture& t : aTextures) {
        const std::string strFile = ReadFile(s_strRoot + "/data/" + t.m_pszName);
        const std::string strTool =
            RunTool(TestPython() + " " + s_strRoot + "/tools/make_default_data.py --stdout " + t.m_pszName);
        ASSERT_FALSE(strTool.empty()) << t.m_pszName;
        EXPECT_EQ(strFile, strTool) << "rerun tools/make_default_data.py";
        // The exact size leaves no room for smaller mip levels after the main image. For
        // actions.dds it is 128 + 304 * 152 * 4 = 184960 bytes.
        ASSERT_EQ(strFile.size(), 128u + t.m_uWidth * t.m_uHeight * 4u) << t.m_pszName;
        EXPECT_EQ(strFile.substr(0, 4), "DDS ");
        // Swapped dimensions would pass for the square textures; the 16 x 4 bar and the 304 x 152
        // icon sheet are the ones that would reveal it.
        EXPECT_EQ(U32(strFile, 12), t.m_uHeight) << t.m_pszName;
        EXPECT_EQ(U32(strFile, 16), t.m_uWidth) << t.m_pszName;
        // Stored after the size assertion, so what the pixel lookups find here is long enough for
        // any coordinate inside the texture.
        files[t.m_pszName] = strFile;
    }
    // The index operator would insert an empty string for an unknown name, and U32 would then read
    // outside it. Names passed in must therefore come from the table above, with the width of that
    // same texture.
    auto TexelOf = [&](const char* pszName, uint32_t uWidth, uint32_t uX, uint32_t uY) {
        return U32(files[pszName], 128 + (uY * uWidth + uX) * 4);
    };
    // One expected pixel, colour and alpha together as 0xAARRGGBB. Icon positions are 38 * cell +
    // offset: x = 247 is column 6 at offset 19, and y = 57 is row 1 at offset 19. That red cell's
    // colour at shade 0.8 gives 220 * 0.8 = 176 = 0xB0 and 60 * 0.8 = 48 = 0x30.
    struct TTexel
    {
        const char* m_pszName;
        // The width is repeated here because the map keeps bare bytes, and the row offset uY *
        // width cannot be worked out without it.
        uint32_t m_uWidth, m_uX, m_uY, m_uExpected;
    };
    // Pixel centres: (32, 3) lies 28.5 from the middle, (32, 1) 30.5, (32, 0)
    // 31.5; the soot's middle texel 0.71 out keeps alpha 224 x (1 - 0.71 / 32).
    const TTexel aTexels[] = {
        {"textures/decals/selection_ring.dds", 64, 32, 3, 0xFF00FF00u},
        {"textures/decals/selection_ring.dds", 64, 32, 1, 0xFF00FF00u},
        {"textures/decals/selection_ring.dds", 64, 32, 0, 0u},
        {"textures/decals/selection_ring.dds", 64, 32, 32, 0u},
        {"textures/decals/scorch.dds", 64, 32, 32, 0xDB181410u},
        {"textures/decals/scorch.dds", 64, 0, 0, 0u},
        {"textures/decals/empty.dds", 4, 3, 3, 0u},
        // The print's middle texel lies 0.04 of its half axes out (alpha 192),
        // (32, 4) 0.983 out (alpha 3); the hit mark's ring holds 25.5 and
        // 27.5 out, not 0.7 or 28.5.
        {"textures/decals/footprint.dds", 64, 32, 32, 0xC0181410u},
        {"textures/decals/footprint.dds", 64, 32, 4, 0x03181410u},
        {"textures/decals/footprint.dds", 64, 0, 0, 0u},
        {"textures/decals/hit_mark.dds", 64, 32, 6, 0xFFFFFFFFu},
        {"textures/decals/hit_mark.dds", 64, 32, 4, 0xFFFFFFFFu},
        {"textures/decals/hit_mark.dds", 64, 32, 3, 0u},
        {"textures/decals/hit_mark.dds", 64, 32, 32, 0u},
        {"textures/ui/health_bar.dds", 16, 0, 0, 0xFFFFFFFFu},
        {"textures/ui/health_bar.dds", 16, 15, 3, 0xFFFFFFFFu},
        // Icon cells of 38 pixels with a 2-pixel black frame: column 0 grey
        // (128), column 1 red (220, 60, 60) and column 6 cyan (60, 210, 210)
        // at row 1's shade 0.8, column 2 green (60, 200, 60) at row 3's 0.4.
        {"textures/ui/actions.dds", 304, 19, 19, 0xFF808080u},
        {"textures/ui/actions.dds", 304, 35, 10, 0xFF808080u},
        {"textures/ui/actions.dds", 304, 36, 10, 0xFF000000u},
        {"textures/ui/actions.dds", 304, 39, 10, 0xFF000000u},
        {"textures/ui/actions.dds", 304, 57, 57, 0xFFB03030u},
        {"textures/ui/actions.dds", 304, 247, 57, 0xFF30A8A8u},
        {"textures/ui/actions.dds", 304, 95, 133, 0xFF185018u},
    };
    // These checks are not fatal, so one run lists all wrong pixels with their file and position.
    for (const TTexel& t : aTexels)
        EXPECT_EQ(TexelOf(t.m_pszName, t.m_uWidth, t.m_uX, t.m_uY), t.m_uExpected)
            << t.m_pszName << " " << t.m_uX << "," << t.m_uY;
}

// The advisor's under-attack line: 1.2 s of 22,050 Hz mono 16-bit (two calls
// of 7,717 frames, 2,205 between them, 8,820 after), written by the tool.
TEST(DefaultData, UnderAttackSpeechIsTheToolsCall)
{
    const std::string strFile = ReadFile(s_strRoot + "/data/speech/advisor/under attack.wav");
    // The file name contains a space, so it is put in single quotes to reach the tool as one
    // argument.
    const std::string strTool =
        RunTool(TestPython() + " " + s_strRoot + "/tools/make_speech.py --stdout 'speech/advisor/under attack.wav'");
    ASSERT_FALSE(strTool.empty());
    EXPECT_EQ(strFile, strTool) << "rerun tools/make_speech.py";
    // The parts add up to 2 * 7717 + 2205 + 8820 = 26459 frames of two bytes, which makes 52962
    // bytes with the 44-byte header.
    ASSERT_EQ(strFile.size(), 44u + 26459u * 2u);
    // In this 44-byte WAV layout the sample rate is the 32-bit field at offset 24.
    EXPECT_EQ(U32(strFile, 24), 22050u);
}

TEST(DefaultData, PingSoundIsTheToolsTone)
{
    const std::string strFile = ReadFile(s_strRoot + "/data/sounds/effects/minimapping/ping.wav");
    const std::string strTool = RunTool(TestPython() + " " + s_strRoot +
                                        "/tools/make_ui_sounds.py --stdout sounds/effects/minimapping/ping.wav");
    ASSERT_FALSE(strTool.empty());
    EXPECT_EQ(strFile, strTool) << "rerun tools/make_ui_sounds.py";
    // 0.3 s of 22,050 Hz mono 16-bit: 6,615 frames after a 44-byte header.
    ASSERT_EQ(strFile.size(), 44u + 6615u * 2u);
    // The size was asserted at 44 + 13230 = 13274 bytes, so the header fields can be read.
    EXPECT_EQ(strFile.substr(0, 4), "RIFF");
    EXPECT_EQ(U32(strFile, 24), 22050u);
    // Offset 20 holds two 16-bit fields, the format tag and then the channel count. The shift
    // drops the tag and leaves the count, 1 for mono.
    EXPECT_EQ(U32(strFile, 20) >> 16, 1u);
    // Likewise the word at offset 32 holds the block size and then the bits per sample, and the
    // upper half is the one wanted.
    EXPECT_EQ(U32(strFile, 32) >> 16, 16u);
}

TEST(DefaultData, VoiceMessagesAreTheToolsSpeech)
{
    // Frames: a syllable of s seconds is trunc(22,050 s), each followed by
    // 882 silent ones (0.04 s): vs_yes 6,615 + 882; vs_no 2,646 + 882 + 4,851
    // + 882; vs_help 3,969 + 882 + 4,410 + 882.
    const struct
    {
        // Used twice in the path, as the folder and as the file's base name.
        const char* pszKey;
        // Length in mono 16-bit frames, silence included. For vs_no it is 2646 + 882 + 4851 + 882
        // = 9261.
        size_t uFrames;
    } aMessages[] = {{"vs_yes", 7497}, {"vs_no", 9261}, {"vs_help", 10143}};
    // The expected lengths do not depend on the race, so one table covers nine files. Lengthening
    // a syllable for one race alone would fail the size check.
    for (const char* pszRace : {"humans", "mutants", "aliens"})
    {
        for (const auto& m : aMessages)
        {
            // For humans and vs_yes this gives speech/mp/humans/vs_yes/vs_yes.wav. The name has no
            // spaces and so needs no quotes in the command.
            const std::string strName =
                std::string("speech/mp/") + pszRace + "/" + m.pszKey + "/" + m.pszKey + ".wav";
            const std::string strFile = ReadFile(s_strRoot + "/data/" + strName);
            const std::string strTool =
                RunTool(TestPython() + " " + s_strRoot + "/tools/make_speech.py --stdout " + strName);
            ASSERT_FALSE(strTool.empty()) << strName;
            EXPECT_EQ(strFile, strTool) << "rerun tools/make_speech.py: " << strName;
            // Two bytes a frame after the 44-byte header: vs_yes takes 44 + 7497 * 2 = 15038
            // bytes.
            ASSERT_EQ(strFile.size(), 44u + m.uFrames * 2u) << strName;
            EXPECT_EQ(U32(strFile, 24), 22050u) << strName;
        }
    }
}

TEST(DefaultData, WeatherTexturesAreTheToolsFlakeStreaksAndClouds)
{
    const char* apszNames[] = {"textures/weather/snow.dds",         "textures/weather/snow_wind_3.tga",
                               "textures/weather/snow_wind_4.tga",  "textures/weather/snow_wind_3l.tga",
                               "textures/weather/snow_wind_4l.tga", "textures/weather/snow_wind_6.tga",
                               "textures/weather/rain_wind_1.tga",  "textures/weather/rain_wind_2.tga",
                               "textures/galaxy/galaxy_wind.tga"};
    for (const char* pszName : apszNames) {
        const std::string strFile = ReadFile(s_strRoot + "/data/" + pszName);
        const std::string strTool =
            RunTool(TestPython() + " " + s_strRoot + "/tools/make_default_data.py --stdout " + pszName);
        // Here the committed file is the one that must not be empty. Together with the comparison
        // below this still catches a silent tool, since an empty output cannot equal a file with
        // content.
        ASSERT_FALSE(strFile.empty()) << pszName;
        EXPECT_EQ(strFile, strTool) << "rerun tools/make_default_data.py";
    }
    // The flake: 16 x 16 after the DDS header, opaque in the middle and
    // clear in the corner.
    const std::string strFlake = ReadFile(s_strRoot + "/data/textures/weather/snow.dds");
    ASSERT_EQ(strFlake.size(), 128u + 16u * 16u * 4u);
    // Pixel (8, 8) starts at 128 + 136 * 4 = 672. A lower bound is used because the flake need not
    // reach full opacity at the pixel beside its exact middle.
    EXPECT_GT(U32(strFlake, 128 + (8 * 16 + 8) * 4) >> 24, 200u);
    EXPECT_EQ(U32(strFlake, 128) >> 24, 0u);
    // A streak texture: 64 x 64, partly clear and partly drawn.
    const std::string strRain = ReadFile(s_strRoot + "/data/textures/weather/rain_wind_1.tga");
    // 18 + 16384 = 16402 bytes, so the loop over 4096 pixels below stays inside the string.
    ASSERT_EQ(strRain.size(), 18u + 64u * 64u * 4u);
    uint32_t uClear = 0;
    uint32_t uDrawn = 0;
    // The conditional picks one of the two counters itself, not a copy, and the increment acts on
    // that one. A pixel with any alpha above zero counts as drawn, so the two counts add up to
    // 4096.
    for (uint32_t i = 0; i < 64u * 64u; i++)
        (U32(strRain, 18 + i * 4) >> 24 ? uDrawn : uClear)++;
    EXPECT_GT(uClear, 0u);
    // More than 64 drawn pixels is more than one full row's worth, so a few stray dots do not pass
    // as streaks.
    EXPECT_GT(uDrawn, 64u);
}

TEST(DefaultData, WeatherSoundsAreTheToolsRainLoopAndThunder)
{
    for (const char* pszName : {"sounds/effects/rain/rain_loop.wav", "sounds/effects/lightning/thunder01.wav",
                                "sounds/effects/lightning/thunder02.wav", "sounds/effects/lightning/thunder03.wav"}) {
        const std::string strFile = ReadFile(s_strRoot + "/data/" + pszName);
        const std::string strTool =
            RunTool(TestPython() + " " + s_strRoot + "/tools/make_weather_sounds.py --stdout " + pszName);
        ASSERT_FALSE(strTool.empty()) << pszName;
        EXPECT_EQ(strFile, strTool) << "rerun tools/make_weather_sounds.py";
        // Applies to the rain and to the three thunder files alike; their lengths are not fixed
        // here, apart from the rain's below.
        EXPECT_EQ(U32(strFile, 24), 22050u) << pszName;
    }
    // 1.5 s of rain whose end runs on into its start without a jump.
    const std::string strRain = ReadFile(s_strRoot + "/data/sounds/effects/rain/rain_loop.wav");
    // 1.5 * 22050 = 33075 samples of two bytes. The last valid index for Sample is therefore
    // 33074.
    ASSERT_EQ(strRain.size(), 44u + 33075u * 2u);
    // Returns a plain int so that later sums are done in a wider type: the absolute value of
    // -32768 and the difference between two extreme samples would not fit into 16 bits.
    auto Sample = [&](size_t i) {
        int16_t s = 0;
        memcpy(&s, strRain.data() + 44 + i * 2, 2);
        return static_cast<int>(s);
    };
    // The peak gives the scale for the seam check at the end, so the limit follows the loudness of
    // the recording.
    int iLoudest = 0;
    for (size_t i = 0; i < 33075u; i++)
        iLoudest = std::max(iLoudest, std::abs(Sample(i)));
    // Rules out silence or near silence, which would make a smooth seam meaningless.
    EXPECT_GT(iLoudest, 4000);
    // The step from the last sample back to the first must stay below a quarter of the peak: with
    // a peak of 8000, less than 2000. A larger jump could be heard as a click at each repeat.
    EXPECT_LT(std::abs(Sample(0) - Sample(33074)), iLoudest / 4);
}

// The skies' images and models are committed as their tools write them.
TEST(DefaultData, SkyImagesAndModelsAreWhatTheirToolsWrite)
{
    // The images come from the tool's standard output, while the models below are written to a
    // folder, as one run of that tool makes several files.
    for (const char* pszName : {"textures/sky/bw_clouds.dds", "textures/sky/galaxy.dds"}) {
        const std::string strFile = ReadFile(s_strRoot + "/data/" + pszName);
        const std::string strTool =
            RunTool(TestPython() + " " + s_strRoot + "/tools/make_default_data.py --stdout " + pszName);
        ASSERT_FALSE(strTool.empty()) << pszName;
        EXPECT_EQ(strFile, strTool) << "rerun tools/make_default_data.py";
    }
    // The tool writes into a scratch folder, so the committed models stay untouched and can be
    // compared afterwards.
    TestTempDir kFolder("default_sky_models");
    const std::string strOut = kFolder.Root();
    // A result of 0 means the command ran and reported success. The check is fatal because the
    // comparisons below have nothing to read if the tool failed.
    ASSERT_EQ(std::system((TestPython() + " " + s_strRoot + "/tools/make_default_models.py --sky " + strOut).c_str()), 0);
    // The tool lays out its output folder with the same relative paths as data/models, so one name
    // finds both copies.
    for (const char* pszName : {"sky/bw_clouds/sky.nif", "galaxy/sky.nif"}) {
        const std::string strCommitted = ReadFile(s_strRoot + "/data/models/" + pszName);
        // Without this, a model missing on both sides would compare as two equal empty strings.
        ASSERT_FALSE(strCommitted.empty()) << pszName;
        EXPECT_EQ(ReadFile(strOut + "/" + pszName), strCommitted) << "rerun tools/make_default_models.py --sky";
    }
}

TEST(DefaultData, FloraModelsAreWhatTheirToolWrites)
{
    // Same scheme as for the sky models: generate into a scratch folder with --flora, then compare
    // with the committed tree.
    TestTempDir kFolder("default_flora_models");
    const std::string strOut = kFolder.Root();
    ASSERT_EQ(std::system((TestPython() + " " + s_strRoot + "/tools/make_default_models.py --flora " + strOut).c_str()), 0);
    for (const char* pszName : {"trees/common/palm.nif", "bushes/common/shrub.nif", "grass/common/tuft.nif",
                                "groundfog/common/haze.nif"}) {
        // The relative names in the output folder match those below data/terrain/flora, so a plant
        // added to the tool needs its name in this list to be covered.
        const std::string strCommitted = ReadFile(s_strRoot + "/data/terrain/flora/" + pszName);
        ASSERT_FALSE(strCommitted.empty()) << pszName;
        EXPECT_EQ(ReadFile(strOut + "/" + pszName), strCommitted) << "rerun tools/make_default_models.py --flora";
    }
}

TEST(DefaultData, TrailTextureIsTheToolsSmoke)
{
    // The byte comparison is the whole check here; size and pixels are not examined separately.
    const std::string strFile = ReadFile(s_strRoot + "/data/textures/trails/smoke_trail1.dds");
    const std::string strTool = RunTool(TestPython() + " " + s_strRoot +
                                        "/tools/make_default_data.py --stdout textures/trails/smoke_trail1.dds");
    ASSERT_FALSE(strTool.empty());
    EXPECT_EQ(strFile, strTool) << "rerun tools/make_default_data.py";
}

namespace
{
// The entries of a data-tree text that hold a "construction" section, each
// with the values of its own "constr_model" and "constr_texture" (quotes
// taken off; empty when absent).
struct TConstructedEntry
{
    // Holds all the text before the opening brace, including the space in front of it. For "A b {"
    // it is "A b ", which is why the failure message below adds "in " without a leading space.
    std::string strName;
    std::string strModel;
    std::string strTexture;
};

// Scans line by line and tracks the nesting with a brace count. It expects an entry's opening
// brace on the line of its name. Traced: "A b {" starts an entry and raises the depth to 1;
// "construction {" sets the flag and raises it to 2; its "}" returns to 1, where a "constr_model"
// line is still accepted; the last "}" reaches 0 and stores the entry.
std::vector<TConstructedEntry> ConstructedEntries(const std::string& strText)
{
    std::vector<TConstructedEntry> vec;
    TConstructedEntry entry;
    bool bConstructed = false;
    // While a line is examined this is still the depth before that line; its own braces are
    // counted afterwards.
    int iDepth = 0;
    size_t uAt = 0;
    while (uAt < strText.size()) {
        size_t uEnd = strText.find('\n', uAt);
        // A last line without a line break ends at the end of the text. The next start is then one
        // past the size, which ends the loop.
        if (uEnd == std::string::npos)
            uEnd = strText.size();
        std::string strLine = strText.substr(uAt, uEnd - uAt);
        uAt = uEnd + 1;
        // Cuts off a comment first, so braces and keys inside it are not counted. Without "//"
        // find returns npos and substr keeps the whole line.
        strLine = strLine.substr(0, strLine.find("//"));
        // Stripping the indent lets the tests below ask whether a line starts with a key. A line
        // of blanks, or the carriage return of an empty line, becomes an empty string.
        const size_t uFirst = strLine.find_first_not_of(" \t\r");
        strLine = uFirst == std::string::npos ? "" : strLine.substr(uFirst);
        // Takes the text between the first and the last quote of the current line: model =
        // "a/b.nif" gives a/b.nif. With no quote or a single one, the close is not behind the open
        // and the result is empty.
        auto Value = [&strLine]() {
            const size_t uOpen = strLine.find('"');
            const size_t uClose = strLine.rfind('"');
            return uOpen != std::string::npos && uClose > uOpen ? strLine.substr(uOpen + 1, uClose - uOpen - 1) : "";
        };
        // A new top-level entry resets the values and the flag, so nothing from the entry before
        // it leaks in.
        if (iDepth == 0 && strLine.find('{') != std::string::npos) {
            entry = TConstructedEntry{strLine.substr(0, strLine.find('{')), "", ""};
            bConstructed = false;
        } else if (iDepth == 1 && strLine.rfind("construction", 0) == 0 && strLine.find('{') != std::string::npos) {
            // Merely remembered, since the model or texture lines may come before or after this
            // section.
            bConstructed = true;
        } else if (iDepth == 1 && strLine.rfind("constr_model", 0) == 0) {
            // Accepted at depth 1 alone; a key of the same name inside a nested section belongs to
            // that section and is skipped.
            entry.strModel = Value();
        } else if (iDepth == 1 && strLine.rfind("constr_texture", 0) == 0) {
            entry.strTexture = Value();
        }
        // Must follow the tests above: the line that opens an entry has to be seen at depth 0, and
        // the line that opens its section at depth 1.
        iDepth += int(std::count(strLine.begin(), strLine.end(), '{'));
        iDepth -= int(std::count(strLine.begin(), strLine.end(), '}'));
        // The entry is complete once its own closing brace brings the depth back to 0. Entries
        // without a construction section are dropped here.
        if (iDepth == 0 && bConstructed && strLine.find('}') != std::string::npos) {
            vec.push_back(entry);
            bConstructed = false;
        }
    }
    return vec;
}
}  // namespace

// A site shows either its construction model, or its own model in a
// construction texture: without a "constr_model" the look takes the
// "constr_texture" or, failing that, the model's base texture with "_bld"
// before its extension. The default building models carry no base texture,
// so every constructed definition names one of the two, and the file is there.
TEST(DefaultData, EveryConstructedDefinitionNamesAModelOrTextureForItsSite)
{
    // Counts what the scan found, so the test cannot pass merely because no definition matched.
    size_t uEntries = 0;
    // The order in which files are visited is unspecified, and nothing below depends on it. A
    // missing folder throws and so fails the test.
    for (const auto& file : std::filesystem::recursive_directory_iterator(s_strRoot + "/data/db")) {
        if (file.path().extension() != ".dt")
            continue;
        for (const TConstructedEntry& entry : ConstructedEntries(ReadFile(file.path().string()))) {
            ++uEntries;
            // The model wins when both are given, as in the rule above; the texture is looked at
            // when no model is named.
            const std::string& strSite = entry.strModel.empty() ? entry.strTexture : entry.strModel;
            EXPECT_FALSE(strSite.empty()) << entry.strName << "in " << file.path().filename();
            // An empty name would leave the bare root folder as the path, which exists, so the
            // check would pass for the wrong reason.
            if (!strSite.empty()) {
                // Paths in the definitions already begin at the root, not below data/, so the root
                // alone is put in front.
                EXPECT_TRUE(std::filesystem::exists(s_strRoot + "/" + strSite)) << entry.strName << ": " << strSite;
            }
        }
    }
    // The buildings of the three races and the missions' command post.
    EXPECT_GE(uEntries, 8u);

    // This texture follows the "_bld" naming from the rule above and gets the same comparison as
    // the other generated images.
    const char* pszName = "textures/buildings/controltower_bld.dds";
    const std::string strFile = ReadFile(s_strRoot + "/data/" + pszName);
    const std::string strTool =
        RunTool(TestPython() + " " + s_strRoot + "/tools/make_default_data.py --stdout " + pszName);
    // 128 + 16384 = 16512 bytes. A missing file stops the test here, before the pixel reads.
    ASSERT_EQ(strFile.size(), 128u + 64u * 64u * 4u);
    EXPECT_EQ(strFile, strTool) << "rerun tools/make_default_data.py";
    // A bar in the corner, the ground between the bars, opaque throughout.
    EXPECT_EQ(U32(strFile, 128), 0xFFC8BE96u);
    // Pixel (8, 8) starts at 128 + (8 * 64 + 8) * 4 = 2208. The top byte FF of both expected
    // values is the opaque alpha.
    EXPECT_EQ(U32(strFile, 128 + (8 * 64 + 8) * 4), 0xFF282E3Au);
}
