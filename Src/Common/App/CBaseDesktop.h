#pragma once
// The game's widget desktop: a desktop that builds windows from layout files
// ("DATA/DB/UI/OLD/<name>.ini") and from var objects, with one element that
// is driven by the map's time.
#include "library/foundation/CQSID.h"
#include "library/shell/CQUIDesktop.h"

class CQVarObject;

class CBaseDesktop : public CQUIDesktop
{
    QCLASS_DECLARE(CBaseDesktop)

public:
    CBaseDesktop() = default;

    // The window of the layout file's section of the same name, its layout
    // name kept in "$layout"; null when the file, the section or the class
    // is missing, or (with bInitialise) the window refuses ChildrenReady.
    virtual CQWndUI* LoadLayout(const char* pszName, bool bInitialise);
    // The class from "Class" (else "class"), a widget class of the registry;
    // the parent is the widget whose id is the first value of "$parent", else
    // none (a top window of this desktop). "fpos" and "fsize" place it and
    // its children in fractions of the virtual size.
    virtual CQWndUI* CreateWindowFromVars(CQVarObject& source, bool bInitialise);
    // A copy of a window that has a parent, under the same parent, moved by
    // 50 units; its ids (children's too) fresh with bNewIds, else 0. Not
    // initialised.
    virtual CQWndUI* DuplicateWindow(CQWndUI* pWindow, bool bNewIds);

    CQObject* GetTimedElement() const { return m_pTimedElement; }
    void SetTimedElement(CQObject* pElement) { m_pTimedElement = pElement; }

private:
    CQObject* m_pTimedElement = nullptr;  // not owned
};

// The window of the layout (CBaseDesktop::LoadLayout through the application's
// desktop), or null. With bReadyCheck a window whose ChildrenReady fails is
// deleted and null returned.
CQWndUI* OpenLayoutWindow(bool bReadyCheck, const char* pszLayout);
