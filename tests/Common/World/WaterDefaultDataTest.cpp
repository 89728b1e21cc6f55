// The default water textures: each is its tool's output; the animated
// volume is a 64 x 64 x 16 A8R8G8B8 volume and the normal maps hold unit
// normals; the Fresnel ramp runs 0 .. 255 across.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include "tests/TestPython.h"

namespace
{
// Checks the default water textures byte for byte against their tool's output, and then by layout.
// The two helpers return raw bytes, or an empty string when the file or the pipe cannot be opened.
// Le32 and WorstNormal check no range, so the layout test asserts each file's size before it calls
// them.
const std::string s_strWaterRoot = std::string(QUANDOR_TEST_DATA) + "/../..";

std::string ReadWaterFile(const std::string& strName)
{
    std::ifstream in(s_strWaterRoot + "/data/textures/water/" + strName, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The quotes keep a name such as "Lake Normals.dds" one argument; without them the shell would
// split it at the space.
std::string RunWaterTool(const std::string& strName)
{
    std::string strOut;
    const std::string strCommand = TestPython() + " " + s_strWaterRoot +
                                   "/tools/make_water_textures.py --stdout '" + strName + "'";
    FILE* pPipe = popen(strCommand.c_str(), "r");
    if (!pPipe)
        return strOut;
    char acBuffer[65536];
    size_t uRead;
    while ((uRead = fread(acBuffer, 1, sizeof(acBuffer), pPipe)) > 0)
        strOut.append(acBuffer, uRead);
    pclose(pPipe);
    return strOut;
}

// Each char passes through uint8_t first: where char is signed, 0xFF would otherwise widen to
// 0xFFFFFFFF and flood the higher bytes. The shifts make the result independent of the machine's
// byte order.
uint32_t Le32(const std::string& s, size_t i)
{
    return uint32_t(uint8_t(s[i])) | uint32_t(uint8_t(s[i + 1])) << 8 | uint32_t(uint8_t(s[i + 2])) << 16 |
           uint32_t(uint8_t(s[i + 3])) << 24;
}

// The largest deviation of a decoded texel normal from unit length.
double WorstNormal(const std::string& strDds, size_t uTexels)
{
    double dWorst = 0.0;
    for (size_t t = 0; t < uTexels; t++)
    {
        // Texels follow the 128 header bytes as blue, green, red, alpha, and alpha is left out.
        // Bytes 128, 128, 255 decode to about 0.004, 0.004, 1, a length within 0.0001 of 1.
        const size_t i = 128 + 4 * t;
        const double b = uint8_t(strDds[i]) / 255.0 * 2.0 - 1.0;
        const double g = uint8_t(strDds[i + 1]) / 255.0 * 2.0 - 1.0;
        const double r = uint8_t(strDds[i + 2]) / 255.0 * 2.0 - 1.0;
        dWorst = std::max(dWorst, std::fabs(std::sqrt(r * r + g * g + b * b) - 1.0));
    }
    return dWorst;
}
} // namespace

TEST(WaterDefaultData, TexturesAreTheToolsOutput)
{
    for (const char* pszName : {"foam.bmp", "fresnel linear.bmp", "wateranim.dds", "Lake Normals.dds",
                                "Sea Normals.dds", "Ice Normals.dds"})
    {
        const std::string strFile = ReadWaterFile(pszName);
        // A missing file and a failed tool both give an empty string, which would compare equal.
        ASSERT_FALSE(strFile.empty()) << pszName;
        EXPECT_EQ(strFile, RunWaterTool(pszName)) << "rerun tools/make_water_textures.py for " << pszName;
    }
}

TEST(WaterDefaultData, VolumeNormalMapsAndRampHaveTheirLayouts)
{
    const std::string strVolume = ReadWaterFile("wateranim.dds");
    ASSERT_EQ(strVolume.size(), 128u + 64u * 64u * 16u * 4u);
    EXPECT_EQ(strVolume.substr(0, 4), "DDS ");
    EXPECT_EQ(Le32(strVolume, 12), 64u);              // height
    EXPECT_EQ(Le32(strVolume, 16), 64u);              // width
    EXPECT_EQ(Le32(strVolume, 24), 16u);              // depth
    EXPECT_EQ(Le32(strVolume, 84), 0u);               // no four-character code
    EXPECT_EQ(Le32(strVolume, 88), 32u);              // bits per texel
    EXPECT_EQ(Le32(strVolume, 104), 0xFF000000u);     // alpha mask
    // The volume bit of the header's second capability field; the flat normal maps below must have
    // it clear.
    EXPECT_EQ(Le32(strVolume, 112) & 0x200000u, 0x200000u);
    // Rounding to 8 bits moves a component by at most 1/255, so the length by less than 0.007,
    // well under the limit.
    EXPECT_LT(WorstNormal(strVolume, 64 * 64 * 16), 0.02);
    for (const char* pszName : {"Lake Normals.dds", "Sea Normals.dds", "Ice Normals.dds"})
    {
        const std::string strMap = ReadWaterFile(pszName);
        ASSERT_EQ(strMap.size(), 128u + 128u * 128u * 4u) << pszName;
        EXPECT_EQ(Le32(strMap, 112) & 0x200000u, 0u) << pszName;
        EXPECT_LT(WorstNormal(strMap, 128 * 128), 0.02) << pszName;
    }
    const std::string strRamp = ReadWaterFile("fresnel linear.bmp");
    ASSERT_EQ(strRamp.size(), 54u + 256u * 4u * 3u);
    // Reads the first stored row's blue bytes: x = 10 is at offset 84 and must be 10.
    for (int x = 0; x < 256; x++)
        EXPECT_EQ(uint8_t(strRamp[54 + 3 * x]), x) << x;
}
