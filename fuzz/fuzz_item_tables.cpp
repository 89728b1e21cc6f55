// Loads the input as the database's item tables: the parts between zero
// bytes are, in order, "data/db/items/items.tsv", "loot index.tsv",
// "loot.tsv" and "drop.tsv"; the load imports the items, makes their
// records and loads the lists and drops with their checks, and every drop
// is then looked up and every list asked for its repository items.
#include <cstddef>
#include <cstdint>

#include "Src/Common/Data/CData.h"
#include "Src/Common/Data/DataUtilities.h"
#include "Src/Common/World/Items.h"
#include "fuzz/InputFiles.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t uSize)
{
    CInputFiles& input = CInputFiles::Mounted();
    const uint8_t* pCursor = pData;
    const uint8_t* pEnd = pData + uSize;
    input.TakePart("db/items/items.tsv", pCursor, pEnd);
    input.TakePart("db/items/loot index.tsv", pCursor, pEnd);
    input.TakePart("db/items/loot.tsv", pCursor, pEnd);
    input.File("db/items/drop.tsv").assign(pCursor, pEnd);
    {
        CData data;
        data.SetCacheFilesAllowed(false);
        data.Load();
        for (CQObject* pObject : data.GetDrops())
            if (CDrop* pDrop = CDrop::DynamicCast(pObject))
                data.FindDrop(pDrop->m_iId);
        TItemTemplateList items;
        for (int iRepo = 0; iRepo < 4; ++iRepo)
            data.CollectRepoItems(iRepo, items);
    }
    return 0;
}
