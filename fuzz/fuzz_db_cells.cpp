// The structured cells of database tables and their expression and cost
// values: the first byte picks the cell kind from the table below, the rest
// is the cell's text, read into a fresh definition entry that is then walked.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "Src/Common/Data/DataUtilities.h"
#include "Src/Common/Data/DefinitionCells.h"
#include "fuzz/DbCellsExpr.h"
#include "library/foundation/CQVarList.h"
#include "library/foundation/CQVarTree.h"
#include "library/foundation/CQVariant.h"

namespace
{
void ModelCell(const char* pszText, TVarTreeItem& entry)
{
    NormalizeModelText(pszText, entry, "data/models/testobjects/");
}

void GroupsCell(const char* pszText, TVarTreeItem&)
{
    CQVarObjectPtr spList(ParsePropertyGroups(pszText));
}

void TagsCell(const char* pszText, TVarTreeItem&)
{
    CObjectDefTags tags(nullptr);
    AddTagsFromText(pszText, tags);
}

// Expression values (stat, var, if) and cost texts.
void ExpressionCell(const char* pszText, TVarTreeItem&)
{
    FuzzExpressionAndCostCells(reinterpret_cast<const uint8_t*>(pszText), strlen(pszText));
}

struct TCellKind
{
    const char* m_pszName;
    void (*m_pfnRead)(const char* pszText, TVarTreeItem& entry);
};

// New cell kinds are added here.
const TCellKind s_aKinds[] = {
    {"model", &ModelCell},
    {"vars", &ParseVarsText},
    {"actions", &ParseActionsText},
    {"groups", &GroupsCell},
    {"tags", &TagsCell},
    {"expressions", &ExpressionCell},
};

void Walk(CQVarTree& tree)
{
    for (int i = 0; i < tree.GetItemCount(); ++i)
    {
        TVarTreeItem* pItem = tree.GetItem(i);
        if (pItem->m_pValue)
            pItem->m_pValue->ToValueText();
        if (pItem->m_pSubtree)
            Walk(*pItem->m_pSubtree);
    }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t uSize)
{
    if (uSize == 0)
        return 0;
    const TCellKind& kind = s_aKinds[pData[0] % (sizeof(s_aKinds) / sizeof(s_aKinds[0]))];
    // A terminated exact-size copy: a read past its end is a fault.
    std::vector<char> text(pData + 1, pData + uSize);
    text.push_back(0);
    TVarTreeItem entry(CQSID("fuzz", true));
    entry.SetSubtree(new CQVarTree);
    kind.m_pfnRead(text.data(), entry);
    Walk(*entry.m_pSubtree);
    return 0;
}
