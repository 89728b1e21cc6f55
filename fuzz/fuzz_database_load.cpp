// Loads the input as a game database: the bytes before the first zero byte
// are the data-tree file "data/db/etc/globals.dt", the bytes after it the
// object table "data/db/etc/test_objects.tsv"; the load then sorts, sums,
// resolves and makes definitions of both, and the faction copies are built
// and released.
#include <cstddef>
#include <cstdint>

#include "Src/Common/Data/CData.h"
#include "fuzz/InputFiles.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t uSize)
{
    CInputFiles& input = CInputFiles::Mounted();
    const uint8_t* pCursor = pData;
    const uint8_t* pEnd = pData + uSize;
    input.TakePart("db/etc/globals.dt", pCursor, pEnd);
    input.File("db/etc/test_objects.tsv").assign(pCursor, pEnd);
    {
        CData data;
        data.SetCacheFilesAllowed(false);
        data.Load();
        data.BuildFactionDefs();
        data.ReleaseFactionDefs();
    }
    return 0;
}
