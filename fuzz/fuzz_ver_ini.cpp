// Feeds the input as a downloaded update description ("ver.ini") to the
// update path search, for a few own versions and distributions.
#include <cstddef>
#include <cstdint>

#include "Src/Game/Net/UpdateCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t uSize)
{
    const char* pText = reinterpret_cast<const char*>(pData);
    static const char* const s_apszOwn[] = {"0.1.0.0", "1.2.0.5", "4294967295.0.0.1"};
    for (const char* pszOwn : s_apszOwn) {
        for (uint32_t uDistro = 0; uDistro < 2; ++uDistro) {
            TVersion own = ParseVersion(pszOwn);
            own.m_uDistro = uDistro;
            const TUpdatePath path = ReadUpdatePathText(pText, uSize, own);
            if (path.m_nState == 1023 && PackageBaseName(path.m_strLocation).IsEmpty())
                __builtin_trap();
        }
    }
    return 0;
}
