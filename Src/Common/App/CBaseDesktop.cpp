/*
 * Builds desktop widgets from var trees, whether read from a layout .ini, saved from a live window
 * or handed in by the caller. The routes meet in CreateWindowFromVars, which looks up the class,
 * makes the object, attaches it to a parent or to the desktop, loads it and then applies the
 * fractional placement. LoadLayout adds the file look-up and the naming, DuplicateWindow edits a
 * saved tree before rebuilding from it, and OpenLayoutWindow reaches the desktop through the
 * application. A failure gives null, and a window already made by then is deleted.
 */
#include "Src/Common/App/CBaseDesktop.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "Src/Common/App/CBaseApp.h"
#include "Src/Common/Data/WidgetTemplateHook.h"
#include "library/foundation/CQIni.h"
#include "library/foundation/CQTextVariants.h"
#include "library/foundation/CQVarAccessors.h"
#include "library/foundation/CQVarList.h"
#include "library/foundation/CQVariant.h"
#include "library/foundation/CQVectorVariants.h"
#include "library/shell/draw/CQWndUI.h"
#include "library/ui/CQWidgetTemplates.h"

namespace
{
// The widget templates load with the database.
struct TWidgetTemplateInstaller
{
    // Runs during static initialisation and hands over only the address; LoadWidgetTemplates is
    // not called by this line.
    TWidgetTemplateInstaller() { SetWidgetTemplateLoader(&LoadWidgetTemplates); }
} s_WidgetTemplateInstaller;

// Layout names are file names inside the layout folder: no folders, no dots
// that could climb out of it.
bool IsLayoutName(const char* pszName)
{
    if (!pszName || !*pszName || strlen(pszName) > 64)
        return false;
    for (const char* p = pszName; *p; ++p)
    {
        const char c = *p;
        // A list of what is allowed, so slashes, dots, colons and spaces all fail: "main_menu-2"
        // passes, "../x" fails at its first character.
        const bool bOk = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                         c == '-';
        if (!bOk)
            return false;
    }
    return true;
}
// "fpos" and "fsize" of a widget's var object place it in fractions of the
// virtual size; then each child entry, found by its name, places its child.
void ApplyFractions(CQWndUI* pWidget, CQVarObject& source, int iDepth)
{
    static const CQSID s_sidPos("fpos"), s_sidSize("fsize"), s_sidChildren("children");
    for (const CQSID& sidKey : {s_sidPos, s_sidSize})
    {
        FLOAT2 kValue;
        if (source.GetVar(sidKey, kValue))
            pWidget->SetVar(sidKey, kValue);
    }
    CQVarObjectPtr spChildren = source.GetChild(s_sidChildren, false);
    // The root is depth 0. Widgets at MAX_CHILD_DEPTH still get their own fractions, but the walk
    // goes no deeper, however far the data nests.
    if (!spChildren || iDepth >= CQWndUI::MAX_CHILD_DEPTH)
        return;
    CQVarIterator* pChain = nullptr;
    spChildren->CreateIterator(pChain);
    while (pChain)
    {
        const CQSID sidKey = pChain->GetName();
        CQVarObjectPtr spEntry = pChain->GetVarObject();
        // Advances before the entry is judged, so the continue below cannot loop for ever on a
        // skipped one. The name and object are taken first because this moves pChain.
        CQVarIterator::NextVisible(pChain);
        if (!spEntry || sidKey.IsNull() || sidKey.IsNumeric())
            continue;
        // An entry without a matching child is passed over together with everything below it.
        if (CQWndUI* pChild = pWidget->FindChild(sidKey, false))
            ApplyFractions(pChild, *spEntry, iDepth + 1);
    }
}
// The saved tree of a duplicate: every "pos" moved by 50, every "id" fresh
// or 0, down through "children".
void ShiftDuplicateTree(CBaseDesktop& kDesktop, CQVarObject& kTree, bool bNewIds, int iDepth)
{
    static const CQSID s_sidPos("pos"), s_sidId("id"), s_sidChildren("children");
    int aiRect[4];
    // All four values get the same offset, so their differences stay: {10, 20, 110, 70} becomes
    // {60, 70, 160, 120}. A tree without "pos" gains none.
    if (kTree.GetLRect(s_sidPos, aiRect))
    {
        // Saturated: a position read from a file may lie at the int limits.
        for (int& iValue : aiRect)
            iValue = int(std::clamp<int64_t>(int64_t(iValue) + 50, INT32_MIN, INT32_MAX));
        SetVarRect({aiRect[0], aiRect[1], aiRect[2], aiRect[3]}, kTree, s_sidPos);
    }
    int iId = 0;
    // Only an id that is present is replaced; an entry without one does not gain one.
    if (kTree.GetInt(s_sidId, iId))
        kTree.SetInt(s_sidId, bNewIds ? kDesktop.NewWindowId() : 0);
    CQVarObjectPtr spChildren = kTree.GetChild(s_sidChildren, false);
    if (!spChildren || iDepth >= CQWndUI::MAX_CHILD_DEPTH)
        return;
    CQVarIterator* pChain = nullptr;
    spChildren->CreateIterator(pChain);
    while (pChain)
    {
        CQVarObjectPtr spEntry = pChain->GetVarObject();
        CQVarIterator::NextVisible(pChain);
        if (spEntry)
            ShiftDuplicateTree(kDesktop, *spEntry, bNewIds, iDepth + 1);
    }
}
}  // namespace

CQWndUI* CBaseDesktop::DuplicateWindow(CQWndUI* pWindow, bool bNewIds)
{
    // The parent's id is what puts the copy in the same place, so a top window cannot be
    // duplicated.
    if (!pWindow || !pWindow->GetParent())
        return nullptr;
    CQVarObjectPtr spRoot(new CQVarList);
    CQVarObjectPtr spTree = spRoot->GetChild(CQSID("$ui"), true);
    if (!spTree || !pWindow->Save(*spTree))
        return nullptr;
    ShiftDuplicateTree(*this, *spTree, bNewIds, 0);
    // Written after the save, so that these values replace whatever Save stored under the same
    // keys. CreateWindowFromVars looks up the parent by the first number and makes no use of the
    // second.
    spTree->SetVar(CQSID("$parent"), int2(pWindow->GetParent()->GetId(), 0));
    spTree->SetVar(CQSID("Class"), sid(CQSID(pWindow->GetClass()->m_pszName)));
    return CreateWindowFromVars(*spTree, false);
}

CQWndUI* CBaseDesktop::LoadLayout(const char* pszName, bool bInitialise)
{
    // The name becomes part of a file path below, so it is checked before it is formatted.
    if (!IsLayoutName(pszName))
        return nullptr;
    CQString strPath;
    strPath.Format("DATA/DB/UI/OLD/%s.ini", pszName);
    CQVarObjectPtr spIni(CQIni::CreateFromFile(strPath.GetText(), false));
    if (!spIni)
        return nullptr;
    CQVarObjectPtr spSection = spIni->GetChild(CQSID(pszName), false);
    if (!spSection)
        return nullptr;
    CQWndUI* pWindow = CreateWindowFromVars(*spSection, bInitialise);
    if (!pWindow)
        return nullptr;
    SetVarString(CQString(pszName), *pWindow, CQSID("$layout"));
    // Named by its section, as the children are by theirs.
    if (pWindow->GetName().IsNull())
        pWindow->SetName(CQSID(pszName));
    return pWindow;
}

// The order matters: the parent or desktop is set before Load, so the window has its place while
// it loads, and the fractions come after Load because they look children up by name.
CQWndUI* CBaseDesktop::CreateWindowFromVars(CQVarObject& source, bool bInitialise)
{
    CQSID sidClass;
    if (!source.GetSID(CQSID("Class"), sidClass, true) && !source.GetSID(CQSID("class"), sidClass, true))
        return nullptr;
    // Only widget classes are made: data never constructs other objects.
    const TClassRecord* pRecord = FindClassById(sidClass);
    // The class must be known, have a factory and derive from CQWndUI, all tested before anything
    // is constructed.
    if (!pRecord || !pRecord->m_pfnFactory || !IsClassDerivedFrom(pRecord, &CQWndUI::s_ClassRecord))
        return nullptr;
    CQObject* pObject = pRecord->m_pfnFactory();
    CQWndUI* pWindow = CQWndUI::DynamicCast(pObject);
    if (!pWindow)
    {
        delete pObject;
        return nullptr;
    }
    CQWndUI* pParent = nullptr;
    int aiParent[2] = {0, 0};
    // Without "$parent", or when the look-up finds no window, pParent stays null and the window
    // goes to the desktop as a top window.
    if (source.GetInt2(CQSID("$parent"), aiParent))
        pParent = FindWindowById(aiParent[0]);
    if (pParent)
        pWindow->SetParent(pParent);
    else
        pWindow->SetDesktop(this);
    if (!pWindow->Load(source))
    {
        delete pWindow;
        return nullptr;
    }
    // A top window needs an id to be registered, drawn and owned by the desktop.
    if (!pParent && pWindow->m_nId == 0)
    {
        // The id is set first because registration goes by it. An id that is already non-zero
        // after Load is kept.
        pWindow->m_nId = NewWindowId();
        RegisterWindow(pWindow);
    }
    ApplyFractions(pWindow, source, 0);
    if (bInitialise && !pWindow->ChildrenReady())
    {
        delete pWindow;
        return nullptr;
    }
    return pWindow;
}

// LoadLayout is called with bInitialise false so that ChildrenReady is left to the check here and
// does not run twice. A missing application, desktop or name gives null as well.
CQWndUI* OpenLayoutWindow(bool bReadyCheck, const char* pszLayout)
{
    CBaseApp* pApp = CBaseApp::GetBaseApp();
    CBaseDesktop* pDesktop = pApp ? pApp->GetDesktop() : nullptr;
    CQWndUI* pWindow = pDesktop && pszLayout ? pDesktop->LoadLayout(pszLayout, false) : nullptr;
    if (pWindow && bReadyCheck && !pWindow->ChildrenReady())
    {
        delete pWindow;
        return nullptr;
    }
    return pWindow;
}

QCLASS_REGISTER(CBaseDesktop, CQUIDesktop)
