#pragma once
// Helpers of the image tests: reading fixture files and the text dumps that
// ImageMagick (or tools/dxt_decode.py) wrote beside them.
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

inline std::string ImagePath(const std::string& kName)
{
    return std::string(QUANDOR_TEST_DATA) + "/images/" + kName;
}

inline std::vector<uint8_t> ReadFixture(const std::string& kName)
{
    std::ifstream kFile(ImagePath(kName), std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(kFile)), std::istreambuf_iterator<char>());
}

struct ImageDump
{
    uint32_t m_uiWidth = 0;
    uint32_t m_uiHeight = 0;
    std::vector<uint8_t> m_kRGBA;   // row by row, top row first
};

// "x,y: (r,g,b[,a]) ..." lines; three values mean alpha 255.
inline ImageDump ReadDump(const std::string& kName)
{
    ImageDump kDump;
    std::ifstream kFile(ImagePath(kName));
    std::string kLine;
    std::getline(kFile, kLine);
    unsigned uiW = 0, uiH = 0;
    if (std::sscanf(kLine.c_str(), "# ImageMagick pixel enumeration: %u,%u", &uiW, &uiH) != 2)
        return kDump;
    kDump.m_uiWidth = uiW;
    kDump.m_uiHeight = uiH;
    kDump.m_kRGBA.assign((size_t)uiW * uiH * 4, 0);
    while (std::getline(kFile, kLine))
    {
        unsigned x = 0, y = 0, v[4] = {0, 0, 0, 255};
        const int iCount = std::sscanf(kLine.c_str(), "%u,%u: (%u,%u,%u,%u)", &x, &y, &v[0], &v[1], &v[2], &v[3]);
        if (iCount < 5 || x >= uiW || y >= uiH)
            continue;
        if (iCount == 5)
            v[3] = 255;
        for (int c = 0; c < 4; c++)
            kDump.m_kRGBA[((size_t)y * uiW + x) * 4 + c] = (uint8_t)v[c];
    }
    return kDump;
}
