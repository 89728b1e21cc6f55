/*
 * Creation hands the widget's pointer to the main window, and destruction clears that pointer only
 * if it still names this widget, so a later widget's registration survives.
 */
#include "Src/Game/UI/CObjSelUI.h"

#include "Src/Game/App/CGameAppWnd.h"

CObjSelUI::~CObjSelUI()
{
    CGameAppWnd* pMain = CGameAppWnd::GetGameAppWnd();
    if (pMain && pMain->GetObjSelUI() == this)
        pMain->SetObjSelUI(nullptr);
}

bool CObjSelUI::Create(CQWndUI* pParent, int32_t iLeft, int32_t iTop, int32_t iRight, int32_t iBottom, int32_t iId)
{
    if (!CQWndUI::Create(pParent, iLeft, iTop, iRight, iBottom, iId))
        return false;
    if (CGameAppWnd* pMain = CGameAppWnd::GetGameAppWnd())
        pMain->SetObjSelUI(this);
    return true;
}

QCLASS_REGISTER(CObjSelUI, CQWndUI)
