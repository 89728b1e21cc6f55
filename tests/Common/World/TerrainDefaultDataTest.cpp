// The default terrain data: the textures are their tool's output and tile
// without a seam, the texture table names files that exist, and every
// shipped terrain set names a cliff layer among its layers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include "tests/TestPython.h"

namespace
{
// Compares the default terrain data with the tool that makes it and with itself. The bitmaps on
// disk must equal what the tool prints, and then their header fields and the steps across their
// edges are checked. The second test reads the texture table into a map of sizes, parses each set
// file and looks its layers up in that map. The readers report no error: a file that cannot be
// opened is an empty string, which the later checks have to catch.
const std::string s_strTerrainRoot = std::string(QUANDOR_TEST_DATA) + "/../..";

std::string ReadTerrainFile(const std::string& strPath)
{
    std::ifstream in(strPath, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Collects the tool's standard output by length, so zero bytes in a bitmap survive. The exit
// status is dropped: a failing tool shows as empty or short output. The argument goes to the shell
// unquoted and must hold no spaces.
std::string RunTerrainTool(const std::string& strArgument)
{
    std::string strOut;
    const std::string strCommand =
        TestPython() + " " + s_strTerrainRoot + "/tools/make_terrain_textures.py --stdout " + strArgument;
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

// Needs four bytes from uAt on, which the size check before the calls ensures. The copy works at
// odd offsets and takes the bytes in the machine's own order.
uint32_t LE32(const std::string& s, size_t uAt)
{
    uint32_t u = 0;
    std::memcpy(&u, s.data() + uAt, 4);
    return u;
}

// The "terrain" layers and the "cliffs" number of a set file.
struct TSetFile
{
    std::map<int, std::string> layers;
    int iCliffs = 0;
};

// Reads lines of the form "key = word: value" and ignores the word. Under [terrain], "3 = text:
// sand.bmp" gives layers[3] = "sand.bmp"; a repeated key keeps its last value. An unreadable file
// gives no layers and cliff number 0.
TSetFile ReadSetFile(const std::string& strPath)
{
    TSetFile kSet;
    std::istringstream in(ReadTerrainFile(strPath));
    std::string strLine, strSection;
    while (std::getline(in, strLine))
    {
        const size_t b = strLine.find_first_not_of(' ');
        if (b == std::string::npos)
            continue;
        strLine = strLine.substr(b);
        if (strLine[0] == '[')
        {
            // In "[terrain]" the bracket is at 8, so 7 characters from position 1 are the name.
            strSection = strLine.substr(1, strLine.find(']') - 1);
            continue;
        }
        const size_t eq = strLine.find(" = ");
        const size_t colon = strLine.find(": ");
        if (eq == std::string::npos || colon == std::string::npos)
            continue;
        const std::string strKey = strLine.substr(0, eq);
        const std::string strValue = strLine.substr(colon + 2);
        if (strSection == "terrain")
            kSet.layers[std::atoi(strKey.c_str())] = strValue;
        else if (strSection == "cliffs" && strKey == "cliffs")
            kSet.iCliffs = std::atoi(strValue.c_str());
    }
    return kSet;
}
}   // namespace

TEST(TerrainDefaultData, TexturesAreTheToolsTileableBitmaps)
{
    for (const char* pszName : {"sand/sand.bmp", "rock/cliff_rock.bmp"})
    {
        const std::string strFile = ReadTerrainFile(s_strTerrainRoot + "/data/terrain/textures/" + pszName);
        EXPECT_EQ(strFile, RunTerrainTool(pszName)) << "rerun tools/make_terrain_textures.py for " << pszName;
        // 196662 bytes. A row is 768 bytes, a multiple of 4, so the rows have no padding and At
        // can index them directly. The test stops here on a wrong size, before anything reads past
        // the end.
        ASSERT_EQ(strFile.size(), 54u + 256u * 256u * 3u) << pszName;
        EXPECT_EQ(strFile.substr(0, 2), "BM");
        EXPECT_EQ(LE32(strFile, 18), 256u);
        EXPECT_EQ(LE32(strFile, 22), 256u);
        // The bit count is a 16-bit field, so the upper half of the four bytes is masked off.
        EXPECT_EQ(LE32(strFile, 28) & 0xFFFF, 24u);
        // Tiling: the step across the wrap (last column to first, last row
        // to first) is no larger than the largest step inside the image.
        auto At = [&](int x, int y, int c) { return int(uint8_t(strFile[54 + (y * 256 + x) * 3 + c])); };
        // The steps are measured in the middle byte of each pixel, green. Inside steps are taken
        // along the rows, wrap steps along both edges.
        int iInside = 0, iWrap = 0;
        for (int y = 0; y < 256; y++)
            for (int x = 0; x < 255; x++)
                iInside = std::max(iInside, std::abs(At(x + 1, y, 1) - At(x, y, 1)));
        for (int y = 0; y < 256; y++)
            iWrap = std::max(iWrap, std::abs(At(0, y, 1) - At(255, y, 1)));
        for (int x = 0; x < 256; x++)
            iWrap = std::max(iWrap, std::abs(At(x, 0, 1) - At(x, 255, 1)));
        // One level of slack: with 12 inside, a wrap of 13 passes and 14 fails.
        EXPECT_LE(iWrap, iInside + 1) << pszName;
    }
    // An unknown name writes nothing.
    EXPECT_TRUE(RunTerrainTool("sand/none.bmp").empty());
}

TEST(TerrainDefaultData, SetsNameTheirCliffLayerAndTexturesThatExist)
{
    std::istringstream table(ReadTerrainFile(s_strTerrainRoot + "/data/db/terrain/textures.tsv"));
    std::string strLine;
    std::getline(table, strLine);
    EXPECT_EQ(strLine, "file\tdetail\ttype\tsize");
    std::map<std::string, int> sizes;
    while (std::getline(table, strLine))
    {
        std::istringstream row(strLine);
        std::string strFile, strDetail, strType, strSize;
        std::getline(row, strFile, '\t');
        std::getline(row, strDetail, '\t');
        std::getline(row, strType, '\t');
        std::getline(row, strSize, '\t');
        // A missing or unreadable size becomes 0 and fails the check below. A file listed twice
        // fills one entry, so the count of 10 is of distinct names.
        sizes[strFile] = std::atoi(strSize.c_str());
        EXPECT_FALSE(strType.empty()) << strFile;
        EXPECT_GT(sizes[strFile], 0) << strFile;
    }
    EXPECT_EQ(sizes.size(), 10u);
    for (const char* pszSet : {"Desert", "Jungle", "Snow"})
    {
        const TSetFile kSet = ReadSetFile(s_strTerrainRoot + "/data/db/terrain/sets/" + pszSet + ".ini");
        ASSERT_FALSE(kSet.layers.empty()) << pszSet;
        EXPECT_LE(kSet.layers.size(), 24u);
        // Stops before at(), which would throw for a layer the set does not have.
        ASSERT_TRUE(kSet.layers.count(kSet.iCliffs)) << pszSet;
        EXPECT_EQ(kSet.layers.at(kSet.iCliffs), "cliff_rock.bmp") << pszSet;
        for (const auto& [iLayer, strFile] : kSet.layers)
            EXPECT_TRUE(sizes.count(strFile)) << pszSet << " layer " << iLayer << " " << strFile;
    }
}
