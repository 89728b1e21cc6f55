// Feeds the input as a downloaded news file ("news.dt") to its reader, then
// walks the tree it made.
#include <cstddef>
#include <cstdint>

#include "Src/Game/Net/UpdateCheck.h"
#include "Src/Game/UI/GameModuleControl.h"
#include "library/foundation/CQSID.h"
#include "library/foundation/CQString.h"
#include "library/foundation/CQVarTree.h"
#include "library/foundation/CQVariant.h"

namespace
{
size_t Walk(CQVarTree* pTree, int iDepth)
{
    if (!pTree || iDepth > 300)
        return 0;
    size_t uCount = 0;
    for (int i = 0; i < pTree->GetItemCount(); ++i) {
        TVarTreeItem* pItem = pTree->GetItem(i);
        if (!pItem)
            continue;
        ++uCount;
        if (pItem->m_pValue)
            uCount += pItem->m_pValue->ToValueText().GetLength() > 0 ? 1 : 0;
        uCount += Walk(pItem->m_pSubtree, iDepth + 1);
    }
    return uCount;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t uSize)
{
    int iLast = 0;
    CQVarTree* pNews = ParseNewsText(reinterpret_cast<const char*>(pData), uSize, iLast);
    volatile size_t uItems = Walk(pNews, 0);
    (void)uItems;
    // What game.GetNews reads of the entries: the date made long, the texts.
    for (int i = 1; i <= 32; ++i) {
        CQVarObjectPtr spEntry = pNews->GetChild(CQSID::FromNumber(i), false);
        if (!spEntry)
            continue;
        CQString strDate, strTitle;
        spEntry->GetStr(strDate, CQSID("date", true));
        spEntry->GetStr(strTitle, CQSID("title", true));
        volatile size_t uLength = FormatNewsDate(strDate.GetText() ? strDate.GetText() : "").size();
        (void)uLength;
    }
    pNews->Release();
    return 0;
}
