// The generated files of the default data set match their tool's output.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include "tests/TestPython.h"

namespace
{
const std::string s_strRoot = std::string(QUANDOR_TEST_DATA) + "/../..";

std::string ReadFile(const std::string& strPath)
{
    std::ifstream in(strPath, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string RunTool(const std::string& strCommand)
{
    std::string strOut;
    FILE* pPipe = popen(strCommand.c_str(), "r");
    if (!pPipe)
        return strOut;
    char acBuffer[4096];
    size_t uRead;
    while ((uRead = fread(acBuffer, 1, sizeof(acBuffer), pPipe)) > 0)
        strOut.append(acBuffer, uRead);
    pclose(pPipe);
    return strOut;
}

uint32_t U32(const std::string& s, size_t uAt)
{
    uint32_t u = 0;
    memcpy(&u, s.data() + uAt, 4);
    return u;
}

// B, G, R, A of the pixel (x, y), y down from the top, of a bottom-up bitmap.
uint32_t Texel(const std::string& s, uint32_t uX, uint32_t uY)
{
    const uint32_t uRow = 31 - uY;
    return U32(s, U32(s, 10) + (uRow * 32 + uX) * 4);
}
}

TEST(DefaultData, CursorIsTheToolsArrow)
{
    const std::string strFile = ReadFile(s_strRoot + "/data/textures/cursors/DefCursor.bmp");
    const std::string strTool = RunTool(
        TestPython() + " " + s_strRoot + "/tools/make_default_data.py --stdout");
    ASSERT_FALSE(strTool.empty());
    EXPECT_EQ(strFile, strTool) << "rerun tools/make_default_data.py";

    // The format the cursor needs: 32 x 32, 32 bits, uncompressed.
    ASSERT_EQ(strFile.size(), 54u + 32u * 32u * 4u);
    EXPECT_EQ(strFile.substr(0, 2), "BM");
    EXPECT_EQ(U32(strFile, 18), 32u);
    EXPECT_EQ(U32(strFile, 22), 32u);
    EXPECT_EQ(U32(strFile, 28) & 0xFFFF, 32u);
    EXPECT_EQ(U32(strFile, 30), 0u);
    // The tip is an opaque outline pixel, the inside of the head opaque white,
    // the far corner clear.
    EXPECT_EQ(Texel(strFile, 0, 0), 0xFF000000u);
    EXPECT_EQ(Texel(strFile, 2, 8), 0xFFFFFFFFu);
    EXPECT_EQ(Texel(strFile, 31, 31) >> 24, 0u);
    EXPECT_EQ(Texel(strFile, 20, 2) >> 24, 0u);
}
