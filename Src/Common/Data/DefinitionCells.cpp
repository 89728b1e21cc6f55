/*
 * Parses the text cells of a definition into the subtree of its TVarTreeItem: a model path with
 * overrides per node, variables with controller sections, and a list of actions.
 * NormalizeModelText cuts its cell at the first '<' and passes the rest to ParseModelOverrides.
 * That function and ParseVarsText step through "<name>" sections with ReadSection and give the
 * bodies to MergePropertyGroups. SubtreeOf creates the subtree on demand, so whichever cell is
 * parsed first makes it.
 */
#include "Src/Common/Data/DefinitionCells.h"

#include <cstring>
#include <vector>

#include "Src/Common/Controllers/WorldObjectController.h"
#include "Src/Common/Data/DataUtilities.h"
#include "library/foundation/CQAllocator.h"
#include "library/foundation/CQTextCursor.h"
#include "library/foundation/CQTextVariants.h"
#include "library/foundation/CQVarList.h"
#include "library/foundation/CQVarTree.h"

namespace
{
CQString Trimmed(const char* pBegin, const char* pEnd)
{
    while (pBegin < pEnd && IsBlankChar(*pBegin))
        ++pBegin;
    while (pEnd > pBegin && IsBlankChar(pEnd[-1]))
        --pEnd;
    return CQString::FromBuffer(pBegin, static_cast<int>(pEnd - pBegin));
}

// A miss returns pEnd and not null, so the result can serve directly as the end of a piece;
// callers compare with pEnd to see whether c was found.
const char* FindOr(const char* p, const char* pEnd, char c)
{
    const void* pFound = std::memchr(p, c, static_cast<size_t>(pEnd - p));
    return pFound ? static_cast<const char*>(pFound) : pEnd;
}

CQVarTree& SubtreeOf(TVarTreeItem& entry)
{
    if (!entry.m_pSubtree)
        entry.SetSubtree(new CQVarTree);
    return *entry.m_pSubtree;
}

// "<name>" at p (which is at '<'), then its text up to the next '<'. False
// when the '>' is missing or the name is empty.
bool ReadSection(const char*& p, const char* pEnd, CQString& name, const char*& rpBody, const char*& rpBodyEnd)
{
    // For "<arm>{a=1}<leg>" the name is arm, the body {a=1}, and p ends at "<leg>". p moves only
    // on success, and then rests on the next '<' or on pEnd, as the callers' loops expect.
    const char* pClose = FindOr(p + 1, pEnd, '>');
    if (pClose == pEnd)
        return false;
    name = Trimmed(p + 1, pClose);
    if (name.IsEmpty())
        return false;
    rpBody = pClose + 1;
    rpBodyEnd = FindOr(rpBody, pEnd, '<');
    p = rpBodyEnd;
    return true;
}

// Null when the groups have no "type" text or it names a class that is no controller;
// ParseVarsText then drops the section.
const TClassRecord* ControllerClassOf(CQVarObject& groups)
{
    static const CQSID s_sidType("type", true);
    CQString type;
    if (!groups.GetStr(type, s_sidType))
        return nullptr;
    const TClassRecord* pClass = FindClassByName(type.GetText());
    return IsClassDerivedFrom(pClass, &CWorldObject::CController::s_ClassRecord) ? pClass : nullptr;
}
}  // namespace

void ParseModelOverrides(const char* pszText, TVarTreeItem& entry)
{
    static const CQSID s_sidModel("model", true);
    CQVarObjectPtr spModel = SubtreeOf(entry).GetChild(s_sidModel, true);
    if (!spModel || !pszText)
        return;
    const char* p = pszText;
    const char* pEnd = pszText + std::strlen(pszText);
    // The text must begin with '<', since a leading blank would end the loop at once.
    // NormalizeModelText trims it for that reason.
    while (p < pEnd && *p == '<')
    {
        CQString node;
        const char* pBody = nullptr;
        const char* pBodyEnd = nullptr;
        // A broken section ends the reading, but overrides merged from the sections before it
        // stay.
        if (!ReadSection(p, pEnd, node, pBody, pBodyEnd))
            return;
        CQVarObjectPtr spNode = spModel->GetChild(CQSID(node.GetText(), true), true);
        if (spNode)
            MergePropertyGroups(pBody, pBodyEnd, *spNode);
    }
}

void NormalizeModelText(const char* pszText, TVarTreeItem& entry, const char* pszModelFolder)
{
    const char* pszSource = pszText ? pszText : "";
    // The copy includes the terminator and can be changed in place, which the caller's text can't.
    std::vector<char, CQSTLAllocator<char>> text(pszSource, pszSource + std::strlen(pszSource) + 1);
    for (char& c : text)
    {
        // Line breaks and '^' become blanks, so Trimmed also removes them from the ends of the
        // path and the overrides.
        if (c == '\n' || c == '\r' || c == '^')
            c = ' ';
    }
    const char* pBegin = text.data();
    const char* pEnd = pBegin + text.size() - 1;
    const char* pOpen = FindOr(pBegin, pEnd, '<');
    if (pOpen != pEnd)
    {
        const CQString overrides = Trimmed(pOpen, pEnd);
        ParseModelOverrides(overrides.GetText(), entry);
    }
    CQString path = Trimmed(pBegin, pOpen);
    path.MakeLower();
    // With the folder "data/models/", "Props/Rock.nif" becomes "data/models/props/rock.nif", while
    // paths starting with '=' or "data/" stay as they are. Lower-casing comes first, so "Data/" is
    // recognised too. No separator is inserted, so the folder has to bring its own.
    if (!path.IsEmpty() && path.GetText()[0] != '=' && std::strncmp(path.GetText(), "data/", 5) != 0 &&
        pszModelFolder && *pszModelFolder)
    {
        CQString folder(pszModelFolder);
        folder.AppendString(path);
        path = folder;
    }
    static const CQSID s_sidModel("model", true);
    SubtreeOf(entry).SetVar(s_sidModel, str(path));
}

void ParseVarsText(const char* pszText, TVarTreeItem& entry)
{
    if (!pszText)
        return;
    CQVarTree& tree = SubtreeOf(entry);
    const char* p = pszText;
    const char* pEnd = pszText + std::strlen(pszText);
    const char* pOpen = FindOr(p, pEnd, '<');
    // Groups before the first '<' are variables of the entry itself; only the sections after it
    // can become controllers.
    MergePropertyGroups(p, pOpen, tree);
    p = pOpen;
    static const CQSID s_sidType("type", true);
    while (p < pEnd && *p == '<')
    {
        CQString section;
        const char* pBody = nullptr;
        const char* pBodyEnd = nullptr;
        if (!ReadSection(p, pEnd, section, pBody, pBodyEnd))
            return;
        CQVarList* pGroups = new CQVarList;
        // Holds the list for this pass, so it is released on the continue below as well as at the
        // end.
        CQVarObjectPtr spGroups(pGroups);
        MergePropertyGroups(pBody, pBodyEnd, *pGroups);
        const TClassRecord* pClass = ControllerClassOf(*pGroups);
        if (!pClass)
            continue;
        // The item takes its name from the section and its class from the registered record, not
        // from the text's own spelling.
        TVarTreeItem* pController = new TVarTreeItem(CQSID(section.GetText(), true), CQSID(pClass->m_pszName, true));
        CQVarTree* pChildren = new CQVarTree;
        pController->SetSubtree(pChildren);
        CQVarIterator* pChain = nullptr;
        pGroups->CreateIterator(pChain);
        while (pChain)
        {
            const CQSID sidName = pChain->GetName();
            const CQVariant* pValue = pChain->GetConstVarPtr();
            // The type is already stored as the item's class, so it is not repeated as a child.
            if (sidName != s_sidType && pValue)
            {
                TVarTreeItem* pChild = new TVarTreeItem(sidName);
                // Cloned because the original belongs to pGroups, which is released at the end of
                // this pass.
                pChild->SetValue(pValue->Clone());
                pChildren->AddChild(pChild);
            }
            CQVarIterator::NextVisible(pChain);
        }
        tree.AddChild(pController);
    }
}

void ParseActionsText(const char* pszText, TVarTreeItem& entry)
{
    static const CQSID s_sidActions("actions", true);
    TVarTreeItem* pActions = new TVarTreeItem(s_sidActions);
    CQVarTree* pList = new CQVarTree;
    pActions->SetSubtree(pList);
    // The item is attached before it is filled, so even an empty or null text leaves an "actions"
    // entry with an empty list.
    SubtreeOf(entry).AddChild(pActions);
    const char* p = pszText ? pszText : "";
    const char* pEnd = p + std::strlen(p);
    // After the last piece pComma equals pEnd, so p becomes pEnd + 1 and the loop ends. A text
    // ending in a comma gives one more, empty piece, which is skipped.
    while (p <= pEnd)
    {
        const char* pComma = FindOr(p, pEnd, ',');
        // Searched only up to the comma, so an '=' in a later piece is not taken for this one.
        // "walk=go, jump" gives go with type walk, then jump without a type.
        const char* pEquals = FindOr(p, pComma, '=');
        CQString type;
        CQString name;
        if (pEquals != pComma)
        {
            type = Trimmed(p, pEquals);
            name = Trimmed(pEquals + 1, pComma);
        }
        else
        {
            name = Trimmed(p, pComma);
        }
        // A piece with a type but no name, such as "walk=", adds nothing.
        if (!name.IsEmpty())
            pList->AddChild(new TVarTreeItem(CQSID(name.GetText(), true), CQSID(type.GetText(), true)));
        p = pComma + 1;
    }
}
