/*
 * Builds look templates from tab-separated tables. Both loaders, from a file and from text, parse
 * with LookCell and hand the table to AddTemplates, which creates an object for each usable row by
 * class name, lets it load itself and appends it to g_vLookTemplates. The table is released
 * afterwards, so a template must copy what it needs from its row.
 */
#include "library/ui/CQWidgetTemplates.h"

#include "library/foundation/CQFiles.h"
#include "library/foundation/CQTSV.h"
#include "library/foundation/CQTextVariants.h"
#include "library/foundation/CQVarList.h"
#include "library/shell/draw/CQWndUI.h"

namespace
{
// Every cell is text; the templates convert what they read.
CQVariant* LookCell(CQSID, const CQString& cell, int)
{
    return new str(cell);
}

int AddTemplates(CQTSV& table)
{
    static const CQSID s_sidClass("class");
    int iAdded = 0;
    for (int i = 0; i < table.GetRowCount(); ++i)
    {
        CQVarList* pRow = table.GetRow(i);
        CQString strClass;
        if (!pRow || !pRow->GetStr(strClass, s_sidClass) || strClass.IsEmpty())
            continue;
        const TClassRecord* pRecord = FindClassByName(strClass.GetText());
        // The class must be known, creatable and derived from CLook; this is tested before
        // anything is constructed.
        if (!pRecord || !pRecord->m_pfnFactory || !IsClassDerivedFrom(pRecord, &CQWndUI::CLook::s_ClassRecord))
            continue;
        CQObject* pObject = pRecord->m_pfnFactory();
        CQWndUI::CLook* pLook = CQWndUI::CLook::DynamicCast(pObject);
        if (!pLook)
        {
            delete pObject;
            continue;
        }
        pLook->Load(*pRow);
        // The global list takes the pointer; nothing here deletes it later.
        g_vLookTemplates.push_back(pLook);
        ++iAdded;
    }
    return iAdded;
}
}  // namespace

int LoadWidgetTemplateTable(const char* pszPath)
{
    if (!g_Files || !g_Files->Exists(pszPath))
        return 0;
    CQTSV* pTable = CQTSV::CreateFromFile(pszPath, LookCell, nullptr);
    if (!pTable)
        return 0;
    pTable->AddRef();
    const int iAdded = AddTemplates(*pTable);
    pTable->Release();
    return iAdded;
}

int LoadWidgetTemplateText(const char* pszText)
{
    CQTSV* pTable = new CQTSV;
    pTable->AddRef();
    CQTSV::Parse(*pTable, pszText, LookCell, nullptr);
    const int iAdded = AddTemplates(*pTable);
    pTable->Release();
    return iAdded;
}

int LoadWidgetTemplates()
{
    return LoadWidgetTemplateTable("DATA/DB/Etc/ui_btns.tsv") + LoadWidgetTemplateTable("DATA/DB/Etc/ui_scroll.tsv");
}
