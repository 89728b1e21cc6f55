// Reads the input as a game object's "trails" text and checks what the
// bounded parse promises: at most 256 records, no node or model name past
// 255 characters, and a report of anything dropped.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "Src/Common/Data/GameObjectTrails.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t uSize)
{
    TTrailList lstRecords;
    const bool bClean = ParseTrails(reinterpret_cast<const char*>(pData), uSize, lstRecords);
    if (lstRecords.size() > TRAILS_MAX_BLOCKS)
        std::abort();
    size_t nOpen = 0;
    for (size_t i = 0; i < uSize; ++i)
        nOpen += pData[i] == '{';
    if (bClean && lstRecords.size() > nOpen)
        std::abort();
    for (const TTrailRecord& kRecord : lstRecords) {
        if (kRecord.m_strNode.GetLength() > static_cast<int>(TRAILS_MAX_TEXT) ||
            kRecord.m_strModel.GetLength() > static_cast<int>(TRAILS_MAX_TEXT))
            std::abort();
    }
    return 0;
}
