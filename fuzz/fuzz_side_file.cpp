// Feeds the input to the side-file reader as a whole file, asks for every
// chunk the map reads and checks that writing the list and reading it back
// gives the same chunks.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "Src/Common/Map/MapChunks.h"
#include "library/foundation/CQAllocator.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t uSize)
{
    ChunkList kList;
    if (!kList.ParseBytes(pData, uSize))
        return 0;
    for (const char* pszName : {"terrains", "heights", "heights2", "water", "flags", "lighting", "orientation",
                                "exploration", "volume_occlusion"})
    {
        void* pBuffer = nullptr;
        uint32_t uChunk = 0;
        if (kList.GetChunk(pszName, &pBuffer, &uChunk))
            QFree(pBuffer);
    }
    std::vector<uint8_t> vecBytes;
    kList.WriteBytes(vecBytes);
    ChunkList kAgain;
    if (!kAgain.ParseBytes(vecBytes.data(), vecBytes.size()) || kAgain.GetCount() != kList.GetCount())
        abort();
    for (size_t i = 0; i < kList.GetCount(); i++)
    {
        if (std::strcmp(kList.Get(i).m_acName, kAgain.Get(i).m_acName) != 0 ||
            kList.Get(i).m_vecData != kAgain.Get(i).m_vecData)
            abort();
    }
    return 0;
}
