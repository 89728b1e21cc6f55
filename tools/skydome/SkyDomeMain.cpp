// skydome OUT.nif: writes the default sky model.
#include <cstdio>
#include <vector>

#include "tools/skydome/SkyDome.h"

// Exits with 0 on success, 1 when building or writing fails, and 2 for wrong usage.
int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: %s OUT.nif\n", argv[0]);
        return 2;
    }
    std::vector<char> vecBytes;
    if (!WriteSkyDome(vecBytes))
        return 1;
    // Opened only after the bytes exist, so a failed build does not truncate an existing file.
    FILE* pOut = std::fopen(argv[1], "wb");
    if (!pOut || std::fwrite(vecBytes.data(), 1, vecBytes.size(), pOut) != vecBytes.size())
        return 1;
    return std::fclose(pOut) == 0 ? 0 : 1;
}
