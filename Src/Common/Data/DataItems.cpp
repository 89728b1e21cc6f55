// The database's items: the item table's rows as `item` entries, the item
// records made from them after the load, the loot lists and the drop tables
// with their checks.
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "Src/Common/Data/CData.h"
#include "Src/Common/Data/DataParseReport.h"
#include "Src/Common/Data/DataTreeParser.h"
#include "Src/Common/Data/DataUtilities.h"
#include "Src/Common/World/Items.h"
#include "library/foundation/CQLog.h"
#include "library/foundation/CQScalarVariants.h"
#include "library/foundation/CQTSV.h"
#include "library/foundation/CQTextVariants.h"
#include "library/foundation/CQVarList.h"
#include "library/foundation/CQVarTree.h"
#include "library/foundation/TFixp.h"

namespace
{
// Turns tab-separated tables into item entries, loot lists and drops. The import puts its rows
// under the data root as item entries, and a visitor later makes item templates from the entries
// found there. Loot loading depends on those templates: it creates the lists with their level
// weights, fills them with items found by id, and finally makes drops whose entries point at the
// lists. Rows without their key cells are skipped, references that cannot be resolved are
// reported, and the list and drop with id 0 are the generic ones.
const CQSID& ItemType()
{
    static const CQSID s_sid("item", true);
    return s_sid;
}

// Every cell as its own text: the loaders decide what a cell means.
CQVariant* TextCell(CQSID, const CQString& cell, int)
{
    return new str(cell);
}

// Callers keep the returned pointer in scope while they walk the rows through the raw CQTSV
// pointer taken from it.
CQVarObjectPtr ReadTable(const char* pszPath, const char* pszColumns)
{
    return CQVarObjectPtr(CQTSV::CreateFromFile(pszPath, &TextCell, pszColumns));
}

// The cell's text; false when the row has no cell in that column.
bool CellText(CQVarObject& row, const char* pszColumn, CQString& out)
{
    return row.GetStr(out, CQSID(pszColumn, true));
}

const char* SkipBlanks(const char* p)
{
    while (*p == ' ' || *p == '\t')
        ++p;
    return p;
}

// A whole decimal number (optional sign, blanks around it) in 32 bits.
bool CellInt(CQVarObject& row, const char* pszColumn, int& out)
{
    CQString text;
    if (!CellText(row, pszColumn, text))
        return false;
    const char* p = SkipBlanks(text.GetText());
    bool bNegative = false;
    if (*p == '+' || *p == '-')
        bNegative = *p++ == '-';
    // At least one digit is required, so an empty cell or a lone sign fails, and out keeps
    // whatever default the caller put there.
    if (*p < '0' || *p > '9')
        return false;
    int64_t iValue = 0;
    for (; *p >= '0' && *p <= '9'; ++p)
    {
        iValue = iValue * 10 + (*p - '0');
        // Checked after each digit, so the 64-bit value cannot overflow however long the cell is.
        // The limit is one above the largest int, to let -2147483648 through.
        if (iValue > 0x80000000LL)
            return false;
    }
    if (*SkipBlanks(p) != 0)
        return false;
    if (bNegative)
        iValue = -iValue;
    // Rejects 2147483648 without a minus sign, the one value that passes the check in the loop but
    // does not fit an int.
    if (iValue > 0x7FFFFFFFLL)
        return false;
    out = static_cast<int>(iValue);
    return true;
}

// A decimal number read as the deterministic float; false when the cell is
// missing or holds no number.
bool CellFloat(CQVarObject& row, const char* pszColumn, float& out)
{
    CQString text;
    if (!CellText(row, pszColumn, text))
        return false;
    const char* p = SkipBlanks(text.GetText());
    // Looks past a sign and a leading point only to check that a digit follows: "-.5" is accepted,
    // "-" and "n/a" are not. The parse itself starts at the sign. On failure out is left
    // untouched, which callers use to keep their defaults.
    const char* pDigits = (*p == '+' || *p == '-') ? p + 1 : p;
    if (*pDigits == '.')
        ++pDigits;
    if (*pDigits < '0' || *pDigits > '9')
        return false;
    out = FixpDetail::ToFloat(FixpParse(p));
    return true;
}

const char* const LEVEL_COLUMNS[CItemsList::QUALITIES] = {"#1", "#2", "#3", "#4", "#5"};

// The race names of the item table and their ids.
CQSID TableRace(const CQString& text)
{
    // The table's names differ from the ids used in the data: "Tribes" becomes "mutants". Case is
    // ignored, and any other text gives a null id, which makes the item import skip the row.
    static const struct
    {
        const char* m_pszTable;
        const char* m_pszRace;
    } s_aRaces[] = {{"Humans", "humans"}, {"Tribes", "mutants"}, {"Aliens", "aliens"}};
    for (const auto& race : s_aRaces)
        if (strcasecmp(text.GetText(), race.m_pszTable) == 0)
            return CQSID(race.m_pszRace, true);
    return CQSID();
}

// A table cell cannot hold a line break of its own, so the cells carry vertical tabs in their
// place. They must be turned back before the text goes to the data tree parser.
void ReplaceVerticalTabs(CQString& text)
{
    std::string copy(text.GetText());
    for (char& c : copy)
        if (c == '\v')
            c = '\n';
    text = CQString(copy.c_str());
}

// The new entry gets an empty subtree at once, so callers can write into m_pSubtree without a null
// check. The tree takes the entry as its child.
TVarTreeItem* AddChildEntry(CQVarTree& tree, const char* pszName)
{
    TVarTreeItem* pItem = new TVarTreeItem(CQSID(pszName, true));
    pItem->SetSubtree(new CQVarTree);
    tree.AddChild(pItem);
    return pItem;
}

// Inserts at the front for id 0, else at the back.
template <class TList>
void InsertById(TList& list, CQObject* pObject, int iId)
{
    if (iId == 0)
        list.insert(list.begin(), pObject);
    else
        list.push_back(pObject);
}

// The entry handler of the post-load phases: each `item` entry of the root
// becomes an item template of the database.
class CItemTemplateVisitor : public CQVarTreeVisitor
{
public:
    bool Visit(TVarTreeItem* pItem, void* pArgument) override
    {
        CData* pData = static_cast<CData*>(pArgument);
        // Only entries directly under the root count; an entry nested in another entry's subtree
        // is passed over. Returning true in either case lets the walk go on.
        if (pData && pItem->m_pOwnerTree == pData->GetRoot())
            CItemTemplate::OnDataEntry(*pData, pItem->m_sidType, pItem->m_sidName, pItem->m_pSubtree);
        return true;
    }
};

CItemTemplateVisitor s_ItemTemplateVisitor;

struct CItemVisitorRegistration
{
    // Registration happens during static initialisation, so the visitor is in place before any
    // load is started from main. The visitor is a static object because its address is kept for
    // later loads.
    CItemVisitorRegistration() { RegisterDataVisitor(2, &s_ItemTemplateVisitor); }
} s_ItemVisitorRegistration;
}  // namespace

//--------------------------------------------------------------- item table

void CData::ImportItemTable(const char* pszPath)
{
    if (!m_spRoot)
        return;
    CQString path(pszPath ? pszPath : "");
    path.MakeLower();
    CQVarObjectPtr spTable = ReadTable(path.GetText(), "id\tquality\trace\trepo\tname\ttarget\tstats\ttext\tvars");
    CQTSV* pTable = static_cast<CQTSV*>(spTable.Get());
    if (!pTable)
        return;
    static const CQSID s_sidSource("%source%", true);
    int nImported = 0;
    for (int i = 0; i < pTable->GetRowCount(); ++i)
    {
        CQVarList* pRow = pTable->GetRow(i);
        if (!pRow)
            continue;
        int iId = 0;
        int iQuality = 0;
        CQString race;
        CQString repo;
        CQString name;
        CQString stats;
        // These six columns must be present or the row is dropped without a report. The text and
        // vars columns are optional and stay empty when missing.
        if (!CellInt(*pRow, "id", iId) || !CellInt(*pRow, "quality", iQuality) || !CellText(*pRow, "race", race) ||
            !CellText(*pRow, "repo", repo) || !CellText(*pRow, "name", name) || !CellText(*pRow, "stats", stats))
            continue;
        const CQSID sidRace = TableRace(race);
        if (sidRace.IsNull())
            continue;
        CQString text;
        CQString vars;
        CellText(*pRow, "text", text);
        CellText(*pRow, "vars", vars);
        ReplaceVerticalTabs(stats);
        ReplaceVerticalTabs(vars);

        // The entry is named by the numeric id, the same form in which the loot lists look items
        // up, so row id 12 is later found through CQSID::FromNumber(12).
        TVarTreeItem* pEntry = new TVarTreeItem(CQSID::FromNumber(iId), ItemType());
        CQVarTree* pTree = new CQVarTree;
        pEntry->SetSubtree(pTree);
        pTree->SetVar(CQSID("name", true), str(name));
        if (!text.IsEmpty())
            pTree->SetVar(CQSID("text", true), str(text));
        pTree->SetVar(CQSID("icon", true), str(CQString("1,0")));
        pTree->SetVar(CQSID("quality", true), int_(iQuality));
        pTree->SetVar(CQSID("race", true), sid(sidRace));
        pTree->SetVar(CQSID("repo", true), str(repo));
        // Both cells hold data tree source, parsed into a child entry of the same name. An empty
        // cell creates no child at all. The table's path is passed along so that parse problems
        // can name their origin.
        for (const auto& [pszName, pCell] : {std::pair<const char*, CQString*>{"stats", &stats}, {"vars", &vars}})
        {
            if (pCell->IsEmpty())
                continue;
            TVarTreeItem* pChild = AddChildEntry(*pTree, pszName);
            const char* pszCursor = pCell->GetText();
            ParseDataTreeEntries(*pChild->m_pSubtree, pszCursor, path.GetText(), s_sidSource, m_pParseReport);
        }
        // Added only once the subtree is complete. The item template itself is made later, when
        // the visitor reaches this entry.
        m_spRoot->AddChild(pEntry);
        ++nImported;
    }
    DebugPrintf("%d items imported\n", nImported);
}

//--------------------------------------------------------------- loot lists

CItemsList* CData::FindItemList(int iListId)
{
    // A linear search that returns the first list with the id, so the order in which lists were
    // inserted decides between duplicates.
    for (CQObject* pObject : m_lstItemLists)
    {
        CItemsList* pList = CItemsList::DynamicCast(pObject);
        if (pList && pList->m_iId == iListId)
            return pList;
    }
    return nullptr;
}

int CData::CollectRepoItems(int iRepo, TItemTemplateList& out)
{
    CItemsList* pList = FindItemList(300);
    if (!pList)
        return 0;
    // Repo items are the members of list 300 whose tag is the repo's number. A loot row tagged
    // "M07" gets the numeric id 7 and so is collected for repo 7.
    return pList->CollectByTag(out, CQSID::FromNumber(iRepo));
}

void CData::LoadLootTables()
{
    CDataProblemBatch batch(this);
    // A second DataLoad rebuilds them from the tables.
    DeleteAllInList(m_lstDrops);
    // The drops are deleted before the lists because their entries point at these lists.
    DeleteAllInList(m_lstItemLists);
    // The order matters: the index supplies the level weights that the loot rows fall back on, and
    // the drops need the finished lists both to refer to and to count their items.
    LoadLootIndex("data/db/items/loot index.tsv");
    LoadLootLists("data/db/items/loot.tsv");
    LoadDrops("data/db/items/drop.tsv");
}

namespace
{
void EnsureGenericList(CData::TObjectList& lists, CData& data)
{
    if (!data.FindItemList(0))
        InsertById(lists, new CItemsList(0, "GENERIC"), 0);
}
}  // namespace

void CData::LoadLootIndex(const char* pszPath)
{
    CQString path(pszPath ? pszPath : "");
    path.MakeLower();
    CQVarObjectPtr spTable = ReadTable(path.GetText(), "list_id\tlist_name\t#1\t#2\t#3\t#4\t#5");
    if (CQTSV* pTable = static_cast<CQTSV*>(spTable.Get()))
    {
        for (int i = 0; i < pTable->GetRowCount(); ++i)
        {
            CQVarList* pRow = pTable->GetRow(i);
            int iId = 0;
            if (!pRow || !CellInt(*pRow, "list_id", iId))
                continue;
            CQString name;
            CellText(*pRow, "list_name", name);
            CItemsList* pList = new CItemsList(iId, name.GetText());
            for (int q = 0; q < CItemsList::QUALITIES; ++q)
            {
                float fWeight = 0.0f;
                // A missing, unreadable or negative weight becomes 0, so the later tests for "no
                // weight" see a single value.
                if (!CellFloat(*pRow, LEVEL_COLUMNS[q], fWeight) || fWeight < 0.0f)
                    fWeight = 0.0f;
                pList->m_afLevelWeights[q] = fWeight;
            }
            InsertById(m_lstItemLists, pList, iId);
        }
    }
    // Runs even when the table could not be read, so a list with id 0 exists in any case.
    EnsureGenericList(m_lstItemLists, *this);
}

namespace
{
// "M" and exactly two digits: the numeric id of the number; another text
// its string id; nothing for an empty cell.
CQSID LootTag(const CQString& text)
{
    const char* p = text.GetText();
    if (!*p)
        return CQSID();
    // The tests run left to right and stop at the first mismatch, so a short text is never read
    // past its terminator. "M07" gives the number 7, while "M7" and "M123" stay string ids.
    if (p[0] == 'M' && p[1] >= '0' && p[1] <= '9' && p[2] >= '0' && p[2] <= '9' && p[3] == 0)
        return CQSID::FromNumber((p[1] - '0') * 10 + (p[2] - '0'));
    return CQSID(p, true);
}

void MarkInList(CItemTemplate& item, const CItemsList& list)
{
    CQVarTree* pTree = item.GetTree();
    if (!pTree)
        return;
    static const CQSID s_sidInLists("in_lists", true);
    TVarTreeItem* pInLists = pTree->FindChild(s_sidInLists);
    if (!pInLists)
        pInLists = AddChildEntry(*pTree, "in_lists");
    if (!pInLists->m_pSubtree)
        pInLists->SetSubtree(new CQVarTree);
    // Keyed by list id, so an item in several lists gets one variable for each, and a repeated row
    // for the same list only sets it again. The presence of in_lists is what later keeps the item
    // out of the generic list.
    pInLists->m_pSubtree->SetVar(CQSID::FromNumber(list.m_iId), str(list.m_sName));
}
}  // namespace

void CData::LoadLootLists(const char* pszPath)
{
    CQString path(pszPath ? pszPath : "");
    path.MakeLower();
    CQVarObjectPtr spTable = ReadTable(path.GetText(), "list_id\tlist_name\titem_id\tweight\ttag\titem_name");
    if (CQTSV* pTable = static_cast<CQTSV*>(spTable.Get()))
    {
        for (int i = 0; i < pTable->GetRowCount(); ++i)
        {
            CQVarList* pRow = pTable->GetRow(i);
            int iListId = 0;
            int iItemId = 0;
            if (!pRow || !CellInt(*pRow, "list_id", iListId) || !CellInt(*pRow, "item_id", iItemId))
                continue;
            CQString listName;
            CQString itemName;
            CQString tag;
            CellText(*pRow, "list_name", listName);
            CellText(*pRow, "item_name", itemName);
            CellText(*pRow, "tag", tag);
            // A blank or missing cell leaves the weight unspecified.
            float fWeight = ITEM_WEIGHT_UNSPECIFIED;
            CellFloat(*pRow, "weight", fWeight);
            if (fWeight <= 0.0f)
                continue;
            CItemTemplate* pItem = CItemTemplate::DynamicCast(FindItem(CQSID::FromNumber(iItemId)));
            // Items must already have been made into templates when this runs; otherwise each row
            // ends here with a report.
            if (!pItem)
            {
                ReportProblem("Item %d(%s) not found, referenced by list %d(%s)", iItemId, itemName.GetText(), iListId,
                              listName.GetText());
                continue;
            }
            CItemsList* pList = FindItemList(iListId);
            if (!pList)
            {
                ReportProblem("Item %d(%s) is marked in list %d(%s), which is not found, creating with default weights",
                              iItemId, itemName.GetText(), iListId, listName.GetText());
                // The list is created on the first row that names it. Later rows with the same id
                // find it, so the problem is reported once per list.
                pList = new CItemsList(iListId, listName.GetText());
                InsertById(m_lstItemLists, pList, iListId);
            }
            // The exact comparison works because a failed read leaves the constant itself in
            // fWeight.
            if (fWeight == ITEM_WEIGHT_UNSPECIFIED)
            {
                const int iQuality = pItem->GetQuality();
                // Qualities count from 1 and the array from 0: quality 3 reads
                // m_afLevelWeights[2]. A quality outside 1 to 5 has no level weight, and the item
                // is added with its weight still unspecified.
                if (iQuality >= 1 && iQuality <= CItemsList::QUALITIES)
                {
                    fWeight = pList->m_afLevelWeights[iQuality - 1];
                    if (fWeight <= 0.0f)
                    {
                        ReportProblem("Items list %d(%s) has 0 weight for quality %d but contains items, weight "
                                      "changed to 1",
                                      pList->m_iId, pList->m_sName.GetText(), iQuality);
                        // The list is corrected along with this item. Further items of the same
                        // quality then get 1 without another report, and drops that take over the
                        // list's weights see the level as possible.
                        pList->m_afLevelWeights[iQuality - 1] = 1.0f;
                        fWeight = 1.0f;
                    }
                }
            }
            pList->AddTemplate(pItem, fWeight, LootTag(tag));
            MarkInList(*pItem, *pList);
        }
    }

    // Repeated here because the loop below uses the generic list without a null check.
    EnsureGenericList(m_lstItemLists, *this);
    CItemsList* pGeneric = FindItemList(0);
    CItemsList* pOffers = FindItemList(40);
    static const CQSID s_sidInLists("in_lists", true);
    int nGeneric = 0;
    for (CDataRecord* pRecord : m_lstItems)
    {
        CItemTemplate* pItem = CItemTemplate::DynamicCast(pRecord);
        // Must run after all loot rows, since in_lists is set by them. Hidden items and items
        // already placed in a list are left out of the generic list.
        if (!pItem || pItem->IsHidden() || (pItem->GetTree() && pItem->GetTree()->FindChild(s_sidInLists)))
            continue;
        pGeneric->AddTemplate(pItem, ITEM_WEIGHT_UNSPECIFIED, CQSID());
        // List 40 is optional and receives the same leftover items as the generic list, but only
        // when the tables defined it.
        if (pOffers)
            pOffers->AddTemplate(pItem, ITEM_WEIGHT_UNSPECIFIED, CQSID());
        ++nGeneric;
    }
    DebugPrintf("%d items lists imported, %d items added to the generic list\n",
                static_cast<int>(m_lstItemLists.size()), nGeneric);
}

//------------------------------------------------------------------- drops

void CData::LoadDrops(const char* pszPath)
{
    CQString path(pszPath ? pszPath : "");
    path.MakeLower();
    CQVarObjectPtr spTable = ReadTable(
        path.GetText(), "drop_id\tdrop_name\tlist_id\tlist_name\tchance\tmin_count\tmax_count\t#1\t#2\t#3\t#4\t#5");
    static const char* const s_apszRaces[CItemsList::RACES] = {"humans", "mutants", "aliens"};
    if (CQTSV* pTable = static_cast<CQTSV*>(spTable.Get()))
    {
        for (int i = 0; i < pTable->GetRowCount(); ++i)
        {
            CQVarList* pRow = pTable->GetRow(i);
            int iDropId = 0;
            int iListId = 0;
            if (!pRow || !CellInt(*pRow, "drop_id", iDropId) || !CellInt(*pRow, "list_id", iListId))
                continue;
            CQString dropName;
            CQString listName;
            CellText(*pRow, "drop_name", dropName);
            CellText(*pRow, "list_name", listName);
            CItemsList* pList = FindItemList(iListId);
            if (!pList)
            {
                ReportProblem("Items List %d(%s) not found, referenced by drop %d(%s)", iListId, listName.GetText(),
                              iDropId, dropName.GetText());
                continue;
            }
            int iMin = 1;
            CellInt(*pRow, "min_count", iMin);
            // The maximum starts at the minimum, so a row with min_count 3 and no max_count means
            // exactly 3. With both missing the count is 1.
            int iMax = iMin;
            CellInt(*pRow, "max_count", iMax);
            if (iMax < iMin)
            {
                ReportProblem("Items List %d(%s) in drop %d(%s) has min_count(%d) > max_count(%d)", iListId,
                              listName.GetText(), iDropId, dropName.GetText(), iMin, iMax);
                // A reversed range is kept as a fixed count: 5 to 2 becomes 5 to 5.
                iMax = iMin;
            }
            float fChance = 100.0f;
            CellFloat(*pRow, "chance", fChance);

            // Rows that share a drop_id add entries to one drop, which keeps the name given by its
            // first row.
            CDrop* pDrop = FindDrop(iDropId);
            if (!pDrop)
            {
                pDrop = new CDrop(iDropId, dropName.GetText());
                InsertById(m_lstDrops, pDrop, iDropId);
            }

            float afWeights[CItemsList::QUALITIES] = {};
            bool bAnyLevel = false;
            // CellFloat stands before the || so that it is called for each level even after one
            // was found; the other way round, later weights would not be read.
            for (int q = 0; q < CItemsList::QUALITIES; ++q)
                bAnyLevel = CellFloat(*pRow, LEVEL_COLUMNS[q], afWeights[q]) || bAnyLevel;
            // The list's own weights apply only when the row gives none. A row with just "#2" set
            // to 3 yields 0, 3, 0, 0, 0 and does not mix in the list's values.
            if (!bAnyLevel)
                std::memcpy(afWeights, pList->m_afLevelWeights, sizeof(afWeights));
            float fSum = 0.0f;
            for (float fWeight : afWeights)
                fSum += fWeight;
            if (fSum <= 0.0f)
            {
                ReportProblem("Items List %d(%s) in drop %d(%s) has zero weights for all levels, skipped", iListId,
                              listName.GetText(), iDropId, dropName.GetText());
                continue;
            }
            // Only a warning, as the entry is still added. With a maximum of 4 and a positive
            // weight for level 2, a list holding 3 such items for a race is reported; levels with
            // weight 0 are not checked.
            for (int iRace = 1; iRace <= CItemsList::RACES; ++iRace)
                for (int q = 1; q <= CItemsList::QUALITIES; ++q)
                {
                    const int nHeld = pList->CountTemplates(iRace, q);
                    if (afWeights[q - 1] > 0.0f && nHeld < iMax)
                        ReportProblem("Items List %d(%s) in drop %d(%s) contains %d level %d item(s) for %s, "
                                      "required %d-%d",
                                      iListId, listName.GetText(), iDropId, dropName.GetText(), nHeld, q,
                                      s_apszRaces[iRace - 1], iMin, iMax);
                }
            TDropEntry* pEntry = new TDropEntry;
            // The entry borrows the list, so the list has to outlive the drop. The weights are
            // copied instead, and a later change to the list does not reach them.
            pEntry->m_pList = pList;
            pEntry->m_iMinCount = iMin;
            pEntry->m_iMaxCount = iMax;
            pEntry->m_fChance = fChance;
            std::memcpy(pEntry->m_afLevelWeights, afWeights, sizeof(afWeights));
            pDrop->m_lstEntries.push_back(pEntry);
        }
    }

    CItemsList* pGeneric = FindItemList(0);
    // A drop 0 from the table takes precedence. Otherwise one is made with a single entry for the
    // generic list, whose counts and chance keep the defaults of TDropEntry.
    if (!FindDrop(0) && pGeneric)
    {
        CDrop* pDrop = new CDrop(0, "GENERIC");
        TDropEntry* pEntry = new TDropEntry;
        pEntry->m_pList = pGeneric;
        std::memcpy(pEntry->m_afLevelWeights, pGeneric->m_afLevelWeights, sizeof(pEntry->m_afLevelWeights));
        pDrop->m_lstEntries.push_back(pEntry);
        InsertById(m_lstDrops, pDrop, 0);
    }
    DebugPrintf("%d drops imported\n", static_cast<int>(m_lstDrops.size()));
}
