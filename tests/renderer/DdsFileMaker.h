#pragma once
// DDS headers written byte by byte for image tests: A8R8G8B8 pixels, or DXT
// blocks when a four-character code is given; caps2 marks cube or volume files.
#include <cstdint>
#include <cstring>
#include <vector>

inline std::vector<uint8_t> MakeDdsHeader(uint32_t uiWidth, uint32_t uiHeight, uint32_t uiDepth, uint32_t uiLevels,
                                          uint32_t uiCaps2, uint32_t uiFourCC = 0)
{
    std::vector<uint8_t> k(128, 0);
    auto Put32 = [&](size_t uPos, uint32_t ui) {
        for (int i = 0; i < 4; i++)
            k[uPos + i] = uint8_t(ui >> (8 * i));
    };
    memcpy(k.data(), "DDS ", 4);
    Put32(4, 124);
    Put32(8, 0x1007 | 0x20000 | (uiDepth > 1 ? 0x800000 : 0));
    Put32(12, uiHeight);
    Put32(16, uiWidth);
    Put32(24, uiDepth);
    Put32(28, uiLevels);
    Put32(76, 32);
    if (uiFourCC)
    {
        Put32(80, 0x4);
        Put32(84, uiFourCC);
    }
    else
    {
        Put32(80, 0x41);
        Put32(88, 32);
        Put32(92, 0xFF0000);
        Put32(96, 0xFF00);
        Put32(100, 0xFF);
        Put32(104, 0xFF000000);
    }
    Put32(108, 0x1000);
    Put32(112, uiCaps2);
    return k;
}
