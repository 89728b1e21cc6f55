// Feeds the input as a data-tree text (not terminated: the parser must stop
// at the length), resolves the references of the tree it gives and walks it;
// each byte also goes through the value scanner as one value text.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "Src/Common/Data/DataTreeParser.h"
#include "Src/Common/Data/DataValueScanner.h"
#include "library/foundation/CQVarTree.h"
#include "library/foundation/CQVariant.h"
#include "platform/os/OSDebug.h"

namespace
{
class CQuietSink : public CQDataParseSink
{
public:
    void OnDataParseError(const CQString& report) override { m_nReports += report.GetLength() >= 0; }
    int m_nReports = 0;
};

int QuietBox(const char*, const char*, uint32_t)
{
    return IDOK;
}

void Walk(CQVarTree& tree, int iDepth)
{
    for (int i = 0; i < tree.GetItemCount(); ++i)
    {
        TVarTreeItem* pItem = tree.GetItem(i);
        if (pItem->m_pValue)
            pItem->m_pValue->ToValueText();
        if (pItem->m_pSubtree && iDepth < 64)
            Walk(*pItem->m_pSubtree, iDepth + 1);
    }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t uSize)
{
    static const OSMessageBoxHook s_pOld = OSSetMessageBoxHook(&QuietBox);
    (void)s_pOld;
    // An exact-size copy: a read past the length is a fault the sanitizer sees.
    std::vector<char> text(pData, pData + uSize);
    CQuietSink sink;
    {
        CQVarObjectPtr spTree(new CQVarTree);
        CQVarTree& tree = static_cast<CQVarTree&>(*spTree);
        ParseDataTreeText(tree, text.data(), text.size(), "fuzz.dt", CQSID("%source%", true), &sink);
        tree.ResolveReferences();
        Walk(tree, 0);
    }
    if (uSize < 2048)
    {
        std::vector<char> value(pData, pData + uSize);
        value.push_back(0);
        delete ScanDataValue(value.data());
    }
    return 0;
}
